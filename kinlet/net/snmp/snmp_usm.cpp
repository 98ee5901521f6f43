/*
 * Derives SNMPv3 keys from passphrases and uses them to sign, encrypt, verify and decrypt
 * messages. Key setup runs UsmPasswordToKeyFor, then UsmLocalizeKey for the authentication key or
 * UsmPrivKey for the privacy key, which localises and, where the hash is too short, extends.
 * UsmSecureEncode encrypts the scoped PDU first and then computes the MAC over the encoded
 * message; UsmSecureCheck goes the other way, so nothing is decrypted before its MAC has matched.
 * The helpers behind both take optional prebuilt engines and otherwise build their own for one
 * call.
 */
#include "kinlet/net/snmp/snmp_usm.h"

#include <cstring>
#include <vector>

#include "kinlet/crypto/byte_routines.h"
#include "kinlet/crypto/crypto.h"
#include "kinlet/crypto/secure_wipe.h"
#include "kinlet/net/socket/errors.h"

namespace Kinlet {

using namespace Kinlet::Crypto;

namespace {

constexpr size_t PasswordStream = 1048576;
constexpr size_t SaltLength = 8;

// Raises for satNone as well as for values outside the enum, so callers that allow unauthenticated
// messages must branch off first, as UsmComputeMac does.
TKinletCryptoHashAlgorithm HashOf(TKinletSnmpAuthType Auth) {
  switch (Auth) {
    case TKinletSnmpAuthType::satMd5: return TKinletCryptoHashAlgorithm::haMD5;
    case TKinletSnmpAuthType::satSha1: return TKinletCryptoHashAlgorithm::haSHA1;
    case TKinletSnmpAuthType::satSha224: return TKinletCryptoHashAlgorithm::haSHA224;
    case TKinletSnmpAuthType::satSha256: return TKinletCryptoHashAlgorithm::haSHA256;
    case TKinletSnmpAuthType::satSha384: return TKinletCryptoHashAlgorithm::haSHA384;
    case TKinletSnmpAuthType::satSha512: return TKinletCryptoHashAlgorithm::haSHA512;
    default: throw EKinletException("No SNMPv3 authentication algorithm is configured");
  }
}

// Tested by exclusion: a new kind that is not AES must be added here, or CipherInputs, CipherOf
// and ModeOf would give it a 16-byte IV, AES and CFB.
bool IsAes(TKinletSnmpPrivType Priv) {
  return Priv != TKinletSnmpPrivType::sptNone && Priv != TKinletSnmpPrivType::sptDes &&
         Priv != TKinletSnmpPrivType::spt3Des;
}

// Picks how UsmPrivKey lengthens a short key. With SHA-256 the 32 bytes already suffice, so no
// chain runs and sptAes256 and sptAes256Cisco end up with the same key.
bool UsesPasswordChain(TKinletSnmpPrivType Priv) {
  return Priv == TKinletSnmpPrivType::spt3Des || Priv == TKinletSnmpPrivType::sptAes192Cisco ||
         Priv == TKinletSnmpPrivType::sptAes256Cisco;
}

// Length of the cipher key alone, whereas UsmPrivKeyLength gives the whole material. They differ
// by 8 bytes for DES (8 of 16) and 3DES (24 of 32), where the rest is the pre-IV, and agree for
// AES.
int CipherKeyLength(TKinletSnmpPrivType Priv) {
  switch (Priv) {
    case TKinletSnmpPrivType::sptDes: return 8;
    case TKinletSnmpPrivType::spt3Des: return 24;
    case TKinletSnmpPrivType::sptAes128: return 16;
    case TKinletSnmpPrivType::sptAes192:
    case TKinletSnmpPrivType::sptAes192Cisco: return 24;
    case TKinletSnmpPrivType::sptAes256:
    case TKinletSnmpPrivType::sptAes256Cisco: return 32;
    default: return 0;
  }
}

void RefusePrivWithoutAuth(TKinletSnmpAuthType Auth, TKinletSnmpPrivType Priv) {
  if (Auth == TKinletSnmpAuthType::satNone && Priv != TKinletSnmpPrivType::sptNone)
    throw EKinletException("SNMPv3 privacy requires authentication; USM does not define privNoAuth");
}

// Protects the reads in CipherInputs, which index the material without checks of their own. Longer
// material passes and its surplus is ignored.
void CheckKeyMaterial(TKinletSnmpPrivType Priv, const TSnmpBytes& KeyMaterial) {
  if (Priv == TKinletSnmpPrivType::sptNone) throw EKinletException("No SNMPv3 privacy algorithm is configured");
  const int Needed = UsmPrivKeyLength(Priv);
  if (static_cast<int64_t>(KeyMaterial.size()) < Needed)
    throw EKinletException("SNMPv3 " + SnmpPrivName(Priv) + " requires a " + std::to_string(Needed) +
                           "-byte privacy key; received " + std::to_string(KeyMaterial.size()) + " bytes");
}

void PutBigEndian32(uint8_t* Out, uint32_t Value) {
  Out[0] = static_cast<uint8_t>(Value >> 24);
  Out[1] = static_cast<uint8_t>(Value >> 16);
  Out[2] = static_cast<uint8_t>(Value >> 8);
  Out[3] = static_cast<uint8_t>(Value);
}

// Key copy and IV for one call; both are wiped by the caller's guards.
void CipherInputs(TKinletSnmpPrivType Priv, const TSnmpBytes& KeyMaterial, int32_t Boots, int32_t Time,
                  const TSnmpBytes& Salt, TSnmpBytes& Key, TSnmpBytes& IV) {
  const auto KeyLength = static_cast<size_t>(CipherKeyLength(Priv));
  Key.assign(KeyMaterial.begin(), KeyMaterial.begin() + static_cast<std::ptrdiff_t>(KeyLength));
  if (IsAes(Priv)) {
    // The AES IV is boots, time and salt: boots 1 and time 2 give 00 00 00 01 00 00 00 02 followed
    // by the 8 salt bytes.
    IV.assign(16, 0);
    PutBigEndian32(IV.data(), static_cast<uint32_t>(Boots));
    PutBigEndian32(IV.data() + 4, static_cast<uint32_t>(Time));
    std::memcpy(IV.data() + 8, Salt.data(), SaltLength);
  } else {
    // The pre-IV is the last 8 bytes of the key material.
    const size_t PreIV = static_cast<size_t>(UsmPrivKeyLength(Priv)) - 8;
    // For DES this reads bytes 8 to 15 of the material, for 3DES bytes 24 to 31. The XOR with the
    // salt varies the IV while the key stays the same.
    IV.assign(8, 0);
    for (size_t I = 0; I < 8; ++I) IV[I] = KeyMaterial[PreIV + I] ^ Salt[I];
  }
}

TKinletCryptoCipherAlgorithm CipherOf(TKinletSnmpPrivType Priv) {
  if (IsAes(Priv)) return TKinletCryptoCipherAlgorithm::caAES;
  return Priv == TKinletSnmpPrivType::sptDes ? TKinletCryptoCipherAlgorithm::caDES
                                             : TKinletCryptoCipherAlgorithm::ca3DES;
}

TKinletCryptoCipherMode ModeOf(TKinletSnmpPrivType Priv) {
  return IsAes(Priv) ? TKinletCryptoCipherMode::cmCFB128 : TKinletCryptoCipherMode::cmCBC;
}

}  // namespace

// Indexed by enum value, so the order of the names and the bound of 7 must follow
// TKinletSnmpAuthType.
std::string SnmpAuthName(TKinletSnmpAuthType Auth) {
  static const char* const Names[] = {"none", "MD5", "SHA", "SHA-224", "SHA-256", "SHA-384", "SHA-512"};
  const auto I = static_cast<size_t>(Auth);
  return I < 7 ? Names[I] : "none";
}

std::string SnmpPrivName(TKinletSnmpPrivType Priv) {
  static const char* const Names[] = {"none", "DES", "3DES", "AES", "AES-192", "AES-192-C", "AES-256", "AES-256-C"};
  const auto I = static_cast<size_t>(Priv);
  return I < 8 ? Names[I] : "none";
}

// Octets of the HMAC that go on the wire, for example 12 of SHA-1's 20. The same value sizes the
// placeholder in UsmSecureEncode and is the one length accepted on receipt.
int UsmMacLength(TKinletSnmpAuthType Auth) {
  static const int Lengths[] = {0, 12, 12, 16, 24, 32, 48};
  const auto I = static_cast<size_t>(Auth);
  return I < 7 ? Lengths[I] : 0;
}

int UsmPrivKeyLength(TKinletSnmpPrivType Priv) {
  static const int Lengths[] = {0, 16, 32, 16, 24, 24, 32, 32};
  const auto I = static_cast<size_t>(Priv);
  return I < 8 ? Lengths[I] : 0;
}

uint8_t UsmSecurityLevel(TKinletSnmpAuthType Auth, TKinletSnmpPrivType Priv) {
  if (Auth == TKinletSnmpAuthType::satNone) return 0;
  return Priv != TKinletSnmpPrivType::sptNone ? 2 : 1;
}

std::string SnmpOutcomeText(TKinletSnmpOutcome Outcome) {
  static const char* const Texts[] = {"ok",
                                      "no response",
                                      "transport error",
                                      "malformed reply",
                                      "unknown user name",
                                      "wrong authentication digest",
                                      "not in time window",
                                      "decryption error",
                                      "unsupported security level",
                                      "unknown engine ID",
                                      "report",
                                      "agent reported an error"};
  const auto I = static_cast<size_t>(Outcome);
  return I < 12 ? Texts[I] : "report";
}

// Compares the whole text, so the trailing .0 instance must be present. An OID not in the table
// gives the general soReport.
TKinletSnmpOutcome UsmReportOutcome(const std::string& Oid) {
  static const std::pair<const char*, TKinletSnmpOutcome> Table[] = {
      {"1.3.6.1.6.3.15.1.1.1.0", TKinletSnmpOutcome::soUnsupportedSecLevel},
      {"1.3.6.1.6.3.15.1.1.2.0", TKinletSnmpOutcome::soNotInTimeWindow},
      {"1.3.6.1.6.3.15.1.1.3.0", TKinletSnmpOutcome::soUnknownUser},
      {"1.3.6.1.6.3.15.1.1.4.0", TKinletSnmpOutcome::soUnknownEngineId},
      {"1.3.6.1.6.3.15.1.1.5.0", TKinletSnmpOutcome::soWrongDigest},
      {"1.3.6.1.6.3.15.1.1.6.0", TKinletSnmpOutcome::soDecryptionError},
  };
  for (const auto& [Text, Outcome] : Table)
    if (Oid == Text) return Outcome;
  return TKinletSnmpOutcome::soReport;
}

// Hashes the passphrase repeated end to end and cut off at PasswordStream octets. The result
// depends on no engine until UsmLocalizeKey binds it to one.
TSnmpBytes UsmPasswordToKey(TKinletCryptoHashAlgorithm HashKind, const std::string& Password, size_t Length) {
  if (Length > Password.size()) Length = Password.size();
  if (Length == 0) throw EKinletException("SNMPv3 authentication password is empty");
  // A whole number of passphrases, so the stream runs on without a break
  // from one piece to the next.
  const size_t Copies = Length >= 4096 ? 1 : 4096 / Length;
  // A 10-byte passphrase gives 409 copies in 4090 bytes; 256 full pieces cover 1047040 octets and
  // a last piece of 1536 brings the total to 1048576.
  TSnmpBytes Buffer(Copies * Length);
  TWipeGuard Wipe(Buffer);
  for (size_t I = 0; I < Copies; ++I) std::memcpy(Buffer.data() + I * Length, Password.data(), Length);
  TKinletCryptoHash Hash(HashKind);
  size_t Left = PasswordStream;
  while (Left > 0) {
    const size_t Piece = Left < Buffer.size() ? Left : Buffer.size();
    Hash.Update(Buffer, 0, static_cast<int32_t>(Piece));
    Left -= Piece;
  }
  return Hash.Finish();
}

TSnmpBytes UsmPasswordToKeyFor(TKinletSnmpAuthType Auth, const std::string& Password) {
  const TKinletCryptoHashAlgorithm Kind = HashOf(Auth);
  if (Password.empty()) throw EKinletException("SNMPv3 authentication password is empty");
  return UsmPasswordToKey(Kind, Password, Password.size());
}

// Hashes master key, engine ID and master key again, so one passphrase gives a different key on
// each engine ID.
TSnmpBytes UsmLocalizeKey(TKinletSnmpAuthType Auth, const TSnmpBytes& MasterKey, const TSnmpBytes& EngineID) {
  const TKinletCryptoHashAlgorithm Kind = HashOf(Auth);
  if (MasterKey.empty()) throw EKinletException("SNMPv3 master key is empty");
  if (EngineID.empty()) throw EKinletException("SNMPv3 key localisation requires the authoritative engine ID");
  TKinletCryptoHash Hash(Kind);
  Hash.Update(MasterKey);
  Hash.Update(EngineID);
  Hash.Update(MasterKey);
  return Hash.Finish();
}

// Privacy keys are derived with the authentication hash, which is why Auth is needed. The
// localised key is then fitted to UsmPrivKeyLength: MD5 with 3DES grows from 16 to 32 bytes,
// SHA-512 with DES is cut from 64 to 16.
TSnmpBytes UsmPrivKey(TKinletSnmpAuthType Auth, TKinletSnmpPrivType Priv, const TSnmpBytes& PrivMasterKey,
                      const TSnmpBytes& EngineID) {
  RefusePrivWithoutAuth(Auth, Priv);
  const auto Needed = static_cast<size_t>(UsmPrivKeyLength(Priv));
  if (Needed == 0) return {};
  TSnmpBytes Key = UsmLocalizeKey(Auth, PrivMasterKey, EngineID);
  while (Key.size() < Needed) {
    TSnmpBytes More;
    if (UsesPasswordChain(Priv)) {
      // The key so far serves as the passphrase of a new password-to-key run, and the result is
      // localised for the same engine.
      std::string SoFar(Key.begin(), Key.end());
      TSnmpBytes Master = UsmPasswordToKey(HashOf(Auth), SoFar, SoFar.size());
      SecureWipe(SoFar.data(), SoFar.size());
      More = UsmLocalizeKey(Auth, Master, EngineID);
      SecureWipe(Master);
    } else {
      // Hashes all the bytes gathered so far. Even MD5's 16 bytes reach the longest length, 32, in
      // one round.
      More = HashBuffer(HashOf(Auth), Key.data(), static_cast<int64_t>(Key.size()));
    }
    // SHA-1 with sptAes256 has 20 bytes and needs 12 more, so 12 of the next 20 are taken.
    const size_t Take = std::min(More.size(), Needed - Key.size());
    Key.insert(Key.end(), More.begin(), More.begin() + static_cast<std::ptrdiff_t>(Take));
    SecureWipe(More);
  }
  if (Key.size() > Needed) {
    // Wiped before resize, because shrinking a vector leaves the old bytes in its storage.
    SecureWipe(Key.data() + Needed, Key.size() - Needed);
    Key.resize(Needed);
  }
  return Key;
}

// The MAC's own place in Message must already hold zeros, as UsmSecureEncode and UsmVerifyMac
// arrange; otherwise the two ends hash different input.
TSnmpBytes UsmComputeMac(TKinletSnmpAuthType Auth, const TSnmpBytes& Key, const uint8_t* Message, int64_t Length) {
  if (Auth == TKinletSnmpAuthType::satNone) return {};
  if (Key.empty()) throw EKinletException("SNMPv3 localised key is empty");
  if (Length < 0) throw EKinletException("SNMPv3 message is too large");
  TKinletCryptoHmac Hmac(HashOf(Auth), Key);
  Hmac.Update(Message, Length);
  TSnmpBytes Mac = Hmac.Finish();
  Mac.resize(static_cast<size_t>(UsmMacLength(Auth)));
  return Mac;
}

// Saves the received MAC, zeroes its place, recomputes and restores, so nothing else may read
// Message meanwhile. With satNone it returns true without checking anything. UsmSecureCheck uses
// ReceivedMacMatches instead, which works on a const buffer.
bool UsmVerifyMac(TKinletSnmpAuthType Auth, const TSnmpBytes& Key, uint8_t* Message, size_t MessageSize,
                  int64_t Length, int64_t Offset, int64_t MacLength) {
  if (Auth == TKinletSnmpAuthType::satNone) return true;
  // Requiring the algorithm's exact MAC length keeps a message from having only a few octets
  // compared.
  if (Length < 0 || static_cast<int64_t>(MessageSize) < Length || Offset < 0 || MacLength != UsmMacLength(Auth) ||
      Length < MacLength || Offset + MacLength > Length || Key.empty())
    return false;
  uint8_t* Place = Message + Offset;
  const auto Count = static_cast<size_t>(MacLength);
  TSnmpBytes Received(Place, Place + Count);
  std::memset(Place, 0, Count);
  TSnmpBytes Computed;
  try {
    Computed = UsmComputeMac(Auth, Key, Message, Length);
  } catch (...) {
    std::memcpy(Place, Received.data(), Count);
    throw;
  }
  std::memcpy(Place, Received.data(), Count);
  return ConstantTimeDiff(Computed.data(), Received.data(), Count) == 0;
}

namespace {

TSnmpBytes Encrypt(TKinletSnmpPrivType Priv, const TSnmpBytes& KeyMaterial, int32_t Boots, int32_t Time,
                   const TSnmpBytes& Salt, const uint8_t* Plain, int64_t Length, TKinletCryptoCipher* Made) {
  CheckKeyMaterial(Priv, KeyMaterial);
  if (Salt.size() != SaltLength)
    throw EKinletException("SNMPv3 msgPrivacyParameters must be 8 bytes; received " + std::to_string(Salt.size()) +
                           " bytes");
  if (Length < 0) throw EKinletException("SNMPv3 payload is too large");
  TSnmpBytes Key, IV;
  // The guards are set before CipherInputs fills the buffers, so a later exception does not leave
  // the key or IV behind.
  TWipeGuard WipeKey(Key), WipeIV(IV);
  CipherInputs(Priv, KeyMaterial, Boots, Time, Salt, Key, IV);
  TSnmpBytes Payload(Plain, Plain + Length);
  TWipeGuard WipePayload(Payload);
  // CBC takes whole 8-byte blocks, so 13 bytes are filled with zeros to 16 while 16 stay 16. CFB
  // works with any length. Decrypt does not take the zeros off again.
  if (!IsAes(Priv)) Payload.resize((Payload.size() + 7) / 8 * 8, 0);
  // A prebuilt cipher already holds its key, so only the IV from CipherInputs is used.
  if (Made) return Made->Encrypt(Payload, IV);
  TKinletCryptoCipher Cipher(CipherOf(Priv), ModeOf(Priv), Key);
  return Cipher.Encrypt(Payload, IV);
}

TSnmpBytes Decrypt(TKinletSnmpPrivType Priv, const TSnmpBytes& KeyMaterial, int32_t Boots, int32_t Time,
                   const TSnmpBytes& PrivParams, const uint8_t* Cipher, int64_t Length, TKinletCryptoCipher* Made) {
  // Key material that is too short raises, but the received sizes tested below give an empty
  // result, which UsmSecureCheck reports as uvNotDecrypted.
  CheckKeyMaterial(Priv, KeyMaterial);
  if (PrivParams.size() != SaltLength || Length < 0) return {};
  if (!IsAes(Priv) && (Length == 0 || Length % 8 != 0)) return {};
  TSnmpBytes Key, IV;
  TWipeGuard WipeKey(Key), WipeIV(IV);
  CipherInputs(Priv, KeyMaterial, Boots, Time, PrivParams, Key, IV);
  if (Made) return Made->Decrypt(TSnmpBytes(Cipher, Cipher + Length), IV);
  TKinletCryptoCipher Engine(CipherOf(Priv), ModeOf(Priv), Key);
  return Engine.Decrypt(TSnmpBytes(Cipher, Cipher + Length), IV);
}

// The truncated MAC of a received message, its own MAC's place read as
// zeros, compared in constant time; the message is not touched.
bool ReceivedMacMatches(TKinletSnmpAuthType Auth, const TSnmpBytes& Key, const uint8_t* Message, int64_t Length,
                        int64_t Offset, int64_t MacLength, TKinletCryptoHmac* Made) {
  // UsmSecureCheck passes an offset and MAC length taken from the decoded message, so they are
  // tested before pointers are built from them. An empty key fails here instead of raising.
  if (Length < 0 || Offset < 0 || MacLength != UsmMacLength(Auth) || Length < MacLength ||
      Offset + MacLength > Length || Key.empty())
    return false;
  static const uint8_t Zeros[64] = {};
  std::unique_ptr<TKinletCryptoHmac> Own;
  if (!Made) {
    Own = std::make_unique<TKinletCryptoHmac>(HashOf(Auth), Key);
    Made = Own.get();
  }
  // A prebuilt engine is shared by successive messages, so it must start afresh for each.
  Made->Reset();
  // With Length 120, Offset 60 and MacLength 12 the HMAC sees octets 0 to 59, twelve zeros, then
  // 72 to 119: the input the sender hashed before filling in the MAC.
  if (Offset > 0) Made->Update(Message, Offset);
  Made->Update(Zeros, MacLength);
  if (Length > Offset + MacLength) Made->Update(Message + Offset + MacLength, Length - Offset - MacLength);
  const TSnmpBytes Computed = Made->Finish();
  // Engines of another algorithm may give a shorter digest.
  if (Computed.size() < static_cast<size_t>(MacLength)) return false;
  return ConstantTimeDiff(Computed.data(), Message + Offset, static_cast<size_t>(MacLength)) == 0;
}

TSnmpBytes MacOf(TKinletSnmpAuthType Auth, const TSnmpBytes& Key, const uint8_t* Message, int64_t Length,
                 TKinletCryptoHmac* Made) {
  if (!Made) return UsmComputeMac(Auth, Key, Message, Length);
  if (Length < 0) throw EKinletException("SNMPv3 message is too large");
  Made->Reset();
  Made->Update(Message, Length);
  TSnmpBytes Mac = Made->Finish();
  // Tested before resize, which would pad a short digest with zeros instead of failing.
  if (Mac.size() < static_cast<size_t>(UsmMacLength(Auth)))
    throw EKinletException("SNMPv3 HMAC engine does not match the authentication algorithm");
  Mac.resize(static_cast<size_t>(UsmMacLength(Auth)));
  return Mac;
}

}  // namespace

TSnmpBytes UsmEncrypt(TKinletSnmpPrivType Priv, const TSnmpBytes& KeyMaterial, int32_t Boots, int32_t Time,
                      const TSnmpBytes& Salt, const uint8_t* Plain, int64_t Length) {
  return Encrypt(Priv, KeyMaterial, Boots, Time, Salt, Plain, Length, nullptr);
}

TSnmpBytes UsmDecrypt(TKinletSnmpPrivType Priv, const TSnmpBytes& KeyMaterial, int32_t Boots, int32_t Time,
                      const TSnmpBytes& PrivParams, const uint8_t* Cipher, int64_t Length) {
  return Decrypt(Priv, KeyMaterial, Boots, Time, PrivParams, Cipher, Length, nullptr);
}

// Leaves both engines null when there is no authentication type or key, even if a privacy key is
// set. Encrypt, Decrypt, MacOf and ReceivedMacMatches then build their own.
void UsmMakeEngines(const TKinletSnmpUsmKeys& Keys, TKinletSnmpUsmEngines& Engines) {
  Engines.Reset();
  if (Keys.AuthType == TKinletSnmpAuthType::satNone || Keys.AuthKey.empty()) return;
  Engines.Hmac = std::make_unique<TKinletCryptoHmac>(HashOf(Keys.AuthType), Keys.AuthKey);
  if (Keys.PrivType == TKinletSnmpPrivType::sptNone) return;
  CheckKeyMaterial(Keys.PrivType, Keys.PrivKey);
  TSnmpBytes Key(Keys.PrivKey.begin(),
                 Keys.PrivKey.begin() + static_cast<std::ptrdiff_t>(CipherKeyLength(Keys.PrivType)));
  TWipeGuard WipeKey(Key);
  Engines.Cipher = std::make_unique<TKinletCryptoCipher>(CipherOf(Keys.PrivType), ModeOf(Keys.PrivType), Key);
}

// A random start makes it unlikely that a restarted manager repeats salts already used under the
// same key.
void UsmInitSaltCounter(uint64_t& Counter) {
  TSnmpBytes Random = RandomBytes(8);
  Counter = 0;
  for (uint8_t B : Random) Counter = (Counter << 8) | B;
  SecureWipe(Random);
}

// The order of steps is fixed: encryption first, because the MAC covers the ciphertext, then
// encoding with a zeroed MAC field, then the MAC written over those zeros.
TSnmpBytes UsmSecureEncode(TKinletSnmpMessage& Message, const TKinletSnmpUsmKeys& Keys, uint64_t& SaltCounter,
                           bool Reportable, const TKinletSnmpUsmEngines* Engines) {
  RefusePrivWithoutAuth(Keys.AuthType, Keys.PrivType);
  const bool Auth = Keys.AuthType != TKinletSnmpAuthType::satNone;
  const bool Priv = Keys.PrivType != TKinletSnmpPrivType::sptNone;
  Message.Version = TKinletSnmpVersion::snmpV3;
  Message.MsgSecurityModel = 3;
  Message.MsgFlags = static_cast<uint8_t>((Reportable ? 0x04 : 0) | (Auth ? 0x01 : 0) | (Priv ? 0x02 : 0));
  // The placeholder has the final length, so writing the MAC later shifts nothing in the encoded
  // message.
  Message.AuthParams.assign(static_cast<size_t>(UsmMacLength(Keys.AuthType)), 0);
  Message.PrivParams.clear();
  Message.EncryptedPDU.clear();
  if (Priv) {
    // Advanced before encryption, so a failure below still uses up the value. A repeat at the same
    // boots and time would give the same AES IV, and CFB then reveals relations between
    // plaintexts.
    const uint64_t Value = SaltCounter++;
    TSnmpBytes Salt(8);
    if (IsAes(Keys.PrivType)) {
      for (int I = 0; I < 8; ++I) Salt[static_cast<size_t>(I)] = static_cast<uint8_t>(Value >> (56 - 8 * I));
    } else {
      // DES and 3DES send boots and the low half of the counter: boots 5 and counter 0x100000007
      // give 00 00 00 05 00 00 00 07. AES sends all 64 bits.
      PutBigEndian32(Salt.data(), static_cast<uint32_t>(Message.EngineBoots));
      PutBigEndian32(Salt.data() + 4, static_cast<uint32_t>(Value));
    }
    TSnmpBytes Scoped = Message.EncodeScopedPdu();
    TWipeGuard WipeScoped(Scoped);
    Message.EncryptedPDU = Encrypt(Keys.PrivType, Keys.PrivKey, Message.EngineBoots, Message.EngineTime, Salt,
                                   Scoped.data(), static_cast<int64_t>(Scoped.size()),
                                   Engines ? Engines->Cipher.get() : nullptr);
    Message.PrivParams = Salt;
  }
  TSnmpBytes Wire = Message.Encode();
  if (Auth) {
    const TSnmpBytes Mac = MacOf(Keys.AuthType, Keys.AuthKey, Wire.data(), static_cast<int64_t>(Wire.size()),
                                 Engines ? Engines->Hmac.get() : nullptr);
    std::memcpy(Wire.data() + Message.AuthParamsOffset, Mac.data(), Mac.size());
    Message.AuthParams = Mac;
  }
  return Wire;
}

TKinletUsmVerdict UsmSecureDecode(TKinletSnmpMessage& Message, const uint8_t* Bytes, int64_t Length,
                                  const TKinletSnmpUsmKeys& Keys, bool& Authenticated) {
  Authenticated = false;
  // Rejected before the cast to size_t, which would turn a negative length into a huge one.
  if (Length <= 0 || Bytes == nullptr) return TKinletUsmVerdict::uvMalformed;
  if (Message.Decode(Bytes, static_cast<size_t>(Length)) != TKinletSnmpParseError::peNone)
    return TKinletUsmVerdict::uvMalformed;
  return UsmSecureCheck(Message, Bytes, Length, Keys, Authenticated);
}

// uvAccepted alone does not mean the sender was verified: a report may be accepted
// unauthenticated, so the caller must look at Authenticated too. That flag can also be true with a
// failing verdict, for instance when the MAC matched but decryption gave nothing.
TKinletUsmVerdict UsmSecureCheck(TKinletSnmpMessage& Message, const uint8_t* Bytes, int64_t Length,
                                 const TKinletSnmpUsmKeys& Keys, bool& Authenticated,
                                 const TKinletSnmpUsmEngines* Engines) {
  Authenticated = false;
  if (Length <= 0 || Bytes == nullptr) return TKinletUsmVerdict::uvMalformed;
  const bool AuthFlag = Message.MsgFlags & 0x01;
  const bool PrivFlag = Message.MsgFlags & 0x02;
  if (PrivFlag && !AuthFlag) return TKinletUsmVerdict::uvLevelMismatch;
  if (Keys.AuthType != TKinletSnmpAuthType::satNone && AuthFlag) {
    if (!ReceivedMacMatches(Keys.AuthType, Keys.AuthKey, Bytes, Length, Message.AuthParamsOffset,
                            static_cast<int64_t>(Message.AuthParams.size()), Engines ? Engines->Hmac.get() : nullptr))
      return TKinletUsmVerdict::uvWrongDigest;
    Authenticated = true;
  }
  if (PrivFlag) {
    // Reached when the message is flagged as authenticated but the local keys have no
    // authentication, so no MAC was checked.
    if (!Authenticated) return TKinletUsmVerdict::uvLevelMismatch;
    if (Keys.PrivType == TKinletSnmpPrivType::sptNone || Message.EncryptedPDU.empty())
      return TKinletUsmVerdict::uvNotDecrypted;
    TSnmpBytes Plain = Decrypt(Keys.PrivType, Keys.PrivKey, Message.EngineBoots, Message.EngineTime,
                               Message.PrivParams, Message.EncryptedPDU.data(),
                               static_cast<int64_t>(Message.EncryptedPDU.size()),
                               Engines ? Engines->Cipher.get() : nullptr);
    TWipeGuard WipePlain(Plain);
    if (Plain.empty()) return TKinletUsmVerdict::uvNotDecrypted;
    if (Message.DecodeScopedPdu(Plain) != TKinletSnmpParseError::peNone) return TKinletUsmVerdict::uvMalformed;
  }
  // The level is compared last because the type of an encrypted PDU is known only after
  // DecodeScopedPdu. Reports are exempt, since an agent that does not know the user cannot secure
  // its answer.
  if (Message.PduType != TKinletSnmpPduType::pduReport) {
    if (AuthFlag != (Keys.AuthType != TKinletSnmpAuthType::satNone) ||
        PrivFlag != (Keys.PrivType != TKinletSnmpPrivType::sptNone))
      return TKinletUsmVerdict::uvLevelMismatch;
  }
  return TKinletUsmVerdict::uvAccepted;
}

}  // namespace Kinlet
