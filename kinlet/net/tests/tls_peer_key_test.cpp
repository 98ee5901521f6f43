// The server key: every certificate of the test PKI and of the system
// trust store decodes to the key OpenSSL reads from it; signatures made by
// OpenSSL (RSA-PSS, PKCS #1 v1.5, ECDSA, the MD5/SHA-1 form of TLS 1.0)
// verify, or not, as the scheme rules say; the encrypted premaster decrypts
// with OpenSSL; refusals carry their texts, RSA below 2048 bits included.
#include <gtest/gtest.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <string>

#include "kinlet/net/tls/tls_error.h"
#include "kinlet/net/tls/tls_peer_key.h"
#include "kinlet/net/tls/tls_random.h"

using namespace Kinlet;
using Kinlet::Crypto::TKinletCryptoEcCurve;

namespace {

std::string Pki(const std::string& Name) { return std::string(METERIX_TEST_PKI_DIR) + "/" + Name; }

TBytes ReadFile(const std::string& Path) {
  // A file that cannot be opened gives an empty result, not an error, so a caller has to check for
  // that itself.
  std::ifstream In(Path, std::ios::binary);
  return TBytes(std::istreambuf_iterator<char>(In), {});
}

// The caller owns the returned key and frees it with EVP_PKEY_free.
EVP_PKEY* LoadKey(const std::string& Name) {
  FILE* File = std::fopen(Pki(Name + ".key").c_str(), "r");
  EXPECT_NE(File, nullptr) << Name;
  EVP_PKEY* Key = PEM_read_PrivateKey(File, nullptr, nullptr, nullptr);
  std::fclose(File);
  return Key;
}

TBytes Der(X509* Certificate) {
  // With Out null, i2d_X509 allocates the buffer itself, which is why it is copied and then
  // released with OPENSSL_free.
  unsigned char* Out = nullptr;
  const int Size = i2d_X509(Certificate, &Out);
  TBytes Result(Out, Out + Size);
  OPENSSL_free(Out);
  return Result;
}

// A certificate for SubjectKey, signed by a throwaway key: only the
// subject key matters to the code under test.
TBytes CertificateFor(EVP_PKEY* SubjectKey) {
  // The signer is separate because SubjectKey may be a public key alone, or one with deliberately
  // bad numbers, and could not sign for itself.
  EVP_PKEY* Signer = EVP_EC_gen("P-256");
  X509* Certificate = X509_new();
  // X.509 versions count from zero, so 2 means version 3.
  X509_set_version(Certificate, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(Certificate), 7);
  X509_NAME* Name = X509_get_subject_name(Certificate);
  X509_NAME_add_entry_by_txt(Name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("crafted"), -1, -1, 0);
  // Subject and issuer share a name although the signing key differs from the subject key, so the
  // certificate looks self-signed but does not verify under its own key.
  X509_set_issuer_name(Certificate, Name);
  X509_gmtime_adj(X509_getm_notBefore(Certificate), 0);
  X509_gmtime_adj(X509_getm_notAfter(Certificate), 3600);
  X509_set_pubkey(Certificate, SubjectKey);
  X509_sign(Certificate, Signer, EVP_sha256());
  TBytes Result = Der(Certificate);
  X509_free(Certificate);
  EVP_PKEY_free(Signer);
  return Result;
}

// A public RSA key with any modulus and exponent.
EVP_PKEY* RsaPublic(const TBytes& N, const TBytes& E) {
  OSSL_PARAM_BLD* Builder = OSSL_PARAM_BLD_new();
  BIGNUM* Bn = BN_bin2bn(N.data(), static_cast<int>(N.size()), nullptr);
  BIGNUM* Be = BN_bin2bn(E.data(), static_cast<int>(E.size()), nullptr);
  OSSL_PARAM_BLD_push_BN(Builder, OSSL_PKEY_PARAM_RSA_N, Bn);
  OSSL_PARAM_BLD_push_BN(Builder, OSSL_PKEY_PARAM_RSA_E, Be);
  // The builder only keeps pointers to the pushed numbers until this call copies them, so Bn and
  // Be must stay alive up to here.
  OSSL_PARAM* Params = OSSL_PARAM_BLD_to_param(Builder);
  EVP_PKEY_CTX* Context = EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr);
  EVP_PKEY* Key = nullptr;
  EVP_PKEY_fromdata_init(Context);
  // Only the public half is imported, so the result can go into a certificate but cannot sign.
  EVP_PKEY_fromdata(Context, &Key, EVP_PKEY_PUBLIC_KEY, Params);
  EVP_PKEY_CTX_free(Context);
  OSSL_PARAM_free(Params);
  OSSL_PARAM_BLD_free(Builder);
  BN_free(Bn);
  BN_free(Be);
  return Key;
}

