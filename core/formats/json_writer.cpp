// A stack of open containers decides separators and refusals; nothing but
// the current line is held in memory.
#include "core/formats/json_writer.h"

#include <cstring>
#include <stdexcept>

#include "core/formats/json_document.h"
#include "core/formats/json_xml_common.h"

namespace Meterix {

bool IsCanonicalInteger(std::string_view T) {
  const bool Negative = !T.empty() && T[0] == '-';
  std::string_view Digits = Negative ? T.substr(1) : T;
  // Twenty digits is the length of the largest uint64; a lone "-" leaves no digits and is refused.
  if (Digits.empty() || Digits.size() > 20) return false;
  for (char C : Digits) {
    if (C < '0' || C > '9') return false;
  }
  if (Digits[0] == '0') return Digits.size() == 1 && !Negative;
  // Up to 18 digits fit either range whatever their value.
  if (Digits.size() < 19) return true;
  // Same length compares like numbers.
  const std::string_view Limit = Negative ? "9223372036854775808" : "18446744073709551615";
  // So "18446744073709551616" fails in its last digit, while a negative number of 20 digits fails
  // by length alone.
  return Digits.size() < Limit.size() || (Digits.size() == Limit.size() && Digits <= Limit);
}

TJsonWriter::TJsonWriter(TStream& Stream) : FWriter(Stream, TTextEncoding::UTF8()) {}

TJsonWriter::~TJsonWriter() {
  try {
    Close();
  } catch (...) {
    // A destructor cannot report; callers who need to know call Close.
  }
}

// Closes from the innermost container outwards, then flushes. With nothing open it only flushes,
// so the destructor may call it again after an explicit Close.
void TJsonWriter::Close() {
  while (!FContainers.empty()) CloseContainer();
  FWriter.Flush();
}

// Must run after FLine is cleared and before the indent is added. The first item gets no comma or
// line break because Open already ended the bracket's line.
void TJsonWriter::Separate() {
  if (FContainers.empty()) return;
  TContainer& Top = FContainers.back();
  if (Top.Empty) Top.Empty = false;
  else FLine += ",\r\n";
}

// AppendJsonString throws on invalid UTF-8, so bad bytes are repaired first and do not abort the
// report.
void TJsonWriter::AppendString(std::string_view Text) {
  if (ValidUtf8Prefix(Text) == Text.size()) {
    AppendJsonString(FLine, Text);
  } else {
    std::string Clean;
    AppendSanitizedUtf8(Text, Clean);
    AppendJsonString(FLine, Clean);
  }
}

void TJsonWriter::Open(std::string_view Name, TContainerType Kind) {
  FLine.clear();
  Separate();
  FLine.append(FContainers.size(), ' ');
  const char Bracket = Kind == TContainerType::ctObject ? '{' : '[';
  if (!Name.empty()) {
    AppendString(Name);
    FLine += ": ";
  }
  FLine += Bracket;
  FLine += "\r\n";
  FWriter.Write(FLine);
  // Pushed only after the indent was computed, so the bracket lines up with its siblings.
  // CloseContainer pops before indenting for the same reason.
  FContainers.push_back({Kind, true});
}

void TJsonWriter::OpenObject(std::string_view Name) { Open(Name, TContainerType::ctObject); }

void TJsonWriter::OpenArray(std::string_view Name) {
  if (!FContainers.empty() && FContainers.back().Kind == TContainerType::ctArray) {
    throw std::runtime_error("Arrays can only contain objects");
  }
  Open(Name, TContainerType::ctArray);
}

void TJsonWriter::CloseContainer() {
  if (FContainers.empty()) throw std::runtime_error("No open array or object to close");
  const TContainerType Kind = FContainers.back().Kind;
  FContainers.pop_back();
  // Items end without a line break, so the closing bracket brings its own. An empty container
  // therefore shows a blank line between its brackets.
  FLine.assign("\r\n");
  FLine.append(FContainers.size(), ' ');
  FLine += Kind == TContainerType::ctObject ? '}' : ']';
  FWriter.Write(FLine);
}

// Both refusals come before Separate, so a refused call leaves the comma state untouched. The line
// is left unfinished: the caller appends the value and writes it.
void TJsonWriter::BeginMember(std::string_view Name) {
  if (FContainers.empty()) throw std::runtime_error("No open container to write a value.");
  if (FContainers.back().Kind == TContainerType::ctArray) {
    throw std::runtime_error("Values can only be written within an object.");
  }
  FLine.clear();
  Separate();
  FLine.append(FContainers.size(), ' ');
  AppendString(Name);
  FLine += ": ";
}

void TJsonWriter::WriteValue(std::string_view Name, std::string_view Value) {
  BeginMember(Name);
  // The accepted text holds nothing but digits and perhaps a minus, so it can go out verbatim
  // without escaping.
  if (IsCanonicalInteger(Value)) FLine += Value;
  else AppendString(Value);
  FWriter.Write(FLine);
}

void TJsonWriter::WriteString(std::string_view Name, std::string_view Value) {
  BeginMember(Name);
  AppendString(Value);
  FWriter.Write(FLine);
}

}  // namespace Meterix
