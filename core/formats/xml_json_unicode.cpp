// Strict UTF-8 / UTF-16 conversion.  The validator has a fast path for runs
// of ASCII because documents read from devices are nearly all ASCII.
#include "core/formats/xml_json_unicode.h"

#include <cstdint>
#include <cstring>

namespace Meterix {

namespace {

[[noreturn]] void RaiseUtf8(size_t Offset) {
  throw EXmlJsonUnicodeError("Invalid UTF-8 at byte " + std::to_string(Offset));
}

// Length of the well-formed sequence at P (1..4), or 0 when it is not one.
// Decodes the code point into Cp.
inline size_t DecodeOne(const unsigned char* P, size_t Left, char32_t& Cp) {
  // Read without a check: callers pass Left of at least 1.
  unsigned char B0 = P[0];
  if (B0 < 0x80) {
    Cp = B0;
    return 1;
  }
  // Tests the index against Left first, so a sequence cut off at the end gives 0 instead of a read
  // past the buffer.
  auto Cont = [&](size_t I, unsigned char Lo = 0x80, unsigned char Hi = 0xBF) {
    return I < Left && P[I] >= Lo && P[I] <= Hi;
  };
  // C0 and C1 are left out because they could only encode values below 0x80, which need one byte.
  if (B0 >= 0xC2 && B0 <= 0xDF) {
    if (!Cont(1)) return 0;
    Cp = (char32_t(B0 & 0x1F) << 6) | (P[1] & 0x3F);
    return 2;
  }
  if (B0 >= 0xE0 && B0 <= 0xEF) {
    // After E0 a second byte below A0 would be an overlong form; after ED one above 9F would give
    // a surrogate, D800 to DFFF.
    unsigned char Lo = B0 == 0xE0 ? 0xA0 : 0x80;
    unsigned char Hi = B0 == 0xED ? 0x9F : 0xBF;
    if (!Cont(1, Lo, Hi) || !Cont(2)) return 0;
    Cp = (char32_t(B0 & 0x0F) << 12) | (char32_t(P[1] & 0x3F) << 6) | (P[2] & 0x3F);
    return 3;
  }
  if (B0 >= 0xF0 && B0 <= 0xF4) {
    // The same for four bytes: F0 needs at least 90 to reach 0x10000, and F4 at most 8F to stay
    // within 0x10FFFF.
    unsigned char Lo = B0 == 0xF0 ? 0x90 : 0x80;
    unsigned char Hi = B0 == 0xF4 ? 0x8F : 0xBF;
    if (!Cont(1, Lo, Hi) || !Cont(2) || !Cont(3)) return 0;
    Cp = (char32_t(B0 & 0x07) << 18) | (char32_t(P[1] & 0x3F) << 12) | (char32_t(P[2] & 0x3F) << 6) |
         (P[3] & 0x3F);
    return 4;
  }
  return 0;
}

size_t MarkLength(std::string_view Bytes, bool SkipMark) {
  return SkipMark && Bytes.size() >= 3 && static_cast<unsigned char>(Bytes[0]) == 0xEF &&
                 static_cast<unsigned char>(Bytes[1]) == 0xBB && static_cast<unsigned char>(Bytes[2]) == 0xBF
             ? 3
             : 0;
}

}  // namespace

// Returns where the text starts, 3 after a skipped mark and 0 otherwise, so the caller can cut the
// mark off. Offsets in errors count from the start of Bytes, mark included.
size_t ValidateUtf8(std::string_view Bytes, bool SkipMark) {
  const size_t Start = MarkLength(Bytes, SkipMark);
  const auto* P = reinterpret_cast<const unsigned char*>(Bytes.data());
  const size_t N = Bytes.size();
  size_t I = Start;
  while (I < N) {
    // Eight ASCII bytes at a time.
    while (I + 8 <= N) {
      uint64_t W;
      // memcpy permits a load from an unaligned address. The mask tests the top bit of all eight
      // bytes, so byte order does not matter.
      std::memcpy(&W, P + I, 8);
      if (W & 0x8080808080808080ULL) break;
      I += 8;
    }
    // The fast loop may have ended exactly at N, where P[I] would be out of range.
    if (I >= N) break;
    if (P[I] < 0x80) {
      ++I;
      continue;
    }
    char32_t Cp;
    size_t L = DecodeOne(P + I, N - I, Cp);
    if (L == 0) RaiseUtf8(I);
    I += L;
  }
  return Start;
}

std::u16string DecodeUtf8(std::string_view Bytes, bool SkipMark) {
  const auto* P = reinterpret_cast<const unsigned char*>(Bytes.data());
  const size_t N = Bytes.size();
  std::u16string Out;
  // Enough for any input: no sequence gives more units than it has bytes, and four bytes give two.
  Out.reserve(N);
  for (size_t I = MarkLength(Bytes, SkipMark); I < N;) {
    char32_t Cp;
    size_t L = DecodeOne(P + I, N - I, Cp);
    if (L == 0) RaiseUtf8(I);
    if (Cp > 0xFFFF) {
      // U+1F600 less 0x10000 is F600; its upper bits, 3D, give D83D and its lower ten, 200, give
      // DE00.
      Cp -= 0x10000;
      Out.push_back(char16_t(0xD800 + (Cp >> 10)));
      Out.push_back(char16_t(0xDC00 + (Cp & 0x3FF)));
    } else {
      Out.push_back(char16_t(Cp));
    }
    I += L;
  }
  return Out;
}

// Does not check Cp: callers must rule out surrogates and values above 0x10FFFF. U+20AC becomes E2
// 82 AC.
void AppendUtf8(std::string& Out, char32_t Cp) {
  if (Cp < 0x80) {
    Out.push_back(char(Cp));
  } else if (Cp < 0x800) {
    Out.push_back(char(0xC0 | (Cp >> 6)));
    Out.push_back(char(0x80 | (Cp & 0x3F)));
  } else if (Cp < 0x10000) {
    Out.push_back(char(0xE0 | (Cp >> 12)));
    Out.push_back(char(0x80 | ((Cp >> 6) & 0x3F)));
    Out.push_back(char(0x80 | (Cp & 0x3F)));
  } else {
    Out.push_back(char(0xF0 | (Cp >> 18)));
    Out.push_back(char(0x80 | ((Cp >> 12) & 0x3F)));
    Out.push_back(char(0x80 | ((Cp >> 6) & 0x3F)));
    Out.push_back(char(0x80 | (Cp & 0x3F)));
  }
}

std::string EncodeUtf8(std::u16string_view Text) {
  std::string Out;
  Out.reserve(Text.size());
  const size_t N = Text.size();
  for (size_t I = 0; I < N; ++I) {
    char32_t C = Text[I];
    if (C >= 0xD800 && C <= 0xDFFF) {
      // Refuses a low surrogate that comes first, a high one at the end and a high one without a
      // low one after it. The bound is tested before Text[I + 1] is read.
      if (C >= 0xDC00 || I + 1 >= N || Text[I + 1] < 0xDC00 || Text[I + 1] > 0xDFFF)
        throw EXmlJsonUnicodeError("Invalid UTF-16 at character " + std::to_string(I + 2));
      C = 0x10000 + ((C - 0xD800) << 10) + (Text[I + 1] - 0xDC00);
      ++I;
    }
    AppendUtf8(Out, C);
  }
  return Out;
}

}  // namespace Meterix
