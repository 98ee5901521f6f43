// Texts of the error codes, indexed by the code's value.
#include "kinlet/crypto/crypto_error.h"

#include <array>

namespace Kinlet::Crypto {

namespace {

// The order must follow the enumerator values: entry 4 is the text of seValueHasNoInverse. A new
// code needs its text at the same position and a larger size; a list shorter than the size would
// leave null pointers at the end.
constexpr std::array<const char*, 18> ErrorTexts = {
    "An internal cryptographic operation failed",
    "One or more input arguments are invalid",
    "Integer underflow produced a negative value",
    "Integer overflow produced a positive value",
    "The integer has no modular inverse",
    "Radix must be in the range 2..36",
    "Exponent must not be negative",
    "Failed to compute the width-w non-adjacent form",
    "The elliptic-curve point is at infinity",
    "Elliptic-curve cryptography is not initialized",
    "The elliptic-curve point has an invalid format",
    "The elliptic-curve parameters are invalid",
    "The requested pre-hash type is not supported",
    "The input data has an invalid format",
    "Value cannot be converted to the requested data type",
    "The ASN.1 choice element is not defined",
    "The data type is already set",
    "ASN.1 element was not found",
};

}  // namespace

const char* KinletCryptoErrorText(TKinletCryptoErrorCode Code) {
  const auto Index = static_cast<size_t>(Code);
  return Index < ErrorTexts.size() ? ErrorTexts[Index] : ErrorTexts[0];
}

// Makes one pass from left to right and never rescans inserted text, so a percent sign inside an
// argument stays literal: "%s: 5%%" with the argument "a%d" gives "a%d: 5%". Surplus arguments are
// ignored.
std::string FormatCryptoMessage(const std::string& Fmt, std::initializer_list<std::string> Args) {
  std::string Result;
  auto Next = Args.begin();
  for (size_t I = 0; I < Fmt.size(); ++I) {
    // The bound keeps the look-ahead inside the string; a lone percent sign at the very end is
    // copied as it is.
    if (Fmt[I] == '%' && I + 1 < Fmt.size()) {
      const char Kind = Fmt[I + 1];
      if (Kind == '%') {
        Result += '%';
        ++I;
        continue;
      }
      if ((Kind == 's' || Kind == 'd') && Next != Args.end()) {
        Result += *Next++;
        ++I;
        continue;
      }
    }
    Result += Fmt[I];
  }
  return Result;
}

}  // namespace Kinlet::Crypto
