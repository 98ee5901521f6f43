/*
 * Encrypts or decrypts single 8-byte DES blocks. DesKeySchedule turns the key into sixteen subkeys
 * and stores them in forward and in reverse order; DesCryptBlock runs the same sixteen rounds with
 * either set, so the choice of set alone decides the direction. Bit rearrangements go through one
 * generic permutation routine driven by position tables. The round function uses combined S-box
 * and P-box tables that are built once on first use and only read afterwards.
 */
#include "kinlet/crypto/des_core.h"

#include <array>

#include "kinlet/crypto/byte_routines.h"
#include "kinlet/crypto/secure_wipe.h"

namespace Kinlet::Crypto {

namespace {

// Positions count from 1 at the most significant bit, as the standard does.
constexpr uint8_t IP[64] = {58, 50, 42, 34, 26, 18, 10, 2, 60, 52, 44, 36, 28, 20, 12, 4,
                            62, 54, 46, 38, 30, 22, 14, 6, 64, 56, 48, 40, 32, 24, 16, 8,
                            57, 49, 41, 33, 25, 17, 9,  1, 59, 51, 43, 35, 27, 19, 11, 3,
                            61, 53, 45, 37, 29, 21, 13, 5, 63, 55, 47, 39, 31, 23, 15, 7};
// Widens 32 bits to 48: each six-bit group is one nibble plus the neighbouring bit on either side,
// wrapping round at the ends, which is why the table starts with 32 and ends with 1.
constexpr uint8_t E[48] = {32, 1,  2,  3,  4,  5,  4,  5,  6,  7,  8,  9,  8,  9,  10, 11,
                           12, 13, 12, 13, 14, 15, 16, 17, 16, 17, 18, 19, 20, 21, 20, 21,
                           22, 23, 24, 25, 24, 25, 26, 27, 28, 29, 28, 29, 30, 31, 32, 1};
constexpr uint8_t P[32] = {16, 7, 20, 21, 29, 12, 28, 17, 1,  15, 23, 26, 5,  18, 31, 10,
                           2,  8, 24, 14, 32, 27, 3,  9,  19, 13, 30, 6,  22, 11, 4,  25};
// Multiples of 8 do not occur, so the lowest bit of each key byte has no influence on the subkeys.
// The first 28 entries form C, the other 28 form D.
constexpr uint8_t PC1[56] = {57, 49, 41, 33, 25, 17, 9,  1,  58, 50, 42, 34, 26, 18, 10, 2,  59, 51, 43,
                             35, 27, 19, 11, 3,  60, 52, 44, 36, 63, 55, 47, 39, 31, 23, 15, 7,  62, 54,
                             46, 38, 30, 22, 14, 6,  61, 53, 45, 37, 29, 21, 13, 5,  28, 20, 12, 4};
// The first 24 entries pick from C (positions 1 to 28), the last 24 from D, so each subkey word
// depends on one half only.
constexpr uint8_t PC2[48] = {14, 17, 11, 24, 1,  5,  3,  28, 15, 6,  21, 10, 23, 19, 12, 4,
                             26, 8,  16, 7,  27, 20, 13, 2,  41, 52, 31, 37, 47, 55, 30, 40,
                             51, 45, 33, 48, 44, 49, 39, 56, 34, 53, 46, 42, 50, 36, 29, 32};
// The shifts add up to 28, so after the sixteenth round both halves are back at their starting
// position.
constexpr uint8_t Shifts[16] = {1, 1, 2, 2, 2, 2, 2, 2, 1, 2, 2, 2, 2, 2, 2, 1};
// Each box is four rows of sixteen values laid end to end, indexed as row * 16 + column.
constexpr uint8_t S[8][64] = {
    {14, 4,  13, 1, 2,  15, 11, 8,  3,  10, 6,  12, 5,  9,  0, 7, 0, 15, 7,  4,  14, 2,
     13, 1,  10, 6, 12, 11, 9,  5,  3,  8,  4,  1,  14, 8,  13, 6, 2, 11, 15, 12, 9,  7,
     3,  10, 5,  0, 15, 12, 8,  2,  4,  9,  1,  7,  5,  11, 3,  14, 10, 0, 6, 13},
    {15, 1,  8,  14, 6,  11, 3,  4,  9,  7, 2,  13, 12, 0, 5,  10, 3,  13, 4,  7,  15, 2,
     8,  14, 12, 0,  1,  10, 6,  9,  11, 5, 0,  14, 7,  11, 10, 4, 13, 1,  5,  8,  12, 6,
     9,  3,  2,  15, 13, 8,  10, 1,  3,  15, 4, 2,  11, 6,  7,  12, 0, 5,  14, 9},
    {10, 0,  9,  14, 6,  3,  15, 5,  1,  13, 12, 7,  11, 4,  2,  8, 13, 7, 0,  9,  3,  4,
     6,  10, 2,  8,  5,  14, 12, 11, 15, 1,  13, 6,  4,  9,  8,  15, 3, 0, 11, 1,  2,  12,
     5,  10, 14, 7,  1,  10, 13, 0,  6,  9,  8,  7,  4,  15, 14, 3,  11, 5, 2, 12},
    {7,  13, 14, 3,  0,  6,  9,  10, 1,  2,  8,  5,  11, 12, 4,  15, 13, 8,  11, 5, 6,  15,
     0,  3,  4,  7,  2,  12, 1,  10, 14, 9,  10, 6,  9,  0,  12, 11, 7, 13, 15, 1,  3,  14,
     5,  2,  8,  4,  3,  15, 0,  6,  10, 1,  13, 8,  9,  4,  5,  11, 12, 7,  2, 14},
    {2,  12, 4,  1,  7,  10, 11, 6,  8,  5,  3,  15, 13, 0,  14, 9, 14, 11, 2, 12, 4,  7,
     13, 1,  5,  0,  15, 10, 3,  9,  8,  6,  4,  2,  1,  11, 10, 13, 7, 8, 15, 9,  12, 5,
     6,  3,  0,  14, 11, 8,  12, 7,  1,  14, 2,  13, 6,  15, 0,  9,  10, 4, 5, 3},
    {12, 1,  10, 15, 9,  2,  6,  8,  0,  13, 3,  4,  14, 7,  5,  11, 10, 15, 4,  2, 7,  12,
     9,  5,  6,  1,  13, 14, 0,  11, 3,  8,  9,  14, 15, 5,  2,  8,  12, 3, 7,  0, 4,  10,
     1,  13, 11, 6,  4,  3,  2,  12, 9,  5,  15, 10, 11, 14, 1,  7,  6,  0, 8, 13},
    {4,  11, 2,  14, 15, 0,  8,  13, 3,  12, 9,  7,  5,  10, 6,  1, 13, 0,  11, 7,  4, 9,
     1,  10, 14, 3,  5,  12, 2,  15, 8,  6,  1,  4,  11, 13, 12, 3,  7, 14, 10, 15, 6, 8,
     0,  5,  9,  2,  6,  11, 13, 8,  1,  4,  10, 7,  9,  5,  0,  15, 14, 2,  3, 12},
    {13, 2,  8,  4,  6,  15, 11, 1,  10, 9,  3,  14, 5,  0,  12, 7, 1,  15, 13, 8,  10, 3,
     7,  4,  12, 5,  6,  11, 0,  14, 9,  2,  7,  11, 4,  1,  9,  12, 14, 2, 0, 6,  10, 13,
     15, 3,  5,  8,  2,  1,  14, 7,  4,  10, 8,  13, 15, 12, 9,  0,  3,  5, 6, 11}};

// Output bit I (from the top) of a Width-bit result is input bit Table[I]
// of an InputWidth-bit value.
template <size_t N>
uint64_t Permute(uint64_t In, const uint8_t (&Table)[N], int InputWidth) {
  // Positions count from the top, hence the shift by InputWidth - Table[I]: entry 58 of a 64-bit
  // input is read by shifting right by 6. The result sits in the low N bits.
  uint64_t Out = 0;
  for (size_t I = 0; I < N; ++I) Out = (Out << 1) | ((In >> (InputWidth - Table[I])) & 1);
  return Out;
}

// SP[box][six-bit input]: the S-box output already moved through P.
struct TSpTables {
  uint32_t Entries[8][64];
};

// The function-local static is initialised once, even when several threads make the first call
// together.
const TSpTables& SpTables() {
  static const TSpTables Tables = [] {
    TSpTables T{};
    for (int Box = 0; Box < 8; ++Box)
      for (int In = 0; In < 64; ++In) {
        // The outer two bits of the input choose the row and the middle four the column. Input 27
        // (binary 011011) gives row 1 and column 13, which is 5 in the first box.
        const int Row = ((In >> 4) & 2) | (In & 1);
        const int Column = (In >> 1) & 15;
        const uint32_t Nibble = S[Box][Row * 16 + Column];
        // Box 0 fills the top nibble and box 7 the lowest. The nibbles do not overlap and P only
        // moves bits, so the eight looked-up entries can simply be ORed together.
        const uint32_t Placed = Nibble << (28 - 4 * Box);
        T.Entries[Box][In] = static_cast<uint32_t>(Permute(Placed, P, 32));
      }
    return T;
  }();
  return Tables;
}

// The entry at Index, found by reading all 64.
inline uint32_t ScanLookup(const uint32_t (&Table)[64], uint32_t Index) {
  uint32_t Result = 0;
  for (uint32_t J = 0; J < 64; ++J) {
    // On a match the 64-bit subtraction 0 - 1 wraps and fills the high word with ones. Otherwise
    // the XOR is 1 to 63 here and the high word stays zero. Index must be below 64, or no entry
    // matches and the result is 0.
    const uint32_t Equal = static_cast<uint32_t>((static_cast<uint64_t>(J ^ Index) - 1) >> 32);  // all ones when J == Index
    Result |= Table[J] & Equal;
  }
  return Result;
}

uint32_t Feistel(uint32_t R, const uint32_t* Subkey) {
  const uint64_t Expanded = Permute(R, E, 32);
  // Joins the two 24-bit words into the 48-bit subkey, first word on top, matching the layout
  // DesKeySchedule writes.
  const uint64_t Key = (static_cast<uint64_t>(Subkey[0]) << 24) | Subkey[1];
  const uint64_t X = Expanded ^ Key;
  const TSpTables& Sp = SpTables();
  uint32_t Out = 0;
  for (int Box = 0; Box < 8; ++Box) Out |= ScanLookup(Sp.Entries[Box], static_cast<uint32_t>((X >> (42 - 6 * Box)) & 63));
  return Out;
}

}  // namespace

// Key must point to 8 readable bytes. Both output sets are filled completely, and they hold key
// material that the caller has to wipe.
void DesKeySchedule(const uint8_t* Key, TDesSubkeys& Encryption, TDesSubkeys& Decryption) {
  uint64_t KeyBits = LoadUInt64BE(Key);
  uint64_t Cd = Permute(KeyBits, PC1, 64);
  uint32_t C = static_cast<uint32_t>(Cd >> 28) & 0x0FFFFFFF, D = static_cast<uint32_t>(Cd) & 0x0FFFFFFF;
  for (int Round = 0; Round < 16; ++Round) {
    for (int Step = 0; Step < Shifts[Round]; ++Step) {
      // Rotates within 28 bits: the top bit comes back at the bottom, and the mask drops the copy
      // shifted out above.
      C = ((C << 1) | (C >> 27)) & 0x0FFFFFFF;
      D = ((D << 1) | (D >> 27)) & 0x0FFFFFFF;
    }
    const uint64_t Subkey = Permute((static_cast<uint64_t>(C) << 28) | D, PC2, 56);
    Encryption.Words[2 * Round] = static_cast<uint32_t>(Subkey >> 24) & 0xFFFFFF;
    Encryption.Words[2 * Round + 1] = static_cast<uint32_t>(Subkey) & 0xFFFFFF;
  }
  // Decryption undoes the rounds from last to first: its words 0 and 1 are encryption words 30 and
  // 31.
  for (int Round = 0; Round < 16; ++Round) {
    Decryption.Words[2 * Round] = Encryption.Words[2 * (15 - Round)];
    Decryption.Words[2 * Round + 1] = Encryption.Words[2 * (15 - Round) + 1];
  }
  SecureWipe(&KeyBits, sizeof KeyBits);
  SecureWipe(&Cd, sizeof Cd);
  SecureWipe(&C, sizeof C);
  SecureWipe(&D, sizeof D);
}

void DesCryptBlock(uint8_t* Block, const TDesSubkeys& Subkeys) {
  // The inverse of IP, derived at compile time so the two cannot drift apart: IP[0] is 58, so
  // Inverse[57] becomes 1.
  static constexpr auto FP = [] {
    std::array<uint8_t, 64> Inverse{};
    for (int I = 0; I < 64; ++I) Inverse[IP[I] - 1] = static_cast<uint8_t>(I + 1);
    return Inverse;
  }();
  const uint64_t Permuted = Permute(LoadUInt64BE(Block), IP, 64);
  uint32_t L = static_cast<uint32_t>(Permuted >> 32), R = static_cast<uint32_t>(Permuted);
  for (int Round = 0; Round < 16; ++Round) {
    const uint32_t Next = L ^ Feistel(R, Subkeys.Words + 2 * Round);
    L = R;
    R = Next;
  }
  // R goes on top, which cancels the swap of the last round. Without this exchange the reversed
  // subkeys would not undo an encryption.
  const uint64_t Preoutput = (static_cast<uint64_t>(R) << 32) | L;
  uint64_t Out = 0;
  for (int I = 0; I < 64; ++I) Out = (Out << 1) | ((Preoutput >> (64 - FP[I])) & 1);
  PutUInt64BE(Out, Block, 0);
}

}  // namespace Kinlet::Crypto