TBytes BnBytes(EVP_PKEY* Key, const char* Name) {
  BIGNUM* Value = nullptr;
  EVP_PKEY_get_bn_param(Key, Name, &Value);
  // BN_num_bytes gives the shortest length, so the result has no leading zero. A key decoded from
  // DER matches only if its sign-padding zero was dropped.
  TBytes Out(static_cast<size_t>(BN_num_bytes(Value)));
  BN_bn2bin(Value, Out.data());
  BN_free(Value);
  return Out;
}

TBytes EcPoint(EVP_PKEY* Key) {
  size_t Size = 0;
  // The first call, without a buffer, only reports the size; the second one fills the bytes.
  EVP_PKEY_get_octet_string_param(Key, OSSL_PKEY_PARAM_PUB_KEY, nullptr, 0, &Size);
  TBytes Out(Size);
  EVP_PKEY_get_octet_string_param(Key, OSSL_PKEY_PARAM_PUB_KEY, Out.data(), Out.size(), &Size);
  return Out;
}

std::pair<std::string, int> Raised(const std::function<void()>& Action) {
  try {
    Action();
  } catch (const EKinletTlsError& E) {
    return {E.what(), E.Alert};
  } catch (const std::exception& E) {
    // Failures of other types are kept apart by the prefix and by -1, which is no TLS alert, so a
    // test can tell a parsing error from a TLS refusal.
    return {std::string("other: ") + E.what(), -1};
  }
  return {"", 0};
}

// OpenSSL's signature over Message; Padding 0 means ECDSA.
TBytes Sign(EVP_PKEY* Key, const EVP_MD* Md, int Padding, const TBytes& Message) {
  EVP_MD_CTX* Context = EVP_MD_CTX_new();
  EVP_PKEY_CTX* KeyContext = nullptr;
  // This call hands out KeyContext, so the padding can only be set afterwards. Context owns it,
  // and freeing Context releases both.
  EVP_DigestSignInit(Context, &KeyContext, Md, nullptr, Key);
  if (Padding != 0) EVP_PKEY_CTX_set_rsa_padding(KeyContext, Padding);
  // TLS requires the PSS salt to be as long as the digest, so another salt length would make a
  // signature that a strict verifier rejects.
  if (Padding == RSA_PKCS1_PSS_PADDING) EVP_PKEY_CTX_set_rsa_pss_saltlen(KeyContext, RSA_PSS_SALTLEN_DIGEST);
  size_t Size = 0;
  EVP_DigestSign(Context, nullptr, &Size, Message.data(), Message.size());
  TBytes Out(Size);
  EVP_DigestSign(Context, Out.data(), &Size, Message.data(), Message.size());
  // The first call gives an upper bound. An ECDSA signature is DER-encoded and often shorter, so
  // the unused tail has to be cut off.
  Out.resize(Size);
  EVP_MD_CTX_free(Context);
  return Out;
}

}  // namespace

