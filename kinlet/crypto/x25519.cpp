// X25519 over GF(2^255 - 19) with ten signed limbs of alternating 26 and
// 25 bits (radix 2^25.5).  Products are summed in 64-bit limbs with the
// wrap-around folded in (2^255 = 19 mod p), then carried back with rounding,
// so limbs stay signed and small enough that sums of two carried elements
// may be multiplied again without a carry in between.  Every routine is
// straight-line code over fixed limb counts; the ladder runs 255 steps for
// every scalar and swaps by mask.
#include "kinlet/crypto/x25519.h"

#include <cstring>

#include "kinlet/crypto/secure_wipe.h"

namespace Kinlet::Crypto {

namespace {

struct TFe {
  int32_t V[10];
};

inline int64_t M(int64_t A, int64_t B) { return A * B; }

void FeZero(TFe& H) { std::memset(H.V, 0, sizeof(H.V)); }
void FeOne(TFe& H) {
  FeZero(H);
  H.V[0] = 1;
}
void FeCopy(TFe& H, const TFe& F) { std::memcpy(H.V, F.V, sizeof(H.V)); }
void FeAdd(TFe& H, const TFe& F, const TFe& G) {
  for (int I = 0; I < 10; ++I) H.V[I] = F.V[I] + G.V[I];
}
void FeSub(TFe& H, const TFe& F, const TFe& G) {
  for (int I = 0; I < 10; ++I) H.V[I] = F.V[I] - G.V[I];
}

// Limb I carries into limb I + 1 (limb 9 into limb 0, times 19), rounding
// so that the limb left behind is signed and at most half its width.
template <int I>
inline void CarryStep(int64_t* H) {
  constexpr int Width = I % 2 == 0 ? 26 : 25;
  const int64_t C = (H[I] + (int64_t(1) << (Width - 1))) >> Width;
  if constexpr (I == 9)
    H[0] += C * 19;
  else
    H[I + 1] += C;
  H[I] -= C * (int64_t(1) << Width);
}

void FeCarry(TFe& Out, int64_t* H) {
  CarryStep<0>(H);
  CarryStep<4>(H);
  CarryStep<1>(H);
  CarryStep<5>(H);
  CarryStep<2>(H);
  CarryStep<6>(H);
  CarryStep<3>(H);
  CarryStep<7>(H);
  CarryStep<4>(H);
  CarryStep<8>(H);
  CarryStep<9>(H);
  CarryStep<0>(H);
  for (int I = 0; I < 10; ++I) Out.V[I] = static_cast<int32_t>(H[I]);
}

void FeMul(TFe& Out, const TFe& Fa, const TFe& Ga) {
  const int64_t F0 = Fa.V[0], F1 = Fa.V[1], F2 = Fa.V[2], F3 = Fa.V[3], F4 = Fa.V[4];
  const int64_t F5 = Fa.V[5], F6 = Fa.V[6], F7 = Fa.V[7], F8 = Fa.V[8], F9 = Fa.V[9];
  const int64_t G0 = Ga.V[0], G1 = Ga.V[1], G2 = Ga.V[2], G3 = Ga.V[3], G4 = Ga.V[4];
  const int64_t G5 = Ga.V[5], G6 = Ga.V[6], G7 = Ga.V[7], G8 = Ga.V[8], G9 = Ga.V[9];
  // Odd limbs sit half a bit above their nominal place: the product of two
  // of them lands one bit high and is doubled.
  const int64_t F1_2 = 2 * F1, F3_2 = 2 * F3, F5_2 = 2 * F5, F7_2 = 2 * F7, F9_2 = 2 * F9;
  const int64_t G1_19 = 19 * G1, G2_19 = 19 * G2, G3_19 = 19 * G3, G4_19 = 19 * G4, G5_19 = 19 * G5;
  const int64_t G6_19 = 19 * G6, G7_19 = 19 * G7, G8_19 = 19 * G8, G9_19 = 19 * G9;
int64_t H0 = M(F0, G0) + M(F1_2, G9_19) + M(F2, G8_19) + M(F3_2, G7_19) + M(F4, G6_19) + M(F5_2, G5_19) + M(F6, G4_19) + M(F7_2, G3_19) + M(F8, G2_19) + M(F9_2, G1_19);
  int64_t H1 = M(F0, G1) + M(F1, G0) + M(F2, G9_19) + M(F3, G8_19) + M(F4, G7_19) + M(F5, G6_19) + M(F6, G5_19) + M(F7, G4_19) + M(F8, G3_19) + M(F9, G2_19);
  int64_t H2 = M(F0, G2) + M(F1_2, G1) + M(F2, G0) + M(F3_2, G9_19) + M(F4, G8_19) + M(F5_2, G7_19) + M(F6, G6_19) + M(F7_2, G5_19) + M(F8, G4_19) + M(F9_2, G3_19);
  int64_t H3 = M(F0, G3) + M(F1, G2) + M(F2, G1) + M(F3, G0) + M(F4, G9_19) + M(F5, G8_19) + M(F6, G7_19) + M(F7, G6_19) + M(F8, G5_19) + M(F9, G4_19);
  int64_t H4 = M(F0, G4) + M(F1_2, G3) + M(F2, G2) + M(F3_2, G1) + M(F4, G0) + M(F5_2, G9_19) + M(F6, G8_19) + M(F7_2, G7_19) + M(F8, G6_19) + M(F9_2, G5_19);
  int64_t H5 = M(F0, G5) + M(F1, G4) + M(F2, G3) + M(F3, G2) + M(F4, G1) + M(F5, G0) + M(F6, G9_19) + M(F7, G8_19) + M(F8, G7_19) + M(F9, G6_19);
  int64_t H6 = M(F0, G6) + M(F1_2, G5) + M(F2, G4) + M(F3_2, G3) + M(F4, G2) + M(F5_2, G1) + M(F6, G0) + M(F7_2, G9_19) + M(F8, G8_19) + M(F9_2, G7_19);
  int64_t H7 = M(F0, G7) + M(F1, G6) + M(F2, G5) + M(F3, G4) + M(F4, G3) + M(F5, G2) + M(F6, G1) + M(F7, G0) + M(F8, G9_19) + M(F9, G8_19);
  int64_t H8 = M(F0, G8) + M(F1_2, G7) + M(F2, G6) + M(F3_2, G5) + M(F4, G4) + M(F5_2, G3) + M(F6, G2) + M(F7_2, G1) + M(F8, G0) + M(F9_2, G9_19);
  int64_t H9 = M(F0, G9) + M(F1, G8) + M(F2, G7) + M(F3, G6) + M(F4, G5) + M(F5, G4) + M(F6, G3) + M(F7, G2) + M(F8, G1) + M(F9, G0);
  int64_t H[10] = {H0, H1, H2, H3, H4, H5, H6, H7, H8, H9};
  FeCarry(Out, H);
}

void FeSq(TFe& Out, const TFe& Fa) {
  const int64_t F0 = Fa.V[0], F1 = Fa.V[1], F2 = Fa.V[2], F3 = Fa.V[3], F4 = Fa.V[4];
  const int64_t F5 = Fa.V[5], F6 = Fa.V[6], F7 = Fa.V[7], F8 = Fa.V[8], F9 = Fa.V[9];
  const int64_t F0_2 = 2 * F0, F1_2 = 2 * F1, F2_2 = 2 * F2, F3_2 = 2 * F3, F4_2 = 2 * F4;
  const int64_t F5_2 = 2 * F5, F7_2 = 2 * F7, F1_4 = 4 * F1, F3_4 = 4 * F3;
  const int64_t F6_19 = 19 * F6, F8_19 = 19 * F8;
  const int64_t F5_38 = 38 * F5, F6_38 = 38 * F6, F7_38 = 38 * F7, F8_38 = 38 * F8, F9_38 = 38 * F9;
  int64_t H0 = M(F0, F0) + M(F1_2, F9_38) + M(F2, F8_38) + M(F3_2, F7_38) + M(F4, F6_38) + M(F5, F5_38);
  int64_t H1 = M(F0_2, F1) + M(F2, F9_38) + M(F3, F8_38) + M(F4, F7_38) + M(F5, F6_38);
  int64_t H2 = M(F0_2, F2) + M(F1_2, F1) + M(F3_2, F9_38) + M(F4, F8_38) + M(F5_2, F7_38) + M(F6, F6_19);
  int64_t H3 = M(F0_2, F3) + M(F1_2, F2) + M(F4, F9_38) + M(F5, F8_38) + M(F6, F7_38);
  int64_t H4 = M(F0_2, F4) + M(F1_4, F3) + M(F2, F2) + M(F5_2, F9_38) + M(F6, F8_38) + M(F7, F7_38);
  int64_t H5 = M(F0_2, F5) + M(F1_2, F4) + M(F2_2, F3) + M(F6, F9_38) + M(F7, F8_38);
  int64_t H6 = M(F0_2, F6) + M(F1_4, F5) + M(F2_2, F4) + M(F3_2, F3) + M(F7_2, F9_38) + M(F8, F8_19);
  int64_t H7 = M(F0_2, F7) + M(F1_2, F6) + M(F2_2, F5) + M(F3_2, F4) + M(F8, F9_38);
  int64_t H8 = M(F0_2, F8) + M(F1_4, F7) + M(F2_2, F6) + M(F3_4, F5) + M(F4, F4) + M(F9, F9_38);
  int64_t H9 = M(F0_2, F9) + M(F1_2, F8) + M(F2_2, F7) + M(F3_2, F6) + M(F4_2, F5);
  int64_t H[10] = {H0, H1, H2, H3, H4, H5, H6, H7, H8, H9};
  FeCarry(Out, H);
}

void FeMul121666(TFe& Out, const TFe& F) {
  int64_t H[10];
  for (int I = 0; I < 10; ++I) H[I] = int64_t(F.V[I]) * 121666;
  CarryStep<9>(H);
  CarryStep<1>(H);
  CarryStep<3>(H);
  CarryStep<5>(H);
  CarryStep<7>(H);
  CarryStep<0>(H);
  CarryStep<2>(H);
  CarryStep<4>(H);
  CarryStep<6>(H);
  CarryStep<8>(H);
  for (int I = 0; I < 10; ++I) Out.V[I] = static_cast<int32_t>(H[I]);
}

void FeSqTimes(TFe& Out, const TFe& F, int Count) {
  FeSq(Out, F);
  for (int I = 1; I < Count; ++I) FeSq(Out, Out);
}

// Swaps F and G when Bit is 1; the same instructions run when it is 0.
void FeCSwap(TFe& F, TFe& G, uint32_t Bit) {
  const int32_t Mask = -static_cast<int32_t>(Bit);
  for (int I = 0; I < 10; ++I) {
    const int32_t X = Mask & (F.V[I] ^ G.V[I]);
    F.V[I] ^= X;
    G.V[I] ^= X;
  }
}

constexpr int Offsets[10] = {0, 26, 51, 77, 102, 128, 153, 179, 204, 230};
constexpr int Widths[10] = {26, 25, 26, 25, 26, 25, 26, 25, 26, 25};

// Bit 255 is dropped; values from p to 2^255 - 1 stay as they are and are
// reduced by later arithmetic and by FeToBytes.
void FeFromBytes(TFe& H, const uint8_t* S) {
  uint64_t W[4];
  for (int I = 0; I < 4; ++I) {
    W[I] = 0;
    for (int B = 7; B >= 0; --B) W[I] = (W[I] << 8) | S[8 * I + B];
  }
  for (int I = 0; I < 10; ++I) {
    const int Word = Offsets[I] / 64, Shift = Offsets[I] % 64;
    uint64_t Bits = W[Word] >> Shift;
    if (Shift + Widths[I] > 64) Bits |= W[Word + 1] << (64 - Shift);
    H.V[I] = static_cast<int32_t>(Bits & ((uint64_t(1) << Widths[I]) - 1));
  }
  SecureWipe(W, sizeof(W));
}

// The unique encoding in 0 .. p - 1 of a carried element.
void FeToBytes(uint8_t* S, const TFe& F) {
  int32_t H[10];
  std::memcpy(H, F.V, sizeof(H));
  // Q = floor((h + 19) / 2^255): 1 exactly when h >= p.
  int32_t Q = (19 * H[9] + (int32_t(1) << 24)) >> 25;
  for (int I = 0; I < 10; ++I) Q = (H[I] + Q) >> Widths[I];
  H[0] += 19 * Q;
  for (int I = 0; I < 9; ++I) {
    const int32_t C = H[I] >> Widths[I];
    H[I + 1] += C;
    H[I] -= C * (int32_t(1) << Widths[I]);
  }
  H[9] &= (int32_t(1) << 25) - 1;  // drops 2^255
  uint64_t Acc = 0;
  int Filled = 0, Out = 0;
  for (int I = 0; I < 10; ++I) {
    Acc |= uint64_t(static_cast<uint32_t>(H[I])) << Filled;
    Filled += Widths[I];
    while (Filled >= 8) {
      S[Out++] = static_cast<uint8_t>(Acc);
      Acc >>= 8;
      Filled -= 8;
    }
  }
  S[Out] = static_cast<uint8_t>(Acc);  // the last 7 bits
  SecureWipe(H, sizeof(H));
  SecureWipe(&Acc, sizeof(Acc));
}

// Z^(p - 2) by a fixed chain of 254 squarings and 11 products.
void FeInvert(TFe& Out, const TFe& Z) {
  TFe Z2, Z9, Z11, Z5_0, Z10_0, Z20_0, Z50_0, Z100_0, T;
  FeSq(Z2, Z);
  FeSqTimes(T, Z2, 2);
  FeMul(Z9, T, Z);
  FeMul(Z11, Z9, Z2);
  FeSq(T, Z11);
  FeMul(Z5_0, T, Z9);
  FeSqTimes(T, Z5_0, 5);
  FeMul(Z10_0, T, Z5_0);
  FeSqTimes(T, Z10_0, 10);
  FeMul(Z20_0, T, Z10_0);
  FeSqTimes(T, Z20_0, 20);
  FeMul(T, T, Z20_0);
  FeSqTimes(T, T, 10);
  FeMul(Z50_0, T, Z10_0);
  FeSqTimes(T, Z50_0, 50);
  FeMul(Z100_0, T, Z50_0);
  FeSqTimes(T, Z100_0, 100);
  FeMul(T, T, Z100_0);
  FeSqTimes(T, T, 50);
  FeMul(T, T, Z50_0);
  FeSqTimes(T, T, 5);
  FeMul(Out, T, Z11);
  for (TFe* E : {&Z2, &Z9, &Z11, &Z5_0, &Z10_0, &Z20_0, &Z50_0, &Z100_0, &T}) SecureWipe(E, sizeof(TFe));
}

}  // namespace

void X25519ScalarMult(uint8_t Output[32], const uint8_t Scalar[32], const uint8_t U[32]) {
  uint8_t E[32];
  std::memcpy(E, Scalar, 32);
  E[0] &= 0xF8;
  E[31] &= 0x7F;
  E[31] |= 0x40;
  TFe X1, X2, Z2, X3, Z3, T0, T1;
  FeFromBytes(X1, U);
  FeOne(X2);
  FeZero(Z2);
  FeCopy(X3, X1);
  FeOne(Z3);
  uint32_t Swap = 0, Bit = 0;
  int Position = 254;
  for (; Position >= 0; --Position) {
    Bit = (E[Position / 8] >> (Position & 7)) & 1;
    Swap ^= Bit;
    FeCSwap(X2, X3, Swap);
    FeCSwap(Z2, Z3, Swap);
    Swap = Bit;
    // The ladder step, with the names of RFC 7748 noted alongside.
    FeSub(T0, X3, Z3);    // D
    FeSub(T1, X2, Z2);    // B
    FeAdd(X2, X2, Z2);    // A
    FeAdd(Z2, X3, Z3);    // C
    FeMul(Z3, T0, X2);    // DA
    FeMul(Z2, Z2, T1);    // CB
    FeAdd(X3, Z3, Z2);    // DA + CB
    FeSub(Z2, Z3, Z2);    // DA - CB
    FeSq(X3, X3);         // x3 = (DA + CB)^2
    FeSq(Z2, Z2);         // (DA - CB)^2
    FeSq(T0, T1);         // BB
    FeSq(T1, X2);         // AA
    FeMul(Z3, X1, Z2);    // z3 = x1 (DA - CB)^2
    FeMul(X2, T1, T0);    // x2 = AA BB
    FeSub(T1, T1, T0);    // E = AA - BB
    FeMul121666(Z2, T1);  // 121666 E
    FeAdd(Z2, Z2, T0);    // BB + 121666 E
    FeMul(Z2, Z2, T1);    // z2 = E (BB + 121666 E)
  }
  FeCSwap(X2, X3, Swap);
  FeCSwap(Z2, Z3, Swap);
  FeInvert(Z3, Z2);
  FeMul(X2, X2, Z3);
  FeToBytes(Output, X2);
  for (TFe* F : {&X1, &X2, &Z2, &X3, &Z3, &T0, &T1}) SecureWipe(F, sizeof(TFe));
  SecureWipe(E, sizeof(E));
  SecureWipe(&Swap, sizeof(Swap));
  SecureWipe(&Bit, sizeof(Bit));
  SecureWipe(&Position, sizeof(Position));
}

}  // namespace Kinlet::Crypto
