// Text writers over a caller's stream: TStreamWriter writes program text in a
// chosen encoding, TBOMStreamWriter opens a fresh stream with the encoding's
// byte-order mark, TTagStreamWriter writes markup one element per line with a
// stack of open elements.  Line ends are CR LF.
//
// Encoded bytes are gathered in a buffer and handed to the stream in large
// pieces, so a report of a hundred thousand rows does not cost millions of
// system calls.  Call Flush (the report writers' Close does) to hand over the
// rest and see any error of the stream; the destructor flushes too, but a
// destructor cannot report a full disk.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/formats/stream.h"
#include "core/formats/text_encoding.h"

namespace Meterix {

class TStreamWriter {
 public:
  TStreamWriter(TStream& Stream, const TTextEncoding& Encoding);
  virtual ~TStreamWriter();
  TStreamWriter(const TStreamWriter&) = delete;
  TStreamWriter& operator=(const TStreamWriter&) = delete;

  void Write(std::string_view Text);
  void WriteLine(std::string_view Text);
  void WriteNewLine();
  void WriteBytes(std::string_view Bytes);
  void Flush();

  TStream& Stream() const { return FStream; }
  const TTextEncoding& Encoding() const { return FEncoding; }
  // The stream's size as it will be once the buffer is handed over.
  int64_t StreamSize() const;

 private:
  void FlushIfFull() {
    if (FBuffer.size() >= FlushSize) Flush();
  }
  static constexpr size_t FlushSize = 64 * 1024;
  TStream& FStream;
  const TTextEncoding& FEncoding;
  TTextEncoder FEncoder;
  std::string FBuffer;
  std::string FNewLine;  // CR LF in the encoding
};

class TBOMStreamWriter : public TStreamWriter {
 public:
  // Writes the encoding's mark when the stream is at position 0.
  TBOMStreamWriter(TStream& Stream, const TTextEncoding& Encoding);
};

class TTagStreamWriter : public TStreamWriter {
 public:
  TTagStreamWriter(TStream& Stream, const TTextEncoding& Encoding);
  ~TTagStreamWriter() override;

  // Attributes are written as given: callers build them already quoted.
  void OpenTag(std::string_view Name, std::string_view Attributes = {});
  void WriteTag(std::string_view Name, std::string_view Attributes = {});
  void WriteElement(std::string_view Name, std::string_view Value, std::string_view Attributes = {});
  void CloseTag();
  void CloseAllTags();
  int Depth() const { return static_cast<int>(FTags.size()); }

 private:
  void StartLine(std::string& Line, std::string_view Name, std::string_view Attributes) const;
  std::vector<std::string> FTags;
  std::string FLine;
};

// The text with & " ' < > replaced by their entities; everything else,
// non-ASCII characters and line breaks included, passes unchanged.
std::string EscapeMarkup(std::string_view Text);
void AppendEscapedMarkup(std::string& Out, std::string_view Text);

}  // namespace Meterix
