// The TLS 1.3 side of the engine: the key schedule up to the handshake
// traffic keys.  The server's encrypted flight and the post-handshake
// messages are not built yet; their handlers end the handshake cleanly.
#include "kinlet/crypto/crypto.h"
#include "kinlet/net/tls_client.h"
#include "kinlet/net/tls_error.h"
#include "kinlet/net/tls_key_derivation.h"

namespace Kinlet {

namespace {

[[noreturn]] void NotAvailable13() {
  throw EKinletTlsError("TLS 1.3 handshake is not available yet", TlsAlert::InternalError);
}

// Wipes the listed buffers when the scope ends, by exception too. It must be declared after the
// buffers it points to, so that it is destroyed before them.
struct TWipeList {
  std::initializer_list<TBytes*> Targets;
  ~TWipeList() {
    for (TBytes* T : Targets) WipeTlsBytes(*T);
  }
};

}  // namespace

// The transcript hash covers whatever has been added by the time of the call, so this must run
// once ServerHello is in and before any later message is. The suite and version must be set by
// then as well.
void TKinletTlsClient::DeriveHandshakeKeys(const TBytes& SharedSecret) {
  const auto H = FSuiteInfo.PrfHash;
  const auto L = static_cast<size_t>(HashLength(H));
  TBytes Zeros(L, 0);
  TBytes EmptyHash = Crypto::HashBytes(H, {});
  TBytes Early, Derived, Handshake, Th, ClientKey, ClientIv, ServerKey, ServerIv;
  TWipeList Wipe{{&Early, &Derived, &Handshake, &Th, &ClientKey, &ClientIv, &ServerKey, &ServerIv}};
  // No pre-shared key is used, so zeros of the hash's length stand in for it, as the key schedule
  // lays down.
  Early = Crypto::HkdfExtract(H, Zeros, Zeros);
  Derived = DeriveSecret(H, Early, "derived", EmptyHash);
  Handshake = Crypto::HkdfExtract(H, Derived, SharedSecret);
  Th = FTranscript.Hash(H);
  WipeTlsBytes(FClientHandshakeSecret);
  WipeTlsBytes(FServerHandshakeSecret);
  FClientHandshakeSecret = DeriveSecret(H, Handshake, "c hs traffic", Th);
  FServerHandshakeSecret = DeriveSecret(H, Handshake, "s hs traffic", Th);
  // Derived is about to be reused, and the wipe list would only see its final contents; the old
  // value has to be cleared here.
  WipeTlsBytes(Derived);
  Derived = DeriveSecret(H, Handshake, "derived", EmptyHash);
  WipeTlsBytes(FMasterSecret);
  FMasterSecret = Crypto::HkdfExtract(H, Derived, Zeros);
  ClientKey = HkdfExpandLabel(H, FClientHandshakeSecret, "key", {}, FSuiteInfo.KeyLength);
  ClientIv = HkdfExpandLabel(H, FClientHandshakeSecret, "iv", {}, FSuiteInfo.FixedIvLength);
  ServerKey = HkdfExpandLabel(H, FServerHandshakeSecret, "key", {}, FSuiteInfo.KeyLength);
  ServerIv = HkdfExpandLabel(H, FServerHandshakeSecret, "iv", {}, FSuiteInfo.FixedIvLength);
  // This is the client's end: its own traffic secret protects what it writes, the server's what it
  // reads.
  FWriteProtection = std::make_unique<TKinletTlsRecordProtection>(FVersion, FSuiteInfo, ClientKey, ClientIv, TBytes());
  FReadProtection = std::make_unique<TKinletTlsRecordProtection>(FVersion, FSuiteInfo, ServerKey, ServerIv, TBytes());
}

void TKinletTlsClient::HandleEncryptedExtensions(const TBytes&) { NotAvailable13(); }
void TKinletTlsClient::HandleCertificateRequest13(const TBytes&) { NotAvailable13(); }
void TKinletTlsClient::HandleCertificate13(const TBytes&) { NotAvailable13(); }
void TKinletTlsClient::HandleCertificateVerify13(const TBytes&) { NotAvailable13(); }
void TKinletTlsClient::HandleFinished13(const TBytes&) { NotAvailable13(); }
void TKinletTlsClient::HandlePostHandshakeMessage(const TBytes&) { NotAvailable13(); }

}  // namespace Kinlet
