// One request of the transfer layer, with its answer read in slices:
//   Send (head, and the body whole or its first part) → WriteData for the
//   rest of a body streamed by its declared length → ReceiveResponse →
//   ReadData until it returns 0.
// Nothing of the answer's body is kept in memory: a caller that wants it
// whole collects it itself, with its own cap.
//
// Redirects (when FollowRedirects is on) follow the usual rules: at most
// MaxRedirects, a relative Location resolved against the current URL, 303
// (and 301 or 302 after POST) turned into a GET without body, 307 and 308
// repeated as they were; a redirect from https to http is refused, never
// followed.  A streamed body cannot be sent twice, so a 307 or 308 after
// one is handed to the caller as the answer.
//
// A body that ends before its Content-Length, or a chunked one cut off,
// raises from ReadData: the caller never mistakes it for a whole answer.
// The connection goes back to the session only after the answer was read
// to the end and the server keeps it open.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "kinlet/net/http/http_headers.h"
#include "kinlet/net/http/http_response_parser.h"
#include "kinlet/net/socket/stream_transport.h"
#include "kinlet/net/http/url.h"
#include "transfer/http_transfer_session.h"

namespace Kinlet {

class THttpTransferRequest {
 public:
  // Url must have been parsed (ParseUrl); the session outlives the request.
  THttpTransferRequest(THttpTransferSession& Session, std::string Verb, TKinletUrl Url);
  ~THttpTransferRequest();
  THttpTransferRequest(const THttpTransferRequest&) = delete;
  THttpTransferRequest& operator=(const THttpTransferRequest&) = delete;

  TKinletHttpHeaders Headers;  // added to the request head, replacing built-in ones
  bool FollowRedirects = true;
  int32_t MaxRedirects = 10;

  // Writes the head with Content-Length TotalLength (none for a bodiless
  // GET or HEAD at 0) and the first Size bytes of the body.
  void Send(int64_t TotalLength, const void* Data = nullptr, size_t Size = 0);
  // More of the body; the total must come to the declared length.
  void WriteData(const void* Data, size_t Size);
  // Reads the answer's head, following redirects.
  void ReceiveResponse();

  int32_t StatusCode() const { return FParser.StatusCode(); }
  const std::string& ReasonPhrase() const { return FParser.ReasonPhrase(); }
  const TKinletHttpHeaders& ResponseHeaders() const { return FParser.Headers(); }
  // The declared length of the answer's body; -1 when it has none.
  int64_t ContentLength() const;
  // The URL the answer came from (after redirects).
  const TKinletUrl& Url() const { return FUrl; }
  int32_t Redirects() const { return FRedirects; }
  bool ReusedConnection() const { return FReused; }

  // Bytes of the request written but not yet taken by the peer's
  // system; -1 when unknown or no connection is open.
  int64_t QueuedOutput() const { return FConnection ? FConnection->QueuedOutput() : -1; }
  // How long ago the answer's latest bytes reached this system, in
  // milliseconds; -1 when unknown or no connection is open.
  int64_t MillisecondsSinceInput() const { return FConnection ? FConnection->MillisecondsSinceInput() : -1; }

  // Up to Count bytes of the answer's body; 0 at its end.
  size_t ReadData(void* Buffer, size_t Count);

 private:
  THttpConnectionKey Key() const;
  void Start();
  void WriteAll(const void* Data, size_t Size);
  void ReadHead();
  bool FeedOnce();
  bool Redirect();
  void Finish();

  THttpTransferSession& FSession;
  std::string FVerb;
  TKinletUrl FUrl;
  std::unique_ptr<TKinletStreamTransport> FConnection;
  TKinletHttpResponseParser FParser;
  std::vector<uint8_t> FBuffer;
  size_t FBufferStart = 0;
  size_t FBufferEnd = 0;
  const uint8_t* FSlice = nullptr;
  size_t FSliceLength = 0;
  int64_t FTotalLength = 0;
  int64_t FWritten = 0;
  int64_t FReceived = 0;  // bytes of the answer read since the request went out
  std::string FWholeBody;  // kept only when Send had the whole body
  bool FBodyWhole = false;
  bool FReused = false;
  bool FEnded = false;
  int32_t FRedirects = 0;
};

}  // namespace Kinlet
