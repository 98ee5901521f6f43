/*
 * Computes Poly1305 one 16-byte block at a time on 32-bit words. Poly1305Init must come first;
 * Poly1305Blocks and Poly1305PaddedTail then update h through AbsorbBlock, which leaves it only
 * partly reduced, and Poly1305Finish completes the reduction and adds s without changing the
 * state.
 */
#include "kinlet/crypto/poly1305_core.h"

#include <cstring>

#include "kinlet/crypto/byte_routines.h"
#include "kinlet/crypto/secure_wipe.h"

namespace Kinlet::Crypto {

// Key is 32 bytes, r then s. The clamp clears the top four bits of each r word and the low two of
// words 1 to 3; AbsorbBlock relies on both.
void Poly1305Init(TPoly1305State& State, const uint8_t* Key) {
  static constexpr uint32_t Clamp[4] = {0x0FFFFFFF, 0x0FFFFFFC, 0x0FFFFFFC, 0x0FFFFFFC};
  for (int I = 0; I < 4; ++I) {
    State.R[I] = LoadUInt32LE(Key + 4 * I) & Clamp[I];
    State.S[I] = LoadUInt32LE(Key + 16 + 4 * I);
  }
  std::memset(State.H, 0, sizeof State.H);
}

namespace {

// h = (h + block) * r, partially reduced.  r's clamping keeps every
// product sum inside 64 bits.
void AbsorbBlock(TPoly1305State& St, const uint8_t* Block, uint32_t HighBit) {
  const uint64_t S0 = static_cast<uint64_t>(St.H[0]) + LoadUInt32LE(Block);
  const uint64_t S1 = static_cast<uint64_t>(St.H[1]) + LoadUInt32LE(Block + 4);
  const uint64_t S2 = static_cast<uint64_t>(St.H[2]) + LoadUInt32LE(Block + 8);
  const uint64_t S3 = static_cast<uint64_t>(St.H[3]) + LoadUInt32LE(Block + 12);
  const uint32_t S4 = St.H[4] + HighBit;
  const uint32_t R0 = St.R[0], R1 = St.R[1], R2 = St.R[2], R3 = St.R[3];
  // RrN = (RN >> 2) * 5: R1..R3 are multiples of 4; R0's two low bits come back through X4.
  const uint32_t Rr0 = (R0 >> 2) * 5;
  // Equals R1 / 4 * 5, exact only because R1 is a multiple of 4: R1 = 8 gives 2 + 8 = 10.
  const uint32_t Rr1 = (R1 >> 2) + R1;
  const uint32_t Rr2 = (R2 >> 2) + R2;
  const uint32_t Rr3 = (R3 >> 2) + R3;
  const uint64_t X0 = S0 * R0 + S1 * Rr3 + S2 * Rr2 + S3 * Rr1 + static_cast<uint64_t>(S4) * Rr0;
  const uint64_t X1 = S0 * R1 + S1 * R0 + S2 * Rr3 + S3 * Rr2 + static_cast<uint64_t>(S4) * Rr1;
  const uint64_t X2 = S0 * R2 + S1 * R1 + S2 * R0 + S3 * Rr3 + static_cast<uint64_t>(S4) * Rr2;
  const uint64_t X3 = S0 * R3 + S1 * R2 + S2 * R1 + S3 * R0 + static_cast<uint64_t>(S4) * Rr3;
  const uint32_t X4 = S4 * (R0 & 3);
  const uint32_t U5 = X4 + static_cast<uint32_t>(X3 >> 32);
  // U5 starts at bit 128, so U5 >> 2 counts multiples of 2^130 and folds back times five. Its low
  // two bits go to H[4], which with the last carry stays at 4 or less.
  const uint64_t U0 = (U5 >> 2) * 5 + (X0 & 0xFFFFFFFF);
  const uint64_t U1 = (U0 >> 32) + (X1 & 0xFFFFFFFF) + (X0 >> 32);
  const uint64_t U2 = (U1 >> 32) + (X2 & 0xFFFFFFFF) + (X1 >> 32);
  const uint64_t U3 = (U2 >> 32) + (X3 & 0xFFFFFFFF) + (X2 >> 32);
  const uint64_t U4 = (U3 >> 32) + (U5 & 3);
  St.H[0] = static_cast<uint32_t>(U0);
  St.H[1] = static_cast<uint32_t>(U1);
  St.H[2] = static_cast<uint32_t>(U2);
  St.H[3] = static_cast<uint32_t>(U3);
  St.H[4] = static_cast<uint32_t>(U4);
}

}  // namespace

// A remainder of fewer than 16 bytes is ignored; Poly1305PaddedTail takes it.
void Poly1305Blocks(TPoly1305State& State, const uint8_t* Data, size_t Count) {
  for (size_t Pos = 0; Pos + 16 <= Count; Pos += 16) AbsorbBlock(State, Data + Pos, 1);
}

// Count must not exceed 16. Zeros fill the block and the high bit stays at 2^128, not right after
// the data; a Count of 0 still absorbs a block.
void Poly1305PaddedTail(TPoly1305State& State, const uint8_t* Data, size_t Count) {
  uint8_t Block[16] = {};
  std::memcpy(Block, Data, Count);
  AbsorbBlock(State, Block, 1);
  SecureWipe(Block, sizeof Block);
}

void Poly1305Finish(const TPoly1305State& State, uint8_t* Tag) {
  // h + 5 carries into bit 130 exactly when h >= 2^130 - 5; that carry,
  // times 5, is what subtracting the modulus adds to the low 128 bits.
  uint64_t C = 5;
  // For h = 2^130 - 5 the carry runs through all four words, 1 + H[4] = 4, and C becomes 5, so the
  // low 128 bits wrap to zero and the tag is s.
  for (int I = 0; I < 4; ++I) C = (C + State.H[I]) >> 32;
  C += State.H[4];
  C = (C >> 2) * 5;
  for (int I = 0; I < 4; ++I) {
    C += static_cast<uint64_t>(State.H[I]) + State.S[I];
    const auto Word = static_cast<uint32_t>(C);
    std::memcpy(Tag + 4 * I, &Word, 4);
    C >>= 32;
  }
}

}  // namespace Kinlet::Crypto
