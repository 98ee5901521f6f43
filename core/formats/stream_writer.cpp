// Lines are built in one reused string and written in one call, so escaping
// and encoding run once per line rather than once per piece.
#include "core/formats/stream_writer.h"

#include <stdexcept>

namespace Meterix {

TStreamWriter::TStreamWriter(TStream& Stream, const TTextEncoding& Encoding)
    : FStream(Stream), FEncoding(Encoding), FEncoder(Encoding) {
  // Text is appended before the size is checked, so the buffer can pass FlushSize by one piece;
  // the extra 4096 bytes let ordinary lines do so without a reallocation.
  FBuffer.reserve(FlushSize + 4096);
  // The line end is encoded once here and later appended as ready bytes. In UTF-16 it takes four
  // bytes, 0D 00 0A 00.
  FEncoder.Encode("\r\n", FNewLine);
}

// The stream is held by reference, so it must outlive the writer. An exception leaving a
// destructor would end the program, hence the catch.
TStreamWriter::~TStreamWriter() {
  try {
    Flush();
  } catch (...) {
    // Nothing can be reported from here; callers who care call Flush.
  }
}

void TStreamWriter::Write(std::string_view Text) {
  FEncoder.Encode(Text, FBuffer);
  FlushIfFull();
}

void TStreamWriter::WriteLine(std::string_view Text) {
  FEncoder.Encode(Text, FBuffer);
  FBuffer += FNewLine;
  FlushIfFull();
}

void TStreamWriter::WriteNewLine() {
  FBuffer += FNewLine;
  FlushIfFull();
}

// Bypasses the encoder: the bytes must already be in the file's encoding.
void TStreamWriter::WriteBytes(std::string_view Bytes) {
  FBuffer.append(Bytes);
  FlushIfFull();
}

void TStreamWriter::Flush() {
  if (FBuffer.empty()) return;
  // Emptied even when the write fails: the bytes are not offered again.
  struct TClear {
    std::string& Buffer;
    ~TClear() { Buffer.clear(); }
  } Clear{FBuffer};
  // Clear runs on return and on a throw alike, so after a failed Flush the destructor finds an
  // empty buffer and does not write the same bytes twice.
  FStream.Write(FBuffer.data(), FBuffer.size());
}

int64_t TStreamWriter::StreamSize() const { return FStream.Size() + static_cast<int64_t>(FBuffer.size()); }

TBOMStreamWriter::TBOMStreamWriter(TStream& Stream, const TTextEncoding& Encoding) : TStreamWriter(Stream, Encoding) {
  // A stream already past position 0 is being continued, and a mark there would land in the middle
  // of the text. The preamble is already encoded, hence WriteBytes.
  if (Stream.Position() == 0) WriteBytes(Encoding.Preamble());
}

TTagStreamWriter::TTagStreamWriter(TStream& Stream, const TTextEncoding& Encoding) : TStreamWriter(Stream, Encoding) {}

// Open elements have to be closed here, because the base destructor runs after FTags is gone and
// can only flush.
TTagStreamWriter::~TTagStreamWriter() {
  try {
    CloseAllTags();
    Flush();
  } catch (...) {
    // See TStreamWriter: the report writers close explicitly.
  }
}

// Indents by one space per open element: with two open, Name "Row" gives "  <Row>". Name and
// Attributes are not escaped.
void TTagStreamWriter::StartLine(std::string& Line, std::string_view Name, std::string_view Attributes) const {
  Line.assign(FTags.size(), ' ');
  Line += '<';
  Line += Name;
  if (!Attributes.empty()) {
    Line += ' ';
    Line += Attributes;
  }
  Line += '>';
}

void TTagStreamWriter::OpenTag(std::string_view Name, std::string_view Attributes) {
  StartLine(FLine, Name, Attributes);
  WriteLine(FLine);
  // Pushed only after the line is written, so the element stands at its parent's depth and its
  // content one deeper.
  FTags.emplace_back(Name);
}

void TTagStreamWriter::WriteTag(std::string_view Name, std::string_view Attributes) {
  StartLine(FLine, Name, Attributes);
  WriteLine(FLine);
}

void TTagStreamWriter::WriteElement(std::string_view Name, std::string_view Value, std::string_view Attributes) {
  StartLine(FLine, Name, Attributes);
  AppendEscapedMarkup(FLine, Value);
  FLine += "</";
  FLine += Name;
  FLine += '>';
  WriteLine(FLine);
}

void TTagStreamWriter::CloseTag() {
  if (FTags.empty()) throw std::logic_error("No open element to close");
  // The name is moved out before pop_back destroys it, and the pop comes before the indent so that
  // the closing tag lines up with its opening one.
  std::string Name = std::move(FTags.back());
  FTags.pop_back();
  FLine.assign(FTags.size(), ' ');
  FLine += "</";
  FLine += Name;
  FLine += '>';
  WriteLine(FLine);
}

void TTagStreamWriter::CloseAllTags() {
  while (!FTags.empty()) CloseTag();
}

void AppendEscapedMarkup(std::string& Out, std::string_view Text) {
  // Run is the start of the text not yet copied. For "a<b", I = 1 copies "a", adds "&lt;" and sets
  // Run to 2; the append after the loop copies "b".
  size_t Run = 0;
  for (size_t I = 0; I < Text.size(); ++I) {
    const char* Entity;
    switch (Text[I]) {
      case '&': Entity = "&amp;"; break;
      case '"': Entity = "&quot;"; break;
      case '\'': Entity = "&apos;"; break;
      case '<': Entity = "&lt;"; break;
      case '>': Entity = "&gt;"; break;
      // Continues the for loop, leaving the byte to the pending run. Bytes of multi-byte UTF-8
      // characters are all 0x80 or above and so end up here.
      default: continue;
    }
    Out.append(Text.data() + Run, I - Run);
    Out += Entity;
    Run = I + 1;
  }
  Out.append(Text.data() + Run, Text.size() - Run);
}

std::string EscapeMarkup(std::string_view Text) {
  std::string Out;
  Out.reserve(Text.size());
  AppendEscapedMarkup(Out, Text);
  return Out;
}

}  // namespace Meterix
