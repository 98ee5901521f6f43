// The public-key half of the crypto facade: X25519 key agreement, RSA
// signature verification (PKCS #1 v1.5 and PSS) and modular exponentiation
// with a public or a secret exponent.  Every function takes and returns byte
// arrays (unsigned big-endian integers, X25519 values in RFC 7748 order)
// and keeps no state, so calls may run on several threads at once.
//
// Verification answers False for every bad signature or key shape and
// raises only for values a caller cannot pass by mistake of the peer (an
// unknown hash).  Every temporary that held key material or an
// intermediate is wiped before it is released, on error paths too.
//
// Which functions run in constant time, and for which arguments:
//  - X25519PublicKey, X25519SharedSecret: in the private key and the peer's
//    key; the only secret-derived branch is the refusal of an all-zero
//    shared secret.
//  - SecretModPow: in the base and the exponent's value.  Its work grows
//    with the modulus length and with the exponent's length in bytes,
//    leading zero bytes included, which are public (chosen by the caller).
//    Use it for every secret base too, such as an RSA-encrypted premaster
//    secret: SecretModPow(EncodedMessage, PublicExponent, Modulus).
//  - NistEcPublicKey, NistEcdhSharedSecret: in the private key and the
//    peer's point; only the key's range, a result at infinity and whether
//    the peer's key is acceptable become public.
//  - PublicModPow, RsaVerifySignature and NistEcdsaVerify are
//    variable-time: public values only.
#pragma once

#include <cstdint>
#include <vector>

#include <memory>

#include "kinlet/crypto/crypto_types.h"
#include "kinlet/crypto/ec_cryptography.h"
#include "kinlet/crypto/hash_algorithm_kind.h"

namespace Kinlet::Crypto {

enum class TKinletCryptoRsaScheme : uint8_t {
  rsPkcs1v15 = 0,
  rsPss = 1,
};

using TLongWordArr = std::vector<uint32_t>;

// A NIST prime curve; field size 32, 48 and 66 bytes.
enum class TKinletCryptoEcCurve : uint8_t {
  ecP256 = 0,
  ecP384 = 1,
  ecP521 = 2,
};

// The private key times the base point 9.
TBytes X25519PublicKey(const TBytes& PrivateKey);
// Raises "X25519 produced an all-zero secret" for a small-order peer key.
TBytes X25519SharedSecret(const TBytes& PrivateKey, const TBytes& PeerPublicKey);

// 04 | X | Y of the private key times the base point.
TBytes NistEcPublicKey(TKinletCryptoEcCurve Curve, const TBytes& PrivateKey);
// The shared point's X, field-size bytes; the peer's key is checked first.
TBytes NistEcdhSharedSecret(TKinletCryptoEcCurve Curve, const TBytes& PrivateKey, const TBytes& PeerPublicKey);
// False for every bad signature; a malformed or off-curve public key raises
// seInvalidEcPointFormat.  The one-byte key 00 (infinity) answers False.
bool NistEcdsaVerify(TKinletCryptoEcCurve Curve, const TBytes& Digest, const TBytes& Signature,
                     const TBytes& PublicKey);

// SaltLength is for PSS: -1 means the digest size.
bool RsaVerifySignature(TKinletCryptoHashAlgorithm Hash, TKinletCryptoRsaScheme Scheme, const TBytes& Digest,
                        const TBytes& Signature, const TBytes& Modulus, const TBytes& Exponent,
                        int32_t SaltLength);

// Base^Exponent mod Modulus in exactly as many bytes as Modulus has.
TBytes PublicModPow(const TBytes& Base, const TBytes& Exponent, const TBytes& Modulus);
// The same value in constant time; the modulus must be odd and the base
// below it, the exponent at most as long as the modulus.
TBytes SecretModPow(const TBytes& Base, const TBytes& Exponent, const TBytes& Modulus);

// ---- supporting functions, visible to the rest of the library

TKinletCryptoECParameters NistCurveParameters(TKinletCryptoEcCurve Curve);
// A fresh curve object for one verification; the caller owns it.
std::unique_ptr<TKinletCryptoECCryptographyFp> CreateNistCurve(TKinletCryptoEcCurve Curve);

// Raises "%s must be 32 bytes" with Noun unless Key has 32 bytes.
void CheckKey32(const TBytes& Key, const char* Noun);
int32_t HashDigestSize(TKinletCryptoHashAlgorithm Hash);
TBytes StripLeadingZeros(const TBytes& A);
// A < B for minimal unsigned big-endian numbers: the shorter is smaller.
bool BigEndianLess(const TBytes& A, const TBytes& B);
int32_t BitLength(const TBytes& A);
TBytes DigestInfoPrefix(TKinletCryptoHashAlgorithm Hash);
TBytes Mgf1(TKinletCryptoHashAlgorithm Hash, const TBytes& Seed, int32_t MaskLength);
bool EmsaPkcs1v15Verify(TKinletCryptoHashAlgorithm Hash, const TBytes& Digest, const TBytes& EncodedMessage);
bool EmsaPssVerify(TKinletCryptoHashAlgorithm Hash, const TBytes& Digest, const TBytes& EncodedMessage,
                   int32_t ModulusBits, int32_t SaltLength);
// Zero, then release.
void WipeBytes(TBytes& A);
void WipeLimbs(TLongWordArr& A);

// ---- constant-time Montgomery arithmetic behind SecretModPow

// Big-endian bytes as K little-endian limbs; more than 4K bytes raise
// "Integer is wider than the modulus".
TLongWordArr MontgomeryLimbs(const TBytes& Bytes, size_t K);
// A < B for limb arrays of equal length, without a data-dependent branch.
bool LimbsLess(const TLongWordArr& A, const TLongWordArr& B);
// -N0^-1 mod 2^32; an even N0 raises "Modulus must be odd".
uint32_t MontgomeryInverse(uint32_t N0);
// A * B / R mod N; operands of different or zero length raise
// "Invalid Montgomery operand size".
TLongWordArr MontgomeryMultiply(const TLongWordArr& A, const TLongWordArr& B, const TLongWordArr& N,
                                uint32_t NPrime);
// R^2 mod N with R = 2^(32k).
TLongWordArr MontgomeryRSquared(const TLongWordArr& N);
// Base^Exponent mod Modulus in length(Modulus) bytes.  The exponent is read
// in fixed 4-bit windows over all of its bytes; each window's table entry
// is taken by a masked scan of all sixteen.
TBytes MontgomeryModPow(const TBytes& Base, const TBytes& Exponent, const TBytes& Modulus);
// Montgomery products this thread has run; lets tests see how the work
// grows with the operand lengths.
uint64_t MontgomeryProductCount();

}  // namespace Kinlet::Crypto