TEST(TlsPeerKey, TestPkiKeysDecodeAsOpenSslReadsThem) {
  struct TCase {
    const char* Name;
    uint8_t Kind;
    TKinletCryptoEcCurve Curve;
    std::pair<std::string, int> Refusal;
  };
  // Kind 1 rows are compared by modulus and exponent, Kind 2 rows by curve and point. In the RSA
  // and refused rows the curve is a filler that is not checked. The expired and notyetvalid rows
  // must decode as well: judging dates is not part of FromCertificate.
  const TCase Cases[] = {
      {"rsa2048", 1, TKinletCryptoEcCurve::ecP256, {"", 0}},
      {"rsa4096", 1, TKinletCryptoEcCurve::ecP256, {"", 0}},
      {"p256", 2, TKinletCryptoEcCurve::ecP256, {"", 0}},
      {"p384", 2, TKinletCryptoEcCurve::ecP384, {"", 0}},
      {"p521", 2, TKinletCryptoEcCurve::ecP521, {"", 0}},
      {"expired", 2, TKinletCryptoEcCurve::ecP256, {"", 0}},
      {"notyetvalid", 2, TKinletCryptoEcCurve::ecP256, {"", 0}},
      {"intermediate", 2, TKinletCryptoEcCurve::ecP256, {"", 0}},
      {"root", 1, TKinletCryptoEcCurve::ecP256, {"", 0}},
      {"rsa1024", 0, TKinletCryptoEcCurve::ecP256, {"RSA key has fewer than 2048 bits", 42}},
      {"ed25519", 0, TKinletCryptoEcCurve::ecP256, {"Unsupported certificate public-key algorithm", 42}},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    const TBytes Certificate = ReadFile(Pki(std::string(Case.Name) + ".der"));
    ASSERT_FALSE(Certificate.empty());
    std::unique_ptr<TKinletTlsPeerKey> Key;
    EXPECT_EQ(Raised([&] { Key = TKinletTlsPeerKey::FromCertificate(Certificate); }), Case.Refusal);
    // A refused certificate leaves no key, so there is nothing to compare with OpenSSL.
    if (!Case.Refusal.first.empty()) continue;
    ASSERT_NE(Key, nullptr);
    // d2i_X509 moves the pointer it is given, so it gets a copy, not the start of the buffer.
    const unsigned char* P = Certificate.data();
    X509* Parsed = d2i_X509(nullptr, &P, static_cast<long>(Certificate.size()));
    // Public is borrowed from Parsed, so Parsed may be freed only after the comparisons below.
    EVP_PKEY* Public = X509_get0_pubkey(Parsed);
    EXPECT_EQ(Key->Kind, Case.Kind);
    if (Case.Kind == 1) {
      EXPECT_EQ(Key->Modulus, BnBytes(Public, OSSL_PKEY_PARAM_RSA_N));
      EXPECT_EQ(Key->Exponent, BnBytes(Public, OSSL_PKEY_PARAM_RSA_E));
    } else {
      EXPECT_EQ(Key->Curve, Case.Curve);
      EXPECT_EQ(Key->Point, EcPoint(Public));
    }
    X509_free(Parsed);
  }
}

