// The parameters of the three NIST prime curves, as upper-case hexadecimal
// text of exactly twice the field size in digits (the P-521 texts carry
// leading zero digits).  One table serves both the fixed-width code and the
// big-integer curve objects, so the two can never disagree.
#pragma once

#include <cstdint>

namespace Kinlet::Crypto {

struct TNistCurveConstants {
  int32_t ByteSize;
  int32_t LimbCount;
  const char* P;
  const char* A;  // p - 3
  const char* B;
  const char* Gx;
  const char* Gy;
  const char* N;
};

constexpr int32_t NistCurveCount = 3;

// Index 0 P-256, 1 P-384, 2 P-521; nullptr for any other index.
const TNistCurveConstants* FindNistCurveConstants(int32_t Index);

}  // namespace Kinlet::Crypto
