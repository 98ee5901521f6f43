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
  static constexpr char digits[] = "0123456789ABCDEF";
  std::string text;
  if (Bytes.empty()) return text;
  text.reserve(Bytes.size() * 3 - 1);
  for (size_t i = 0; i < Bytes.size(); ++i) {
    if (i > 0) text += Separator[0];
    text += digits[Bytes[i] >> 4];
    text += digits[Bytes[i] & 15];
  }
  return text;
}

TBytes HexToBytes(const std::string& Text) {
  TBytes bytes((Text.size() + 1) / 2);
  size_t pos = 0, out = 0;
  if (Text.size() % 2 == 1) bytes[out++] = static_cast<uint8_t>(HexDigitValue(Text[pos++]));
  for (; pos < Text.size(); pos += 2)
    bytes[out++] = static_cast<uint8_t>(HexDigitValue(Text[pos]) * 16 + HexDigitValue(Text[pos + 1]));
  return bytes;
}

std::vector<char16_t> AnsiToWideChars(const std::string& Text) {
  std::vector<char16_t> units;
  units.reserve(Text.size());
  const auto* s = reinterpret_cast<const unsigned char*>(Text.data());
  const size_t n = Text.size();
  size_t i = 0;
  while (i < n) {
    const unsigned char c = s[i];
    uint32_t cp = 0xFFFD;
    size_t len = 1;
    uint32_t min = 0;
    if (c < 0x80) {
      cp = c;
    } else if ((c & 0xE0) == 0xC0) {
      len = 2, cp = c & 0x1F, min = 0x80;
    } else if ((c & 0xF0) == 0xE0) {
      len = 3, cp = c & 0x0F, min = 0x800;
    } else if ((c & 0xF8) == 0xF0) {
      len = 4, cp = c & 0x07, min = 0x10000;
    } else {
      len = 0;
    }
    bool ok = len > 0 && i + len <= n;
    for (size_t k = 1; ok && k < len; ++k) {
      if ((s[i + k] & 0xC0) != 0x80) ok = false;
      else cp = (cp << 6) | (s[i + k] & 0x3F);
    }
    if (len > 1 && ok && (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))) ok = false;
    if (c < 0x80) ok = true;
    if (!ok) {
      units.push_back(0xFFFD);
      ++i;
      continue;
    }
    if (cp >= 0x10000) {
      cp -= 0x10000;
      units.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
      units.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      units.push_back(static_cast<char16_t>(cp));
    }
    i += len;
  }
  return units;
}

}  // namespace Kinlet::Crypto
