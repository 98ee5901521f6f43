/*
 * Evaluates the Poly1305 polynomial over several blocks at once by splitting the message into
 * interleaved streams, four in AVX2 lanes or two in SSE2 lanes. Poly1305BuildPowerTable must run
 * first on the same r, since the block routines take their multipliers from its table. Each block
 * routine adds the running accumulator to the first block, steps all lanes by one common power of
 * r, then gives each lane its own power so that the lane sum equals the block-by-block result.
 * State.H is read at the start and written back at the end, so calls can follow one another.
 */
#include "kinlet/crypto/poly1305_avx2.h"

#include <cstring>

#include "kinlet/crypto/byte_routines.h"
#include "kinlet/crypto/secure_wipe.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace Kinlet::Crypto {

namespace {

constexpr uint64_t Mask26 = 0x3FFFFFF;

// The accumulator (five 32-bit words) as five 26-bit limbs; the bits above
// 130 fold back times five.  Shared by the vector routines of both widths.
void AccumulatorToLimbs(const uint32_t* H, uint64_t* Limbs) {
  // Bits 104 and up: 24 from H[3], the rest from H[4], so a further shift by 26 isolates what lies
  // at bit 130 and beyond.
  const uint64_t Top = (H[3] >> 8) | (static_cast<uint64_t>(H[4]) << 24);
  // 2^130 is congruent to 5 modulo 2^130 - 5: with H[4] = 4, Top >> 26 is 1 and adds 5 here. The
  // limb is not masked again and may slightly exceed 26 bits, which the products have room for.
  Limbs[0] = (H[0] & Mask26) + (Top >> 26) * 5;
  Limbs[1] = ((H[0] >> 26) | (static_cast<uint64_t>(H[1]) << 6)) & Mask26;
  Limbs[2] = ((H[1] >> 20) | (static_cast<uint64_t>(H[2]) << 12)) & Mask26;
  Limbs[3] = ((H[2] >> 14) | (static_cast<uint64_t>(H[3]) << 18)) & Mask26;
  Limbs[4] = Top & Mask26;
}

// The lanes' summed limbs carried once round and packed back into the
// accumulator's 32-bit words.
void LimbsToAccumulator(uint64_t* Sum, uint32_t* H) {
  uint64_t C = 0;
  for (int I = 0; I < 5; ++I) {
    Sum[I] += C;
    C = Sum[I] >> 26;
    Sum[I] &= Mask26;
  }
  // The carry out of limb 4 has weight 2^130 and re-enters limb 0 times five. The last carry stops
  // in limb 1, which may then pass 26 bits.
  Sum[0] += C * 5;
  Sum[1] += Sum[0] >> 26;
  Sum[0] &= Mask26;
  // Limbs start at bits 0, 26, 52, 78 and 104, words at multiples of 32, so limb 2 enters word 1
  // shifted by 52 - 32 = 20, limb 3 by 78 - 64 = 14 and limb 4 by 104 - 96 = 8. The parts are
  // added, not OR-ed, because an oversized limb 1 must carry into the bits above.
  uint64_t V = Sum[0] + (Sum[1] << 26);
  H[0] = static_cast<uint32_t>(V);
  V = (V >> 32) + (Sum[2] << 20);
  H[1] = static_cast<uint32_t>(V);
  V = (V >> 32) + (Sum[3] << 14);
  H[2] = static_cast<uint32_t>(V);
  V = (V >> 32) + (Sum[4] << 8);
  H[3] = static_cast<uint32_t>(V);
  H[4] = static_cast<uint32_t>(V >> 32);
}

// a * b mod 2^130 - 5 in 26-bit limbs, partially reduced.
void MultiplyLimbs(const uint64_t* A, const uint64_t* B, uint64_t* Out) {
  // A[i] * B[j] has weight 2^(26(i+j)), so from i + j = 5 on it wraps and comes back times five:
  // A[1] * B[4] has weight 2^130 and lands in D[0] as A[1] * S4.
  const uint64_t S1 = B[1] * 5, S2 = B[2] * 5, S3 = B[3] * 5, S4 = B[4] * 5;
  uint64_t D[5];
  D[0] = A[0] * B[0] + A[1] * S4 + A[2] * S3 + A[3] * S2 + A[4] * S1;
  D[1] = A[0] * B[1] + A[1] * B[0] + A[2] * S4 + A[3] * S3 + A[4] * S2;
  D[2] = A[0] * B[2] + A[1] * B[1] + A[2] * B[0] + A[3] * S4 + A[4] * S3;
  D[3] = A[0] * B[3] + A[1] * B[2] + A[2] * B[1] + A[3] * B[0] + A[4] * S4;
  D[4] = A[0] * B[4] + A[1] * B[3] + A[2] * B[2] + A[3] * B[1] + A[4] * B[0];
  uint64_t C = 0;
  for (int I = 0; I < 5; ++I) {
    D[I] += C;
    C = D[I] >> 26;
    D[I] &= Mask26;
  }
  D[0] += C * 5;
  D[1] += D[0] >> 26;
  D[0] &= Mask26;
  // The result is built in D because Out may be the same array as A, as it is when the power table
  // is built.
  std::memcpy(Out, D, sizeof D);
  SecureWipe(D, sizeof D);
}

}  // namespace