TEST(TlsPeerKey, EveryTrustStoreCertificateDecodes) {
  FILE* File = std::fopen("/etc/ssl/certs/ca-certificates.crt", "r");
  ASSERT_NE(File, nullptr);
  int Count = 0;
  // The loop ends at the first null, which means end of file but also an entry OpenSSL cannot
  // read. The minimum count after the loop catches a bundle that stopped early.
  while (X509* Certificate = PEM_read_X509(File, nullptr, nullptr, nullptr)) {
    ++Count;
    const TBytes DerBytes = Der(Certificate);
    EVP_PKEY* Public = X509_get0_pubkey(Certificate);
    char Subject[256];
    X509_NAME_oneline(X509_get_subject_name(Certificate), Subject, sizeof Subject);
    SCOPED_TRACE(Subject);
    std::unique_ptr<TKinletTlsPeerKey> Key;
    const auto Outcome = Raised([&] { Key = TKinletTlsPeerKey::FromCertificate(DerBytes); });
    if (EVP_PKEY_get_base_id(Public) == EVP_PKEY_RSA) {
      // The expected outcome follows from what OpenSSL says about the key, so the test needs no
      // list of certificates and copes with a changing trust store.
      if (EVP_PKEY_get_bits(Public) < 2048) {
        EXPECT_EQ(Outcome.first, "RSA key has fewer than 2048 bits");
      } else {
        // This has to be an ASSERT: after a refusal Key is null and the next lines would
        // dereference it.
        ASSERT_EQ(Outcome.first, "");
        EXPECT_EQ(Key->Modulus, BnBytes(Public, OSSL_PKEY_PARAM_RSA_N));
        EXPECT_EQ(Key->Exponent, BnBytes(Public, OSSL_PKEY_PARAM_RSA_E));
      }
    } else if (EVP_PKEY_get_base_id(Public) == EVP_PKEY_EC) {
      char Group[64] = {};
      size_t Length = 0;
      EVP_PKEY_get_utf8_string_param(Public, OSSL_PKEY_PARAM_GROUP_NAME, Group, sizeof Group, &Length);
      const std::string G = Group;
      // prime256v1 is OpenSSL's name for P-256. An EC key on a different curve must be refused for
      // its curve, not for its algorithm.
      if (G == "prime256v1" || G == "secp384r1" || G == "secp521r1") {
        ASSERT_EQ(Outcome.first, "") << G;
        EXPECT_EQ(Key->Point, EcPoint(Public));
      } else {
        EXPECT_EQ(Outcome.first, "Unsupported EC certificate curve") << G;
      }
    } else {
      EXPECT_EQ(Outcome.first, "Unsupported certificate public-key algorithm");
    }
    X509_free(Certificate);
  }
  std::fclose(File);
  EXPECT_GT(Count, 50);
}

TEST(TlsPeerKey, CraftedKeysAreRefusedWithTheirTexts) {
  EVP_PKEY* Rsa = LoadKey("rsa2048");
  // The real modulus is reused for the exponent rows, so the exponent is the only thing wrong with
  // those keys.
  const TBytes N = BnBytes(Rsa, OSSL_PKEY_PARAM_RSA_N);
  // 63 bytes with the top bit set make exactly 504 bits, and the last byte 01 keeps the number
  // odd, so size is what sets this modulus apart.
  TBytes N504(63, 0xC5);
  N504.back() = 0x01;
  EVP_PKEY* Compressed = EVP_EC_gen("P-256");
  // A compressed point has one coordinate and a prefix, 33 bytes in place of 65, so it fails by
  // length and not just by its first byte.
  EVP_PKEY_set_utf8_string_param(Compressed, OSSL_PKEY_PARAM_EC_POINT_CONVERSION_FORMAT, "compressed");
  EVP_PKEY* K256 = EVP_EC_gen("secp256k1");
  TBytes Flipped = ReadFile(Pki("p256.der"));
  // The key's first byte, 04, becomes 03 at the same length.
  const TBytes Prefix = {0x03, 0x42, 0x00, 0x04};
  // The pattern is a DER bit string: tag 03, length 0x42 = 66, the unused-bits byte 00, then the
  // first of the 65 point bytes. At[3] is therefore the point's format byte.
  auto At = std::search(Flipped.begin(), Flipped.end(), Prefix.begin(), Prefix.end());
  ASSERT_NE(At, Flipped.end());
  At[3] = 0x03;
  struct TCase {
    const char* Name;
    TBytes Certificate;
    std::string Refusal;
  };
  EVP_PKEY* E1 = RsaPublic(N, {1});
  // 01 00 00 is 65536, one below the usual 65537, which makes it even.
  EVP_PKEY* EEven = RsaPublic(N, {0x01, 0x00, 0x00});
  EVP_PKEY* Short = RsaPublic(N504, {0x01, 0x00, 0x01});
  EVP_PKEY* Good = RsaPublic(N, {0x01, 0x00, 0x01});
  // The order of the checks shows in the texts. A 33-byte point is called invalid, and only one of
  // the full 65 bytes that starts with 03 is called compressed. The 504-bit modulus gets the
  // general RSA text, not the one about 2048 bits that rsa1024 gets. The first row proves that a
  // crafted certificate with sound numbers passes.
  const TCase Cases[] = {
      {"exponent 65537", CertificateFor(Good), ""},
      {"exponent 1", CertificateFor(E1), "Unsupported RSA certificate public key"},
      {"even exponent", CertificateFor(EEven), "Unsupported RSA certificate public key"},
      {"504-bit modulus", CertificateFor(Short), "Unsupported RSA certificate public key"},
      {"compressed P-256", CertificateFor(Compressed), "Invalid P-256 certificate public key"},
      {"65 bytes from 03", Flipped, "Compressed EC certificate key is unsupported"},
      {"secp256k1", CertificateFor(K256), "Unsupported EC certificate curve"},
  };
  for (const TCase& Case : Cases) {
    const auto Outcome = Raised([&] { TKinletTlsPeerKey::FromCertificate(Case.Certificate); });
    EXPECT_EQ(Outcome.first, Case.Refusal) << Case.Name;
    if (!Case.Refusal.empty()) {
      EXPECT_EQ(Outcome.second, 42) << Case.Name;
    }
  }
  // These bytes are well-formed DER, a sequence holding the integer 1, but no certificate. The
  // failure comes from outside the TLS error type, and rfind at position 0 tests for the prefix.
  EXPECT_TRUE(Raised([] { TKinletTlsPeerKey::FromCertificate({0x30, 0x03, 0x02, 0x01, 0x01}); }).first.rfind("other: ", 0) == 0);
  for (EVP_PKEY* Key : {Rsa, Compressed, K256, E1, EEven, Short, Good}) EVP_PKEY_free(Key);
}

