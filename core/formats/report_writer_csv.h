// Comma-separated values for spreadsheets.  Any value that holds the
// separator, a double quote, a blank, CR or LF is enclosed in double quotes
// with inner quotes doubled, so every value reads back as the same cell; a
// table's caption line is one such value.
#pragma once

#include <atomic>

#include "core/formats/report_writer.h"
#include "core/formats/stream_writer.h"

namespace Meterix {

// Process-wide: 0 the system code page (no mark), 1 UTF-8 with mark, 2 UTF-16
// little-endian with mark.  Read when a writer is created.
extern std::atomic<int> CSVEncoding;
// The field separator; 0 means the locale's list separator.
extern std::atomic<char> CSVSeparator;

class TCSVReportWriter final : public TReportWriter {
 public:
  explicit TCSVReportWriter(TStream& Stream);
  ~TCSVReportWriter() override;

  void BeginTable(std::string_view Id, std::string_view Caption) override;
  void EndTable() override { FWriter.WriteNewLine(); }
  void BeginRecord() override { FColumn = 0; }
  void EndRecord() override { FWriter.WriteNewLine(); }
  void BeginSummary() override { FColumn = 0; }
  void EndSummary() override { FWriter.WriteNewLine(); }
  void WriteHeader(const std::vector<std::string>& Names) override;
  void WriteValue(std::string_view Value) override;
  bool IsFormatted() const override { return false; }
  void Close() override;

 private:
  void AppendQuoted(std::string_view Value);
  void AppendValue(std::string_view Value);
  int32_t FColumnCount = 0;
  int32_t FColumn = 0;
  char FSeparator;
  TBOMStreamWriter FWriter;
  std::string FCell;
  bool FClosed = false;
};

}  // namespace Meterix
