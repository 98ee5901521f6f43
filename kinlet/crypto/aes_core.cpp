#include "kinlet/crypto/aes_core.h"

#include <cstring>

#include "kinlet/crypto/secure_wipe.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace Kinlet::Crypto {

namespace {

// Eight bytes side by side in one word; every operation works lane by lane.
constexpr uint64_t Lows = 0x0101010101010101ULL;

inline uint64_t XTime8(uint64_t A) {
  const uint64_t high = (A >> 7) & Lows;
  return ((A << 1) & 0xFEFEFEFEFEFEFEFEULL) ^ (high * 0x1B);
}

// GF(2^8) products of eight byte pairs: eight steps, masks instead of branches.
inline uint64_t Mul8(uint64_t A, uint64_t B) {
  uint64_t r = 0;
  for (int i = 0; i < 8; ++i) {
    r ^= A & (((B >> i) & Lows) * 0xFF);
    A = XTime8(A);
  }
  return r;
}

// x^254, the multiplicative inverse (0 stays 0).
inline uint64_t Invert8(uint64_t X) {
  const uint64_t x2 = Mul8(X, X);
  const uint64_t x3 = Mul8(x2, X);
  const uint64_t x6 = Mul8(x3, x3);
  const uint64_t x12 = Mul8(x6, x6);
  const uint64_t x15 = Mul8(x12, x3);
  const uint64_t x30 = Mul8(x15, x15);
  const uint64_t x60 = Mul8(x30, x30);
  const uint64_t x120 = Mul8(x60, x60);
  const uint64_t x240 = Mul8(x120, x120);
  const uint64_t x252 = Mul8(x240, x12);
  return Mul8(x252, x2);
}

inline uint64_t RotateBytesLeft(uint64_t X, int N) {
  const uint64_t keep = (0xFFULL >> N) * Lows;  // low bits that stay in their byte
  return ((X & keep) << N) | ((X >> (8 - N)) & ~(keep << N) & (0xFF * Lows));
}

inline uint64_t SubBytes8(uint64_t X) {
  const uint64_t b = Invert8(X);
  return b ^ RotateBytesLeft(b, 1) ^ RotateBytesLeft(b, 2) ^ RotateBytesLeft(b, 3) ^ RotateBytesLeft(b, 4) ^
         (0x63 * Lows);
}

inline uint64_t InvSubBytes8(uint64_t X) {
  const uint64_t b = RotateBytesLeft(X, 1) ^ RotateBytesLeft(X, 3) ^ RotateBytesLeft(X, 6) ^ (0x05 * Lows);
  return Invert8(b);
}

void SubBytes(uint8_t* State, bool Inverse) {
  for (int half = 0; half < 2; ++half) {
    uint64_t w;
    std::memcpy(&w, State + 8 * half, 8);
    w = Inverse ? InvSubBytes8(w) : SubBytes8(w);
    std::memcpy(State + 8 * half, &w, 8);
  }
}

// State bytes are column-major: byte r + 4c is row r of column c.
void ShiftRows(uint8_t* S, bool Inverse) {
  uint8_t t[16];
  for (int c = 0; c < 4; ++c)
    for (int r = 0; r < 4; ++r) {
      const int from = Inverse ? (c - r + 4) % 4 : (c + r) % 4;
      t[r + 4 * c] = S[r + 4 * from];
    }
  std::memcpy(S, t, 16);
}

inline uint32_t Rotr32(uint32_t X, int N) { return (X >> N) | (X << (32 - N)); }
inline uint32_t XTime32(uint32_t A) {
  const uint32_t high = (A >> 7) & 0x01010101u;
  return ((A << 1) & 0xFEFEFEFEu) ^ (high * 0x1B);
}

// One column as a little-endian word (row 0 in the low byte).
inline uint32_t MixColumn(uint32_t W) {
  const uint32_t r8 = Rotr32(W, 8);
  return XTime32(W ^ r8) ^ r8 ^ Rotr32(W, 16) ^ Rotr32(W, 24);
}
inline uint32_t InvMixColumn(uint32_t W) {
  const uint32_t uv = XTime32(XTime32(W ^ Rotr32(W, 16)));
  return MixColumn(W ^ uv);
}

void MixColumns(uint8_t* S, bool Inverse) {
  for (int c = 0; c < 4; ++c) {
    uint32_t w;
    std::memcpy(&w, S + 4 * c, 4);
    w = Inverse ? InvMixColumn(w) : MixColumn(w);
    std::memcpy(S + 4 * c, &w, 4);
  }
}

inline void AddRoundKey(uint8_t* S, const uint8_t* K) {
  for (int i = 0; i < 16; ++i) S[i] ^= K[i];
}

uint32_t SubWord(uint32_t W) {
  uint64_t x = W;
  x = SubBytes8(x);
  return static_cast<uint32_t>(x);
}

}  // namespace