TEST(TlsPeerKey, SignaturesFollowTheSchemeRules) {
  const TBytes Message = {'s', 'i', 'g', 'n', 'e', 'd', ' ', 'c', 'o', 'n', 't', 'e', 'n', 't'};
  struct TSigner {
    const char* Name;
    EVP_PKEY* Key;
    std::unique_ptr<TKinletTlsPeerKey> Peer;
  };
  // Cases refer to these entries by index, so their order matters: 0 and 1 are RSA, 2 to 4 are EC.
  TSigner Signers[] = {{"rsa2048", LoadKey("rsa2048"), nullptr}, {"rsa4096", LoadKey("rsa4096"), nullptr},
                       {"p256", LoadKey("p256"), nullptr},       {"p384", LoadKey("p384"), nullptr},
                       {"p521", LoadKey("p521"), nullptr}};
  for (TSigner& Signer : Signers)
    Signer.Peer = TKinletTlsPeerKey::FromCertificate(ReadFile(Pki(std::string(Signer.Name) + ".der")));
  // Md and Padding say how the signature is really made, Scheme what the verifier is told. Some
  // rows make the two disagree on purpose.
  struct TCase {
    size_t Signer;
    uint16_t Scheme;
    const EVP_MD* Md;
    int Padding;
    bool Tls13;
    bool Valid;
  };
  // With Tls13 set, PKCS #1 and SHA-1 schemes are refused and an ECDSA scheme is tied to one
  // curve: the P-256 key with 0x0503 fails there and passes without the flag. Other rows fail in
  // either mode: a digest that does not match the scheme, an RSA scheme with an EC key or the
  // reverse, and the unlisted 0x0807.
  const TCase Cases[] = {
      {0, 0x0804, EVP_sha256(), RSA_PKCS1_PSS_PADDING, true, true},
      {0, 0x0805, EVP_sha384(), RSA_PKCS1_PSS_PADDING, true, true},
      {1, 0x0806, EVP_sha512(), RSA_PKCS1_PSS_PADDING, true, true},
      {0, 0x0401, EVP_sha256(), RSA_PKCS1_PADDING, true, false},
      {0, 0x0401, EVP_sha256(), RSA_PKCS1_PADDING, false, true},
      {1, 0x0501, EVP_sha384(), RSA_PKCS1_PADDING, false, true},
      {0, 0x0601, EVP_sha512(), RSA_PKCS1_PADDING, false, true},
      {0, 0x0201, EVP_sha1(), RSA_PKCS1_PADDING, false, true},
      {0, 0x0804, EVP_sha384(), RSA_PKCS1_PSS_PADDING, false, false},
      {2, 0x0403, EVP_sha256(), 0, true, true},
      {3, 0x0503, EVP_sha384(), 0, true, true},
      {4, 0x0603, EVP_sha512(), 0, true, true},
      {2, 0x0503, EVP_sha384(), 0, true, false},
      {2, 0x0503, EVP_sha384(), 0, false, true},
      {3, 0x0403, EVP_sha256(), 0, false, true},
      {2, 0x0203, EVP_sha1(), 0, false, true},
      {2, 0x0203, EVP_sha1(), 0, true, false},
      {2, 0x0804, EVP_sha256(), 0, false, false},
      {0, 0x0403, EVP_sha256(), RSA_PKCS1_PADDING, false, false},
      {0, 0x0805, EVP_sha256(), RSA_PKCS1_PSS_PADDING, true, false},
      {0, 0x0807, EVP_sha256(), RSA_PKCS1_PSS_PADDING, false, false},
  };
  for (const TCase& Case : Cases) {
    TSigner& Signer = Signers[Case.Signer];
    // Rows expected to fail also carry a genuine signature over Message, so the refusal comes from
    // the scheme rules and not from damaged bytes.
    const TBytes Signature = Sign(Signer.Key, Case.Md, Case.Padding, Message);
    EXPECT_EQ(Signer.Peer->VerifySignature(Case.Scheme, Message, Signature, Case.Tls13), Case.Valid)
        << Signer.Name << " scheme " << std::hex << Case.Scheme << " tls13 " << Case.Tls13;
    // A valid row is tried again with one bit changed in the message, then in the signature, to
    // show that acceptance depends on both. The calls run outside Raised, so a bad signature must
    // give false and not an exception.
    if (Case.Valid) {
      TBytes Other = Message;
      Other[0] ^= 1;
      EXPECT_FALSE(Signer.Peer->VerifySignature(Case.Scheme, Other, Signature, Case.Tls13)) << Signer.Name;
      TBytes Broken = Signature;
      Broken[Broken.size() / 2] ^= 4;
      EXPECT_FALSE(Signer.Peer->VerifySignature(Case.Scheme, Message, Broken, Case.Tls13)) << Signer.Name;
    }
  }
  for (TSigner& Signer : Signers) EVP_PKEY_free(Signer.Key);
}

