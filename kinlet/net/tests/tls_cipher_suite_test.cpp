// The cipher-suite table against OpenSSL's own description of each code
// (cipher, key size, block size, MAC, handshake hash, key exchange,
// authentication, version range), and the lookup rules per version.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/obj_mac.h>
#include <openssl/ssl.h>

#include <cstring>
#include <set>
#include <string>

#include "kinlet/net/tls/tls_cipher_suite.h"

using namespace Kinlet;
using Kinlet::Crypto::TKinletCryptoCipherAlgorithm;
using Kinlet::Crypto::TKinletCryptoHashAlgorithm;

namespace {

// Hashes outside these three map to NID_undef, so a row that holds one fails its comparison
// instead of passing.
int HashNid(TKinletCryptoHashAlgorithm Hash) {
  switch (Hash) {
    case TKinletCryptoHashAlgorithm::haSHA1: return NID_sha1;
    case TKinletCryptoHashAlgorithm::haSHA256: return NID_sha256;
    case TKinletCryptoHashAlgorithm::haSHA384: return NID_sha384;
    default: return NID_undef;
  }
}

const TKinletTlsVersion AllVersions[] = {TKinletTlsVersion::tvNone, TKinletTlsVersion::tvTls12,
                                         TKinletTlsVersion::tvTls13, TKinletTlsVersion::tvTls11,
                                         TKinletTlsVersion::tvTls10};

}  // namespace

