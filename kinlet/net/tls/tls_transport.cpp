/*
 * Pumps bytes between a protocol engine and an inner stream. Read, Write and Handshake each start
 * one deadline and finish any outstanding handshake before their own work; bytes from the stream
 * go through FeedInner, which also sends whatever the engine queued in answer. Output leaves
 * through Flush, and both directions ask ApplyRemaining for the time left before touching the
 * stream. Engine failures become exceptions in RaiseFailure, after an attempt to send the alert.
 * Read and Write share the FPlaintext scratch buffer without a lock, so calls on one transport
 * must not overlap.
 */
#include "kinlet/net/tls/tls_transport.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <stdexcept>

#include "kinlet/crypto/secure_wipe.h"
#include "kinlet/net/socket/errors.h"
#include "kinlet/net/socket/socket_transport.h"
#include "kinlet/net/socket/socket_platform.h"

namespace Kinlet {

namespace {

constexpr size_t InboundSize = 32768;
constexpr size_t OutboundSize = 32768;
// This is also the most one Read can return and the size of the pieces Write cuts its data into.
constexpr size_t PlaintextSize = 65536;
// A kept connection holds the server's tickets and key updates unread; a
// few rounds of them are absorbed before it counts as having input.
constexpr int MaxQuietRounds = 4;

std::unique_ptr<TKinletStreamTransport> WrapSocket(std::unique_ptr<TKinletTcpSocket> Socket) {
  if (!Socket) throw std::invalid_argument("socket");
  return std::make_unique<TKinletSocketTransport>(std::move(Socket));
}

}  // namespace

// FVerifier is built from FPolicy, which works because the header declares FPolicy first; members
// are initialised in declaration order, whatever the order written here.
TKinletTlsTransport::TKinletTlsTransport(std::unique_ptr<TKinletStreamTransport> Inner, const std::string& ServerName,
                                         std::shared_ptr<const TKinletTlsPolicy> Policy, TKinletTlsClock Clock)
    : FInner(std::move(Inner)),
      FPolicy(Policy ? std::move(Policy) : TKinletTlsPolicy::Current()),
      FVerifier(FPolicy, ServerName, std::move(Clock)) {
  if (!FInner) throw std::invalid_argument("inner transport");
  FEngine = CreateTlsClient(ServerName);
  FEngine->SetMinVersion(FPolicy->MinVersion);
  // The callback captures this and reads FDeadline when it runs, so it sees the deadline of the
  // call that is driving the handshake. FCertificateFault is filled here for RaiseFailure to pass
  // on.
  FEngine->SetCertificateCheck([this](const std::vector<TBytes>& Certificates, std::string& Text, uint8_t& Alert,
                                      TKinletTlsLeafKeyUsage Usage) {
    // The search for a path is bounded by the same deadline as the reads.
    return FVerifier.Check(Certificates, Text, Alert, Usage, FDeadline, nullptr, &FCertificateFault);
  });
  FInbound.assign(InboundSize, 0);
  FOutbound.assign(OutboundSize, 0);
  FPlaintext.assign(PlaintextSize, 0);
}

TKinletTlsTransport::TKinletTlsTransport(std::unique_ptr<TKinletTcpSocket> Socket, const std::string& ServerName,
                                         std::shared_ptr<const TKinletTlsPolicy> Policy, TKinletTlsClock Clock)
    : TKinletTlsTransport(WrapSocket(std::move(Socket)), ServerName, std::move(Policy), std::move(Clock)) {}

// Close comes before the wiping because its Flush still uses FOutbound.
TKinletTlsTransport::~TKinletTlsTransport() {
  try {
    Close();
  } catch (...) {
    // A destructor cannot report a failed close.
  }
  WipeTlsBytes(FInbound);
  WipeTlsBytes(FOutbound);
  WipeTlsBytes(FPlaintext);
}

// A deadline of 0 means no limit. With a timeout of 5000 at tick 100000 the deadline is 105000,
// and it covers the whole call, however many reads and writes that takes.
void TKinletTlsTransport::StartDeadline() { FDeadline = FTimeout > 0 ? KinletTickCount() + uint64_t(FTimeout) : 0; }

// Hands the inner stream what is left of the deadline, not the full timeout, so a peer that sends
// slowly cannot stretch a call. With the deadline at 105000 and the tick at 101200, the next wait
// gets 3800 ms.
void TKinletTlsTransport::ApplyRemaining(const char* Operation) {
  int32_t Value = 0;
  if (FDeadline != 0) {
    const uint64_t Now = KinletTickCount();
    // The deadline can run out between two reads (a record arriving in
    // pieces, or tickets taking the time); that is the same timeout the
    // socket reports when it runs out inside a read, so it reads the same.
    if (Now >= FDeadline) throw EKinletTimeoutError(std::string(Operation) + " timed out", ETIMEDOUT);
    const uint64_t Rest = FDeadline - Now;
    Value = Rest > uint64_t(INT32_MAX) ? INT32_MAX : static_cast<int32_t>(Rest);
    if (Value == 0) Value = 1;
  }
  // The stream is told only when the value differs from the last one passed on.
  if (Value != FAppliedTimeout) {
    FInner->SetTimeout(Value);
    FAppliedTimeout = Value;
  }
}

void TKinletTlsTransport::RaiseFailure() {
  const std::string& Text = FEngine->ErrorMessage();
  const std::string Message = "TLS: " + (Text.empty() ? std::string("the TLS session failed") : Text);
  // An alert from the peer wins over the engine's own error, so callers can tell a server that
  // rejected us from a server we refused. A negative ReceivedAlert means none came.
  if (FEngine->ReceivedAlert() >= 0) throw EKinletTlsAlertError(Message, uint8_t(FEngine->ReceivedAlert()));
  throw EKinletTlsRefusedError(Message, FEngine->ErrorAlert(), FCertificateFault);
}

void TKinletTlsTransport::Flush() {
  while (FEngine->PendingOutput() > 0) {
    const int32_t Taken = FEngine->TakeOutput(FOutbound, 0, static_cast<int32_t>(FOutbound.size()));
    // Without this check, an engine that reports pending output but yields none would keep the
    // loop spinning.
    if (Taken < 1) throw EKinletException("TLS: outgoing pump stalled");
    ApplyRemaining("send");
    FInner->Write(FOutbound.data(), static_cast<size_t>(Taken));
  }
}

void TKinletTlsTransport::FlushQuietly() {
  try {
    Flush();
  } catch (...) {
    // The alert goes out when it can; the failure itself is what counts.
  }
}

void TKinletTlsTransport::FeedInner(size_t Count) {
  // On failure the engine may have queued an alert, so it is sent before the exception leaves; an
  // error in sending must not replace the real cause.
  if (FEngine->Feed(FInbound, 0, static_cast<int32_t>(Count)) == TKinletTlsFeedResult::frFailed) {
    FlushQuietly();
    RaiseFailure();
  }
  // Our answering close_notify may meet a socket the server already shut.
  if (FEngine->PeerClosed())
    FlushQuietly();
  else
    Flush();
}

void TKinletTlsTransport::HandshakeLoop() {
  // A failed session raises again on each later call, before the completed handshake is
  // considered.
  if (FEngine->State() == TKinletTlsState::tsFailed) RaiseFailure();
  if (FEngine->HandshakeComplete()) return;
  if (FEngine->State() == TKinletTlsState::tsIdle) FEngine->StartHandshake();
  while (!FEngine->HandshakeComplete()) {
    // The flush must come before the read: the server answers only after it has our first message,
    // so reading first would leave both sides waiting. Later output is sent by FeedInner,
    // including what the last feed queued, before the loop ends.
    Flush();
    if (FEngine->State() == TKinletTlsState::tsFailed) RaiseFailure();
    if (FEngine->State() == TKinletTlsState::tsClosing || FEngine->State() == TKinletTlsState::tsClosed)
      throw EKinletException("TLS: the peer closed during the handshake");
    ApplyRemaining("recv");
    const size_t Got = FInner->Read(FInbound.data(), FInbound.size());
    if (Got == 0) throw EKinletException("TLS: the peer closed during the handshake");
    FeedInner(Got);
  }
}

// Gives callers one exception family: EKinletException and its descendants pass through with their
// type intact, while other standard exceptions are wrapped with their text.
template <typename TBody>
auto TKinletTlsTransport::Guarded(TBody Body) -> decltype(Body()) {
  try {
    return Body();
  } catch (const EKinletException&) {
    throw;
  } catch (const std::exception& E) {
    throw EKinletException(std::string("TLS: ") + E.what());
  }
}

void TKinletTlsTransport::Handshake() {
  Guarded([this] {
    StartDeadline();
    HandshakeLoop();
  });
}

size_t TKinletTlsTransport::Read(void* Buffer, size_t Count) {
  if (Count == 0) return 0;
  return Guarded([&]() -> size_t {
    StartDeadline();
    HandshakeLoop();
    for (;;) {
      // Decrypted data is handed out before failure or close is looked at, so bytes that arrived
      // ahead of a close_notify still reach the caller. A read may return less than Count; input
      // that yields no plaintext just sends the loop round again.
      if (FEngine->PendingPlaintext() > 0) {
        const auto Want = static_cast<int32_t>(std::min(Count, FPlaintext.size()));
        const int32_t Got = FEngine->ReadPlaintext(FPlaintext, 0, Want);
        if (Got > 0) {
          std::memcpy(Buffer, FPlaintext.data(), static_cast<size_t>(Got));
          Crypto::SecureWipe(FPlaintext.data(), static_cast<size_t>(Got));
          return static_cast<size_t>(Got);
        }
      }
      if (FEngine->State() == TKinletTlsState::tsFailed) RaiseFailure();
      if (FEngine->PeerClosed()) return 0;
      ApplyRemaining("recv");
      const size_t Got = FInner->Read(FInbound.data(), FInbound.size());
      if (Got == 0) throw EKinletDisconnected("TLS: the connection was closed without close_notify");
      FeedInner(Got);
    }
  });
}

void TKinletTlsTransport::Write(const void* Buffer, size_t Count) {
  if (Count == 0) return;
  Guarded([&] {
    StartDeadline();
    HandshakeLoop();
    const auto* Bytes = static_cast<const uint8_t*>(Buffer);
    size_t Done = 0;
    while (Done < Count) {
      // 150000 bytes go out as pieces of 65536, 65536 and 18928. Each is flushed before the next
      // is encrypted, so the engine never queues the whole of a large write. If a later piece
      // fails, earlier ones may already have been sent.
      const size_t Chunk = std::min(Count - Done, FPlaintext.size());
      std::memcpy(FPlaintext.data(), Bytes + Done, Chunk);
      const int32_t Accepted = FEngine->WritePlaintext(FPlaintext, 0, static_cast<int32_t>(Chunk));
      Crypto::SecureWipe(FPlaintext.data(), Chunk);
      if (Accepted < static_cast<int32_t>(Chunk)) throw EKinletException("TLS: plaintext write stalled");
      Flush();
      Done += Chunk;
    }
  });
}

void TKinletTlsTransport::Close() {
  // CloseSent keeps a second Close from sending another close_notify; the inner stream is closed
  // whether or not the notice went out.
  if (FEngine && !FEngine->CloseSent()) {
    try {
      FEngine->Close();
      Flush();
    } catch (...) {
      // Closing goes on without the close_notify.
    }
  }
  if (FInner) FInner->Close();
}

bool TKinletTlsTransport::Connected() {
  // Plaintext already decrypted counts as connected even if the stream below has gone, since Read
  // can still deliver it.
  if (FEngine->PendingPlaintext() > 0) return true;
  return FInner && FInner->Connected() && FEngine->State() == TKinletTlsState::tsEstablished && !FEngine->CloseSent();
}

void TKinletTlsTransport::SetTimeout(int32_t Milliseconds) {
  if (Milliseconds < 0) throw std::out_of_range("timeout");
  FTimeout = Milliseconds;
  // No real timeout is -1, so the next ApplyRemaining is forced to pass its value to the stream.
  FAppliedTimeout = -1;
}

bool TKinletTlsTransport::InputPending() {
  if (FEngine->PendingPlaintext() > 0 || FEngine->PeerClosed()) return true;
  if (FEngine->State() != TKinletTlsState::tsEstablished) return FInner->InputPending();
  // Records that carry no data (tickets, key updates) are consumed here, so
  // only data, a close or a failure make a kept connection unusable.
  for (int Round = 0; Round < MaxQuietRounds && FInner->InputPending(); ++Round) {
    // The deadline of the last call may have passed long ago, and ApplyRemaining would raise a
    // timeout for it.
    FDeadline = 0;
    ApplyRemaining("recv");
    const size_t Got = FInner->Read(FInbound.data(), FInbound.size());
    if (Got == 0) return true;
    try {
      FeedInner(Got);
    } catch (const EKinletException&) {
      return true;
    }
    if (FEngine->PendingPlaintext() > 0 || FEngine->PeerClosed()) return true;
  }
  // Input still waiting after the four rounds counts as pending, which bounds the work done here.
  return FInner->InputPending();
}

bool TKinletTlsTransport::IsSecure() { return FEngine->State() == TKinletTlsState::tsEstablished; }

int32_t TKinletTlsTransport::PeerCertificateCount() { return FEngine->PeerCertificateCount(); }

std::vector<uint8_t> TKinletTlsTransport::PeerCertificate(int32_t Index) {
  if (Index < 0 || Index >= FEngine->PeerCertificateCount())
    throw std::out_of_range("peer certificate index " + std::to_string(Index) + " is out of range");
  return FEngine->PeerCertificate(Index);
}

}  // namespace Kinlet
