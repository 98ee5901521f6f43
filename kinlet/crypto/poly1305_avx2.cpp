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
void AccumulatorToLimbs(const uint32_t* h, uint64_t* Limbs) {
  const uint64_t top = (h[3] >> 8) | (static_cast<uint64_t>(h[4]) << 24);
  Limbs[0] = (h[0] & Mask26) + (top >> 26) * 5;
  Limbs[1] = ((h[0] >> 26) | (static_cast<uint64_t>(h[1]) << 6)) & Mask26;
  Limbs[2] = ((h[1] >> 20) | (static_cast<uint64_t>(h[2]) << 12)) & Mask26;
  Limbs[3] = ((h[2] >> 14) | (static_cast<uint64_t>(h[3]) << 18)) & Mask26;
  Limbs[4] = top & Mask26;
}

// The lanes' summed limbs carried once round and packed back into the
// accumulator's 32-bit words.
void LimbsToAccumulator(uint64_t* sum, uint32_t* H) {
  uint64_t c = 0;
  for (int i = 0; i < 5; ++i) {
    sum[i] += c;
    c = sum[i] >> 26;
    sum[i] &= Mask26;
  }
  sum[0] += c * 5;
  sum[1] += sum[0] >> 26;
  sum[0] &= Mask26;
  uint64_t v = sum[0] + (sum[1] << 26);
  H[0] = static_cast<uint32_t>(v);
  v = (v >> 32) + (sum[2] << 20);
  H[1] = static_cast<uint32_t>(v);
  v = (v >> 32) + (sum[3] << 14);
  H[2] = static_cast<uint32_t>(v);
  v = (v >> 32) + (sum[4] << 8);
  H[3] = static_cast<uint32_t>(v);
  H[4] = static_cast<uint32_t>(v >> 32);
}

// a * b mod 2^130 - 5 in 26-bit limbs, partially reduced.
void MultiplyLimbs(const uint64_t* A, const uint64_t* B, uint64_t* Out) {
  const uint64_t s1 = B[1] * 5, s2 = B[2] * 5, s3 = B[3] * 5, s4 = B[4] * 5;
  uint64_t d[5];
  d[0] = A[0] * B[0] + A[1] * s4 + A[2] * s3 + A[3] * s2 + A[4] * s1;
  d[1] = A[0] * B[1] + A[1] * B[0] + A[2] * s4 + A[3] * s3 + A[4] * s2;
  d[2] = A[0] * B[2] + A[1] * B[1] + A[2] * B[0] + A[3] * s4 + A[4] * s3;
  d[3] = A[0] * B[3] + A[1] * B[2] + A[2] * B[1] + A[3] * B[0] + A[4] * s4;
  d[4] = A[0] * B[4] + A[1] * B[3] + A[2] * B[2] + A[3] * B[1] + A[4] * B[0];
  uint64_t c = 0;
  for (int i = 0; i < 5; ++i) {
    d[i] += c;
    c = d[i] >> 26;
    d[i] &= Mask26;
  }
  d[0] += c * 5;
  d[1] += d[0] >> 26;
  d[0] &= Mask26;
  std::memcpy(Out, d, sizeof d);
  SecureWipe(d, sizeof d);
}

}  // namespace

void Poly1305BuildPowerTable(const TPoly1305State& State, TPoly1305PowerTable& Table) {
  const uint32_t* r = State.R;
  uint64_t power[5] = {r[0] & Mask26, ((r[0] >> 26) | (static_cast<uint64_t>(r[1]) << 6)) & Mask26,
                       ((r[1] >> 20) | (static_cast<uint64_t>(r[2]) << 12)) & Mask26,
                       ((r[2] >> 14) | (static_cast<uint64_t>(r[3]) << 18)) & Mask26, r[3] >> 8};
  const uint64_t r1[5] = {power[0], power[1], power[2], power[3], power[4]};
  std::memset(&Table, 0, sizeof Table);
  for (int k = 0; k < 4; ++k) {
    if (k > 0) MultiplyLimbs(power, r1, power);
    for (int i = 0; i < 5; ++i) {
      Table.Limbs[k][i] = static_cast<uint32_t>(power[i]);
      Table.Limbs5[k][i] = static_cast<uint32_t>(power[i] * 5);
    }
  }
  SecureWipe(power, sizeof power);
}

#if defined(__x86_64__)

