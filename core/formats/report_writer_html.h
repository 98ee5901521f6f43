// An HTML page holding the tables, one element per line, indented by one
// blank per open element, UTF-8 without byte-order mark.  Every text and
// attribute value is escaped, so no cell can add markup to the page.
#pragma once

#include <string>

#include "core/formats/report_writer.h"
#include "core/formats/stream_writer.h"

namespace Meterix {

// The page title of the next HTML writers (empty by default).
void SetHTMLReportTitle(std::string Title);
std::string HTMLReportTitle();

class THTMLReportWriter final : public TReportWriter {
 public:
  // Writes the head of the document.
  explicit THTMLReportWriter(TStream& Stream);
  ~THTMLReportWriter() override;

  void BeginTable(std::string_view Id, std::string_view Caption) override;
  void EndTable() override { FWriter.CloseTag(); }
  void BeginRecord() override { FWriter.OpenTag("tr"); }
  void EndRecord() override { FWriter.CloseTag(); }
  void BeginSummary() override { FWriter.OpenTag("tr", "class=\"sum\""); }
  void EndSummary() override { FWriter.CloseTag(); }
  void WriteHeader(const std::vector<std::string>& Names) override;
  void WriteValue(std::string_view Value) override { FWriter.WriteElement("td", Value); }
  bool IsFormatted() const override { return true; }
  // Closes "body" and "html".
  void Close() override;

 private:
  TTagStreamWriter FWriter;
  bool FClosed = false;
};

}  // namespace Meterix
