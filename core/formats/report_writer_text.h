// Plain-text tables: every column right-aligned to its widest entry (counted
// in characters), the header underlined with "=".  A table can only be laid
// out once all its rows are known, so this writer keeps the rows of the open
// table in memory and writes them at EndTable.  UTF-8 with byte-order mark.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "core/formats/report_writer.h"
#include "core/formats/stream_writer.h"

namespace Meterix {

class TTextReportWriter final : public TReportWriter {
 public:
  explicit TTextReportWriter(TStream& Stream);
  ~TTextReportWriter() override;

  void BeginTable(std::string_view Id, std::string_view Caption) override;
  void EndTable() override;
  void BeginRecord() override { FColumn = 0; }
  void EndRecord() override {}
  void BeginSummary() override { FColumn = 0; }
  void EndSummary() override {}
  void WriteHeader(const std::vector<std::string>& Names) override;
  void WriteValue(std::string_view Value) override;
  bool IsFormatted() const override { return true; }
  void Close() override;

 private:
  int32_t FColumn = 0;
  std::vector<std::vector<std::string>> FColumns;
  TBOMStreamWriter FWriter;
  bool FClosed = false;
};

}  // namespace Meterix