TEST(TlsPeerKey, LegacyMd5Sha1Signatures) {
  const TBytes Message = {1, 2, 3, 4, 5, 6, 7, 8, 9};
  EVP_PKEY* Rsa = LoadKey("rsa2048");
  auto Peer = TKinletTlsPeerKey::FromCertificate(ReadFile(Pki("rsa2048.der")));
  // The TLS 1.0 signature: PKCS #1 type 1 over MD5 || SHA-1, no DigestInfo.
  TBytes Digest(36);
  // MD5 fills bytes 0 to 15 and SHA-1 the 20 bytes from offset 16, 36 in all.
  EVP_Digest(Message.data(), Message.size(), Digest.data(), nullptr, EVP_md5(), nullptr);
  EVP_Digest(Message.data(), Message.size(), Digest.data() + 16, nullptr, EVP_sha1(), nullptr);
  EVP_PKEY_CTX* Context = EVP_PKEY_CTX_new(Rsa, nullptr);
  EVP_PKEY_sign_init(Context);
  EVP_PKEY_CTX_set_rsa_padding(Context, RSA_PKCS1_PADDING);
  // With this digest type OpenSSL pads the 36 bytes as they are, without a DigestInfo. Any
  // ordinary digest would add one and give a different block.
  EVP_PKEY_CTX_set_signature_md(Context, EVP_md5_sha1());
  size_t Size = 0;
  EVP_PKEY_sign(Context, nullptr, &Size, Digest.data(), Digest.size());
  TBytes Signature(Size);
  ASSERT_EQ(EVP_PKEY_sign(Context, Signature.data(), &Size, Digest.data(), Digest.size()), 1);
  EVP_PKEY_CTX_free(Context);
  EXPECT_TRUE(Peer->VerifyLegacySignature(Message, Signature));
  EXPECT_FALSE(Peer->VerifyLegacySignature(TBytes(Message.begin(), Message.end() - 1), Signature));
  // Without its first byte the signature is shorter than the modulus, and that has to fail as
  // well.
  EXPECT_FALSE(Peer->VerifyLegacySignature(Message, TBytes(Signature.begin() + 1, Signature.end())));
  // A PKCS #1 signature with a DigestInfo is not the TLS 1.0 form.
  EXPECT_FALSE(Peer->VerifyLegacySignature(Message, Sign(Rsa, EVP_sha1(), RSA_PKCS1_PADDING, Message)));
  // The modulus itself is not below the modulus.
  EXPECT_FALSE(Peer->VerifyLegacySignature(Message, Peer->Modulus));

  EVP_PKEY* Ec = LoadKey("p384");
  auto EcPeer = TKinletTlsPeerKey::FromCertificate(ReadFile(Pki("p384.der")));
  // For an EC key the legacy form is ECDSA over SHA-1 alone, not over the MD5 and SHA-1 pair, so
  // the SHA-256 signature below is refused.
  EXPECT_TRUE(EcPeer->VerifyLegacySignature(Message, Sign(Ec, EVP_sha1(), 0, Message)));
  EXPECT_FALSE(EcPeer->VerifyLegacySignature(Message, Sign(Ec, EVP_sha256(), 0, Message)));
  // A default-constructed key holds nothing to verify with; the answer must be false, not an
  // exception.
  TKinletTlsPeerKey Empty;
  EXPECT_FALSE(Empty.VerifyLegacySignature(Message, Signature));
  EVP_PKEY_free(Rsa);
  EVP_PKEY_free(Ec);
}

