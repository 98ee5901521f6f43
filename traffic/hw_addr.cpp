// Hardware address text and comparisons.
#include "traffic/hw_addr.h"

namespace Meterix {

namespace {

// Returning -1 lets a caller tell a bad character from the digit 0.
int HexDigit(char C) {
  if (C >= '0' && C <= '9') return C - '0';
  if (C >= 'a' && C <= 'f') return C - 'a' + 10;
  if (C >= 'A' && C <= 'F') return C - 'A' + 10;
  return -1;
}

}  // namespace

std::string HWAddrToStr(const THWAddr& Addr, char Separator) {
  static constexpr char Digits[] = "0123456789ABCDEF";
  std::string Out;
  for (size_t I = 0; I < Addr.Bytes.size(); ++I) {
    // A separator goes before each byte but the first, so the text never ends in one.
    if (I != 0 && Separator != '\0') Out += Separator;
    Out += Digits[Addr.Bytes[I] >> 4];
    Out += Digits[Addr.Bytes[I] & 0x0F];
  }
  return Out;
}

THWAddr StrToHWAddr(std::string_view Text) {
  std::string Digits;
  for (char C : Text) {
    if (C == '-' || C == '.' || C == ':') continue;
    // A thirteenth character settles the answer, so the rest of a long text is not read.
    if (Digits.size() == 12) return NoHWAddr;
    Digits += C;
  }
  if (Digits.size() != 12) return NoHWAddr;
  THWAddr R;
  for (size_t I = 0; I < 6; ++I) {
    const int High = HexDigit(Digits[2 * I]), Low = HexDigit(Digits[2 * I + 1]);
    // One bad digit zeroes its own byte only: "1G" gives 0 and the other five pairs still count.
    R.Bytes[I] = High < 0 || Low < 0 ? 0 : uint8_t(High * 16 + Low);
  }
  return R;
}

bool SameHWAddr(const THWAddr& A, const THWAddr& B) { return A.Bytes == B.Bytes; }

// Text that StrToHWAddr refused also tests as zero here, since both share NoHWAddr.
bool IsZeroHWAddr(const THWAddr& Addr) { return SameHWAddr(Addr, NoHWAddr); }

uint64_t HWAddrToInt(const THWAddr& Addr) {
  uint64_t V = 0;
  for (uint8_t B : Addr.Bytes) V = (V << 8) | B;
  return V;
}

}  // namespace Meterix
