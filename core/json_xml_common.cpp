// One strict UTF-8 decoder serves validation, decoding and the writers'
// repair of bad bytes, so they all agree on what counts as valid.
#include "core/json_xml_common.h"

#include <array>
#include <cstdio>

namespace Meterix {

void TUnicodeBuilder::Init() {
  FBuffer.clear();
  FLength = 0;
}

// The size of FBuffer is the capacity, and FLength is the part in use. Capacity doubles until it
// suffices: from 100 units with 350 needed it goes to 200, then 400, if DoublingLimit allows. Past
// half that limit it becomes exactly Needed.
void TUnicodeBuilder::Grow(size_t Needed) {
  if (Needed <= FBuffer.size()) return;
  size_t Capacity = FBuffer.empty() ? InitialCapacity : FBuffer.size();
  while (Capacity < Needed) {
    if (Capacity > DoublingLimit / 2) {
      Capacity = Needed;
      break;
    }
    Capacity *= 2;
  }
  FBuffer.resize(Capacity);
}

void TUnicodeBuilder::Append(std::u16string_view Text) {
  // Text must not view this builder's own buffer, since growing may move the storage before the
  // copy.
  Grow(FLength + Text.size());
  Text.copy(FBuffer.data() + FLength, Text.size());
  FLength += Text.size();
}

void TUnicodeBuilder::AppendChar(char16_t Character) {
  Grow(FLength + 1);
  FBuffer[FLength++] = Character;
}

std::string ReadStreamBytes(TStream* Stream) { return ReadStreamBytes(Stream, 2147483647u); }

std::string ReadStreamBytes(TStream* Stream, uint64_t Limit) {
  if (!Stream) throw EStreamError("Stream is not assigned");
  std::string Result;
  std::array<char, 16384> Chunk;
  for (;;) {
    const size_t N = Stream->Read(Chunk.data(), Chunk.size());
    if (N == 0) break;
    // Tested before appending, so Result never exceeds Limit: exactly Limit bytes pass and one
    // more raises.
    if (Result.size() + N > Limit) throw EStreamError("Stream is too large");
    Result.append(Chunk.data(), N);
  }
  return Result;
}

void WriteStreamBytes(TStream* Stream, std::string_view Bytes) {
  if (!Stream) throw EStreamError("Stream is not assigned");
  if (!Bytes.empty()) Stream->Write(Bytes.data(), Bytes.size());
}

namespace {

// Decodes one sequence at Pos; returns its length and the code point, or 0
// when the bytes there are not a valid sequence.
inline size_t DecodeOne(std::string_view S, size_t Pos, char32_t& Cp) {
  const auto B = [&](size_t I) { return static_cast<unsigned char>(S[I]); };
  const unsigned char C = B(Pos);
  if (C < 0x80) {
    Cp = C;
    return 1;
  }
  size_t Len;
  // Only the second byte can have a narrower range. After 0xE0 and 0xF0 the raised lower bound
  // shuts out overlong forms; after 0xED the upper bound shuts out surrogates, and after 0xF4 code
  // points above 0x10FFFF.
  unsigned char Lo = 0x80, Hi = 0xBF;
  if (C >= 0xC2 && C <= 0xDF) {
    Len = 2;
    Cp = C & 0x1F;
  } else if (C >= 0xE0 && C <= 0xEF) {
    Len = 3;
    Cp = C & 0x0F;
    if (C == 0xE0) Lo = 0xA0;
    if (C == 0xED) Hi = 0x9F;
  } else if (C >= 0xF0 && C <= 0xF4) {
    Len = 4;
    Cp = C & 0x07;
    if (C == 0xF0) Lo = 0x90;
    if (C == 0xF4) Hi = 0x8F;
  } else {
    return 0;
  }
  if (Pos + Len > S.size()) return 0;
  for (size_t I = 1; I < Len; ++I) {
    const unsigned char T = B(Pos + I);
    if (T < (I == 1 ? Lo : 0x80) || T > (I == 1 ? Hi : 0xBF)) return 0;
    // Each further byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC. On a bad byte Cp
    // is left half built, so callers must test the length first.
    Cp = (Cp << 6) | (T & 0x3F);
  }
  return Len;
}

}  // namespace

size_t ValidUtf8Prefix(std::string_view Text) {
  size_t Pos = 0;
  const size_t N = Text.size();
  while (Pos < N) {
    // Runs of ASCII are by far the common case.
    while (Pos + 8 <= N) {
      // Tests the top bits of eight bytes at once. The copy into W avoids reading a 64-bit value
      // from an unaligned address.
      uint64_t W;
      __builtin_memcpy(&W, Text.data() + Pos, 8);
      if (W & 0x8080808080808080ull) break;
      Pos += 8;
    }
    // The loop above may have stopped exactly at the end, where Text[Pos] must not be read.
    if (Pos >= N) break;
    if (static_cast<unsigned char>(Text[Pos]) < 0x80) {
      ++Pos;
      continue;
    }
    char32_t Cp;
    const size_t Len = DecodeOne(Text, Pos, Cp);
    if (Len == 0) return Pos;
    Pos += Len;
  }
  return N;
}

std::u16string DecodeUtf8(std::string_view Bytes, bool SkipMark) {
  size_t Pos = 0;
  if (SkipMark && Bytes.size() >= 3 && Bytes.substr(0, 3) == "\xEF\xBB\xBF") Pos = 3;
  std::u16string Result;
  Result.reserve(Bytes.size() - Pos);
  while (Pos < Bytes.size()) {
    char32_t Cp;
    const size_t Len = DecodeOne(Bytes, Pos, Cp);
    if (Len == 0) {
      char Msg[64];
      snprintf(Msg, sizeof Msg, "Invalid UTF-8 at byte %zu", Pos);
      throw EXmlJsonUnicodeError(Msg);
    }
    // Above 0xFFFF a surrogate pair is needed: 0x1F600 less 0x10000 is 0xF600, whose upper ten
    // bits give 0xD83D and whose lower ten give 0xDE00.
    if (Cp > 0xFFFF) {
      Cp -= 0x10000;
      Result.push_back(static_cast<char16_t>(0xD800 + (Cp >> 10)));
      Result.push_back(static_cast<char16_t>(0xDC00 + (Cp & 0x3FF)));
    } else {
      Result.push_back(static_cast<char16_t>(Cp));
    }
    Pos += Len;
  }
  return Result;
}

std::string EncodeUtf8(std::u16string_view Text) {
  std::string Result;
  Result.reserve(Text.size());
  for (size_t I = 0; I < Text.size(); ++I) {
    char32_t Cp = Text[I];
    if (Cp >= 0xD800 && Cp <= 0xDFFF) {
      // A high half must be followed at once by a low one. A low half on its own, or a high half
      // at the end of the text, raises.
      const bool Paired = Cp <= 0xDBFF && I + 1 < Text.size() && Text[I + 1] >= 0xDC00 && Text[I + 1] <= 0xDFFF;
      if (!Paired) {
        char Msg[64];
        // Position of the unit after the first unit of the faulty sequence,
        // counted from 1.
        snprintf(Msg, sizeof Msg, "Invalid UTF-16 at character %zu", I + 2);
        throw EXmlJsonUnicodeError(Msg);
      }
      Cp = 0x10000 + ((Cp - 0xD800) << 10) + (Text[I + 1] - 0xDC00);
      // Steps over the low half, which has gone into Cp; otherwise the next round would refuse it
      // as unpaired.
      ++I;
    }
    if (Cp < 0x80) {
      Result.push_back(static_cast<char>(Cp));
    } else if (Cp < 0x800) {
      Result.push_back(static_cast<char>(0xC0 | (Cp >> 6)));
      Result.push_back(static_cast<char>(0x80 | (Cp & 0x3F)));
    } else if (Cp < 0x10000) {
      Result.push_back(static_cast<char>(0xE0 | (Cp >> 12)));
      Result.push_back(static_cast<char>(0x80 | ((Cp >> 6) & 0x3F)));
      Result.push_back(static_cast<char>(0x80 | (Cp & 0x3F)));
    } else {
      Result.push_back(static_cast<char>(0xF0 | (Cp >> 18)));
      Result.push_back(static_cast<char>(0x80 | ((Cp >> 12) & 0x3F)));
      Result.push_back(static_cast<char>(0x80 | ((Cp >> 6) & 0x3F)));
      Result.push_back(static_cast<char>(0x80 | (Cp & 0x3F)));
    }
  }
  return Result;
}

}  // namespace Meterix
