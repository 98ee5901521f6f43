// Poly1305 (RFC 8439) on 32-bit words with 64-bit products.  Carries are
// propagated without branches, and the final reduction modulo 2^130 - 5
// selects through arithmetic masks, never through a branch on the value.
#pragma once

#include <cstddef>
#include <cstdint>

namespace Kinlet::Crypto {

struct TPoly1305State {
  uint32_t H[5];  // accumulator
  uint32_t R[4];  // clamped key half
  uint32_t S[4];  // added at the end
};

// Key: 32 bytes, r then s.
void Poly1305Init(TPoly1305State& State, const uint8_t* Key);
// Absorbs Count / 16 whole blocks, each with the 2^128 bit.
void Poly1305Blocks(TPoly1305State& State, const uint8_t* Data, size_t Count);
// Zero-fills a last piece of 1..15 bytes and absorbs it as a whole block.
void Poly1305PaddedTail(TPoly1305State& State, const uint8_t* Data, size_t Count);
void Poly1305Finish(const TPoly1305State& State, uint8_t* Tag);

}  // namespace Kinlet::Crypto