namespace {

struct TLimbs {
  __m256i L[5];
};

// Sixteen bytes as five 26-bit limbs, with the 2^128 bit.
inline void BlockLimbs(const uint8_t* Block, uint64_t* Out) {
  uint64_t lo, hi;
  std::memcpy(&lo, Block, 8);
  std::memcpy(&hi, Block + 8, 8);
  Out[0] = lo & Mask26;
  Out[1] = (lo >> 26) & Mask26;
  Out[2] = ((lo >> 52) | (hi << 12)) & Mask26;
  Out[3] = (hi >> 14) & Mask26;
  Out[4] = (hi >> 40) | (1ULL << 24);
}

__attribute__((target("avx2"))) inline TLimbs LoadGroup(const uint8_t* Data) {
  uint64_t limbs[4][5];
  for (int b = 0; b < 4; ++b) BlockLimbs(Data + 16 * b, limbs[b]);
  TLimbs v;
  for (int i = 0; i < 5; ++i)
    v.L[i] = _mm256_set_epi64x(static_cast<long long>(limbs[3][i]), static_cast<long long>(limbs[2][i]),
                               static_cast<long long>(limbs[1][i]), static_cast<long long>(limbs[0][i]));
  return v;
}

__attribute__((target("avx2"), always_inline)) inline __m256i mul(__m256i X, __m256i Y) {
  return _mm256_mul_epu32(X, Y);
}
__attribute__((target("avx2"), always_inline)) inline __m256i add(__m256i X, __m256i Y) {
  return _mm256_add_epi64(X, Y);
}

// A * R lane by lane (R and R5 = 5R per lane), then one carry pass.
__attribute__((target("avx2"))) inline TLimbs Multiply(const TLimbs& A, const __m256i* R, const __m256i* R5) {
  TLimbs d;
  d.L[0] = add(add(add(mul(A.L[0], R[0]), mul(A.L[1], R5[4])), add(mul(A.L[2], R5[3]), mul(A.L[3], R5[2]))),
               mul(A.L[4], R5[1]));
  d.L[1] = add(add(add(mul(A.L[0], R[1]), mul(A.L[1], R[0])), add(mul(A.L[2], R5[4]), mul(A.L[3], R5[3]))),
               mul(A.L[4], R5[2]));
  d.L[2] = add(add(add(mul(A.L[0], R[2]), mul(A.L[1], R[1])), add(mul(A.L[2], R[0]), mul(A.L[3], R5[4]))),
               mul(A.L[4], R5[3]));
  d.L[3] = add(add(add(mul(A.L[0], R[3]), mul(A.L[1], R[2])), add(mul(A.L[2], R[1]), mul(A.L[3], R[0]))),
               mul(A.L[4], R5[4]));
  d.L[4] = add(add(add(mul(A.L[0], R[4]), mul(A.L[1], R[3])), add(mul(A.L[2], R[2]), mul(A.L[3], R[1]))),
               mul(A.L[4], R[0]));
  const __m256i mask = _mm256_set1_epi64x(static_cast<long long>(Mask26));
  __m256i c = _mm256_srli_epi64(d.L[0], 26);
  d.L[0] = _mm256_and_si256(d.L[0], mask);
  for (int i = 1; i < 5; ++i) {
    d.L[i] = add(d.L[i], c);
    c = _mm256_srli_epi64(d.L[i], 26);
    d.L[i] = _mm256_and_si256(d.L[i], mask);
  }
  d.L[0] = add(d.L[0], add(c, _mm256_slli_epi64(c, 2)));
  c = _mm256_srli_epi64(d.L[0], 26);
  d.L[0] = _mm256_and_si256(d.L[0], mask);
  d.L[1] = add(d.L[1], c);
  return d;
}

}  // namespace

__attribute__((target("avx2"))) bool Poly1305BlocksAvx2(TPoly1305State& State, const TPoly1305PowerTable& Table,
                                                         const uint8_t* Data, size_t ByteCount) {
  if (ByteCount < 64) return true;
  uint64_t start[5];
  AccumulatorToLimbs(State.H, start);

  TLimbs a = LoadGroup(Data);
  for (int i = 0; i < 5; ++i) a.L[i] = _mm256_add_epi64(a.L[i], _mm256_set_epi64x(0, 0, 0, static_cast<long long>(start[i])));
  __m256i r4[5], r4x5[5];
  for (int i = 0; i < 5; ++i) {
    r4[i] = _mm256_set1_epi64x(Table.Limbs[3][i]);
    r4x5[i] = _mm256_set1_epi64x(Table.Limbs5[3][i]);
  }
  for (size_t pos = 64; pos + 64 <= ByteCount; pos += 64) {
    a = Multiply(a, r4, r4x5);
    const TLimbs m = LoadGroup(Data + pos);
    for (int i = 0; i < 5; ++i) a.L[i] = _mm256_add_epi64(a.L[i], m.L[i]);
  }
  // Lane j takes r^(4-j): the streams line up into one sum.
  __m256i rl[5], rl5[5];
  for (int i = 0; i < 5; ++i) {
    rl[i] = _mm256_set_epi64x(Table.Limbs[0][i], Table.Limbs[1][i], Table.Limbs[2][i], Table.Limbs[3][i]);
    rl5[i] = _mm256_set_epi64x(Table.Limbs5[0][i], Table.Limbs5[1][i], Table.Limbs5[2][i], Table.Limbs5[3][i]);
  }
  a = Multiply(a, rl, rl5);
  alignas(32) uint64_t lanes[5][4];
  uint64_t sum[5];
  for (int i = 0; i < 5; ++i) {
    _mm256_store_si256(reinterpret_cast<__m256i*>(lanes[i]), a.L[i]);
    sum[i] = lanes[i][0] + lanes[i][1] + lanes[i][2] + lanes[i][3];
  }
  LimbsToAccumulator(sum, State.H);
  SecureWipe(lanes, sizeof lanes);
  SecureWipe(sum, sizeof sum);
  SecureWipe(start, sizeof start);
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
  uint64_t limbs[2][5];
  for (int b = 0; b < 2; ++b) BlockLimbs(Data + 16 * b, limbs[b]);
  TLimbs2 v;
  for (int i = 0; i < 5; ++i)
    v.L[i] = _mm_set_epi64x(static_cast<long long>(limbs[1][i]), static_cast<long long>(limbs[0][i]));
  return v;
}

