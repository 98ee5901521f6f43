// A JSON document of tables: {"tables": [{"id", "caption", "records": [...],
// "summary": {...}}, ...]}, one member per column named like the XML
// elements.  Streams through TJsonWriter, so rows are never gathered.
#pragma once

#include <string>
#include <vector>

#include "core/formats/json_writer.h"
#include "core/formats/report_writer.h"

namespace Meterix {

class TJSONReportWriter final : public TReportWriter {
 public:
  // Opens the root object and its array "tables".
  explicit TJSONReportWriter(TStream& Stream);
  ~TJSONReportWriter() override;

  void BeginTable(std::string_view Id, std::string_view Caption) override;
  void EndTable() override;
  void BeginRecord() override { FWriter.OpenObject({}); }
  void EndRecord() override;
  void BeginSummary() override;
  void EndSummary() override;
  void WriteHeader(const std::vector<std::string>& Names) override;
  void WriteValue(std::string_view Value) override;
  void WriteText(std::string_view Value) override;
  bool IsFormatted() const override { return false; }
  // Closes "tables" and the root object; the text ends with "}".
  void Close() override;

 private:
  int32_t FColumn = 0;
  int32_t FTableDepth = 0;
  std::vector<std::string> FNames;
  TJsonWriter FWriter;
  bool FClosed = false;
};

}  // namespace Meterix
