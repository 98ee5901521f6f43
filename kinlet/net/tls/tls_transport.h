// TLS over any connected byte stream: the engine does the protocol, this
// class pumps its records to and from the inner transport under one
// deadline per Read, Write or Handshake.  The handshake runs on first use
// (or on Handshake, for protocols that upgrade a used connection).
//
// The server's certificates are judged by a verifier bound to the policy
// (the process's, or one given to this transport) and to the server name;
// there is no way to skip it.
//
// A stream that ends before the server's close_notify is an error
// (EKinletDisconnected), not an end of data: otherwise a cut connection
// would read as a complete body.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "kinlet/net/socket/stream_transport.h"
#include "kinlet/net/socket/tcp_socket.h"
#include "kinlet/net/tls/tls_certificate_verifier.h"
#include "kinlet/net/tls/tls_policy.h"
#include "kinlet/net/tls/tls_client.h"

namespace Kinlet {

class TKinletTlsTransport : public TKinletStreamTransport {
 public:
  // A null inner transport or socket is refused with std::invalid_argument.
  // A null policy means the process's current one.
  TKinletTlsTransport(std::unique_ptr<TKinletStreamTransport> Inner, const std::string& ServerName,
                      std::shared_ptr<const TKinletTlsPolicy> Policy = nullptr, TKinletTlsClock Clock = {});
  TKinletTlsTransport(std::unique_ptr<TKinletTcpSocket> Socket, const std::string& ServerName,
                      std::shared_ptr<const TKinletTlsPolicy> Policy = nullptr, TKinletTlsClock Clock = {});
  ~TKinletTlsTransport() override;

  void Handshake();
  size_t Read(void* Buffer, size_t Count) override;
  void Write(const void* Buffer, size_t Count) override;
  void Close() override;
  bool Connected() override;
  void SetTimeout(int32_t Milliseconds) override;
  bool InputPending() override;
  // The inner stream's queue: record bytes, a little more than the
  // plaintext they carry.
  int64_t QueuedOutput() override { return FInner->QueuedOutput(); }
  int64_t MillisecondsSinceInput() override { return FInner->MillisecondsSinceInput(); }
  bool IsSecure() override;
  int32_t PeerCertificateCount() override;
  std::vector<uint8_t> PeerCertificate(int32_t Index) override;

  const TKinletTlsClient& Engine() const { return *FEngine; }

 private:
  void StartDeadline();
  // Operation names the wait ("recv" or "send") for the timeout it may raise.
  void ApplyRemaining(const char* Operation);
  [[noreturn]] void RaiseFailure();
  void Flush();
  void FlushQuietly();
  void FeedInner(size_t Count);
  void HandshakeLoop();
  template <typename TBody>
  auto Guarded(TBody Body) -> decltype(Body());

  std::unique_ptr<TKinletStreamTransport> FInner;
  std::unique_ptr<TKinletTlsClient> FEngine;
  std::shared_ptr<const TKinletTlsPolicy> FPolicy;
  TKinletTlsCertificateVerifier FVerifier;
  TBytes FInbound;
  TBytes FOutbound;
  TBytes FPlaintext;
  int32_t FTimeout = 0;
  uint64_t FDeadline = 0;
  int32_t FAppliedTimeout = -1;
  // Set by the certificate check when it refuses the server.
  TKinletTlsCertificateFault FCertificateFault = TKinletTlsCertificateFault::cfNone;
};

}  // namespace Kinlet
