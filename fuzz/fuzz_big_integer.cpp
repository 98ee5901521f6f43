// Fuzz target: big integers from text and from bytes.  The first byte picks
// the reading and the radix, the rest is the input.  Whatever parses must
// come back unchanged through text and bytes, and the arithmetic must keep
// its identities (A = (A / B) * B + A mod B, (A + B) - B = A, shifts undo
// each other); the constant-time and the public exponentiation must agree.
// Only the library's own errors may leave a call.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "kinlet/crypto/big_integer.h"
#include "kinlet/crypto/crypto_error.h"
#include "kinlet/crypto/public_key.h"

using namespace Kinlet::Crypto;
using B = TBigInteger;

namespace {

void Require(bool Condition) {
  if (!Condition) std::abort();
}

void Identities(const B& X, const B& Y) {
  Require(B::IsEqual(B::Subtract(B::Add(X, Y), Y), X));
  Require(B::IsEqual(B::ShiftRight(B::ShiftLeft(X, 37), 37), X));
  const B AbsY = B::IsNegative(Y) ? B::Negate(Y) : Y;
  if (B::BitCount(AbsY) == 0) return;
  // Division truncates; Mod is the truncated remainder moved into 0 .. |Y| - 1.
  const B Q = B::Divide(X, Y), R = B::Mod(X, Y), Truncated = B::Subtract(X, B::Multiply(Q, Y));
  Require(B::LessThan(R, AbsY) && !B::IsNegative(R));
  Require(B::IsEqual(Truncated, R) || (B::IsNegative(Truncated) && B::IsEqual(B::Add(Truncated, AbsY), R)));
  Require(B::IsNegative(Truncated) == (B::IsNegative(X) && B::BitCount(R) != 0));
  Require(B::IsEqual(B::Divide(B::Multiply(X, Y), Y), X));
  const B Square = B::Multiply(X, X);
  Require(B::IsEqual(Square, B::Multiply(X, B(X))));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  if (Size == 0) return 0;
  const int Radix = 2 + Data[0] % 35;
  const TBytes Rest(Data + 1, Data + Size);
  if ((Data[0] & 0x80) == 0) {
    const std::string Text(Rest.begin(), Rest.end());
    try {
      const B X(Text, Radix);
      Require(B::IsEqual(B(X.ToString(Radix), Radix), X));
      Require(B::IsEqual(B(X.ToString(), 10), X));
      const B Abs = B::IsNegative(X) ? B::Negate(X) : X;
      Require(B::IsEqual(B(B::ToBytes(Abs, -1)), Abs));
    } catch (const EKinletCryptoError& E) {
      Require(E.ErrorCode == TKinletCryptoErrorCode::seInvalidInputArgs ||
              E.ErrorCode == TKinletCryptoErrorCode::seNegativeUnderflow);
    }
    return 0;
  }
  // Bytes: two values, the split at a point the second byte chooses.
  const size_t Split = Rest.empty() ? 0 : Rest[0] % Rest.size();
  const TBytes First(Rest.begin(), Rest.begin() + static_cast<std::ptrdiff_t>(Split));
  const TBytes Second(Rest.begin() + static_cast<std::ptrdiff_t>(Split), Rest.end());
  const B X(First), Y(Second);
  TBytes Stripped = StripLeadingZeros(First);
  if (Stripped.empty()) Stripped = {0};
  Require(B::ToBytes(X, -1) == Stripped);
  Identities(X, Y);
  Identities(B::Negate(X), Y);
  Identities(X, B::Negate(Y));
  if (Second.size() <= 64 && !Second.empty() && (Second.back() & 1) != 0 && First.size() <= Second.size() &&
      B::LessThan(X, Y)) {
    const TBytes Exponent(First.begin(), First.begin() + static_cast<std::ptrdiff_t>(std::min<size_t>(First.size(), 8)));
    if (!Exponent.empty()) Require(SecretModPow(First, Exponent, Second) == PublicModPow(First, Exponent, Second));
  }
  return 0;
}
