/*
 * Runs one HTTP exchange at a time over a blocking stream that may outlive the call. Execute
 * chooses between the kept connection and a new one, SendRequest writes the head and Body, and
 * ReceiveResponse feeds what it reads to FParser until the parser reports an end. FBuffer holds
 * received bytes, with FStart to FEnd marking those not yet parsed; they belong to the current
 * connection and are dropped with it. Body serves both directions, so the request text must
 * survive until the first response byte arrives.
 */
#include "kinlet/net/http/http_client.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "kinlet/net/socket/errors.h"
#include "kinlet/net/socket/socket_transport.h"
#include "kinlet/net/socket/socket_platform.h"

namespace Kinlet {

namespace {

constexpr size_t InitialBufferSize = 32768;
constexpr size_t SmallBodyLimit = 8192;
// The most a response's announced length reserves before its bytes arrive.
constexpr int64_t MaxBodyReserve = 1048576;
const char* const TotalTimeoutText = "exchange exceeded its total timeout";

// Methods whose repetition has the effect of one request.
bool MayRepeat(const std::string& Method) {
  // An empty method is sent as GET, so it may be repeated like GET.
  if (Method.empty()) return true;
  for (const char* M : {"GET", "HEAD", "OPTIONS", "TRACE", "PUT", "DELETE"})
    if (SameTextAscii(Method, M)) return true;
  return false;
}

}  // namespace

TKinletHttpClient::TKinletHttpClient() : FBuffer(InitialBufferSize) {}

TKinletHttpClient::~TKinletHttpClient() { CloseConnection(); }

void TKinletHttpClient::Reset() {
  FRequest.Headers.Clear();
  FParser.Reset("GET");
  Body.clear();
  LastError.clear();
  LastErrorCode = 0;
}

// Everything tied to the stream goes with it: unread bytes would otherwise be parsed as the start
// of the next connection's response, and a remembered timeout would keep SetTransportTimeout from
// setting it on the new stream.
void TKinletHttpClient::CloseConnection() {
  if (FTransport) {
    try {
      FTransport->Close();
    } catch (const std::exception&) {
      // Closing a broken stream may fail; it is dropped either way.
    }
    FTransport.reset();
  }
  FStart = FEnd = 0;
  FKeyScheme.clear();
  FKeyHost.clear();
  FKeyPort = 0;
  FAppliedTimeout = -1;
}

// Credentials are not part of the key, since each request head carries its own.
bool TKinletHttpClient::KeyMatches(const TKinletUrl& Url) const {
  return Url.Port == FKeyPort && SameTextAscii(Url.Host, FKeyHost) && SameTextAscii(Url.Scheme, FKeyScheme);
}

int32_t TKinletHttpClient::RemainingMs() const {
  const uint64_t Now = KinletTickCount();
  // The test comes before the subtraction because both values are unsigned: a deadline already
  // passed would wrap to a huge remainder.
  if (Now >= FDeadline) return 0;
  return int32_t(std::min<uint64_t>(FDeadline - Now, INT32_MAX));
}

void TKinletHttpClient::SetTransportTimeout(int32_t Milliseconds) {
  // Skips the call when the stream already has this value, which holds only while FAppliedTimeout
  // is set back to -1 for each new stream.
  if (Milliseconds == FAppliedTimeout) return;
  FTransport->SetTimeout(Milliseconds);
  FAppliedTimeout = Milliseconds;
}

// With a total limit the remaining time replaces ReadTimeout, even when it is longer. False means
// that no time is left, and the caller reports the timeout.
bool TKinletHttpClient::ApplyIoTimeout() {
  if (TotalTimeout <= 0) {
    SetTransportTimeout(ReadTimeout);
    return true;
  }
  const int32_t Rest = RemainingMs();
  if (Rest <= 0) return false;
  SetTransportTimeout(Rest);
  return true;
}

std::unique_ptr<TKinletTcpSocket> TKinletHttpClient::ConnectSocket(const TKinletUrl& Url) {
  int32_t Rest = 0;
  if (TotalTimeout > 0) {
    Rest = RemainingMs();
    if (Rest <= 0) throw EKinletTimeoutError(TotalTimeoutText);
  }
  auto Socket = std::make_unique<TKinletTcpSocket>();
  Socket->CancelGroup = CancelGroup;
  Socket->SetTimeout(ReadTimeout);
  Socket->SetConnectTimeout(ConnectTimeout);
  // The connect may not outlast the exchange: with 3000 ms left and a ConnectTimeout of 10000,
  // 3000 is used. A ConnectTimeout of 0 or less also gives way to the remaining time.
  if (TotalTimeout > 0 && (Rest < ConnectTimeout || ConnectTimeout <= 0)) Socket->SetConnectTimeout(Rest);
  Socket->ConnectHost(Url.Host, Url.Port);
  return Socket;
}

std::unique_ptr<TKinletStreamTransport> TKinletHttpClient::CreateTransport(const TKinletUrl& Url) {
  // Execute catches this exception and answers false with its text.
  if (!SameTextAscii(Url.Scheme, "http")) throw EKinletException(Url.Scheme + " is not supported by this client");
  return std::make_unique<TKinletSocketTransport>(ConnectSocket(Url));
}

void TKinletHttpClient::SendRequest(const std::string& Method, const TKinletUrl& Url) {
  FRequest.Method = Method;
  FRequest.Url = Url;
  FRequest.ContentLength = int64_t(Body.size());
  FRequest.KeepAlive = KeepAlive;
  FRequest.UserAgent = UserAgent;
  FRequest.ContentType = ContentType;
  // Both fields are chosen by the same test, so a user from the URL is not paired with the
  // client's password.
  FRequest.User = Url.User.empty() ? User : Url.User;
  FRequest.Password = Url.User.empty() ? Password : Url.Password;
  std::string Head = FRequest.WriteHead();
  // A body of up to 8192 bytes is joined to the head and leaves in one write; a larger one is
  // written from Body without being copied.
  if (!Body.empty() && Body.size() <= SmallBodyLimit) {
    Head += Body;
    FTransport->Write(Head.data(), Head.size());
  } else {
    FTransport->Write(Head.data(), Head.size());
    if (!Body.empty()) FTransport->Write(Body.data(), Body.size());
  }
}

bool TKinletHttpClient::ReceiveResponse(const std::string& Method) {
  FParser.Reset(Method);
  FParser.MaxBodySize = MaxBodySize;
  int64_t Expected = -1;
  bool HeadDone = false;
  FHeadDeadline = ReadTimeout > 0 ? KinletTickCount() + uint64_t(ReadTimeout) : 0;
  for (;;) {
    // The first response byte ends Body's life as the request. Until then it stays intact for a
    // repeat, and the flag set here rules a repeat out.
    if (FEnd > FStart && !FResponseStarted) {
      FResponseStarted = true;
      Body.clear();
    }
    size_t Consumed = 0;
    const TKinletHttpFeedResult R = FParser.Feed(FBuffer.data() + FStart, FEnd - FStart, Consumed);
    FStart += Consumed;
    // Once all is parsed, both marks return to the front, so the next read has the whole buffer
    // without moving anything.
    if (FStart == FEnd) FStart = FEnd = 0;
    switch (R) {
      case TKinletHttpFeedResult::hfHeaders:
        HeadDone = true;
        if (FParser.BodyKind() == TKinletHttpBodyKind::bkContentLength) {
          Expected = FParser.Remaining();
          // The parser has checked the length against the limit, but
          // without a limit it is only the server's word: reserve no more
          // than a first step and let the body grow as it arrives.
          Body.reserve(size_t(std::min<int64_t>(Expected, MaxBodyReserve)));
        }
        continue;
      case TKinletHttpFeedResult::hfBody: {
        // The slice points into FBuffer, so it is copied out before a later pass moves or
        // overwrites those bytes.
        Body.append(reinterpret_cast<const char*>(FParser.BodyData()), size_t(FParser.BodyLength()));
        if (OnProgress) {
          bool Cancel = false;
          OnProgress(*this, Expected, int64_t(Body.size()), Cancel);
          if (Cancel) {
            // The rest of the body is still on its way, so the stream cannot serve another
            // request.
            CloseConnection();
            LastError = "request cancelled";
            return false;
          }
        }
        continue;
      }
      case TKinletHttpFeedResult::hfComplete:
        return true;
      case TKinletHttpFeedResult::hfError:
        LastError = FParser.ErrorText();
        return false;
      case TKinletHttpFeedResult::hfNeedMore:
        break;
    }
    if (FStart > 0) {
      std::memmove(FBuffer.data(), FBuffer.data() + FStart, FEnd - FStart);
      FEnd -= FStart;
      FStart = 0;
    }
    // A full buffer would make the read below ask for zero bytes, and a result of zero is taken as
    // the end of the stream.
    if (FEnd == FBuffer.size()) FBuffer.resize(FBuffer.size() * 2);
    if (TotalTimeout > 0) {
      if (!ApplyIoTimeout()) {
        LastError = TotalTimeoutText;
        return false;
      }
    } else if (!HeadDone && FHeadDeadline != 0) {
      const uint64_t Now = KinletTickCount();
      if (Now >= FHeadDeadline) {
        LastError = "response head not complete within " + std::to_string(ReadTimeout) + " ms";
        return false;
      }
      // The wait shrinks with every read until the head is done: with a ReadTimeout of 10000 and
      // 4000 ms gone, the next read gets 6000.
      SetTransportTimeout(int32_t(std::min<uint64_t>(FHeadDeadline - Now, uint64_t(ReadTimeout))));
    } else {
      SetTransportTimeout(ReadTimeout);
    }
    const size_t Got = FTransport->Read(FBuffer.data() + FEnd, FBuffer.size() - FEnd);
    if (Got > 0) {
      FEnd += Got;
      continue;
    }
    // At the end of the stream the parser decides whether the response was whole, as a body
    // without a length ends this way.
    if (FParser.FinishAtClose() == TKinletHttpFeedResult::hfComplete) return true;
    LastError = FParser.ErrorText();
    return false;
  }
}

bool TKinletHttpClient::Execute(const std::string& Method, const std::string& UrlText) {
  LastError.clear();
  LastErrorCode = 0;
  FParser.Reset(Method.empty() ? "GET" : Method);
  TKinletUrl Url;
  if (!ParseUrl(UrlText, Url)) {
    LastError = "malformed or unsupported URL: " + UrlForMessage(UrlText);
    return false;
  }
  // Set once, before the loop, so a repeated attempt gets only the time the first one left.
  FDeadline = TotalTimeout > 0 ? KinletTickCount() + uint64_t(TotalTimeout) : 0;
  // A second attempt starts without a stream, so Reused stays false and the repeat test below
  // cannot pass again.
  for (int Attempt = 0; Attempt < 2; ++Attempt) {
    bool Reused = false;
    if (FTransport && FTransport->Connected() && KeyMatches(Url)) {
      bool Quiet = false;
      try {
        Quiet = !FTransport->InputPending();
      } catch (const EKinletException&) {
        Quiet = false;
      }
      if (Quiet) Reused = true;
      else CloseConnection();
    } else {
      CloseConnection();
    }
    FResponseStarted = false;
    bool Ok = false;
    try {
      if (!FTransport) {
        FTransport = CreateTransport(Url);
        FKeyScheme = Url.Scheme;
        FKeyHost = Url.Host;
        FKeyPort = Url.Port;
        FAppliedTimeout = -1;
      }
      // Set before sending, so that the write too runs under what the connect left of the time.
      if (!ApplyIoTimeout()) {
        LastError = TotalTimeoutText;
      } else {
        SendRequest(Method, Url);
        Ok = ReceiveResponse(Method.empty() ? "GET" : Method);
      }
    } catch (const EKinletException& E) {
      LastError = E.what();
      LastErrorCode = E.Code;
    }
    if (Ok) {
      // Bytes past the end of the response mean the peer and we disagree
      // on where it ended: that connection cannot carry another request.
      if (!(KeepAlive && FParser.KeepAlive()) || FEnd > FStart) CloseConnection();
      // A failed first attempt on a stale connection is not this call's outcome.
      LastError.clear();
      LastErrorCode = 0;
      return true;
    }
    CloseConnection();
    if (!(Reused && !FResponseStarted && MayRepeat(Method))) return false;
  }
  return false;
}

}  // namespace Kinlet
