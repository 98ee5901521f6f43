// MD5 compression (RFC 1321): four rounds of sixteen steps over a 64-byte
// block read as little-endian words.
#include "kinlet/crypto/byte_routines.h"
#include "kinlet/crypto/hash_compress.h"

namespace Kinlet::Crypto {

namespace {

constexpr uint32_t K[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};

// Rotation counts indexed by step: each row is one round, and its four counts repeat every four
// steps.
constexpr unsigned S[64] = {7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22,
                            5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20,
                            4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23,
                            6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21};

}  // namespace

// Adds each block's result into State, so a run of blocks gives the same state as separate calls,
// and a count of zero changes nothing.
void Md5CompressPortable(uint32_t* State, const uint8_t* Data, size_t BlockCount) {
  for (; BlockCount > 0; --BlockCount, Data += 64) {
    uint32_t M[16];
    for (int I = 0; I < 16; ++I) M[I] = LoadUInt32LE(Data + 4 * I);
    uint32_t A = State[0], B = State[1], C = State[2], D = State[3];
#pragma GCC unroll 64
    for (int I = 0; I < 64; ++I) {
      uint32_t F;
      int G;
      if (I < 16) {
        // A bitwise choice without a branch: where a bit of B is set the result takes C, elsewhere
        // D.
        F = D ^ (B & (C ^ D));
        G = I;
      } else if (I < 32) {
        // The same choice with D as the selector between B and C.
        F = C ^ (D & (B ^ C));
        // Each later round reads all sixteen words in another order; & 15 is modulo 16. Step 16
        // gives 81 & 15 = 1 and step 17 gives 86 & 15 = 6.
        G = (5 * I + 1) & 15;
      } else if (I < 48) {
        F = B ^ C ^ D;
        G = (3 * I + 5) & 15;
      } else {
        F = C ^ (B | ~D);
        G = (7 * I) & 15;
      }
      // D is overwritten next but must become the new A, and the old A is still needed in the sum,
      // so A is assigned last.
      const uint32_t T = D;
      D = C;
      C = B;
      B = B + RotateLeft32(A + F + K[I] + M[G], S[I]);
      A = T;
    }
    State[0] += A;
    State[1] += B;
    State[2] += C;
    State[3] += D;
  }
}

}  // namespace Kinlet::Crypto
