/*
 * Expands AES keys and encrypts or decrypts single 16-byte blocks in place, by a portable path
 * and, on x86-64, by AES-NI. AesExpandKey comes first, and its schedule and returned round count
 * feed the other routines. The portable path packs eight state bytes into a word for the S-box and
 * four for column mixing. AesDecryptBlockNi alone needs the separate schedule that
 * AesBuildDecryptionSchedule derives from the expanded one.
 */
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
  // High marks the lanes whose top bit is about to be lost, and the product puts 0x1B into just
  // those lanes. The 0xFE mask drops the bit that crossed from the lane below: a lane of 0x80
  // becomes 0x00 ^ 0x1B = 0x1B.
  const uint64_t High = (A >> 7) & Lows;
  return ((A << 1) & 0xFEFEFEFEFEFEFEFEULL) ^ (High * 0x1B);
}

// GF(2^8) products of eight byte pairs: eight steps, masks instead of branches.
inline uint64_t Mul8(uint64_t A, uint64_t B) {
  uint64_t R = 0;
  for (int I = 0; I < 8; ++I) {
    R ^= A & (((B >> I) & Lows) * 0xFF);
    A = XTime8(A);
  }
  return R;
}

// x^254, the multiplicative inverse (0 stays 0).
inline uint64_t Invert8(uint64_t X) {
  // The exponents add along the chain: 12 + 3 = 15, four doublings reach 240, and 240 + 12 + 2 =
  // 254.
  const uint64_t X2 = Mul8(X, X);
  const uint64_t X3 = Mul8(X2, X);
  const uint64_t X6 = Mul8(X3, X3);
  const uint64_t X12 = Mul8(X6, X6);
  const uint64_t X15 = Mul8(X12, X3);
  const uint64_t X30 = Mul8(X15, X15);
  const uint64_t X60 = Mul8(X30, X30);
  const uint64_t X120 = Mul8(X60, X60);
  const uint64_t X240 = Mul8(X120, X120);
  const uint64_t X252 = Mul8(X240, X12);
  return Mul8(X252, X2);
}

inline uint64_t RotateBytesLeft(uint64_t X, int N) {
  const uint64_t Keep = (0xFFULL >> N) * Lows;  // low bits that stay in their byte
  return ((X & Keep) << N) | ((X >> (8 - N)) & ~(Keep << N) & (0xFF * Lows));
}

inline uint64_t SubBytes8(uint64_t X) {
  const uint64_t B = Invert8(X);
  return B ^ RotateBytesLeft(B, 1) ^ RotateBytesLeft(B, 2) ^ RotateBytesLeft(B, 3) ^ RotateBytesLeft(B, 4) ^
         (0x63 * Lows);
}

inline uint64_t InvSubBytes8(uint64_t X) {
  // Undoes the affine step before inverting: 0x63 gives 0xC6 ^ 0x1B ^ 0xD8 ^ 0x05 = 0, the byte
  // that SubBytes8 turns into 0x63.
  const uint64_t B = RotateBytesLeft(X, 1) ^ RotateBytesLeft(X, 3) ^ RotateBytesLeft(X, 6) ^ (0x05 * Lows);
  return Invert8(B);
}

void SubBytes(uint8_t* State, bool Inverse) {
  for (int Half = 0; Half < 2; ++Half) {
    uint64_t W;
    std::memcpy(&W, State + 8 * Half, 8);
    W = Inverse ? InvSubBytes8(W) : SubBytes8(W);
    std::memcpy(State + 8 * Half, &W, 8);
  }
}

// State bytes are column-major: byte R + 4C is row R of column C.
void ShiftRows(uint8_t* S, bool Inverse) {
  uint8_t T[16];
  for (int C = 0; C < 4; ++C)
    for (int R = 0; R < 4; ++R) {
      // Row 1 of column 0 comes from S[5] when encrypting and from S[13] when decrypting. T is
      // needed because writing in place would overwrite bytes still to be read.
      const int From = Inverse ? (C - R + 4) % 4 : (C + R) % 4;
      T[R + 4 * C] = S[R + 4 * From];
    }
  std::memcpy(S, T, 16);
}

inline uint32_t Rotr32(uint32_t X, int N) { return (X >> N) | (X << (32 - N)); }
inline uint32_t XTime32(uint32_t A) {
  const uint32_t High = (A >> 7) & 0x01010101u;
  return ((A << 1) & 0xFEFEFEFEu) ^ (High * 0x1B);
}

// One column as a little-endian word (row 0 in the low byte).
inline uint32_t MixColumn(uint32_t W) {
  const uint32_t R8 = Rotr32(W, 8);
  // Each rotation brings a later row into place, so row 0 becomes 2a0 ^ 3a1 ^ a2 ^ a3 with a
  // single doubling of a0 ^ a1.
  return XTime32(W ^ R8) ^ R8 ^ Rotr32(W, 16) ^ Rotr32(W, 24);
}
inline uint32_t InvMixColumn(uint32_t W) {
  // Adding 4(a0 ^ a2) or 4(a1 ^ a3) to the rows first turns the forward factors 2, 3, 1, 1 into
  // the inverse's 14, 11, 13, 9.
  const uint32_t Uv = XTime32(XTime32(W ^ Rotr32(W, 16)));
  return MixColumn(W ^ Uv);
}

void MixColumns(uint8_t* S, bool Inverse) {
  for (int C = 0; C < 4; ++C) {
    uint32_t W;
    std::memcpy(&W, S + 4 * C, 4);
    W = Inverse ? InvMixColumn(W) : MixColumn(W);
    std::memcpy(S + 4 * C, &W, 4);
  }
}

