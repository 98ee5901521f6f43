// The cryptographic state of one direction of one connection: cipher,
// static IV (or CBC chaining IV), MAC key and the 64-bit record sequence
// number.  It turns a plaintext fragment into a whole protected record and
// a received record back into content type and plaintext, in the five
// formats the client speaks: TLS 1.3 AEAD with the hidden content type,
// TLS 1.2 AES-GCM with its explicit nonce, TLS 1.2 ChaCha20-Poly1305 with
// an implicit nonce, and CBC with HMAC in the TLS 1.0 form (chained IV) and
// the TLS 1.1/1.2 form (explicit random IV).  A new object starts at
// sequence 0; the engine makes one whenever the keys change.
#pragma once

#include <cstdint>
#include <memory>

#include "kinlet/crypto/crypto.h"
#include "kinlet/net/tls/tls_bytes.h"
#include "kinlet/net/tls/tls_cipher_suite.h"
#include "kinlet/net/tls/tls_version.h"

namespace Kinlet {

class TKinletTlsRecordProtection {
 public:
  // Refuses (80) a version that is not Info's, keys of the wrong size, a
  // MAC key for an AEAD suite and a cipher whose block size disagrees.
  TKinletTlsRecordProtection(TKinletTlsVersion Version, const TKinletTlsCipherSuiteInfo& Info, const TBytes& Key,
                             const TBytes& IV, const TBytes& MacKey);
  ~TKinletTlsRecordProtection();
  TKinletTlsRecordProtection(const TKinletTlsRecordProtection&) = delete;
  TKinletTlsRecordProtection& operator=(const TKinletTlsRecordProtection&) = delete;

  // One complete record, header included.
  TBytes Protect(uint8_t ContentType, const TBytes& Plaintext);
  // Checks and decrypts one received record.
  void Unprotect(uint8_t ContentType, uint16_t RecordVersion, const TBytes& Fragment, uint8_t& InnerType,
                 TBytes& Plaintext);

  TKinletTlsVersion Version() const { return FVersion; }
  const TKinletTlsCipherSuiteInfo& Info() const { return FInfo; }
  uint64_t Sequence() const { return FSequence; }
  bool SequenceExhausted() const { return FSequenceExhausted; }
  // Lets tests reach the end of the sequence space.
  void SetSequence(uint64_t Value) { FSequence = Value; }

 private:
  void SequenceGuard() const;
  void Advance();
  TBytes SequenceBytes() const;
  TBytes RecordNonce() const;
  uint16_t RecordVersionCode() const;
  TBytes AssembleRecord(uint8_t ContentType, const TBytes& A, const TBytes& B, const TBytes& C) const;
  TBytes MacInput(uint8_t ContentType, uint16_t Version, const TBytes& Content) const;
  TBytes ProtectCbc(uint8_t ContentType, const TBytes& Plaintext);
  TBytes ProtectAead13(uint8_t ContentType, const TBytes& Plaintext);
  TBytes ProtectAead12(uint8_t ContentType, const TBytes& Plaintext);
  void UnprotectCbc(uint8_t ContentType, uint16_t RecordVersion, const TBytes& Fragment, uint8_t& InnerType,
                    TBytes& Plaintext);
  void UnprotectAead13(uint8_t ContentType, uint16_t RecordVersion, const TBytes& Fragment, uint8_t& InnerType,
                       TBytes& Plaintext);
  void UnprotectAead12(uint8_t ContentType, uint16_t RecordVersion, const TBytes& Fragment, uint8_t& InnerType,
                       TBytes& Plaintext);
  // Open, with a False result and the authentication error both made into
  // the one bad_record_mac failure.
  void OpenOrFail(const TBytes& Ciphertext, const TBytes& Nonce, const TBytes& AdditionalData, const TBytes& Tag,
                  TBytes& Plaintext);

  TKinletTlsVersion FVersion;
  TKinletTlsCipherSuiteInfo FInfo;
  std::unique_ptr<Crypto::TKinletCryptoCipher> FCipher;
  TBytes FIV;
  TBytes FMacKey;
  // Keyed once with FMacKey for the records this side sends.
  std::unique_ptr<Crypto::TKinletCryptoHmac> FMac;
  uint64_t FSequence = 0;
  bool FSequenceExhausted = false;
};

}  // namespace Kinlet