// Each row after the first is the previous row times r. Only State.R is read, so the table stays
// valid while r does, however far the accumulator has moved on.
void Poly1305BuildPowerTable(const TPoly1305State& State, TPoly1305PowerTable& Table) {
  const uint32_t* R = State.R;
  uint64_t Power[5] = {R[0] & Mask26, ((R[0] >> 26) | (static_cast<uint64_t>(R[1]) << 6)) & Mask26,
                       ((R[1] >> 20) | (static_cast<uint64_t>(R[2]) << 12)) & Mask26,
                       ((R[2] >> 14) | (static_cast<uint64_t>(R[3]) << 18)) & Mask26, R[3] >> 8};
  const uint64_t R1[5] = {Power[0], Power[1], Power[2], Power[3], Power[4]};
  std::memset(&Table, 0, sizeof Table);
  for (int K = 0; K < 4; ++K) {
    if (K > 0) MultiplyLimbs(Power, R1, Power);
    for (int I = 0; I < 5; ++I) {
      Table.Limbs[K][I] = static_cast<uint32_t>(Power[I]);
      // A limb is about 26 bits, so five times it stays below 2^29 and fits the 32-bit entry.
      Table.Limbs5[K][I] = static_cast<uint32_t>(Power[I] * 5);
    }
  }
  SecureWipe(Power, sizeof Power);
}

#if defined(__x86_64__)

