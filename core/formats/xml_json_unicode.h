// Strict UTF-8 and UTF-16 handling shared by the XML reader and the JSON
// writer.  Outside bytes are never trusted to be valid UTF-8: everything that
// becomes program text passes through these checks first, and every fault is
// reported with the offset where it starts.
#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>

namespace Meterix {

class EXmlJsonUnicodeError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Checks that Bytes are well-formed UTF-8: no overlong forms, no encoded
// surrogates, nothing above U+10FFFF, no sequence cut off by the end.  With
// SkipMark, a leading EF BB BF is allowed and its length returned, so the
// text proper starts at the returned offset.  Raises "Invalid UTF-8 at byte
// %d" with the 0-based offset (mark included) of the faulty sequence.
size_t ValidateUtf8(std::string_view Bytes, bool SkipMark);

// UTF-8 to UTF-16 after the same checks; code points above U+FFFF become
// surrogate pairs.
std::u16string DecodeUtf8(std::string_view Bytes, bool SkipMark);

// UTF-16 to UTF-8.  An unpaired surrogate raises "Invalid UTF-16 at
// character %d", the 1-based position of the unit after the faulty one.
std::string EncodeUtf8(std::u16string_view Text);

// Appends the UTF-8 form of one code point (at most U+10FFFF, not a
// surrogate; callers check that).
void AppendUtf8(std::string& Out, char32_t CodePoint);

}  // namespace Meterix
