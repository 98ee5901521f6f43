// What the JSON and XML modules share beyond the strict UTF-8/UTF-16
// conversion of xml_json_unicode.h: a growable UTF-16 text builder, the
// length of a valid UTF-8 prefix, and reading or writing a whole stream.  Invalid text is
// refused with EXmlJsonUnicodeError rather than silently repaired, so a broken
// document never turns into a different, well-formed one.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

#include "core/formats/stream.h"
#include "core/formats/xml_json_unicode.h"

namespace Meterix {

class TUnicodeBuilder {
 public:
  static constexpr size_t InitialCapacity = 64;
  static constexpr size_t DoublingLimit = 1073741823;

  void Init();
  void Append(std::u16string_view Text);
  void AppendChar(char16_t Character);
  std::u16string ToString() const { return std::u16string(FBuffer.data(), FLength); }
  size_t Length() const { return FLength; }
  size_t Capacity() const { return FBuffer.size(); }

 private:
  void Grow(size_t Needed);
  std::u16string FBuffer;
  size_t FLength = 0;
};

// All bytes from the stream's position to its end, read in 16 KiB chunks.
// A null stream raises EStreamError "Stream is not assigned"; more than
// 2,147,483,647 bytes raise EStreamError "Stream is too large".
std::string ReadStreamBytes(TStream* Stream);
std::string ReadStreamBytes(TStream* Stream, uint64_t Limit);  // Limit for tests
void WriteStreamBytes(TStream* Stream, std::string_view Bytes);

// Length of the valid UTF-8 prefix of Text; Text.size() when all is valid.
// Encoded surrogates, overlong forms and code points above U+10FFFF count as
// invalid, exactly as DecodeUtf8 sees them.
size_t ValidUtf8Prefix(std::string_view Text);

}  // namespace Meterix