__attribute__((target("sse2"), always_inline)) inline __m128i mul(__m128i X, __m128i Y) {
  return _mm_mul_epu32(X, Y);
}
__attribute__((target("sse2"), always_inline)) inline __m128i add(__m128i X, __m128i Y) {
  return _mm_add_epi64(X, Y);
}

// A * R lane by lane (R and R5 = 5R per lane), then one carry pass.
__attribute__((target("sse2"))) inline TLimbs2 Multiply(const TLimbs2& A, const __m128i* R, const __m128i* R5) {
  TLimbs2 d;
  d.L[0] = add(add(add(mul(A.L[0], R[0]), mul(A.L[1], R5[4])), add(mul(A.L[2], R5[3]), mul(A.L[3], R5[2]))),
               mul(A.L[4], R5[1]));
  d.L[1] = add(add(add(mul(A.L[0], R[1]), mul(A.L[1], R[0])), add(mul(A.L[2], R5[4]), mul(A.L[3], R5[3]))),
               mul(A.L[4], R5[2]));
  d.L[2] = add(add(add(mul(A.L[0], R[2]), mul(A.L[1], R[1])), add(mul(A.L[2], R[0]), mul(A.L[3], R5[4]))),
               mul(A.L[4], R5[3]));
  d.L[3] = add(add(add(mul(A.L[0], R[3]), mul(A.L[1], R[2])), add(mul(A.L[2], R[1]), mul(A.L[3], R[0]))),
               mul(A.L[4], R5[4]));
  d.L[4] = add(add(add(mul(A.L[0], R[4]), mul(A.L[1], R[3])), add(mul(A.L[2], R[2]), mul(A.L[3], R[1]))),
               mul(A.L[4], R[0]));
  const __m128i mask = _mm_set1_epi64x(static_cast<long long>(Mask26));
  __m128i c = _mm_srli_epi64(d.L[0], 26);
  d.L[0] = _mm_and_si128(d.L[0], mask);
  for (int i = 1; i < 5; ++i) {
    d.L[i] = add(d.L[i], c);
    c = _mm_srli_epi64(d.L[i], 26);
    d.L[i] = _mm_and_si128(d.L[i], mask);
  }
  d.L[0] = add(d.L[0], add(c, _mm_slli_epi64(c, 2)));
  c = _mm_srli_epi64(d.L[0], 26);
  d.L[0] = _mm_and_si128(d.L[0], mask);
  d.L[1] = add(d.L[1], c);
  return d;
}

}  // namespace

__attribute__((target("sse2"))) bool Poly1305BlocksSse2(TPoly1305State& State, const TPoly1305PowerTable& Table,
                                                         const uint8_t* Data, size_t ByteCount) {
  if (ByteCount < 32) return true;
  uint64_t start[5];
  AccumulatorToLimbs(State.H, start);

  TLimbs2 a = LoadPair(Data);
  for (int i = 0; i < 5; ++i) a.L[i] = _mm_add_epi64(a.L[i], _mm_set_epi64x(0, static_cast<long long>(start[i])));
  __m128i r2[5], r2x5[5];
  for (int i = 0; i < 5; ++i) {
    r2[i] = _mm_set1_epi64x(Table.Limbs[1][i]);
    r2x5[i] = _mm_set1_epi64x(Table.Limbs5[1][i]);
  }
  for (size_t pos = 32; pos + 32 <= ByteCount; pos += 32) {
    a = Multiply(a, r2, r2x5);
    const TLimbs2 m = LoadPair(Data + pos);
    for (int i = 0; i < 5; ++i) a.L[i] = _mm_add_epi64(a.L[i], m.L[i]);
  }
  // Lane 0 takes r^2, lane 1 takes r: the streams line up into one sum.
  __m128i rl[5], rl5[5];
  for (int i = 0; i < 5; ++i) {
    rl[i] = _mm_set_epi64x(Table.Limbs[0][i], Table.Limbs[1][i]);
    rl5[i] = _mm_set_epi64x(Table.Limbs5[0][i], Table.Limbs5[1][i]);
  }
  a = Multiply(a, rl, rl5);
  alignas(16) uint64_t lanes[5][2];
  uint64_t sum[5];
  for (int i = 0; i < 5; ++i) {
    _mm_store_si128(reinterpret_cast<__m128i*>(lanes[i]), a.L[i]);
    sum[i] = lanes[i][0] + lanes[i][1];
  }
  LimbsToAccumulator(sum, State.H);
  SecureWipe(lanes, sizeof lanes);
  SecureWipe(sum, sizeof sum);
  SecureWipe(start, sizeof start);
  return true;
}

#endif

}  // namespace Kinlet::Crypto
