// The SNMPv3 user-based security model as a manager needs it: algorithm
// names, passphrase-to-key and localisation, the key extensions for ciphers
// that need more than the hash gives (the hash chain for AES-192/256, the
// password-to-key chain for 3DES and the "-C" AES kinds), the truncated
// HMAC over a whole message, privacy of the scoped PDU, and the secured
// encode and checked decode around a TKinletSnmpMessage.
//
// Stateless apart from the caller's salt counter; the client keeps the
// keys.  Every buffer that held a key copy, an IV, a padded payload or a
// repeated passphrase is wiped before it is released, and a received MAC is
// compared in constant time.  Checks of received data never raise.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "kinlet/crypto/hash_algorithm_kind.h"
#include "kinlet/crypto/kinlet_crypto_cipher.h"
#include "kinlet/crypto/kinlet_crypto_hmac.h"
#include "kinlet/net/snmp/snmp_message.h"

namespace Kinlet {

enum class TKinletSnmpAuthType : uint8_t {
  satNone = 0,
  satMd5 = 1,
  satSha1 = 2,
  satSha224 = 3,
  satSha256 = 4,
  satSha384 = 5,
  satSha512 = 6,
};

enum class TKinletSnmpPrivType : uint8_t {
  sptNone = 0,
  sptDes = 1,
  spt3Des = 2,
  sptAes128 = 3,
  sptAes192 = 4,
  sptAes192Cisco = 5,
  sptAes256 = 6,
  sptAes256Cisco = 7,
};

struct TKinletSnmpUsmKeys {
  TKinletSnmpAuthType AuthType = TKinletSnmpAuthType::satNone;
  TKinletSnmpPrivType PrivType = TKinletSnmpPrivType::sptNone;
  TSnmpBytes AuthKey;  // localised
  TSnmpBytes PrivKey;  // key material, extended where needed
};

// The keyed HMAC and cipher of one set of keys, made once and used for
// every message under those keys: the key schedules do not run again per
// message.  Made for other keys they give wrong MACs; the owner remakes
// them whenever its keys change.
struct TKinletSnmpUsmEngines {
  std::unique_ptr<Crypto::TKinletCryptoHmac> Hmac;
  std::unique_ptr<Crypto::TKinletCryptoCipher> Cipher;
  void Reset() {
    Hmac.reset();
    Cipher.reset();
  }
};

enum class TKinletSnmpOutcome : uint8_t {
  soOk = 0,
  soTimeout = 1,
  soTransportError = 2,
  soMalformed = 3,
  soUnknownUser = 4,
  soWrongDigest = 5,
  soNotInTimeWindow = 6,
  soDecryptionError = 7,
  soUnsupportedSecLevel = 8,
  soUnknownEngineId = 9,
  soReport = 10,
  soErrorStatus = 11,
};

enum class TKinletUsmVerdict : uint8_t {
  uvAccepted = 0,
  uvWrongDigest = 1,
  uvLevelMismatch = 2,
  uvNotDecrypted = 3,
  uvMalformed = 4,
};

std::string SnmpAuthName(TKinletSnmpAuthType Auth);
std::string SnmpPrivName(TKinletSnmpPrivType Priv);
int UsmMacLength(TKinletSnmpAuthType Auth);
int UsmPrivKeyLength(TKinletSnmpPrivType Priv);
// 0 noAuthNoPriv, 1 authNoPriv, 2 authPriv.
uint8_t UsmSecurityLevel(TKinletSnmpAuthType Auth, TKinletSnmpPrivType Priv);
std::string SnmpOutcomeText(TKinletSnmpOutcome Outcome);
TKinletSnmpOutcome UsmReportOutcome(const std::string& Oid);

// Length bytes of Password are the passphrase (it may hold any octet).
TSnmpBytes UsmPasswordToKey(Crypto::TKinletCryptoHashAlgorithm Hash, const std::string& Password, size_t Length);
TSnmpBytes UsmPasswordToKeyFor(TKinletSnmpAuthType Auth, const std::string& Password);
TSnmpBytes UsmLocalizeKey(TKinletSnmpAuthType Auth, const TSnmpBytes& MasterKey, const TSnmpBytes& EngineID);
TSnmpBytes UsmPrivKey(TKinletSnmpAuthType Auth, TKinletSnmpPrivType Priv, const TSnmpBytes& PrivMasterKey,
                      const TSnmpBytes& EngineID);
TSnmpBytes UsmComputeMac(TKinletSnmpAuthType Auth, const TSnmpBytes& Key, const uint8_t* Message, int64_t Length);
// Message is changed while the MAC is computed and put back on every way out.
bool UsmVerifyMac(TKinletSnmpAuthType Auth, const TSnmpBytes& Key, uint8_t* Message, size_t MessageSize,
                  int64_t Length, int64_t Offset, int64_t MacLength);
TSnmpBytes UsmEncrypt(TKinletSnmpPrivType Priv, const TSnmpBytes& KeyMaterial, int32_t Boots, int32_t Time,
                      const TSnmpBytes& Salt, const uint8_t* Plain, int64_t Length);
TSnmpBytes UsmDecrypt(TKinletSnmpPrivType Priv, const TSnmpBytes& KeyMaterial, int32_t Boots, int32_t Time,
                      const TSnmpBytes& PrivParams, const uint8_t* Cipher, int64_t Length);
void UsmInitSaltCounter(uint64_t& Counter);
void UsmMakeEngines(const TKinletSnmpUsmKeys& Keys, TKinletSnmpUsmEngines& Engines);
// Engines, when given, must be made from Keys.
TSnmpBytes UsmSecureEncode(TKinletSnmpMessage& Message, const TKinletSnmpUsmKeys& Keys, uint64_t& SaltCounter,
                           bool Reportable, const TKinletSnmpUsmEngines* Engines = nullptr);
TKinletUsmVerdict UsmSecureDecode(TKinletSnmpMessage& Message, const uint8_t* Bytes, int64_t Length,
                                  const TKinletSnmpUsmKeys& Keys, bool& Authenticated);
// UsmSecureDecode for a Message already decoded from Bytes: the MAC, the
// decryption of the scoped PDU and the level checks.  Bytes stay as they are.
TKinletUsmVerdict UsmSecureCheck(TKinletSnmpMessage& Message, const uint8_t* Bytes, int64_t Length,
                                 const TKinletSnmpUsmKeys& Keys, bool& Authenticated,
                                 const TKinletSnmpUsmEngines* Engines = nullptr);

}  // namespace Kinlet
