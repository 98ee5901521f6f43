#include "transfer/http_transfer_request.h"

#include <algorithm>
#include <cstring>

#include "kinlet/net/socket/errors.h"
#include "kinlet/net/http/http_request.h"

namespace Kinlet {

namespace {

constexpr size_t BufferSize = 65536;
// The most of a redirect's body read before its connection is dropped.
constexpr size_t MaxDiscardedBody = 65536;

bool IsRedirect(int32_t Status) {
  return Status == 301 || Status == 302 || Status == 303 || Status == 307 || Status == 308;
}

}  // namespace

THttpTransferRequest::THttpTransferRequest(THttpTransferSession& Session, std::string Verb, TKinletUrl Url)
    : FSession(Session), FVerb(std::move(Verb)), FUrl(std::move(Url)), FBuffer(BufferSize) {
  if (FVerb.empty()) FVerb = "GET";
}

THttpTransferRequest::~THttpTransferRequest() = default;

THttpConnectionKey THttpTransferRequest::Key() const { return {FUrl.Scheme == "https", FUrl.Host, FUrl.Port}; }

int64_t THttpTransferRequest::ContentLength() const {
  if (FParser.BodyKind() != TKinletHttpBodyKind::bkContentLength) return -1;
  return FParser.BodyReceived() + FParser.Remaining();
}

void THttpTransferRequest::WriteAll(const void* Data, size_t Size) {
  if (Size == 0) return;
  FConnection->SetTimeout(FSession.SendTimeout);
  FConnection->Write(Data, Size);
}

// Opens (or borrows) the connection and writes the head with the body
// bytes held so far.  A kept connection the server closed meanwhile fails
// on first use; the request is then tried once on a fresh one, which is
// safe because nothing of it can have been processed.
void THttpTransferRequest::Start() {
  TKinletHttpRequest Head;
  Head.Method = FVerb;
  Head.Url = FUrl;
  if (FSession.ThroughHttpProxy(Key())) {
    // A proxy is asked for the absolute URL.
    std::string Authority = FUrl.IsIPv6Literal ? "[" + FUrl.Host + "]" : FUrl.Host;
    Head.Url.Path = FUrl.Scheme + "://" + Authority + ":" + std::to_string(FUrl.Port) + FUrl.Path;
  }
  Head.ContentLength = FTotalLength;
  Head.KeepAlive = true;
  Head.Headers = Headers;
  const std::string Bytes = Head.WriteHead();
  FBufferStart = FBufferEnd = 0;
  FSlice = nullptr;
  FSliceLength = 0;
  FEnded = false;
  FReceived = 0;
  for (int Attempt = 0;; ++Attempt) {
    FConnection = FSession.Open(Key(), FReused);
    try {
      WriteAll(Bytes.data(), Bytes.size());
      return;
    } catch (const EKinletException&) {
      FConnection.reset();
      if (!FReused || Attempt > 0) throw;
    }
  }
}

void THttpTransferRequest::Send(int64_t TotalLength, const void* Data, size_t Size) {
  if (TotalLength < 0 || int64_t(Size) > TotalLength) throw EKinletException("Request body longer than declared");
  FTotalLength = TotalLength;
  FBodyWhole = int64_t(Size) == TotalLength;
  if (FBodyWhole && Size > 0) FWholeBody.assign(static_cast<const char*>(Data), Size);
  Start();
  WriteAll(Data, Size);
  FWritten = int64_t(Size);
}

void THttpTransferRequest::WriteData(const void* Data, size_t Size) {
  if (!FConnection) throw EKinletException("Request was not sent");
  if (FWritten + int64_t(Size) > FTotalLength) throw EKinletException("Request body longer than declared");
  WriteAll(Data, Size);
  FWritten += int64_t(Size);
}

// One step of the parser over what is buffered, reading more when the
// buffer is used up.  The end of the stream is the parser's to judge.
bool THttpTransferRequest::FeedOnce() {
  if (FBufferStart == FBufferEnd) {
    FBufferStart = FBufferEnd = 0;
    if (FEnded) {
      if (FParser.FinishAtClose() == TKinletHttpFeedResult::hfComplete) return true;
      throw EKinletDisconnected(FParser.ErrorText().empty() ? "The connection closed before the answer was complete"
                                                            : FParser.ErrorText());
    }
    FConnection->SetTimeout(FSession.ReceiveTimeout);
    const size_t Got = FConnection->Read(FBuffer.data(), FBuffer.size());
    FReceived += Got;
    if (Got == 0) {
      FEnded = true;
      return FeedOnce();
    }
    FBufferEnd = Got;
  }
  size_t Consumed = 0;
  const TKinletHttpFeedResult R = FParser.Feed(FBuffer.data() + FBufferStart, FBufferEnd - FBufferStart, Consumed);
  FBufferStart += Consumed;
  switch (R) {
    case TKinletHttpFeedResult::hfError:
      throw EKinletException("Bad HTTP answer: " + FParser.ErrorText());
    case TKinletHttpFeedResult::hfBody:
      FSlice = FParser.BodyData();
      FSliceLength = size_t(FParser.BodyLength());
      return true;
    case TKinletHttpFeedResult::hfHeaders:
    case TKinletHttpFeedResult::hfComplete:
      return true;
    case TKinletHttpFeedResult::hfNeedMore:
      if (FBufferStart < FBufferEnd) {
        std::memmove(FBuffer.data(), FBuffer.data() + FBufferStart, FBufferEnd - FBufferStart);
        FBufferEnd -= FBufferStart;
        FBufferStart = 0;
        // The parser keeps a straddling line itself, so what is left over
        // is always less than a buffer; read into the room behind it.
        FConnection->SetTimeout(FSession.ReceiveTimeout);
        const size_t Got = FConnection->Read(FBuffer.data() + FBufferEnd, FBuffer.size() - FBufferEnd);
        FReceived += Got;
        if (Got == 0) FEnded = true;
        FBufferEnd += Got;
      }
      return false;
  }
  return false;
}

void THttpTransferRequest::ReadHead() {
  FParser.Reset(FVerb);
  FParser.MaxBodySize = 0;  // the caller caps what it keeps
  while (FParser.State() == TKinletHttpParseState::psStatusLine ||
         FParser.State() == TKinletHttpParseState::psHeaders)
    FeedOnce();
}

// Follows one redirect when the rules allow; false leaves the redirect
// answer as the caller's answer.
bool THttpTransferRequest::Redirect() {
  if (!FollowRedirects || !IsRedirect(StatusCode()) || !FParser.Headers().Contains("Location")) return false;
  if (FRedirects >= MaxRedirects) throw EKinletException("Too many redirects");
  TKinletUrl Next;
  if (!ResolveLocation(FUrl, FParser.Headers().Value("Location"), Next))
    throw EKinletException("Redirect to an invalid location");
  if (FUrl.Scheme == "https" && Next.Scheme != "https") throw EKinletException("Redirect from https to http refused");
  const int32_t Status = StatusCode();
  const bool ToGet = Status == 303 || ((Status == 301 || Status == 302) && SameTextAscii(FVerb, "POST"));
  if (!ToGet && FTotalLength > 0 && !FBodyWhole) return false;  // a streamed body cannot be sent again
  // The redirect's own body is not wanted: a short one is read away, and
  // one that goes on (or never ends) is left with its connection.
  try {
    uint8_t Sink[4096];
    size_t Discarded = 0;
    for (size_t Got; Discarded <= MaxDiscardedBody && (Got = ReadData(Sink, sizeof(Sink))) > 0;) Discarded += Got;
  } catch (const EKinletException&) {
    FConnection.reset();
  }
  FConnection.reset();
  ++FRedirects;
  FUrl = Next;
  if (ToGet) {
    if (!SameTextAscii(FVerb, "HEAD")) FVerb = "GET";
    FTotalLength = 0;
    FWholeBody.clear();
    FBodyWhole = true;
    TKinletHttpHeaders Kept;
    for (int32_t I = 0; I < Headers.Count(); ++I)
      if (!SameTextAscii(Headers.NameAt(I), "Content-Type")) Kept.Add(Headers.NameAt(I), Headers.ValueAt(I));
    Headers = Kept;
  }
  Start();
  WriteAll(FWholeBody.data(), FWholeBody.size());
  FWritten = FTotalLength;
  return true;
}

void THttpTransferRequest::ReceiveResponse() {
  if (!FConnection) throw EKinletException("Request was not sent");
  if (FWritten != FTotalLength) throw EKinletException("Request body shorter than declared");
  for (;;) {
    try {
      ReadHead();
    } catch (const EKinletException&) {
      // A kept connection the server dropped just before our request:
      // nothing of the answer arrived, so the request can go once more.
      if (!FReused || FReceived != 0 || !FBodyWhole) throw;
      FConnection.reset();
      Start();
      WriteAll(FWholeBody.data(), FWholeBody.size());
      ReadHead();
    }
    if (!Redirect()) return;
  }
}

size_t THttpTransferRequest::ReadData(void* Buffer, size_t Count) {
  if (Count == 0) return 0;
  for (;;) {
    if (FSliceLength > 0) {
      const size_t N = std::min(Count, FSliceLength);
      std::memcpy(Buffer, FSlice, N);
      FSlice += N;
      FSliceLength -= N;
      return N;
    }
    if (!FConnection) return 0;
    if (FParser.State() == TKinletHttpParseState::psComplete) {
      Finish();
      return 0;
    }
    FeedOnce();
  }
}

void THttpTransferRequest::Finish() {
  if (FConnection && FParser.KeepAlive() && !FEnded && FBufferStart == FBufferEnd)
    FSession.Keep(Key(), std::move(FConnection));
  FConnection.reset();
}

}  // namespace Kinlet