inline void AddRoundKey(uint8_t* S, const uint8_t* K) {
  for (int I = 0; I < 16; ++I) S[I] ^= K[I];
}

uint32_t SubWord(uint32_t W) {
  uint64_t X = W;
  X = SubBytes8(X);
  return static_cast<uint32_t>(X);
}

}  // namespace

// KeyLength must be 16, 24 or 32. Schedule needs all 240 bytes even for short keys, because the
// clearing covers them; a 16-byte key then fills 44 words, 176 bytes.
int AesExpandKey(const uint8_t* Key, size_t KeyLength, uint8_t* Schedule) {
  const int Nk = static_cast<int>(KeyLength / 4);
  const int Rounds = Nk + 6;
  const int Total = 4 * (Rounds + 1);
  std::memset(Schedule, 0, 240);
  std::memcpy(Schedule, Key, KeyLength);
  uint8_t Rcon = 1;
  uint32_t Temp = 0;
  for (int I = Nk; I < Total; ++I) {
    std::memcpy(&Temp, Schedule + 4 * (I - 1), 4);
    if (I % Nk == 0) {
      Temp = SubWord((Temp >> 8) | (Temp << 24)) ^ Rcon;  // RotWord on the byte order, then Rcon into byte 0
      // Doubling in GF(2^8): 0x80 goes to 0x1B and then to 0x36, both used by 16-byte keys.
      Rcon = static_cast<uint8_t>((Rcon << 1) ^ (((Rcon >> 7) & 1) * 0x1B));
    } else if (Nk > 6 && I % Nk == 4) {
      Temp = SubWord(Temp);
    }
    uint32_t Previous;
    std::memcpy(&Previous, Schedule + 4 * (I - Nk), 4);
    Temp ^= Previous;
    std::memcpy(Schedule + 4 * I, &Temp, 4);
  }
  SecureWipe(&Temp, sizeof Temp);
  return Rounds;
}

void AesEncryptBlockPortable(uint8_t* Block, const uint8_t* Schedule, int Rounds) {
  uint8_t S[16];
  std::memcpy(S, Block, 16);
  AddRoundKey(S, Schedule);
  for (int Round = 1; Round < Rounds; ++Round) {
    SubBytes(S, false);
    ShiftRows(S, false);
    MixColumns(S, false);
    AddRoundKey(S, Schedule + 16 * Round);
  }
  SubBytes(S, false);
  ShiftRows(S, false);
  AddRoundKey(S, Schedule + 16 * Rounds);
  std::memcpy(Block, S, 16);
  SecureWipe(S, sizeof S);
}

void AesDecryptBlockPortable(uint8_t* Block, const uint8_t* Schedule, int Rounds) {
  uint8_t S[16];
  std::memcpy(S, Block, 16);
  AddRoundKey(S, Schedule + 16 * Rounds);
  for (int Round = Rounds - 1; Round >= 1; --Round) {
    ShiftRows(S, true);
    SubBytes(S, true);
    // The key goes in before the inverse mixing, which lets this loop walk the encryption schedule
    // backwards unchanged.
    AddRoundKey(S, Schedule + 16 * Round);
    MixColumns(S, true);
  }
  ShiftRows(S, true);
  SubBytes(S, true);
  AddRoundKey(S, Schedule);
  std::memcpy(Block, S, 16);
  SecureWipe(S, sizeof S);
}

void AesBuildDecryptionSchedule(const uint8_t* Schedule, int Rounds, uint8_t* DecryptionSchedule) {
  std::memcpy(DecryptionSchedule, Schedule + 16 * Rounds, 16);
  for (int I = 1; I < Rounds; ++I) {
    uint8_t* Key = DecryptionSchedule + 16 * I;
    // The aesdec instruction mixes before it adds the key; mixing is linear, so a mixed key gives
    // the same result. With 10 rounds, slot 1 holds the mixed round key 9. The two buffers must
    // not overlap.
    std::memcpy(Key, Schedule + 16 * (Rounds - I), 16);
    MixColumns(Key, true);
  }
  std::memcpy(DecryptionSchedule + 16 * Rounds, Schedule, 16);
}

#if defined(__x86_64__)

__attribute__((target("aes,sse2"))) bool AesEncryptBlockNi(uint8_t* Block, const uint8_t* Schedule, int Rounds) {
  const auto* K = reinterpret_cast<const __m128i*>(Schedule);
  __m128i B = _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(Block)), _mm_loadu_si128(K));
  for (int Round = 1; Round < Rounds; ++Round) B = _mm_aesenc_si128(B, _mm_loadu_si128(K + Round));
  B = _mm_aesenclast_si128(B, _mm_loadu_si128(K + Rounds));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(Block), B);
  return true;
}

__attribute__((target("aes,sse2"))) bool AesDecryptBlockNi(uint8_t* Block, const uint8_t* DecryptionSchedule,
                                                          int Rounds) {
  const auto* K = reinterpret_cast<const __m128i*>(DecryptionSchedule);
  __m128i B = _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(Block)), _mm_loadu_si128(K));
  for (int Round = 1; Round < Rounds; ++Round) B = _mm_aesdec_si128(B, _mm_loadu_si128(K + Round));
  B = _mm_aesdeclast_si128(B, _mm_loadu_si128(K + Rounds));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(Block), B);
  return true;
}

#endif

}  // namespace Kinlet::Crypto
