/*
 * Loads a server key from a certificate and uses it to check signatures or encrypt a premaster.
 * FromCertificate sets Kind together with either Modulus and Exponent or Curve and Point, and the
 * other methods go by Kind to decide which of these to read. A default-constructed key has
 * KindNone and is turned down by all three operations. The verify methods report crypto library
 * errors as false, while loading and encrypting throw.
 */
#include "kinlet/net/tls/tls_peer_key.h"

#include <algorithm>

#include "kinlet/crypto/secure_wipe.h"
#include "kinlet/net/tls/tls_error.h"
#include "kinlet/net/tls/tls_key_derivation.h"
#include "kinlet/net/tls/tls_random.h"

namespace Kinlet {

namespace {

using Crypto::TKinletCryptoEcCurve;
using Crypto::TKinletCryptoHashAlgorithm;
using Crypto::TKinletCryptoRsaScheme;

struct TSchemeRow {
  uint16_t Code;
  TKinletTlsSignatureScheme Scheme;
};

constexpr auto P256 = TKinletCryptoEcCurve::ecP256;
constexpr auto P384 = TKinletCryptoEcCurve::ecP384;
constexpr auto P521 = TKinletCryptoEcCurve::ecP521;
constexpr auto Pss = TKinletCryptoRsaScheme::rsPss;
constexpr auto Pkcs = TKinletCryptoRsaScheme::rsPkcs1v15;

// The last column marks schemes accepted for TLS 1.3 handshake signatures. P256 in the RSA rows
// and Pkcs in the ECDSA rows are fillers that verification does not read. Codes here and in
// TlsSignatureSchemeCodes are separate lists, so a change to one needs the same change in the
// other.
const TSchemeRow SchemeRows[] = {
    {0x0804, {1, TKinletCryptoHashAlgorithm::haSHA256, P256, Pss, true}},
    {0x0403, {2, TKinletCryptoHashAlgorithm::haSHA256, P256, Pkcs, true}},
    {0x0805, {1, TKinletCryptoHashAlgorithm::haSHA384, P256, Pss, true}},
    {0x0503, {2, TKinletCryptoHashAlgorithm::haSHA384, P384, Pkcs, true}},
    {0x0806, {1, TKinletCryptoHashAlgorithm::haSHA512, P256, Pss, true}},
    {0x0603, {2, TKinletCryptoHashAlgorithm::haSHA512, P521, Pkcs, true}},
    {0x0401, {1, TKinletCryptoHashAlgorithm::haSHA256, P256, Pkcs, false}},
    {0x0501, {1, TKinletCryptoHashAlgorithm::haSHA384, P256, Pkcs, false}},
    {0x0601, {1, TKinletCryptoHashAlgorithm::haSHA512, P256, Pkcs, false}},
    {0x0203, {2, TKinletCryptoHashAlgorithm::haSHA1, P256, Pkcs, false}},
    {0x0201, {1, TKinletCryptoHashAlgorithm::haSHA1, P256, Pkcs, false}},
};

[[noreturn]] void Refuse(const char* Text) { throw EKinletTlsError(Text, TlsAlert::BadCertificate); }

size_t BitLengthOf(const TBytes& Number) {
  size_t First = 0;
  while (First < Number.size() && Number[First] == 0) ++First;
  // An all-zero number must leave here, because the shifting loop below would never find a set
  // bit.
  if (First == Number.size()) return 0;
  size_t Bits = (Number.size() - First) * 8;
  // Takes off the zero bits above the highest set one: 00 01 FF has two significant bytes, 16
  // bits, less 7 for the top byte 01, giving 9.
  for (uint8_t Top = Number[First]; (Top & 0x80) == 0; Top = static_cast<uint8_t>(Top << 1)) --Bits;
  return Bits;
}

}  // namespace

const uint16_t TlsSignatureSchemeCodes[11] = {0x0804, 0x0403, 0x0805, 0x0503, 0x0806, 0x0603,
                                              0x0401, 0x0501, 0x0601, 0x0203, 0x0201};

bool LookupSignatureScheme(uint16_t Code, TKinletTlsSignatureScheme& Scheme) {
  // An unknown code leaves a cleared scheme, whose Kind of 0 equals KindNone.
  Scheme = TKinletTlsSignatureScheme{};
  for (const TSchemeRow& Row : SchemeRows) {
    if (Row.Code != Code) continue;
    Scheme = Row.Scheme;
    return true;
  }
  return false;
}

bool IsSha1SignatureScheme(uint16_t Code) {
  TKinletTlsSignatureScheme Scheme;
  return LookupSignatureScheme(Code, Scheme) && Scheme.Hash == TKinletCryptoHashAlgorithm::haSHA1;
}

bool IsLessByLength(const TBytes& A, const TBytes& B) {
  if (A.size() != B.size()) return A.size() < B.size();
  for (size_t I = 0; I < A.size(); ++I)
    if (A[I] != B[I]) return A[I] < B[I];
  return false;
}

TKinletTlsPeerKey::~TKinletTlsPeerKey() {
  WipeTlsBytes(Modulus);
  WipeTlsBytes(Exponent);
  WipeTlsBytes(Point);
}

std::unique_ptr<TKinletTlsPeerKey> TKinletTlsPeerKey::FromCertificate(const TBytes& CertificateDer) {
  auto Key = std::make_unique<TKinletTlsPeerKey>();
  const Crypto::TKinletCryptoAsn1Document Certificate(Crypto::TKinletCryptoAsn1Format::afCertificate, CertificateDer);
  const std::string Algorithm = Certificate.GetOid("PublicKeyAlgorithm");
  TBytes KeyBytes = Certificate.GetBytes("SubjectPublicKey");
  // This is the OID of rsaEncryption; here the key bits hold a DER structure of their own, which
  // needs a second parse.
  if (Algorithm == "1.2.840.113549.1.1.1") {
    const Crypto::TKinletCryptoAsn1Document RsaKey(Crypto::TKinletCryptoAsn1Format::afRsaPublicKey, KeyBytes);
    Key->Modulus = RsaKey.GetInteger("PubMod");
    Key->Exponent = RsaKey.GetInteger("PubExp");
    const TBytes& N = Key->Modulus;
    const TBytes& E = Key->Exponent;
    // The size tests come first so that back() is not called on an empty vector. As the exponent
    // must be odd, the last test rules out the value 1.
    const bool Shape = N.size() >= 64 && N.size() <= 1024 && (N.back() & 1) != 0 && !E.empty() && E.size() <= 8 &&
                       (E.back() & 1) != 0 && !(E.size() == 1 && E[0] < 3);
    if (!Shape) Refuse("Unsupported RSA certificate public key");
    // The project's floor: shorter RSA keys are within reach of factoring.
    if (BitLengthOf(N) < 2048) Refuse("RSA key has fewer than 2048 bits");
    Key->Kind = KindRsa;
    return Key;
  }
  if (Algorithm == "1.2.840.10045.2.1") {
    const std::string Curve = Certificate.GetOid("PublicKeyParameters");
    // Size is that of an uncompressed point: one format byte plus two coordinates, so 1 + 2 * 32 =
    // 65, 1 + 2 * 48 = 97 and 1 + 2 * 66 = 133. A P-521 coordinate needs 66 bytes because 521 bits
    // do not fit in 65.
    size_t Size = 0;
    const char* SizeError = "";
    if (Curve == "1.2.840.10045.3.1.7") {
      Key->Curve = P256;
      Size = 65;
      SizeError = "Invalid P-256 certificate public key";
    } else if (Curve == "1.3.132.0.34") {
      Key->Curve = P384;
      Size = 97;
      SizeError = "Invalid P-384 certificate public key";
    } else if (Curve == "1.3.132.0.35") {
      Key->Curve = P521;
      Size = 133;
      SizeError = "Invalid P-521 certificate public key";
    } else {
      Refuse("Unsupported EC certificate curve");
    }
    if (KeyBytes.size() != Size) Refuse(SizeError);
    if (KeyBytes[0] != 0x04) Refuse("Compressed EC certificate key is unsupported");
    Key->Point = KeyBytes;
    Key->Kind = KindEc;
    return Key;
  }
  Refuse("Unsupported certificate public-key algorithm");
}

bool TKinletTlsPeerKey::VerifySignature(uint16_t SchemeCode, const TBytes& Message, const TBytes& Signature,
                                        bool Tls13) const {
  TKinletTlsSignatureScheme Scheme;
  if (!LookupSignatureScheme(SchemeCode, Scheme)) return false;
  if (Scheme.Kind != Kind) return false;
  // TLS 1.3 ties each ECDSA scheme to one curve, so 0x0403 needs a P-256 key. In older versions
  // the code names only the hash, and the same 0x0403 may come with a P-384 key; the check below
  // therefore uses the key's own Curve.
  if (Tls13 && (!Scheme.Tls13 || (Scheme.Kind == KindEc && Scheme.Curve != Curve))) return false;
  try {
    const TBytes Digest = Crypto::HashBytes(Scheme.Hash, Message);
    if (Kind == KindRsa) {
      // The PSS salt is required to be as long as the hash, 32 bytes for SHA-256; PKCS#1 v1.5 has
      // no salt, and -1 is passed.
      const int32_t Salt = Scheme.RsaScheme == Pss ? HashLength(Scheme.Hash) : -1;
      return Crypto::RsaVerifySignature(Scheme.Hash, Scheme.RsaScheme, Digest, Signature, Modulus, Exponent, Salt);
    }
    return Crypto::NistEcdsaVerify(Curve, Digest, Signature, Point);
  } catch (const Crypto::EKinletCryptoError&) {
    return false;
  }
}

// An EC key signs a plain SHA-1 digest. An RSA key signs MD5 followed by SHA-1, 36 bytes without
// the usual hash identifier, so the padding is recovered and checked by hand here.
bool TKinletTlsPeerKey::VerifyLegacySignature(const TBytes& Message, const TBytes& Signature) const {
  try {
    if (Kind == KindEc)
      return Crypto::NistEcdsaVerify(Curve, Crypto::HashBytes(TKinletCryptoHashAlgorithm::haSHA1, Message), Signature,
                                     Point);
    if (Kind != KindRsa) return false;
    // With equal lengths, the bytewise comparison is a numeric one, so this enforces a signature
    // value below the modulus.
    if (Signature.size() != Modulus.size() || !IsLessByLength(Signature, Modulus)) return false;
    const TBytes Em = Crypto::PublicModPow(Signature, Exponent, Modulus);
    // The minimum of 47 is three fixed bytes, eight of padding and the 36 of the two hashes.
    if (Em.size() != Modulus.size() || Em.size() < 47 || Em[0] != 0x00 || Em[1] != 0x01) return false;
    size_t At = 2;
    while (At < Em.size() && Em[At] == 0xFF) ++At;
    // The scan began at index 2, so reaching 10 means at least eight FF bytes.
    if (At < 10 || At >= Em.size() || Em[At] != 0x00) return false;
    TBytes Expected = Crypto::HashBytes(TKinletCryptoHashAlgorithm::haMD5, Message);
    const TBytes Sha1 = Crypto::HashBytes(TKinletCryptoHashAlgorithm::haSHA1, Message);
    Expected.insert(Expected.end(), Sha1.begin(), Sha1.end());
    // The hashes must fill the block to its end, leaving no room for trailing bytes. With a
    // 256-byte modulus, the zero separator has to sit at index 219.
    return Em.size() - (At + 1) == Expected.size() && std::equal(Expected.begin(), Expected.end(), Em.begin() + static_cast<std::ptrdiff_t>(At + 1));
  } catch (const Crypto::EKinletCryptoError&) {
    return false;
  }
}

TBytes TKinletTlsPeerKey::EncryptPremaster(const TBytes& Premaster) const {
  if (Kind != KindRsa) throw EKinletTlsError("RSA key exchange requires an RSA key", TlsAlert::IllegalParameter);
  const size_t K = Modulus.size();
  // Eleven bytes are the three fixed ones plus the minimum of eight for padding. A 48-byte
  // premaster under a 256-byte modulus gets 256 - 48 - 3 = 205 padding bytes.
  if (Premaster.size() + 11 > K)
    throw EKinletTlsError("RSA key-exchange plaintext is too long", TlsAlert::InternalError);
  TBytes Padding = TlsRandomBytes(static_cast<int32_t>(K - Premaster.size() - 3));
  TBytes Em(K);
  // Declared after both buffers, so it is destroyed before them and can still wipe them, also when
  // an exception leaves the method.
  Crypto::TWipeGuard Wipe(Padding, Em);
  // The receiver takes the first zero after the header as the end of the padding, so each zero
  // byte is drawn again until it is nonzero.
  for (uint8_t& Byte : Padding) {
    while (Byte == 0) {
      TBytes One = TlsRandomBytes(1);
      Byte = One[0];
      WipeTlsBytes(One);
    }
  }
  Em[0] = 0x00;
  Em[1] = 0x02;
  std::copy(Padding.begin(), Padding.end(), Em.begin() + 2);
  Em[2 + Padding.size()] = 0x00;
  std::copy(Premaster.begin(), Premaster.end(), Em.begin() + static_cast<std::ptrdiff_t>(3 + Padding.size()));
  try {
    // EM carries the premaster: the exponentiation must not leak it.
    return Crypto::SecretModPow(Em, Exponent, Modulus);
  } catch (const Crypto::EKinletCryptoError& E) {
    // Rethrown as the engine's own error so that the failure carries an alert code.
    throw EKinletTlsError(std::string("RSA key exchange failed: ") + E.what(), TlsAlert::InternalError);
  }
}

}  // namespace Kinlet
