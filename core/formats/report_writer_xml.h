// An XML document of tables: "root" holds one "table" per table with its
// "caption", its "records" (one "record" per row, one element per column) and
// an optional "summary".  Column titles become element names (lower case,
// blanks as "-"), with any character a name cannot hold replaced, so the
// document is well-formed whatever the titles say.  UTF-8, no byte-order mark.
#pragma once

#include <string>
#include <vector>

#include "core/formats/report_writer.h"
#include "core/formats/stream_writer.h"

namespace Meterix {

// ReportElementName made into a valid XML name: characters that are not name
// characters become "_", and "_" goes in front of a name that cannot start
// with its first character (or is empty).  Colons are replaced as well, since
// a name with a prefix would need a namespace declaration.
std::string ReportXmlName(std::string_view Header);

class TXMLReportWriter final : public TReportWriter {
 public:
  // Writes the declaration and opens "root".
  explicit TXMLReportWriter(TStream& Stream);
  ~TXMLReportWriter() override;

  void BeginTable(std::string_view Id, std::string_view Caption) override;
  void EndTable() override;
  void BeginRecord() override { FWriter.OpenTag("record"); }
  void EndRecord() override;
  void BeginSummary() override;
  void EndSummary() override;
  void WriteHeader(const std::vector<std::string>& Names) override;
  void WriteValue(std::string_view Value) override;
  bool IsFormatted() const override { return false; }
  // Closes "root".
  void Close() override;

 private:
  int32_t FColumn = 0;
  int32_t FTableDepth = 0;
  std::vector<std::string> FNames;
  TTagStreamWriter FWriter;
  bool FClosed = false;
};

}  // namespace Meterix
