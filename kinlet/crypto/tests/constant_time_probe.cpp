// Runs one secret-handling routine with its secrets marked undefined for
// valgrind's memcheck.  memcheck reports every branch and every memory
// index that depends on an undefined byte, so a clean run means the routine
// never branched on and never indexed by the secret, apart from the facts
// the library declassifies on purpose.  The "planted" mode does a
// secret-indexed table lookup of its own: the check is only trusted when
// memcheck reports that one.
//
// Usage: crypto_constant_time_probe
//          x25519|exponent|base|nist-public|nist-ecdh|nist-sign|planted
// Exit status 0 when the routine gave the expected result; memcheck's own
// error exit code tells whether anything leaked.
#include <valgrind/memcheck.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "kinlet/crypto/nist_curve.h"
#include "kinlet/crypto/public_key.h"

using namespace Kinlet::Crypto;

namespace {

TBytes Pattern(size_t Count, uint8_t Seed) {
  TBytes Out(Count);
  uint32_t State = Seed * 2654435761u + 1;
  for (auto& B : Out) {
    State = State * 1103515245u + 12345u;
    B = static_cast<uint8_t>(State >> 24);
  }
  return Out;
}

void MarkSecret(TBytes& Bytes) { VALGRIND_MAKE_MEM_UNDEFINED(Bytes.data(), Bytes.size()); }
void MarkPublic(TBytes& Bytes) { VALGRIND_MAKE_MEM_DEFINED(Bytes.data(), Bytes.size()); }

// An odd 2048-bit modulus with its top bit set.
TBytes Modulus() {
  TBytes N = Pattern(256, 7);
  N[0] |= 0x80;
  N.back() |= 1;
  return N;
}

int Check(const char* Name, TBytes Got, const TBytes& Expected) {
  MarkPublic(Got);
  const bool Same = Got == Expected;
  std::printf("%s: %s\n", Name, Same ? "expected result" : "WRONG RESULT");
  return Same ? 0 : 1;
}

}  // namespace

int main(int Argc, char** Argv) {
  const std::string Mode = Argc > 1 ? Argv[1] : "";
  if (Mode == "x25519") {
    TBytes Private = Pattern(32, 1), Peer = X25519PublicKey(Pattern(32, 2));
    const TBytes Expected = X25519SharedSecret(Private, Peer);
    MarkSecret(Private);
    MarkSecret(Peer);
    const TBytes PublicKey = X25519PublicKey(Private);
    TBytes Shared = X25519SharedSecret(Private, Peer);
    int Status = Check("X25519 shared secret", Shared, Expected);
    MarkPublic(Private);
    Status |= Check("X25519 public key", PublicKey, X25519PublicKey(Private));
    return Status;
  }
  if (Mode == "exponent" || Mode == "base") {
    const TBytes N = Modulus();
    TBytes Base = Pattern(255, 3), Exponent = Pattern(32, 4);
    const TBytes Expected = PublicModPow(Base, Exponent, N);
    MarkSecret(Mode == "exponent" ? Exponent : Base);
    return Check(Mode == "exponent" ? "SecretModPow, secret exponent" : "SecretModPow, secret base",
                 SecretModPow(Base, Exponent, N), Expected);
  }
  if (Mode == "nist-public" || Mode == "nist-ecdh" || Mode == "nist-sign") {
    int Status = 0;
    const TKinletCryptoEcCurve Curves[] = {TKinletCryptoEcCurve::ecP256, TKinletCryptoEcCurve::ecP384,
                                          TKinletCryptoEcCurve::ecP521};
    for (const TKinletCryptoEcCurve Curve : Curves) {
      const size_t Size = Curve == TKinletCryptoEcCurve::ecP256 ? 32 : Curve == TKinletCryptoEcCurve::ecP384 ? 48 : 66;
      // Private keys below N: P-521's top byte keeps one bit.
      TBytes Private = Pattern(Size, 11), Other = Pattern(Size, 12);
      Private[0] &= Size == 66 ? 0x01 : 0x7F;
      Other[0] &= Size == 66 ? 0x01 : 0x7F;
      if (Mode == "nist-public") {
        const TBytes Expected = NistEcPublicKey(Curve, Private);
        MarkSecret(Private);
        Status |= Check("NIST public key", NistEcPublicKey(Curve, Private), Expected);
      } else if (Mode == "nist-ecdh") {
        TBytes Peer = NistEcPublicKey(Curve, Other);
        const TBytes Expected = NistEcdhSharedSecret(Curve, Private, Peer);
        MarkSecret(Private);
        MarkSecret(Peer);
        Status |= Check("NIST ECDH", NistEcdhSharedSecret(Curve, Private, Peer), Expected);
      } else {
        // The nonce comes from a fixed pattern, marked secret as it is drawn.
        const TBytes Nonce = Pattern(Size, 13);
        Detail::TScopedNonceSource Seam([&](uint8_t* Buffer, size_t Length) {
          std::memcpy(Buffer, Nonce.data(), Length);
          VALGRIND_MAKE_MEM_UNDEFINED(Buffer, Length);
        });
        const TBytes Digest = Pattern(32, 14);
        const TBytes Expected = NistEcSign(static_cast<int32_t>(Curve), Digest, Private);
        MarkSecret(Private);
        Status |= Check("NIST ECDSA signature", NistEcSign(static_cast<int32_t>(Curve), Digest, Private), Expected);
      }
    }
    return Status;
  }
  if (Mode == "planted") {
    // What the check exists to catch: a table read at a secret index.
    static const uint8_t Table[256] = {1, 2, 3};
    TBytes Secret = Pattern(1, 5);
    MarkSecret(Secret);
    volatile uint8_t Read = Table[Secret[0]];
    (void)Read;
    std::printf("planted lookup done\n");
    return 0;
  }
  std::fprintf(stderr, "usage: %s x25519|exponent|base|nist-public|nist-ecdh|nist-sign|planted\n", Argv[0]);
  return 2;
}