TEST(TlsPeerKey, EncryptedPremasterDecryptsWithOpenSsl) {
  // A random source full of zero bytes: every padding zero must be drawn again.
  const TKinletTlsRandomSource Previous = SetTlsRandomSource([](int32_t Count) {
    // The state is static so that successive calls continue one fixed sequence. Restarting it
    // would hand out the same zeros on every redraw.
    static uint32_t State = 99;
    TBytes Out(static_cast<size_t>(Count));
    for (auto& B : Out) {
      State = State * 1103515245u + 12345u;
      // About a third of the bytes are forced to zero. A 2048-bit key needs 256 - 51 = 205 padding
      // bytes, so some 68 zeros are to be expected in a first draw.
      B = (State >> 16) % 3 == 0 ? 0 : static_cast<uint8_t>(State >> 24);
    }
    return Out;
  });
  for (const char* Name : {"rsa2048", "rsa4096"}) {
    EVP_PKEY* Rsa = LoadKey(Name);
    auto Peer = TKinletTlsPeerKey::FromCertificate(ReadFile(Pki(std::string(Name) + ".der")));
    TBytes Premaster(48);
    for (size_t I = 0; I < Premaster.size(); ++I) Premaster[I] = static_cast<uint8_t>(I * 7 + 3);
    // The first two bytes of a TLS premaster carry the protocol version; 3, 3 stands for TLS 1.2.
    Premaster[0] = 3;
    Premaster[1] = 3;
    const TBytes Encrypted = Peer->EncryptPremaster(Premaster);
    ASSERT_EQ(Encrypted.size(), Peer->Modulus.size());
    // The first pass lets OpenSSL strip the padding, which proves that it accepts the block. The
    // second returns the raw block, so the padding bytes can be examined.
    for (const int Padding : {RSA_PKCS1_PADDING, RSA_NO_PADDING}) {
      EVP_PKEY_CTX* Context = EVP_PKEY_CTX_new(Rsa, nullptr);
      EVP_PKEY_decrypt_init(Context);
      EVP_PKEY_CTX_set_rsa_padding(Context, Padding);
      // Size goes in as the room available and comes back as the length written: 48 with the
      // padding stripped, the full modulus length without.
      size_t Size = Encrypted.size();
      TBytes Plain(Size);
      ASSERT_EQ(EVP_PKEY_decrypt(Context, Plain.data(), &Size, Encrypted.data(), Encrypted.size()), 1) << Name;
      Plain.resize(Size);
      EVP_PKEY_CTX_free(Context);
      if (Padding == RSA_PKCS1_PADDING) {
        EXPECT_EQ(Plain, Premaster) << Name;
        continue;
      }
      // EM = 00 02, k - 51 non-zero bytes, 00, the premaster.
      const size_t K = Peer->Modulus.size();
      ASSERT_EQ(Plain.size(), K);
      EXPECT_EQ(Plain[0], 0);
      EXPECT_EQ(Plain[1], 2);
      // For K = 256 the padding is bytes 2 to 206, the separator is byte 207 and the premaster
      // starts at 208. A zero left in the padding would end it early and shift the premaster.
      EXPECT_EQ(std::count(Plain.begin() + 2, Plain.begin() + static_cast<std::ptrdiff_t>(K - 49), 0), 0);
      EXPECT_EQ(Plain[K - 49], 0);
      EXPECT_EQ(TBytes(Plain.end() - 48, Plain.end()), Premaster);
    }
    // PKCS #1 v1.5 takes at least 11 bytes of the block, so modulus size minus 10 is the smallest
    // plaintext that no longer fits: 246 bytes against 245 for a 2048-bit key.
    EXPECT_EQ(Raised([&] { Peer->EncryptPremaster(TBytes(Peer->Modulus.size() - 10)); }),
              (std::pair<std::string, int>{"RSA key-exchange plaintext is too long", 80}));
    EVP_PKEY_free(Rsa);
  }
  // The source is shared by the whole process, so the earlier one is put back before later tests
  // draw from it.
  SetTlsRandomSource(Previous);
  auto Ec = TKinletTlsPeerKey::FromCertificate(ReadFile(Pki("p256.der")));
  // 47 is the illegal_parameter alert: the wrong kind of key is reported differently from a
  // plaintext that is too long, which raises 80.
  EXPECT_EQ(Raised([&] { Ec->EncryptPremaster(TBytes(48)); }),
            (std::pair<std::string, int>{"RSA key exchange requires an RSA key", 47}));
}