TEST(TlsCipherSuite, EveryRowAgreesWithOpenSsl) {
  // No connection is made; the SSL object is there because SSL_CIPHER_find looks codes up through
  // one.
  SSL_CTX* Context = SSL_CTX_new(TLS_client_method());
  SSL* Ssl = SSL_new(Context);
  std::set<uint16_t> Seen;
  // The fixed count makes an added or dropped row visible, and together with the duplicate check
  // below it means 33 different suites.
  ASSERT_EQ(TlsCipherSuiteCount, 33u);
  for (size_t I = 0; I < TlsCipherSuiteCount; ++I) {
    const TKinletTlsSuiteRow& Row = TlsCipherSuites[I];
    SCOPED_TRACE(testing::Message() << "suite 0x" << std::hex << Row.Suite);
    EXPECT_TRUE(Seen.insert(Row.Suite).second);
    // SSL_CIPHER_find takes the code as it stands on the wire, high byte first: 0xC02F is passed
    // as C0 2F.
    const unsigned char Code[2] = {static_cast<unsigned char>(Row.Suite >> 8), static_cast<unsigned char>(Row.Suite)};
    const SSL_CIPHER* Cipher = SSL_CIPHER_find(Ssl, Code);
    if (Cipher == nullptr && Row.Cipher == TKinletCryptoCipherAlgorithm::ca3DES) {
      // This OpenSSL is built without the weak TLS suites: 3DES rows are
      // checked against the bare cipher and the SHA-1 MAC.
      EXPECT_EQ(Row.KeyLength, EVP_CIPHER_get_key_length(EVP_des_ede3_cbc()));
      EXPECT_EQ(Row.BlockSize, EVP_CIPHER_get_block_size(EVP_des_ede3_cbc()));
      EXPECT_TRUE(Row.IsCbc);
      EXPECT_EQ(Row.MacHash, TKinletCryptoHashAlgorithm::haSHA1);
      EXPECT_EQ(Row.MacLength, 20);
      EXPECT_EQ(Row.Versions, TKinletTlsSuiteVersions::svTls10To12);
      EXPECT_NE(std::string(CipherSuiteName(Row.Suite)).find("_WITH_3DES_EDE_CBC_SHA"), std::string::npos);
      // The checks that follow read the Cipher object, which is null here.
      continue;
    }
    // Outside 3DES, a suite unknown to OpenSSL is a failure; there is no reduced check for it.
    ASSERT_NE(Cipher, nullptr);
    EXPECT_STREQ(CipherSuiteName(Row.Suite), SSL_CIPHER_standard_name(Cipher));
    const EVP_CIPHER* Evp = EVP_get_cipherbynid(SSL_CIPHER_get_cipher_nid(Cipher));
    ASSERT_NE(Evp, nullptr);
    EXPECT_EQ(Row.KeyLength, EVP_CIPHER_get_key_length(Evp));
    // The table has two kinds of suites, CBC with a separate MAC and AEAD, so one flag is the
    // opposite of the other.
    EXPECT_EQ(Row.IsCbc, SSL_CIPHER_is_aead(Cipher) == 0);
    const int CipherNid = SSL_CIPHER_get_cipher_nid(Cipher);
    switch (Row.Cipher) {
      case TKinletCryptoCipherAlgorithm::caAES:
        EXPECT_TRUE(CipherNid == NID_aes_128_gcm || CipherNid == NID_aes_256_gcm || CipherNid == NID_aes_128_cbc ||
                    CipherNid == NID_aes_256_cbc);
        break;
      case TKinletCryptoCipherAlgorithm::ca3DES: EXPECT_EQ(CipherNid, NID_des_ede3_cbc); break;
      case TKinletCryptoCipherAlgorithm::caChaCha20Poly1305: EXPECT_EQ(CipherNid, NID_chacha20_poly1305); break;
      default: ADD_FAILURE();
    }
    if (Row.IsCbc) {
      EXPECT_EQ(Row.BlockSize, EVP_CIPHER_get_block_size(Evp));
      EXPECT_EQ(HashNid(Row.MacHash), SSL_CIPHER_get_digest_nid(Cipher));
      EXPECT_EQ(Row.MacLength, EVP_MD_get_size(EVP_get_digestbynid(SSL_CIPHER_get_digest_nid(Cipher))));
    } else {
      // An AEAD cipher authenticates the record by itself, so there is no separate MAC and no
      // padding to a block.
      EXPECT_EQ(Row.BlockSize, 0);
      EXPECT_EQ(Row.MacLength, 0);
    }
    // OpenSSL names MD5/SHA-1 for the suites that take the default PRF,
    // which under TLS 1.2 is SHA-256; that is what our row must hold.
    const int Handshake = EVP_MD_get_type(SSL_CIPHER_get_handshake_digest(Cipher));
    // A suite usable since TLS 1.0 must carry the old MD5/SHA-1 pair in OpenSSL's description. One
    // that names its own hash, such as SHA-384, is compared directly in the else branch below.
    if (Row.Versions == TKinletTlsSuiteVersions::svTls10To12) {
      EXPECT_EQ(Handshake, NID_md5_sha1);
    }
    if (Handshake == NID_md5_sha1) {
      EXPECT_EQ(Row.PrfHash, TKinletCryptoHashAlgorithm::haSHA256);
    } else {
      EXPECT_EQ(HashNid(Row.PrfHash), Handshake);
    }
    const int Kx = SSL_CIPHER_get_kx_nid(Cipher), Auth = SSL_CIPHER_get_auth_nid(Cipher);
    // TLS 1.3 suites fix neither the key exchange nor the authentication, since both are
    // negotiated apart from the suite. OpenSSL then reports "any", and the row holds kxNone and
    // auNone.
    switch (Row.KeyExchange) {
      case TKinletTlsKeyExchange::kxNone: EXPECT_EQ(Kx, NID_kx_any); break;
      case TKinletTlsKeyExchange::kxEcdhe: EXPECT_EQ(Kx, NID_kx_ecdhe); break;
      case TKinletTlsKeyExchange::kxDhe: EXPECT_EQ(Kx, NID_kx_dhe); break;
      case TKinletTlsKeyExchange::kxRsa: EXPECT_EQ(Kx, NID_kx_rsa); break;
    }
    switch (Row.Authentication) {
      case TKinletTlsAuthentication::auNone: EXPECT_EQ(Auth, NID_auth_any); break;
      case TKinletTlsAuthentication::auRsa: EXPECT_EQ(Auth, NID_auth_rsa); break;
      case TKinletTlsAuthentication::auEcdsa: EXPECT_EQ(Auth, NID_auth_ecdsa); break;
    }
    // Which of our versions may use it: OpenSSL names the lowest; every
    // suite below TLS 1.3 ends at TLS 1.2.
    const std::string Lowest = SSL_CIPHER_get_version(Cipher);
    // A name other than these two, such as "TLSv1.0" or "SSLv3", counts as TLS 1.0, the lowest
    // version checked here. So 0xC013 gets the range 1.0 to 1.2, while 0xC02F has 1.2 at both
    // ends.
    const int Min = Lowest == "TLSv1.3" ? TLS1_3_VERSION : Lowest == "TLSv1.2" ? TLS1_2_VERSION : TLS1_VERSION;
    const int Max = Lowest == "TLSv1.3" ? TLS1_3_VERSION : TLS1_2_VERSION;
    const std::pair<TKinletTlsVersion, int> Wire[] = {{TKinletTlsVersion::tvTls10, TLS1_VERSION},
                                                      {TKinletTlsVersion::tvTls11, TLS1_1_VERSION},
                                                      {TKinletTlsVersion::tvTls12, TLS1_2_VERSION},
                                                      {TKinletTlsVersion::tvTls13, TLS1_3_VERSION}};
    for (const auto& [Version, Code16] : Wire) {
      EXPECT_EQ(IsSuiteValidForVersion(Row.Suite, Version), Min <= Code16 && Code16 <= Max)
          << "version 0x" << std::hex << Code16;
    }
    // With no version agreed, no suite may be used.
    EXPECT_FALSE(IsSuiteValidForVersion(Row.Suite, TKinletTlsVersion::tvNone));
  }
  SSL_free(Ssl);
  SSL_CTX_free(Context);
}

