// Column titles come from translations and user data, so element names are
// repaired here rather than trusted.
#include "core/formats/report_writer_xml.h"

#include <stdexcept>

#include "core/formats/json_xml_common.h"

namespace Meterix {

namespace {

// The NameStartChar and NameChar productions of XML 1.0 (fifth edition),
// without the colon.
bool IsNameStartChar(char32_t C) {
  return (C >= 'A' && C <= 'Z') || C == '_' || (C >= 'a' && C <= 'z') || (C >= 0xC0 && C <= 0xD6) ||
         (C >= 0xD8 && C <= 0xF6) || (C >= 0xF8 && C <= 0x2FF) || (C >= 0x370 && C <= 0x37D) ||
         (C >= 0x37F && C <= 0x1FFF) || (C >= 0x200C && C <= 0x200D) || (C >= 0x2070 && C <= 0x218F) ||
         (C >= 0x2C00 && C <= 0x2FEF) || (C >= 0x3001 && C <= 0xD7FF) || (C >= 0xF900 && C <= 0xFDCF) ||
         (C >= 0xFDF0 && C <= 0xFFFD) || (C >= 0x10000 && C <= 0xEFFFF);
}

bool IsNameChar(char32_t C) {
  return IsNameStartChar(C) || C == '-' || C == '.' || (C >= '0' && C <= '9') || C == 0xB7 ||
         (C >= 0x300 && C <= 0x36F) || (C >= 0x203F && C <= 0x2040);
}

}  // namespace

// Walks the name one character at a time, copying the bytes of those allowed and writing "_" for
// the rest. Two titles may end up with the same name.
std::string ReportXmlName(std::string_view Header) {
  const std::string Name = ReportElementName(Header);  // valid UTF-8
  std::string Result;
  Result.reserve(Name.size() + 1);
  size_t Pos = 0;
  while (Pos < Name.size()) {
    const auto Lead = static_cast<unsigned char>(Name[Pos]);
    // The lead byte alone gives the length, which holds only because the name is already valid
    // UTF-8.
    const size_t Len = Lead < 0x80 ? 1 : Lead < 0xE0 ? 2 : Lead < 0xF0 ? 3 : 4;
    const std::u16string Units = DecodeUtf8(std::string_view(Name).substr(Pos, Len), false);
    // Two units are a surrogate pair and are combined, since the ranges above are tested on whole
    // code points.
    const char32_t Cp =
        Units.size() == 2 ? 0x10000 + ((char32_t(Units[0]) - 0xD800) << 10) + (Units[1] - 0xDC00) : Units[0];
    // The prefix does not replace the character, which is still tested below: "2nd" becomes
    // "_2nd", while "(kg)" becomes "__kg_", one "_" as prefix and one for the bracket.
    if (Result.empty() && !IsNameStartChar(Cp)) {
      Result += '_';
    }
    if (IsNameChar(Cp)) Result.append(Name, Pos, Len);
    else Result += '_';
    Pos += Len;
  }
  if (Result.empty()) Result.push_back('_');
  return Result;
}

TXMLReportWriter::TXMLReportWriter(TStream& Stream) : FWriter(Stream, TTextEncoding::UTF8()) {
  FWriter.WriteLine("<?xml version=\"1.0\" encoding=\"UTF-8\"?>");
  FWriter.OpenTag("root");
}

TXMLReportWriter::~TXMLReportWriter() {
  try {
    Close();
  } catch (...) {
    // A destructor cannot report; callers who need to know call Close.
  }
}

void TXMLReportWriter::Close() {
  if (FClosed) return;
  // Set before the work, so that after a failed Close the destructor does not try again.
  FClosed = true;
  FWriter.CloseAllTags();
  FWriter.Flush();
}

void TXMLReportWriter::BeginTable(std::string_view Id, std::string_view Caption) {
  // Taken before "table" is opened, so EndTable can close back to this level. Without a summary it
  // closes "records" and "table"; after a summary only "table" is left.
  FTableDepth = FWriter.Depth();
  if (Id.empty()) FWriter.OpenTag("table");
  else FWriter.OpenTag("table", "id=\"" + EscapeMarkup(Id) + "\"");
  if (!Caption.empty()) FWriter.WriteElement("caption", Caption);
  FWriter.OpenTag("records");
}

void TXMLReportWriter::EndTable() {
  while (FWriter.Depth() > FTableDepth) FWriter.CloseTag();
}

void TXMLReportWriter::EndRecord() {
  FWriter.CloseTag();
  // The column goes back to 0 at the end of a row, not at its start, so the next record or summary
  // begins at the first name.
  FColumn = 0;
}

void TXMLReportWriter::BeginSummary() {
  // Ends "records", which makes "summary" its sibling; records therefore have to come before the
  // summary.
  FWriter.CloseTag();
  FWriter.OpenTag("summary");
}

void TXMLReportWriter::EndSummary() {
  FWriter.CloseTag();
  FColumn = 0;
}

void TXMLReportWriter::WriteHeader(const std::vector<std::string>& Names) {
  // Each table brings its own columns, so the names of the previous one are dropped.
  FNames.clear();
  for (const auto& Name : Names) FNames.push_back(ReportXmlName(Name));
}

void TXMLReportWriter::WriteValue(std::string_view Value) {
  // Checked before anything is written, so a surplus value leaves no element behind.
  if (static_cast<size_t>(FColumn) >= FNames.size()) throw std::out_of_range("More values than columns in the row");
  FWriter.WriteElement(FNames[static_cast<size_t>(FColumn)], Value);
  ++FColumn;
}

}  // namespace Meterix