TEST(TlsPeerKey, SchemeTableAndOrdering) {
  TKinletTlsSignatureScheme Scheme;
  size_t Tls13 = 0;
  for (const uint16_t Code : TlsSignatureSchemeCodes) {
    EXPECT_TRUE(LookupSignatureScheme(Code, Scheme)) << std::hex << Code;
    Tls13 += Scheme.Tls13 ? 1 : 0;
    // The low byte names the signature: 01 PKCS #1, 03 ECDSA, 04-06 PSS with
    // the high byte 08.
    EXPECT_EQ(Scheme.Kind, (Code & 0xFF) == 0x03 ? 2 : 1) << std::hex << Code;
  }
  // Six matches the schemes accepted with Tls13 set in the signature test: three PSS and three
  // ECDSA. A table change that alters this number also changes what TLS 1.3 accepts.
  EXPECT_EQ(Tls13, 6u);
  EXPECT_FALSE(LookupSignatureScheme(0x0807, Scheme));
  // Scheme still held the last entry found by the loop, so Kind 0 shows that a failed lookup
  // clears the output instead of leaving old data.
  EXPECT_EQ(Scheme.Kind, 0);
  // Length decides first and leading zeros count: FF sorts before 00 01 although 255 is the larger
  // number. IsLessTlsNumber, which ignores leading zeros, would answer the opposite, so the two
  // cannot be swapped.
  EXPECT_TRUE(IsLessByLength({0xFF}, {0x00, 0x01}));
  EXPECT_FALSE(IsLessByLength({0x00, 0x02}, {0x01}));
  EXPECT_TRUE(IsLessByLength({0x01, 0x02}, {0x01, 0x03}));
  EXPECT_FALSE(IsLessByLength({0x01, 0x03}, {0x01, 0x03}));
}