TEST(TlsCipherSuite, LookupPerVersion) {
  struct TCase {
    uint16_t Suite;
    TKinletTlsVersion Version;
    bool Found;
    // Bytes of IV taken from the key derivation. A CBC suite needs a whole block under TLS 1.0 (16
    // for AES, 8 for 3DES) and none from TLS 1.1 on, where each record brings its own. GCM under
    // TLS 1.2 takes 4, with the rest sent in the record, and ChaCha20-Poly1305 takes 12.
    int32_t FixedIv;
  };
  const TCase Cases[] = {
      {0xC013, TKinletTlsVersion::tvTls10, true, 16}, {0xC013, TKinletTlsVersion::tvTls11, true, 0},
      {0xC013, TKinletTlsVersion::tvTls12, true, 0},  {0x000A, TKinletTlsVersion::tvTls10, true, 8},
      {0x1301, TKinletTlsVersion::tvTls12, false, 0}, {0xC02F, TKinletTlsVersion::tvTls13, false, 0},
      {0x009C, TKinletTlsVersion::tvTls11, false, 0}, {0x1303, TKinletTlsVersion::tvTls13, true, 12},
      {0xC02F, TKinletTlsVersion::tvTls12, true, 4},  {0xCCA8, TKinletTlsVersion::tvTls12, true, 12},
  };
  for (const TCase& Case : Cases) {
    TKinletTlsCipherSuiteInfo Info;
    EXPECT_EQ(LookupCipherSuite(Case.Suite, Case.Version, Info), Case.Found) << std::hex << Case.Suite;
    // Suite and Version are filled in on a refused lookup too, while the IV length is then 0.
    EXPECT_EQ(Info.Suite, Case.Suite);
    EXPECT_EQ(Info.Version, Case.Version);
    EXPECT_EQ(Info.FixedIvLength, Case.FixedIv) << std::hex << Case.Suite;
  }
  // An unknown code, the renegotiation signal included: only Suite and
  // Version are set, everything else stays zero.
  for (const uint16_t Unknown : {uint16_t{0x00FF}, uint16_t{0x0000}, uint16_t{0xC02D}}) {
    for (const TKinletTlsVersion Version : AllVersions) {
      TKinletTlsCipherSuiteInfo Info;
      // Filling the structure with garbage first shows that a failed lookup clears the fields
      // rather than leaving what an earlier use put there.
      std::memset(&Info, 0xA5, sizeof Info);
      EXPECT_FALSE(LookupCipherSuite(Unknown, Version, Info));
      TKinletTlsCipherSuiteInfo Expected{};
      Expected.Suite = Unknown;
      Expected.Version = Version;
      EXPECT_EQ(Info.KeyLength, 0);
      EXPECT_EQ(Info.BlockSize, 0);
      EXPECT_EQ(Info.MacLength, 0);
      EXPECT_FALSE(Info.IsCbc);
      EXPECT_EQ(Info.KeyExchange, TKinletTlsKeyExchange::kxNone);
      EXPECT_EQ(Info.Suite, Expected.Suite);
      EXPECT_EQ(Info.Version, Expected.Version);
    }
  }
}

// Codes outside the table have no name, the signalling value included.
TEST(TlsCipherSuite, CodesOutsideTheTableHaveNoName) {
  // 0x1304 comes right after 0x1303, which the table knows, so a lookup that settled for a near
  // match would show here.
  for (const uint16_t Code : {0x0000, 0x00FF, 0x1304, 0xC02D, 0xFFFF}) {
    EXPECT_STREQ(CipherSuiteName(static_cast<uint16_t>(Code)), "") << std::hex << Code;
  }
}

TEST(TlsCipherSuite, VersionCodesAndGroups) {
  // On the wire TLS 1.0 is version 3.1, so the low byte runs one ahead of the name: TLS 1.3 is
  // 0x0304.
  EXPECT_EQ(VersionCode(TKinletTlsVersion::tvNone), 0);
  EXPECT_EQ(VersionCode(TKinletTlsVersion::tvTls10), 0x0301);
  EXPECT_EQ(VersionCode(TKinletTlsVersion::tvTls11), 0x0302);
  EXPECT_EQ(VersionCode(TKinletTlsVersion::tvTls12), 0x0303);
  EXPECT_EQ(VersionCode(TKinletTlsVersion::tvTls13), 0x0304);
  // Every 16-bit code is tried. The counter is wider than the code because a 16-bit one would wrap
  // from 0xFFFF to 0 and the loop would not end. Groups 23, 24 and 29 are secp256r1, secp384r1 and
  // x25519.
  for (uint32_t Group = 0; Group < 0x10000; ++Group)
    EXPECT_EQ(IsSupportedGroup(static_cast<uint16_t>(Group)), Group == 23 || Group == 24 || Group == 29) << Group;
}
