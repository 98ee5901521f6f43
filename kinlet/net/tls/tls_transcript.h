// The handshake transcript: the raw messages, headers included, in the
// order sent and received; hashes are taken over the whole buffer when
// asked, so one transcript serves whichever hash the server's suite picks.
// It holds randoms and key shares, hence the wiping growth and Clear.
#pragma once

#include <cstdint>

#include "kinlet/crypto/crypto.h"
#include "kinlet/net/tls/tls_bytes.h"

namespace Kinlet {

class TKinletTlsTranscript {
 public:
  TKinletTlsTranscript() = default;
  ~TKinletTlsTranscript();
  TKinletTlsTranscript(const TKinletTlsTranscript&) = delete;
  TKinletTlsTranscript& operator=(const TKinletTlsTranscript&) = delete;

  // Raises (50) for a short header, a length field that disagrees with the
  // size, or a total above 32 MiB.
  void AddMessage(const TBytes& Message);
  TBytes Hash(Crypto::TKinletCryptoHashAlgorithm HashAlg) const;
  // MD5 then SHA-1, 36 bytes: the TLS 1.0/1.1 handshake hash.
  TBytes HashMd5Sha1() const;
  // After a HelloRetryRequest: the transcript becomes one message_hash
  // message (type 254) carrying the hash of everything before.
  void ReplaceWithMessageHash(Crypto::TKinletCryptoHashAlgorithm HashAlg);
  void Clear();

  int32_t Length() const { return FLength; }
  int64_t Capacity() const { return static_cast<int64_t>(FBuffer.size()); }

 private:
  TBytes FBuffer;
  int32_t FLength = 0;
};

}  // namespace Kinlet
