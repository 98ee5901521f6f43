// Trimming of text read from outside: the characters 0 to 32 (controls and
// space) count as blank at either end, so a stray CR, tab or NUL never
// becomes part of a number, a header value or an address.  Here at the
// bottom of the libraries because the crypto's own number reader needs it
// as much as the protocol readers above.
#pragma once

#include <cstddef>
#include <string_view>

namespace Kinlet::Crypto {

inline bool IsControlOrSpace(char C) { return static_cast<unsigned char>(C) <= 32; }

// Removes characters 0 to 32 at both ends.
inline std::string_view TrimControlAndSpace(std::string_view Text) {
  size_t First = 0;
  size_t Last = Text.size();
  while (First < Last && IsControlOrSpace(Text[First])) ++First;
  while (Last > First && IsControlOrSpace(Text[Last - 1])) --Last;
  return Text.substr(First, Last - First);
}

// Removes characters 0 to 32 at the end only.
inline std::string_view TrimRightControlAndSpace(std::string_view Text) {
  size_t Last = Text.size();
  while (Last > 0 && IsControlOrSpace(Text[Last - 1])) --Last;
  return Text.substr(0, Last);
}

}  // namespace Kinlet::Crypto
