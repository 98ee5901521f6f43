// The page head is written by the constructor, the end tags by Close, so a
// writer always leaves a complete page.
#include "core/formats/report_writer_html.h"

#include <mutex>

namespace Meterix {

namespace {

std::mutex GTitleLock;
std::string& TitleText() {
  static std::string Title;
  return Title;
}

constexpr std::string_view StyleText =
    "th { background-color: gold; }\r\n"
    "td { background-color: lightyellow; padding: 10px; }\r\n"
    ".sum {font-weight: bold; }\r\n"
    "table { border-spacing: 2px; }";

}  // namespace

void SetHTMLReportTitle(std::string Title) {
  std::lock_guard<std::mutex> Guard(GTitleLock);
  TitleText() = std::move(Title);
}

std::string HTMLReportTitle() {
  std::lock_guard<std::mutex> Guard(GTitleLock);
  return TitleText();
}

THTMLReportWriter::THTMLReportWriter(TStream& Stream) : FWriter(Stream, TTextEncoding::UTF8()) {
  FWriter.WriteLine("<!DOCTYPE html>");
  FWriter.OpenTag("html");
  FWriter.OpenTag("head");
  FWriter.WriteTag("meta", "charset=\"UTF-8\"");
  FWriter.WriteElement("title", HTMLReportTitle());
  FWriter.WriteElement("style", StyleText);
  FWriter.CloseTag();
  FWriter.OpenTag("body");
}

THTMLReportWriter::~THTMLReportWriter() {
  try {
    Close();
  } catch (...) {
    // A destructor cannot report; callers who need to know call Close.
  }
}

void THTMLReportWriter::Close() {
  if (FClosed) return;
  FClosed = true;
  FWriter.CloseAllTags();
  FWriter.Flush();
}

void THTMLReportWriter::BeginTable(std::string_view Id, std::string_view Caption) {
  if (Id.empty()) FWriter.OpenTag("table");
  else FWriter.OpenTag("table", "id=\"" + EscapeMarkup(Id) + "\"");
  if (!Caption.empty()) FWriter.WriteElement("caption", Caption);
}

void THTMLReportWriter::WriteHeader(const std::vector<std::string>& Names) {
  FWriter.OpenTag("tr");
  for (const auto& Name : Names) FWriter.WriteElement("th", Name);
  FWriter.CloseTag();
}

}  // namespace Meterix