namespace {

struct TLimbs {
  __m256i L[5];
};

// Sixteen bytes as five 26-bit limbs, with the 2^128 bit.
inline void BlockLimbs(const uint8_t* Block, uint64_t* Out) {
  uint64_t Lo, Hi;
  std::memcpy(&Lo, Block, 8);
  std::memcpy(&Hi, Block + 8, 8);
  Out[0] = Lo & Mask26;
  Out[1] = (Lo >> 26) & Mask26;
  // Limb 2 covers bits 52 to 77 and straddles the halves: 12 bits from Lo, 14 from Hi.
  Out[2] = ((Lo >> 52) | (Hi << 12)) & Mask26;
  Out[3] = (Hi >> 14) & Mask26;
  // Limb 4 starts at bit 104, so the 2^128 bit is its bit 24, just above the 24 message bits.
  Out[4] = (Hi >> 40) | (1ULL << 24);
}

__attribute__((target("avx2"))) inline TLimbs LoadGroup(const uint8_t* Data) {
  uint64_t Limbs[4][5];
  for (int B = 0; B < 4; ++B) BlockLimbs(Data + 16 * B, Limbs[B]);
  TLimbs V;
  for (int I = 0; I < 5; ++I)
    V.L[I] = _mm256_set_epi64x(static_cast<long long>(Limbs[3][I]), static_cast<long long>(Limbs[2][I]),
                               static_cast<long long>(Limbs[1][I]), static_cast<long long>(Limbs[0][I]));
  return V;
}

// Multiplies only the low 32 bits of each 64-bit lane, so both operands must stay below 2^32; the
// carry pass in Multiply keeps the limbs within that.
__attribute__((target("avx2"), always_inline)) inline __m256i Mul(__m256i X, __m256i Y) {
  return _mm256_mul_epu32(X, Y);
}
__attribute__((target("avx2"), always_inline)) inline __m256i Add(__m256i X, __m256i Y) {
  return _mm256_add_epi64(X, Y);
}

// A * R lane by lane (R and R5 = 5R per lane), then one carry pass.
__attribute__((target("avx2"))) inline TLimbs Multiply(const TLimbs& A, const __m256i* R, const __m256i* R5) {
  TLimbs D;
  // The same product layout as MultiplyLimbs, with R5 for the terms that wrap past 2^130. An
  // accumulator limb is around 2^27 at most once a block is added and R5 is below 2^29, so five
  // products fit in 64 bits with room to spare.
  D.L[0] = Add(Add(Add(Mul(A.L[0], R[0]), Mul(A.L[1], R5[4])), Add(Mul(A.L[2], R5[3]), Mul(A.L[3], R5[2]))),
               Mul(A.L[4], R5[1]));
  D.L[1] = Add(Add(Add(Mul(A.L[0], R[1]), Mul(A.L[1], R[0])), Add(Mul(A.L[2], R5[4]), Mul(A.L[3], R5[3]))),
               Mul(A.L[4], R5[2]));
  D.L[2] = Add(Add(Add(Mul(A.L[0], R[2]), Mul(A.L[1], R[1])), Add(Mul(A.L[2], R[0]), Mul(A.L[3], R5[4]))),
               Mul(A.L[4], R5[3]));
  D.L[3] = Add(Add(Add(Mul(A.L[0], R[3]), Mul(A.L[1], R[2])), Add(Mul(A.L[2], R[1]), Mul(A.L[3], R[0]))),
               Mul(A.L[4], R5[4]));
  D.L[4] = Add(Add(Add(Mul(A.L[0], R[4]), Mul(A.L[1], R[3])), Add(Mul(A.L[2], R[2]), Mul(A.L[3], R[1]))),
               Mul(A.L[4], R[0]));
  const __m256i Mask = _mm256_set1_epi64x(static_cast<long long>(Mask26));
  __m256i C = _mm256_srli_epi64(D.L[0], 26);
  D.L[0] = _mm256_and_si256(D.L[0], Mask);
  for (int I = 1; I < 5; ++I) {
    D.L[I] = Add(D.L[I], C);
    C = _mm256_srli_epi64(D.L[I], 26);
    D.L[I] = _mm256_and_si256(D.L[I], Mask);
  }
  // Five times the carry out of limb 4, as C + 4C. The extra carry below leaves limb 1 slightly
  // above 26 bits, which the next multiply tolerates.
  D.L[0] = Add(D.L[0], Add(C, _mm256_slli_epi64(C, 2)));
  C = _mm256_srli_epi64(D.L[0], 26);
  D.L[0] = _mm256_and_si256(D.L[0], Mask);
  D.L[1] = Add(D.L[1], C);
  return D;
}

}  // namespace

