// Tables map onto TJsonWriter calls one to one; member names are the XML
// writer's names before their repair, since any text is a valid JSON name.
#include "core/formats/report_writer_json.h"

#include <stdexcept>

namespace Meterix {

TJSONReportWriter::TJSONReportWriter(TStream& Stream) : FWriter(Stream) {
  FWriter.OpenObject({});
  FWriter.OpenArray("tables");
}

TJSONReportWriter::~TJSONReportWriter() {
  try {
    Close();
  } catch (...) {
    // A destructor cannot report; callers who need to know call Close.
  }
}

void TJSONReportWriter::Close() {
  if (FClosed) return;
  FClosed = true;
  FWriter.Close();
}

void TJSONReportWriter::BeginTable(std::string_view Id, std::string_view Caption) {
  FTableDepth = FWriter.Depth();
  FWriter.OpenObject({});
  if (!Id.empty()) FWriter.WriteValue("id", Id);
  if (!Caption.empty()) FWriter.WriteValue("caption", Caption);
  FWriter.OpenArray("records");
}

void TJSONReportWriter::EndTable() {
  while (FWriter.Depth() > FTableDepth) FWriter.CloseContainer();
}

void TJSONReportWriter::EndRecord() {
  FWriter.CloseContainer();
  FColumn = 0;
}

void TJSONReportWriter::BeginSummary() {
  FWriter.CloseContainer();
  FWriter.OpenObject("summary");
}

void TJSONReportWriter::EndSummary() {
  FWriter.CloseContainer();
  FColumn = 0;
}

void TJSONReportWriter::WriteHeader(const std::vector<std::string>& Names) {
  FNames.clear();
  for (const auto& Name : Names) FNames.push_back(ReportElementName(Name));
}

void TJSONReportWriter::WriteValue(std::string_view Value) {
  if (static_cast<size_t>(FColumn) >= FNames.size()) throw std::out_of_range("More values than columns in the row");
  FWriter.WriteValue(FNames[static_cast<size_t>(FColumn)], Value);
  ++FColumn;
}

void TJSONReportWriter::WriteText(std::string_view Value) {
  if (static_cast<size_t>(FColumn) >= FNames.size()) throw std::out_of_range("More values than columns in the row");
  FWriter.WriteString(FNames[static_cast<size_t>(FColumn)], Value);
  ++FColumn;
}

}  // namespace Meterix
