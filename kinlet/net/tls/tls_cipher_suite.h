// The cipher suites the client offers, with every parameter the key
// schedules and the record layer need.  One constant table is the single
// authority: the ClientHello offers its codes in its order, the ServerHello
// check accepts exactly what LookupCipherSuite knows for the negotiated
// version, and the tests walk the same table.
#pragma once

#include <cstddef>
#include <cstdint>

#include "kinlet/crypto/crypto.h"
#include "kinlet/net/tls/tls_version.h"

namespace Kinlet {

enum class TKinletTlsKeyExchange : uint8_t { kxNone = 0, kxEcdhe = 1, kxDhe = 2, kxRsa = 3 };
enum class TKinletTlsAuthentication : uint8_t { auNone = 0, auRsa = 1, auEcdsa = 2 };

struct TKinletTlsCipherSuiteInfo {
  uint16_t Suite;
  TKinletTlsVersion Version;
  Crypto::TKinletCryptoCipherAlgorithm Cipher;
  Crypto::TKinletCryptoHashAlgorithm PrfHash;
  int32_t KeyLength;
  int32_t FixedIvLength;
  int32_t BlockSize;
  Crypto::TKinletCryptoHashAlgorithm MacHash;
  int32_t MacLength;
  TKinletTlsKeyExchange KeyExchange;
  bool IsCbc;
  TKinletTlsAuthentication Authentication;
};

// Which versions a table row serves.
enum class TKinletTlsSuiteVersions : uint8_t { svTls13 = 0, svTls12 = 1, svTls10To12 = 2 };

struct TKinletTlsSuiteRow {
  uint16_t Suite;
  TKinletTlsSuiteVersions Versions;
  TKinletTlsKeyExchange KeyExchange;
  TKinletTlsAuthentication Authentication;
  Crypto::TKinletCryptoCipherAlgorithm Cipher;
  bool IsCbc;
  int32_t KeyLength;
  int32_t FixedIvLength;  // for CBC rows of TLS 1.0 this becomes the block size
  int32_t BlockSize;
  Crypto::TKinletCryptoHashAlgorithm MacHash;
  int32_t MacLength;
  Crypto::TKinletCryptoHashAlgorithm PrfHash;
};

// The table in offer order; TlsCipherSuiteCount rows.
extern const TKinletTlsSuiteRow TlsCipherSuites[];
extern const size_t TlsCipherSuiteCount;
// Offered after the table's codes: the empty renegotiation-info signal.
constexpr uint16_t TlsEmptyRenegotiationInfoScsv = 0x00FF;

// Info is zeroed, Suite and Version are filled; the rest only when the
// suite is in the table and allowed for Version.
bool LookupCipherSuite(uint16_t Suite, TKinletTlsVersion Version, TKinletTlsCipherSuiteInfo& Info);
bool IsSuiteValidForVersion(uint16_t Suite, TKinletTlsVersion Version);
// The registered name ("TLS_AES_128_GCM_SHA256") of a table code; "" for
// any other code.
const char* CipherSuiteName(uint16_t Suite);
// x25519 (29), secp256r1 (23) and secp384r1 (24).
bool IsSupportedGroup(uint16_t Group);

}  // namespace Kinlet
