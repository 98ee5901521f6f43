// Small text conversions of the library: hexadecimal digits and text, and
// 8-bit text to UTF-16 code units.  The system's 8-bit encoding here is
// UTF-8, so AnsiToWideChars decodes UTF-8 (an invalid sequence becomes
// U+FFFD, one per bad byte).
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "kinlet/crypto/crypto_types.h"

namespace Kinlet::Crypto {

// A character that is no hexadecimal digit.
class EConvertError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// 0..15 for 0-9, A-F, a-f; EConvertError "Invalid hexadecimal character: %s" otherwise.
int HexDigitValue(char Digit);
// Upper-case digits with the one-character Separator between bytes;
// std::invalid_argument when Separator is not exactly one character.
std::string BytesToHex(const TBytes& Bytes, const std::string& Separator);
// Every character must be a digit; an odd length makes the first digit a byte of its own.
TBytes HexToBytes(const std::string& Text);
std::vector<char16_t> AnsiToWideChars(const std::string& Text);

}  // namespace Kinlet::Crypto
