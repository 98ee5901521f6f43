/*
 * Converts between bytes and padded standard Base64. The decoder is strict: it refuses whitespace
 * and missing padding, and leaves Output empty whenever it returns false. Empty text decodes
 * successfully to empty output.
 */
#include "kinlet/net/socket/base64.h"

#include <cstdint>

namespace Kinlet {

namespace {

constexpr char Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

}  // namespace

// Gives -1 for '=' too, so Base64Decode has to deal with valid padding before it calls this.
int Base64Sextet(char C) {
  if (C >= 'A' && C <= 'Z') return C - 'A';
  if (C >= 'a' && C <= 'z') return C - 'a' + 26;
  if (C >= '0' && C <= '9') return C - '0' + 52;
  if (C == '+') return 62;
  if (C == '/') return 63;
  return -1;
}

std::string Base64Encode(const void* Data, size_t Size) {
  const auto* P = static_cast<const uint8_t*>(Data);
  std::string Out;
  // Each started group of 3 bytes takes 4 characters, so 4 bytes give 8.
  Out.reserve((Size + 2) / 3 * 4);
  size_t I = 0;
  for (; I + 3 <= Size; I += 3) {
    const uint32_t V = uint32_t(P[I]) << 16 | uint32_t(P[I + 1]) << 8 | P[I + 2];
    Out += Alphabet[V >> 18];
    Out += Alphabet[(V >> 12) & 63];
    Out += Alphabet[(V >> 6) & 63];
    Out += Alphabet[V & 63];
  }
  if (Size - I == 1) {
    const uint32_t V = uint32_t(P[I]) << 16;
    Out += Alphabet[V >> 18];
    Out += Alphabet[(V >> 12) & 63];
    Out += "==";
  } else if (Size - I == 2) {
    const uint32_t V = uint32_t(P[I]) << 16 | uint32_t(P[I + 1]) << 8;
    Out += Alphabet[V >> 18];
    Out += Alphabet[(V >> 12) & 63];
    Out += Alphabet[(V >> 6) & 63];
    Out += '=';
  }
  return Out;
}

bool Base64Decode(const std::string& Text, std::string& Output) {
  Output.clear();
  if (Text.size() % 4 != 0) return false;
  Output.reserve(Text.size() / 4 * 3);
  for (size_t I = 0; I < Text.size(); I += 4) {
    const bool Last = I + 4 == Text.size();
    int S[4];
    int Padding = 0;
    for (int K = 0; K < 4; ++K) {
      const char C = Text[I + K];
      // Padding counts only in the last two places of the final group; elsewhere '=' falls through
      // to a refusal.
      if (C == '=' && Last && K >= 2) {
        S[K] = 0;
        ++Padding;
        continue;
      }
      // Nothing may follow a padding character.
      if (Padding > 0) return Output.clear(), false;
      S[K] = Base64Sextet(C);
      if (S[K] < 0) return Output.clear(), false;
    }
    const uint32_t V = uint32_t(S[0]) << 18 | uint32_t(S[1]) << 12 | uint32_t(S[2]) << 6 | uint32_t(S[3]);
    // The bits that padding discards must be zero, or several texts would decode alike: "TQ=="
    // gives "M", while "TR==" leaves 0x1000 set and is refused.
    if ((Padding == 1 && (V & 0xFF) != 0) || (Padding == 2 && (V & 0xFFFF) != 0)) return Output.clear(), false;
    Output += char(V >> 16);
    if (Padding < 2) Output += char((V >> 8) & 0xFF);
    if (Padding < 1) Output += char(V & 0xFF);
  }
  return true;
}

}  // namespace Kinlet
