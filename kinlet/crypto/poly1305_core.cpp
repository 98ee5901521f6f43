#include "kinlet/crypto/poly1305_core.h"

#include <cstring>

#include "kinlet/crypto/byte_routines.h"
#include "kinlet/crypto/secure_wipe.h"

namespace Kinlet::Crypto {

void Poly1305Init(TPoly1305State& State, const uint8_t* Key) {
  static constexpr uint32_t clamp[4] = {0x0FFFFFFF, 0x0FFFFFFC, 0x0FFFFFFC, 0x0FFFFFFC};
  for (int i = 0; i < 4; ++i) {
    State.R[i] = LoadUInt32LE(Key + 4 * i) & clamp[i];
    State.S[i] = LoadUInt32LE(Key + 16 + 4 * i);
  }
  std::memset(State.H, 0, sizeof State.H);
}

namespace {

// h = (h + block) * r, partially reduced.  r's clamping keeps every
// product sum inside 64 bits.
void AbsorbBlock(TPoly1305State& St, const uint8_t* Block, uint32_t HighBit) {
  const uint64_t s0 = static_cast<uint64_t>(St.H[0]) + LoadUInt32LE(Block);
  const uint64_t s1 = static_cast<uint64_t>(St.H[1]) + LoadUInt32LE(Block + 4);
  const uint64_t s2 = static_cast<uint64_t>(St.H[2]) + LoadUInt32LE(Block + 8);
  const uint64_t s3 = static_cast<uint64_t>(St.H[3]) + LoadUInt32LE(Block + 12);
  const uint32_t s4 = St.H[4] + HighBit;
  const uint32_t r0 = St.R[0], r1 = St.R[1], r2 = St.R[2], r3 = St.R[3];
  // rrN = (rN >> 2) * 5: r1..r3 are multiples of 4; r0's two low bits come back through x4.
  const uint32_t rr0 = (r0 >> 2) * 5;
  const uint32_t rr1 = (r1 >> 2) + r1;
  const uint32_t rr2 = (r2 >> 2) + r2;
  const uint32_t rr3 = (r3 >> 2) + r3;
  const uint64_t x0 = s0 * r0 + s1 * rr3 + s2 * rr2 + s3 * rr1 + static_cast<uint64_t>(s4) * rr0;
  const uint64_t x1 = s0 * r1 + s1 * r0 + s2 * rr3 + s3 * rr2 + static_cast<uint64_t>(s4) * rr1;
  const uint64_t x2 = s0 * r2 + s1 * r1 + s2 * r0 + s3 * rr3 + static_cast<uint64_t>(s4) * rr2;
  const uint64_t x3 = s0 * r3 + s1 * r2 + s2 * r1 + s3 * r0 + static_cast<uint64_t>(s4) * rr3;
  const uint32_t x4 = s4 * (r0 & 3);
  const uint32_t u5 = x4 + static_cast<uint32_t>(x3 >> 32);
  const uint64_t u0 = (u5 >> 2) * 5 + (x0 & 0xFFFFFFFF);
  const uint64_t u1 = (u0 >> 32) + (x1 & 0xFFFFFFFF) + (x0 >> 32);
  const uint64_t u2 = (u1 >> 32) + (x2 & 0xFFFFFFFF) + (x1 >> 32);
  const uint64_t u3 = (u2 >> 32) + (x3 & 0xFFFFFFFF) + (x2 >> 32);
  const uint64_t u4 = (u3 >> 32) + (u5 & 3);
  St.H[0] = static_cast<uint32_t>(u0);
  St.H[1] = static_cast<uint32_t>(u1);
  St.H[2] = static_cast<uint32_t>(u2);
  St.H[3] = static_cast<uint32_t>(u3);
  St.H[4] = static_cast<uint32_t>(u4);
}

}  // namespace

void Poly1305Blocks(TPoly1305State& State, const uint8_t* Data, size_t Count) {
  for (size_t pos = 0; pos + 16 <= Count; pos += 16) AbsorbBlock(State, Data + pos, 1);
}

void Poly1305PaddedTail(TPoly1305State& State, const uint8_t* Data, size_t Count) {
  uint8_t block[16] = {};
  std::memcpy(block, Data, Count);
  AbsorbBlock(State, block, 1);
  SecureWipe(block, sizeof block);
}

void Poly1305Finish(const TPoly1305State& State, uint8_t* Tag) {
  // h + 5 carries into bit 130 exactly when h >= 2^130 - 5; that carry,
  // times 5, is what subtracting the modulus adds to the low 128 bits.
  uint64_t c = 5;
  for (int i = 0; i < 4; ++i) c = (c + State.H[i]) >> 32;
  c += State.H[4];
  c = (c >> 2) * 5;
  for (int i = 0; i < 4; ++i) {
    c += static_cast<uint64_t>(State.H[i]) + State.S[i];
    const auto word = static_cast<uint32_t>(c);
    std::memcpy(Tag + 4 * i, &word, 4);
    c >>= 32;
  }
}

}  // namespace Kinlet::Crypto
