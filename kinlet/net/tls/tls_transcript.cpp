/*
 * Collects handshake messages, headers included, in one growing buffer and hashes them on demand.
 * AddMessage must be called in handshake order, since a hash covers the bytes as they were
 * appended. FBuffer's size is the capacity; FLength says how much of it is used.
 */
#include "kinlet/net/tls/tls_transcript.h"

#include <cstring>

#include "kinlet/crypto/secure_wipe.h"
#include "kinlet/net/tls/tls_error.h"
#include "kinlet/net/tls/tls_framing.h"

namespace Kinlet {

namespace {
constexpr int64_t MaxTranscript = 33554432;
}

TKinletTlsTranscript::~TKinletTlsTranscript() { Clear(); }

void TKinletTlsTranscript::AddMessage(const TBytes& Message) {
  if (Message.size() < 4) throw EKinletTlsError("Truncated TLS handshake header", TlsAlert::DecodeError);
  const size_t Declared = (static_cast<size_t>(Message[1]) << 16) | (static_cast<size_t>(Message[2]) << 8) | Message[3];
  if (Declared != Message.size() - 4)
    throw EKinletTlsError("Invalid TLS handshake message length", TlsAlert::DecodeError);
  // The 64-bit sum cannot overflow, and the cap keeps the result within FLength's 32 bits.
  const int64_t Needed = FLength + static_cast<int64_t>(Message.size());
  if (Needed > MaxTranscript) throw EKinletTlsError("TLS handshake transcript is too large", TlsAlert::DecodeError);
  int64_t Capacity = static_cast<int64_t>(FBuffer.size());
  if (Needed > Capacity) {
    // Doubling keeps reallocations few: from empty, 3000 bytes lead to 1024, 2048, then 4096.
    if (Capacity < 1024) Capacity = 1024;
    while (Capacity < Needed) {
      if (Capacity > 16777216) {
        Capacity = Needed;
        break;
      }
      Capacity *= 2;
    }
    ReallocateTlsBuffer(FBuffer, static_cast<size_t>(FLength), static_cast<size_t>(Capacity));
  }
  std::memcpy(FBuffer.data() + FLength, Message.data(), Message.size());
  FLength = static_cast<int32_t>(Needed);
}

TBytes TKinletTlsTranscript::Hash(Crypto::TKinletCryptoHashAlgorithm HashAlg) const {
  return Crypto::HashBuffer(HashAlg, FBuffer.data(), FLength);
}

// Gives 36 bytes, MD5's 16 before SHA-1's 20, the form TLS 1.0 and 1.1 use.
TBytes TKinletTlsTranscript::HashMd5Sha1() const {
  TBytes Md5 = Hash(Crypto::TKinletCryptoHashAlgorithm::haMD5);
  TBytes Sha1 = Hash(Crypto::TKinletCryptoHashAlgorithm::haSHA1);
  TBytes Result = ConcatTlsBytes(Md5, Sha1);
  WipeTlsBytes(Md5);
  WipeTlsBytes(Sha1);
  return Result;
}

// The digest must be taken before Clear. TLS 1.3 needs this after a HelloRetryRequest; with
// SHA-256 the transcript becomes a 4-byte header and 32 digest bytes.
void TKinletTlsTranscript::ReplaceWithMessageHash(Crypto::TKinletCryptoHashAlgorithm HashAlg) {
  TBytes Digest = Hash(HashAlg);
  TBytes Synthetic = BuildHandshakeMessage(254, Digest);
  Clear();
  AddMessage(Synthetic);
  WipeTlsBytes(Digest);
  WipeTlsBytes(Synthetic);
}

void TKinletTlsTranscript::Clear() {
  Crypto::SecureRelease(FBuffer);
  FLength = 0;
}

}  // namespace Kinlet