int AesExpandKey(const uint8_t* Key, size_t KeyLength, uint8_t* Schedule) {
  const int nk = static_cast<int>(KeyLength / 4);
  const int rounds = nk + 6;
  const int total = 4 * (rounds + 1);
  std::memset(Schedule, 0, 240);
  std::memcpy(Schedule, Key, KeyLength);
  uint8_t rcon = 1;
  uint32_t temp = 0;
  for (int i = nk; i < total; ++i) {
    std::memcpy(&temp, Schedule + 4 * (i - 1), 4);
    if (i % nk == 0) {
      temp = SubWord((temp >> 8) | (temp << 24)) ^ rcon;  // RotWord on the byte order, then Rcon into byte 0
      rcon = static_cast<uint8_t>((rcon << 1) ^ (((rcon >> 7) & 1) * 0x1B));
    } else if (nk > 6 && i % nk == 4) {
      temp = SubWord(temp);
    }
    uint32_t previous;
    std::memcpy(&previous, Schedule + 4 * (i - nk), 4);
    temp ^= previous;
    std::memcpy(Schedule + 4 * i, &temp, 4);
  }
  SecureWipe(&temp, sizeof temp);
  return rounds;
}

void AesEncryptBlockPortable(uint8_t* Block, const uint8_t* Schedule, int Rounds) {
  uint8_t s[16];
  std::memcpy(s, Block, 16);
  AddRoundKey(s, Schedule);
  for (int round = 1; round < Rounds; ++round) {
    SubBytes(s, false);
    ShiftRows(s, false);
    MixColumns(s, false);
    AddRoundKey(s, Schedule + 16 * round);
  }
  SubBytes(s, false);
  ShiftRows(s, false);
  AddRoundKey(s, Schedule + 16 * Rounds);
  std::memcpy(Block, s, 16);
  SecureWipe(s, sizeof s);
}

void AesDecryptBlockPortable(uint8_t* Block, const uint8_t* Schedule, int Rounds) {
  uint8_t s[16];
  std::memcpy(s, Block, 16);
  AddRoundKey(s, Schedule + 16 * Rounds);
  for (int round = Rounds - 1; round >= 1; --round) {
    ShiftRows(s, true);
    SubBytes(s, true);
    AddRoundKey(s, Schedule + 16 * round);
    MixColumns(s, true);
  }
  ShiftRows(s, true);
  SubBytes(s, true);
  AddRoundKey(s, Schedule);
  std::memcpy(Block, s, 16);
  SecureWipe(s, sizeof s);
}

void AesBuildDecryptionSchedule(const uint8_t* Schedule, int Rounds, uint8_t* DecryptionSchedule) {
  std::memcpy(DecryptionSchedule, Schedule + 16 * Rounds, 16);
  for (int i = 1; i < Rounds; ++i) {
    uint8_t* key = DecryptionSchedule + 16 * i;
    std::memcpy(key, Schedule + 16 * (Rounds - i), 16);
    MixColumns(key, true);
  }
  std::memcpy(DecryptionSchedule + 16 * Rounds, Schedule, 16);
}

#if defined(__x86_64__)

__attribute__((target("aes,sse2"))) bool AesEncryptBlockNi(uint8_t* Block, const uint8_t* Schedule, int Rounds) {
  const auto* k = reinterpret_cast<const __m128i*>(Schedule);
  __m128i b = _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(Block)), _mm_loadu_si128(k));
  for (int round = 1; round < Rounds; ++round) b = _mm_aesenc_si128(b, _mm_loadu_si128(k + round));
  b = _mm_aesenclast_si128(b, _mm_loadu_si128(k + Rounds));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(Block), b);
  return true;
}

__attribute__((target("aes,sse2"))) bool AesDecryptBlockNi(uint8_t* Block, const uint8_t* DecryptionSchedule,
                                                          int Rounds) {
  const auto* k = reinterpret_cast<const __m128i*>(DecryptionSchedule);
  __m128i b = _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(Block)), _mm_loadu_si128(k));
  for (int round = 1; round < Rounds; ++round) b = _mm_aesdec_si128(b, _mm_loadu_si128(k + round));
  b = _mm_aesdeclast_si128(b, _mm_loadu_si128(k + Rounds));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(Block), b);
  return true;
}

#endif

}  // namespace Kinlet::Crypto
