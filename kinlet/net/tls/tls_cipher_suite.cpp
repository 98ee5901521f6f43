/*
 * Turns a cipher suite code and a protocol version into the key, IV, block and MAC sizes and the
 * algorithms that go with them. One table holds the parameters, and LookupCipherSuite copies a row
 * out once the row is found to serve the version; the validity test is that same lookup with the
 * result thrown away. The names sit in a second table that is searched on its own, so a new suite
 * needs a row in both. The tables are constant and nothing else is shared between calls.
 */
#include "kinlet/net/tls/tls_cipher_suite.h"

namespace Kinlet {

namespace {

using Crypto::TKinletCryptoCipherAlgorithm;
using Crypto::TKinletCryptoHashAlgorithm;
using V = TKinletTlsSuiteVersions;
using K = TKinletTlsKeyExchange;
using A = TKinletTlsAuthentication;
constexpr auto AES = TKinletCryptoCipherAlgorithm::caAES;
constexpr auto DES3 = TKinletCryptoCipherAlgorithm::ca3DES;
constexpr auto CHACHA = TKinletCryptoCipherAlgorithm::caChaCha20Poly1305;
constexpr auto SHA1 = TKinletCryptoHashAlgorithm::haSHA1;
constexpr auto SHA256 = TKinletCryptoHashAlgorithm::haSHA256;
constexpr auto SHA384 = TKinletCryptoHashAlgorithm::haSHA384;
// AEAD rows carry no MAC; the field holds a harmless value.
constexpr auto NOMAC = TKinletCryptoHashAlgorithm::haMD5;

}  // namespace

// After the code, versions, key exchange, authentication and cipher, a row gives the CBC flag, key
// length, fixed IV length, block size, MAC hash, MAC length and PRF hash, with lengths in bytes.
// 0xC028 reads as AES in CBC mode with a 32-byte key, no fixed IV, 16-byte blocks, a 48-byte
// SHA-384 MAC and SHA-384 for the PRF. The AES rows for TLS 1.2 without CBC have a fixed IV of 4
// bytes, because GCM there sends the other 8 bytes of its 12-byte nonce with each record. Codes
// must stay unique, since the lookup stops at the first match.
const TKinletTlsSuiteRow TlsCipherSuites[] = {
    {0x1301, V::svTls13, K::kxNone, A::auNone, AES, false, 16, 12, 0, NOMAC, 0, SHA256},
    {0x1303, V::svTls13, K::kxNone, A::auNone, CHACHA, false, 32, 12, 0, NOMAC, 0, SHA256},
    {0x1302, V::svTls13, K::kxNone, A::auNone, AES, false, 32, 12, 0, NOMAC, 0, SHA384},
    {0xC02F, V::svTls12, K::kxEcdhe, A::auRsa, AES, false, 16, 4, 0, NOMAC, 0, SHA256},
    {0xC02B, V::svTls12, K::kxEcdhe, A::auEcdsa, AES, false, 16, 4, 0, NOMAC, 0, SHA256},
    {0xCCA8, V::svTls12, K::kxEcdhe, A::auRsa, CHACHA, false, 32, 12, 0, NOMAC, 0, SHA256},
    {0xCCA9, V::svTls12, K::kxEcdhe, A::auEcdsa, CHACHA, false, 32, 12, 0, NOMAC, 0, SHA256},
    {0xC030, V::svTls12, K::kxEcdhe, A::auRsa, AES, false, 32, 4, 0, NOMAC, 0, SHA384},
    {0xC02C, V::svTls12, K::kxEcdhe, A::auEcdsa, AES, false, 32, 4, 0, NOMAC, 0, SHA384},
    {0x009E, V::svTls12, K::kxDhe, A::auRsa, AES, false, 16, 4, 0, NOMAC, 0, SHA256},
    {0x009F, V::svTls12, K::kxDhe, A::auRsa, AES, false, 32, 4, 0, NOMAC, 0, SHA384},
    {0x009C, V::svTls12, K::kxRsa, A::auRsa, AES, false, 16, 4, 0, NOMAC, 0, SHA256},
    {0x009D, V::svTls12, K::kxRsa, A::auRsa, AES, false, 32, 4, 0, NOMAC, 0, SHA384},
    {0xC027, V::svTls12, K::kxEcdhe, A::auRsa, AES, true, 16, 0, 16, SHA256, 32, SHA256},
    {0xC028, V::svTls12, K::kxEcdhe, A::auRsa, AES, true, 32, 0, 16, SHA384, 48, SHA384},
    {0xC013, V::svTls10To12, K::kxEcdhe, A::auRsa, AES, true, 16, 0, 16, SHA1, 20, SHA256},
    {0xC014, V::svTls10To12, K::kxEcdhe, A::auRsa, AES, true, 32, 0, 16, SHA1, 20, SHA256},
    {0xC012, V::svTls10To12, K::kxEcdhe, A::auRsa, DES3, true, 24, 0, 8, SHA1, 20, SHA256},
    {0xC023, V::svTls12, K::kxEcdhe, A::auEcdsa, AES, true, 16, 0, 16, SHA256, 32, SHA256},
    {0xC024, V::svTls12, K::kxEcdhe, A::auEcdsa, AES, true, 32, 0, 16, SHA384, 48, SHA384},
    {0xC009, V::svTls10To12, K::kxEcdhe, A::auEcdsa, AES, true, 16, 0, 16, SHA1, 20, SHA256},
    {0xC00A, V::svTls10To12, K::kxEcdhe, A::auEcdsa, AES, true, 32, 0, 16, SHA1, 20, SHA256},
    {0xC008, V::svTls10To12, K::kxEcdhe, A::auEcdsa, DES3, true, 24, 0, 8, SHA1, 20, SHA256},
    {0x0067, V::svTls12, K::kxDhe, A::auRsa, AES, true, 16, 0, 16, SHA256, 32, SHA256},
    {0x006B, V::svTls12, K::kxDhe, A::auRsa, AES, true, 32, 0, 16, SHA256, 32, SHA256},
    {0x0033, V::svTls10To12, K::kxDhe, A::auRsa, AES, true, 16, 0, 16, SHA1, 20, SHA256},
    {0x0039, V::svTls10To12, K::kxDhe, A::auRsa, AES, true, 32, 0, 16, SHA1, 20, SHA256},
    {0x0016, V::svTls10To12, K::kxDhe, A::auRsa, DES3, true, 24, 0, 8, SHA1, 20, SHA256},
    {0x003C, V::svTls12, K::kxRsa, A::auRsa, AES, true, 16, 0, 16, SHA256, 32, SHA256},
    {0x003D, V::svTls12, K::kxRsa, A::auRsa, AES, true, 32, 0, 16, SHA256, 32, SHA256},
    {0x002F, V::svTls10To12, K::kxRsa, A::auRsa, AES, true, 16, 0, 16, SHA1, 20, SHA256},
    {0x0035, V::svTls10To12, K::kxRsa, A::auRsa, AES, true, 32, 0, 16, SHA1, 20, SHA256},
    {0x000A, V::svTls10To12, K::kxRsa, A::auRsa, DES3, true, 24, 0, 8, SHA1, 20, SHA256},
};
// Worked out from the array, so it follows when rows are added or removed.
const size_t TlsCipherSuiteCount = sizeof TlsCipherSuites / sizeof TlsCipherSuites[0];

namespace {

// Decides whether a row may be used under the negotiated version. TLS 1.3 rows serve that version
// alone, and the CBC rows with a SHA-256 or SHA-384 MAC need TLS 1.2 just as the AEAD rows marked
// svTls12 do.
bool RowServes(const TKinletTlsSuiteRow& Row, TKinletTlsVersion Version) {
  switch (Row.Versions) {
    case V::svTls13: return Version == TKinletTlsVersion::tvTls13;
    case V::svTls12: return Version == TKinletTlsVersion::tvTls12;
    // Rests wholly on IsLegacyTlsVersion: a change to what that accepts changes which versions
    // these suites are offered to.
    case V::svTls10To12: return IsLegacyTlsVersion(Version);
  }
  // Reached for a Versions value outside the three cases; such a row serves no version.
  return false;
}

}  // namespace

// Finds the row for Suite and fills Info from it, adjusting the fixed IV for the version. For
// 0x002F the row says 0 with 16-byte blocks: TLS 1.0 gets a FixedIvLength of 16, later versions
// keep 0. For 0x000A, with 3DES and its 8-byte blocks, TLS 1.0 gets 8.
bool LookupCipherSuite(uint16_t Suite, TKinletTlsVersion Version, TKinletTlsCipherSuiteInfo& Info) {
  // Clears what an earlier lookup may have left in Info. After a false return it holds the suite
  // and version asked for and defaults elsewhere, so its lengths must not be used.
  Info = TKinletTlsCipherSuiteInfo{};
  Info.Suite = Suite;
  Info.Version = Version;
  for (size_t I = 0; I < TlsCipherSuiteCount; ++I) {
    const TKinletTlsSuiteRow& Row = TlsCipherSuites[I];
    if (Row.Suite != Suite) continue;
    // Each code has a single row, so one that does not serve the version ends the search; no later
    // row could.
    if (!RowServes(Row, Version)) return false;
    Info.Cipher = Row.Cipher;
    Info.PrfHash = Row.PrfHash;
    Info.KeyLength = Row.KeyLength;
    // TLS 1.0 takes its first CBC IV from the key block.
    Info.FixedIvLength = Row.IsCbc && Version == TKinletTlsVersion::tvTls10 ? Row.BlockSize : Row.FixedIvLength;
    Info.BlockSize = Row.BlockSize;
    Info.MacHash = Row.MacHash;
    Info.MacLength = Row.MacLength;
    Info.KeyExchange = Row.KeyExchange;
    Info.IsCbc = Row.IsCbc;
    Info.Authentication = Row.Authentication;
    return true;
  }
  return false;
}

// False both for an unknown code and for a known one under the wrong version: 0x1301 passes for
// TLS 1.3 and fails for TLS 1.2.
bool IsSuiteValidForVersion(uint16_t Suite, TKinletTlsVersion Version) {
  TKinletTlsCipherSuiteInfo Scratch;
  return LookupCipherSuite(Suite, Version, Scratch);
}

namespace {

// Ties a code to its name; the lookup goes by code, so the order of the entries does not affect
// the result.
struct TSuiteName {
  uint16_t Suite;
  const char* Name;
};

// The registered names, in the table's order.
const TSuiteName SuiteNames[] = {
    {0x1301, "TLS_AES_128_GCM_SHA256"},
    {0x1303, "TLS_CHACHA20_POLY1305_SHA256"},
    {0x1302, "TLS_AES_256_GCM_SHA384"},
    {0xC02F, "TLS_ECDHE_RSA_WITH_AES_128_GCM_SHA256"},
    {0xC02B, "TLS_ECDHE_ECDSA_WITH_AES_128_GCM_SHA256"},
    {0xCCA8, "TLS_ECDHE_RSA_WITH_CHACHA20_POLY1305_SHA256"},
    {0xCCA9, "TLS_ECDHE_ECDSA_WITH_CHACHA20_POLY1305_SHA256"},
    {0xC030, "TLS_ECDHE_RSA_WITH_AES_256_GCM_SHA384"},
    {0xC02C, "TLS_ECDHE_ECDSA_WITH_AES_256_GCM_SHA384"},
    {0x009E, "TLS_DHE_RSA_WITH_AES_128_GCM_SHA256"},
    {0x009F, "TLS_DHE_RSA_WITH_AES_256_GCM_SHA384"},
    {0x009C, "TLS_RSA_WITH_AES_128_GCM_SHA256"},
    {0x009D, "TLS_RSA_WITH_AES_256_GCM_SHA384"},
    {0xC027, "TLS_ECDHE_RSA_WITH_AES_128_CBC_SHA256"},
    {0xC028, "TLS_ECDHE_RSA_WITH_AES_256_CBC_SHA384"},
    {0xC013, "TLS_ECDHE_RSA_WITH_AES_128_CBC_SHA"},
    {0xC014, "TLS_ECDHE_RSA_WITH_AES_256_CBC_SHA"},
    {0xC012, "TLS_ECDHE_RSA_WITH_3DES_EDE_CBC_SHA"},
    {0xC023, "TLS_ECDHE_ECDSA_WITH_AES_128_CBC_SHA256"},
    {0xC024, "TLS_ECDHE_ECDSA_WITH_AES_256_CBC_SHA384"},
    {0xC009, "TLS_ECDHE_ECDSA_WITH_AES_128_CBC_SHA"},
    {0xC00A, "TLS_ECDHE_ECDSA_WITH_AES_256_CBC_SHA"},
    {0xC008, "TLS_ECDHE_ECDSA_WITH_3DES_EDE_CBC_SHA"},
    {0x0067, "TLS_DHE_RSA_WITH_AES_128_CBC_SHA256"},
    {0x006B, "TLS_DHE_RSA_WITH_AES_256_CBC_SHA256"},
    {0x0033, "TLS_DHE_RSA_WITH_AES_128_CBC_SHA"},
    {0x0039, "TLS_DHE_RSA_WITH_AES_256_CBC_SHA"},
    {0x0016, "TLS_DHE_RSA_WITH_3DES_EDE_CBC_SHA"},
    {0x003C, "TLS_RSA_WITH_AES_128_CBC_SHA256"},
    {0x003D, "TLS_RSA_WITH_AES_256_CBC_SHA256"},
    {0x002F, "TLS_RSA_WITH_AES_128_CBC_SHA"},
    {0x0035, "TLS_RSA_WITH_AES_256_CBC_SHA"},
    {0x000A, "TLS_RSA_WITH_3DES_EDE_CBC_SHA"},
};

}  // namespace

// An unknown code gives an empty string rather than null, so the result can go straight into a
// message. The text is a string literal: it lives as long as the program and must not be freed.
const char* CipherSuiteName(uint16_t Suite) {
  for (const TSuiteName& Entry : SuiteNames)
    if (Entry.Suite == Suite) return Entry.Name;
  return "";
}

// The numbers are TLS named groups: 23 is secp256r1, 24 is secp384r1 and 29 is x25519. Another
// group may be added once the key exchange code can handle it, since this test does no more than
// compare numbers.
bool IsSupportedGroup(uint16_t Group) { return Group == 23 || Group == 24 || Group == 29; }

}  // namespace Kinlet