// Absorbs whole groups of 64 bytes; bytes after the last full group are not absorbed, and fewer
// than 64 leave State untouched and still return true. For eight blocks the result is (h + m0) *
// r^8 + m1 * r^7 + ... + m7 * r.
__attribute__((target("avx2"))) bool Poly1305BlocksAvx2(TPoly1305State& State, const TPoly1305PowerTable& Table,
                                                         const uint8_t* Data, size_t ByteCount) {
  if (ByteCount < 64) return true;
  uint64_t Start[5];
  AccumulatorToLimbs(State.H, Start);

  TLimbs A = LoadGroup(Data);
  // The accumulator belongs to the first block alone, so it goes into lane 0 and the other lanes
  // get zero.
  for (int I = 0; I < 5; ++I) A.L[I] = _mm256_add_epi64(A.L[I], _mm256_set_epi64x(0, 0, 0, static_cast<long long>(Start[I])));
  __m256i R4[5], R4x5[5];
  for (int I = 0; I < 5; ++I) {
    R4[I] = _mm256_set1_epi64x(Table.Limbs[3][I]);
    R4x5[I] = _mm256_set1_epi64x(Table.Limbs5[3][I]);
  }
  // A lane's next block is four positions further on, hence r^4. Multiplying before adding leaves
  // the last group without its factor, which the per-lane step below supplies.
  for (size_t Pos = 64; Pos + 64 <= ByteCount; Pos += 64) {
    A = Multiply(A, R4, R4x5);
    const TLimbs M = LoadGroup(Data + Pos);
    for (int I = 0; I < 5; ++I) A.L[I] = _mm256_add_epi64(A.L[I], M.L[I]);
  }
  // Lane j takes r^(4-j): the streams line up into one sum.
  __m256i Rl[5], Rl5[5];
  for (int I = 0; I < 5; ++I) {
    // The first argument is lane 3, whose last block needs just r. With eight blocks, lane 0
    // yields ((h + m0) * r^4 + m4) * r^4.
    Rl[I] = _mm256_set_epi64x(Table.Limbs[0][I], Table.Limbs[1][I], Table.Limbs[2][I], Table.Limbs[3][I]);
    Rl5[I] = _mm256_set_epi64x(Table.Limbs5[0][I], Table.Limbs5[1][I], Table.Limbs5[2][I], Table.Limbs5[3][I]);
  }
  A = Multiply(A, Rl, Rl5);
  alignas(32) uint64_t Lanes[5][4];
  uint64_t Sum[5];
  for (int I = 0; I < 5; ++I) {
    _mm256_store_si256(reinterpret_cast<__m256i*>(Lanes[I]), A.L[I]);
    // Four limbs of about 26 bits sum to about 28; LimbsToAccumulator carries the excess.
    Sum[I] = Lanes[I][0] + Lanes[I][1] + Lanes[I][2] + Lanes[I][3];
  }
  LimbsToAccumulator(Sum, State.H);
  SecureWipe(Lanes, sizeof Lanes);
  SecureWipe(Sum, sizeof Sum);
  SecureWipe(Start, sizeof Start);
  return true;
}

#endif

#if defined(__x86_64__)

namespace {

// The same over two streams with SSE2: r^2 in both lanes, r^2 and r at the end.
struct TLimbs2 {
  __m128i L[5];
};

__attribute__((target("sse2"))) inline TLimbs2 LoadPair(const uint8_t* Data) {
  uint64_t Limbs[2][5];
  for (int B = 0; B < 2; ++B) BlockLimbs(Data + 16 * B, Limbs[B]);
  TLimbs2 V;
  for (int I = 0; I < 5; ++I)
    V.L[I] = _mm_set_epi64x(static_cast<long long>(Limbs[1][I]), static_cast<long long>(Limbs[0][I]));
  return V;
}

// Overloads of the AVX2 helpers, told apart by vector type and bound by the same 32-bit operand
// limit.
__attribute__((target("sse2"), always_inline)) inline __m128i Mul(__m128i X, __m128i Y) {
  return _mm_mul_epu32(X, Y);
}
__attribute__((target("sse2"), always_inline)) inline __m128i Add(__m128i X, __m128i Y) {
  return _mm_add_epi64(X, Y);
}

// A * R lane by lane (R and R5 = 5R per lane), then one carry pass.
__attribute__((target("sse2"))) inline TLimbs2 Multiply(const TLimbs2& A, const __m128i* R, const __m128i* R5) {
  TLimbs2 D;
  D.L[0] = Add(Add(Add(Mul(A.L[0], R[0]), Mul(A.L[1], R5[4])), Add(Mul(A.L[2], R5[3]), Mul(A.L[3], R5[2]))),
               Mul(A.L[4], R5[1]));
  D.L[1] = Add(Add(Add(Mul(A.L[0], R[1]), Mul(A.L[1], R[0])), Add(Mul(A.L[2], R5[4]), Mul(A.L[3], R5[3]))),
               Mul(A.L[4], R5[2]));
  D.L[2] = Add(Add(Add(Mul(A.L[0], R[2]), Mul(A.L[1], R[1])), Add(Mul(A.L[2], R[0]), Mul(A.L[3], R5[4]))),
               Mul(A.L[4], R5[3]));
  D.L[3] = Add(Add(Add(Mul(A.L[0], R[3]), Mul(A.L[1], R[2])), Add(Mul(A.L[2], R[1]), Mul(A.L[3], R[0]))),
               Mul(A.L[4], R5[4]));
  D.L[4] = Add(Add(Add(Mul(A.L[0], R[4]), Mul(A.L[1], R[3])), Add(Mul(A.L[2], R[2]), Mul(A.L[3], R[1]))),
               Mul(A.L[4], R[0]));
  const __m128i Mask = _mm_set1_epi64x(static_cast<long long>(Mask26));
  __m128i C = _mm_srli_epi64(D.L[0], 26);
  D.L[0] = _mm_and_si128(D.L[0], Mask);
  for (int I = 1; I < 5; ++I) {
    D.L[I] = Add(D.L[I], C);
    C = _mm_srli_epi64(D.L[I], 26);
    D.L[I] = _mm_and_si128(D.L[I], Mask);
  }
  D.L[0] = Add(D.L[0], Add(C, _mm_slli_epi64(C, 2)));
  C = _mm_srli_epi64(D.L[0], 26);
  D.L[0] = _mm_and_si128(D.L[0], Mask);
  D.L[1] = Add(D.L[1], C);
  return D;
}

}  // namespace

