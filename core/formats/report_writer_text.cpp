// Cells are kept per column until the table ends, because every column's
// width depends on its widest entry.
#include "core/formats/report_writer_text.h"

#include <algorithm>
#include <stdexcept>

#include "core/formats/json_xml_common.h"

namespace Meterix {

TTextReportWriter::TTextReportWriter(TStream& Stream) : FWriter(Stream, TTextEncoding::UTF8()) {}

TTextReportWriter::~TTextReportWriter() {
  try {
    Close();
  } catch (...) {
    // A destructor cannot report; callers who need to know call Close.
  }
}

void TTextReportWriter::Close() {
  if (FClosed) return;
  FClosed = true;
  FWriter.Flush();
}

void TTextReportWriter::BeginTable(std::string_view, std::string_view Caption) {
  if (FWriter.StreamSize() > 0 || !Caption.empty()) FWriter.WriteLine(Caption);
}

void TTextReportWriter::WriteHeader(const std::vector<std::string>& Names) {
  for (const auto& Name : Names) FColumns.push_back({Name});
}

void TTextReportWriter::WriteValue(std::string_view Value) {
  if (static_cast<size_t>(FColumn) >= FColumns.size()) throw std::out_of_range("More values than columns in the row");
  auto& Column = FColumns[static_cast<size_t>(FColumn)];
  if (ValidUtf8Prefix(Value) == Value.size()) {
    Column.emplace_back(Value);
  } else {
    // Store what will be written, so the width is measured on it.
    std::string Clean;
    AppendSanitizedUtf8(Value, Clean);
    Column.push_back(std::move(Clean));
  }
  ++FColumn;
}

void TTextReportWriter::EndTable() {
  std::vector<size_t> Widths(FColumns.size(), 0);
  size_t Lines = 0;
  for (size_t C = 0; C < FColumns.size(); ++C) {
    for (const auto& Entry : FColumns[C]) Widths[C] = std::max(Widths[C], Utf8Length(Entry));
    Lines = std::max(Lines, FColumns[C].size());
  }
  std::string Line;
  for (size_t L = 0; L < Lines; ++L) {
    Line.clear();
    for (size_t C = 0; C < FColumns.size(); ++C) {
      const std::string Empty;
      const std::string& Cell = L < FColumns[C].size() ? FColumns[C][L] : Empty;
      const size_t Width = Widths[C] + (C > 0 ? 1 : 0);
      Line.append(Width - std::min(Width, Utf8Length(Cell)), ' ');
      Line += Cell;
    }
    FWriter.WriteLine(Line);
    if (L == 0) {
      Line.clear();
      for (size_t C = 0; C < FColumns.size(); ++C) {
        if (C > 0) Line += ' ';
        Line.append(Widths[C], '=');
      }
      FWriter.WriteLine(Line);
    }
  }
  FColumns.clear();
}

}  // namespace Meterix
