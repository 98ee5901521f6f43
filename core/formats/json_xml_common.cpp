// One strict UTF-8 decoder serves validation, decoding and the writers'
// repair of bad bytes, so they all agree on what counts as valid.
#include "core/formats/json_xml_common.h"

#include <array>
#include <cstdio>

namespace Meterix {

// Emptying the buffer also resets the capacity, so the next Grow starts from InitialCapacity
// again.
void TUnicodeBuilder::Init() {
  FBuffer.clear();
  FLength = 0;
}

// The buffer's size is the capacity, and FLength marks how much of it is text. Needing 100 units
// from empty goes 64, 128; once doubling would pass DoublingLimit, exactly Needed is taken.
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
    // Tested before appending, so the result never exceeds Limit; exactly Limit bytes still pass.
    if (Result.size() + N > Limit) throw EStreamError("Stream is too large");
    Result.append(Chunk.data(), N);
  }
  return Result;
}

void WriteStreamBytes(TStream* Stream, std::string_view Bytes) {
  // A null stream is refused even when there is nothing to write.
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
  // Bounds for the second byte only; later bytes use the full 80 to BF. The narrowed cases shut
  // out overlong forms (E0, F0), surrogates (ED) and values above U+10FFFF (F4): ED A0 80 would be
  // U+D800, but A0 exceeds 9F.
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
    // Stray continuation bytes, C0, C1 and F5 upwards can start no valid sequence.
    return 0;
  }
  // A sequence cut off by the end of the text is invalid, so the valid prefix stops before its
  // lead byte.
  if (Pos + Len > S.size()) return 0;
  for (size_t I = 1; I < Len; ++I) {
    const unsigned char T = B(Pos + I);
    if (T < (I == 1 ? Lo : 0x80) || T > (I == 1 ? Hi : 0xBF)) return 0;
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
      uint64_t W;
      __builtin_memcpy(&W, Text.data() + Pos, 8);
      // The mask tests the top bit of all eight bytes at once, whatever the byte order. On a hit
      // Pos stays put, and the code below steps up to the byte concerned.
      if (W & 0x8080808080808080ull) break;
      Pos += 8;
    }
    // The fast loop can end exactly at N, where reading Text[Pos] would be out of range.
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

}  // namespace Meterix
