// An incremental parser of one HTTP/1.0 or HTTP/1.1 response, fed whatever
// bytes the transport delivered, split anywhere.
//
// It trusts nothing it reads: lines, the header count, the header block,
// the number of interim (1xx) blocks and the body are bounded, lengths are
// checked before they are believed, and a response that could be read two
// ways (conflicting lengths, whitespace before the colon of a framing
// header) is refused.  It performs no I/O and raises nothing: a fault puts
// it into psError with the first fault's text.  Body bytes are handed out
// as slices of the caller's buffer, never copied; a line is copied only when
// it straddles two feeds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "kinlet/net/http/http_headers.h"

namespace Kinlet {

enum class TKinletHttpParseState : uint8_t {
  psStatusLine = 0,
  psHeaders = 1,
  psFixedBody = 2,
  psBodyToClose = 3,
  psChunkSize = 4,
  psChunkData = 5,
  psChunkEnd = 6,
  psTrailers = 7,
  psComplete = 8,
  psError = 9,
};

enum class TKinletHttpFeedResult : uint8_t {
  hfNeedMore = 0,
  hfHeaders = 1,
  hfBody = 2,
  hfComplete = 3,
  hfError = 4,
};

enum class TKinletHttpBodyKind : uint8_t { bkNone = 0, bkContentLength = 1, bkChunked = 2, bkUntilClose = 3 };

class TKinletHttpResponseParser {
 public:
  TKinletHttpResponseParser();

  // Ready for the response to a request with this method; limits are kept.
  void Reset(const std::string& AMethod);
  // Uses bytes from the start of Data until there is something to report;
  // Consumed says how many.  The caller passes the rest again.
  TKinletHttpFeedResult Feed(const uint8_t* Data, size_t Size, size_t& Consumed);
  // The connection closed: a body that runs until close is complete now.
  TKinletHttpFeedResult FinishAtClose();

  TKinletHttpParseState State() const { return FState; }
  const TKinletHttpHeaders& Headers() const { return FHeaders; }
  int32_t Version() const { return FVersion; }  // 0 unknown, 1 HTTP/1.0, 2 HTTP/1.1
  int32_t StatusCode() const { return FStatusCode; }
  const std::string& ReasonPhrase() const { return FReasonPhrase; }
  const std::string& Method() const { return FMethod; }
  TKinletHttpBodyKind BodyKind() const { return FBodyKind; }
  int64_t Remaining() const { return FRemaining; }
  int64_t BodyReceived() const { return FBodyReceived; }
  int32_t HeaderBytes() const { return FHeaderBytes; }
  bool KeepAlive() const { return FKeepAlive; }
  const std::string& ErrorText() const { return FErrorText; }
  // The body slice of the last hfBody: valid until the caller reuses its buffer.
  const uint8_t* BodyData() const { return FBodyData; }
  int32_t BodyLength() const { return FBodyLength; }
  int32_t InterimResponses() const { return FInterimResponses; }

  int32_t MaxLineLength = 8192;
  int32_t MaxHeaderCount = 100;
  int32_t MaxHeaderBytes = 65536;
  int64_t MaxBodySize = 16777216;  // 0 or less: no limit
  // Each interim block starts a fresh header budget, so their number needs
  // a bound of its own or an endless "100 Continue" stream never ends.
  int32_t MaxInterimResponses = 16;

 private:
  enum class TLineResult { lrLine, lrNeedMore, lrError };

  TLineResult ReadLine(const uint8_t* Data, size_t Size, size_t& Pos, std::string_view& Line);
  bool Fail(const std::string& Text);
  bool ParseStatusLine(std::string_view Line);
  bool ParseHeaderLine(std::string_view Line);
  bool DecideBody();
  bool ParseChunkSize(std::string_view Line);
  bool TakeBody(const uint8_t* Data, size_t Size, size_t& Pos, int64_t Limit);

  TKinletHttpParseState FState = TKinletHttpParseState::psStatusLine;
  TKinletHttpHeaders FHeaders;
  std::string FLineBuffer;
  std::string FLine;
  int32_t FVersion = 0;
  int32_t FStatusCode = 0;
  std::string FReasonPhrase;
  std::string FMethod;
  TKinletHttpBodyKind FBodyKind = TKinletHttpBodyKind::bkNone;
  int64_t FRemaining = 0;
  int64_t FBodyReceived = 0;
  int32_t FHeaderBytes = 0;
  bool FKeepAlive = false;
  std::string FErrorText;
  const uint8_t* FBodyData = nullptr;
  int32_t FBodyLength = 0;
  int32_t FInterimResponses = 0;
};

}  // namespace Kinlet
