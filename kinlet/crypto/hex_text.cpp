/*
 * Converts bytes to and from hexadecimal text, and UTF-8 to UTF-16 units. Both directions of the
 * hexadecimal code work digit by digit, and a bad digit throws from HexDigitValue. The UTF-8
 * decoder never throws on malformed text but substitutes a replacement unit and carries on.
 */
#include "kinlet/crypto/hex_text.h"

#include "kinlet/crypto/crypto_error.h"

namespace Kinlet::Crypto {

int HexDigitValue(char Digit) {
  if (Digit >= '0' && Digit <= '9') return Digit - '0';
  if (Digit >= 'A' && Digit <= 'F') return Digit - 'A' + 10;
  if (Digit >= 'a' && Digit <= 'f') return Digit - 'a' + 10;
  throw EConvertError(FormatCryptoMessage("Invalid hexadecimal character: %s", {std::string(1, Digit)}));
}

std::string BytesToHex(const TBytes& Bytes, const std::string& Separator) {
  if (Separator.size() != 1) throw std::invalid_argument("Hexadecimal separator must be one character");
  static constexpr char Digits[] = "0123456789ABCDEF";
  std::string Text;
  if (Bytes.empty()) return Text;
  // Two digits per byte plus separators: 3 bytes need 8 characters. The empty case has returned
  // already, as 0 * 3 - 1 would wrap round.
  Text.reserve(Bytes.size() * 3 - 1);
  for (size_t I = 0; I < Bytes.size(); ++I) {
    if (I > 0) Text += Separator[0];
    Text += Digits[Bytes[I] >> 4];
    Text += Digits[Bytes[I] & 15];
  }
  return Text;
}

TBytes HexToBytes(const std::string& Text) {
  TBytes Bytes((Text.size() + 1) / 2);
  size_t Pos = 0, Out = 0;
  // "ABC" becomes 0A BC.
  if (Text.size() % 2 == 1) Bytes[Out++] = static_cast<uint8_t>(HexDigitValue(Text[Pos++]));
  for (; Pos < Text.size(); Pos += 2)
    Bytes[Out++] = static_cast<uint8_t>(HexDigitValue(Text[Pos]) * 16 + HexDigitValue(Text[Pos + 1]));
  return Bytes;
}

std::vector<char16_t> AnsiToWideChars(const std::string& Text) {
  std::vector<char16_t> Units;
  Units.reserve(Text.size());
  const auto* S = reinterpret_cast<const unsigned char*>(Text.data());
  const size_t N = Text.size();
  size_t I = 0;
  while (I < N) {
    const unsigned char C = S[I];
    uint32_t Cp = 0xFFFD;
    size_t Len = 1;
    uint32_t Min = 0;
    if (C < 0x80) {
      Cp = C;
    } else if ((C & 0xE0) == 0xC0) {
      Len = 2, Cp = C & 0x1F, Min = 0x80;
    } else if ((C & 0xF0) == 0xE0) {
      Len = 3, Cp = C & 0x0F, Min = 0x800;
    } else if ((C & 0xF8) == 0xF0) {
      Len = 4, Cp = C & 0x07, Min = 0x10000;
    } else {
      Len = 0;
    }
    bool Ok = Len > 0 && I + Len <= N;
    for (size_t K = 1; Ok && K < Len; ++K) {
      if ((S[I + K] & 0xC0) != 0x80) Ok = false;
      else Cp = (Cp << 6) | (S[I + K] & 0x3F);
    }
    // Refuses overlong forms (C0 80 gives 0, below Min 0x80), values past U+10FFFF and surrogates.
    if (Len > 1 && Ok && (Cp < Min || Cp > 0x10FFFF || (Cp >= 0xD800 && Cp <= 0xDFFF))) Ok = false;
    if (C < 0x80) Ok = true;
    if (!Ok) {
      Units.push_back(0xFFFD);
      // Only one byte is skipped, so decoding resumes at the next: E2 82 41 gives U+FFFD twice,
      // then "A".
      ++I;
      continue;
    }
    if (Cp >= 0x10000) {
      // Surrogate pair: U+1F600 leaves 0xF600, giving D83D and DE00.
      Cp -= 0x10000;
      Units.push_back(static_cast<char16_t>(0xD800 + (Cp >> 10)));
      Units.push_back(static_cast<char16_t>(0xDC00 + (Cp & 0x3FF)));
    } else {
      Units.push_back(static_cast<char16_t>(Cp));
    }
    I += Len;
  }
  return Units;
}

}  // namespace Kinlet::Crypto