// Works like the four-lane routine in groups of 32 bytes; a shorter input changes nothing and a
// leftover 16-byte block is not absorbed. Four blocks give (h + m0) * r^4 + m1 * r^3 + m2 * r^2 +
// m3 * r.
__attribute__((target("sse2"))) bool Poly1305BlocksSse2(TPoly1305State& State, const TPoly1305PowerTable& Table,
                                                         const uint8_t* Data, size_t ByteCount) {
  if (ByteCount < 32) return true;
  uint64_t Start[5];
  AccumulatorToLimbs(State.H, Start);

  TLimbs2 A = LoadPair(Data);
  for (int I = 0; I < 5; ++I) A.L[I] = _mm_add_epi64(A.L[I], _mm_set_epi64x(0, static_cast<long long>(Start[I])));
  __m128i R2[5], R2x5[5];
  for (int I = 0; I < 5; ++I) {
    // Row 1 is r^2, matching the two-block distance within a lane.
    R2[I] = _mm_set1_epi64x(Table.Limbs[1][I]);
    R2x5[I] = _mm_set1_epi64x(Table.Limbs5[1][I]);
  }
  for (size_t Pos = 32; Pos + 32 <= ByteCount; Pos += 32) {
    A = Multiply(A, R2, R2x5);
    const TLimbs2 M = LoadPair(Data + Pos);
    for (int I = 0; I < 5; ++I) A.L[I] = _mm_add_epi64(A.L[I], M.L[I]);
  }
  // Lane 0 takes r^2, lane 1 takes r: the streams line up into one sum.
  __m128i Rl[5], Rl5[5];
  for (int I = 0; I < 5; ++I) {
    Rl[I] = _mm_set_epi64x(Table.Limbs[0][I], Table.Limbs[1][I]);
    Rl5[I] = _mm_set_epi64x(Table.Limbs5[0][I], Table.Limbs5[1][I]);
  }
  A = Multiply(A, Rl, Rl5);
  alignas(16) uint64_t Lanes[5][2];
  uint64_t Sum[5];
  for (int I = 0; I < 5; ++I) {
    _mm_store_si128(reinterpret_cast<__m128i*>(Lanes[I]), A.L[I]);
    Sum[I] = Lanes[I][0] + Lanes[I][1];
  }
  LimbsToAccumulator(Sum, State.H);
  SecureWipe(Lanes, sizeof Lanes);
  SecureWipe(Sum, sizeof Sum);
  SecureWipe(Start, sizeof Start);
  return true;
}

#endif

}  // namespace Kinlet::Crypto
