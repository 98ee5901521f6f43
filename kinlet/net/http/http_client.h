// One HTTP/1.1 request and response per Execute, on the caller's thread,
// over a blocking transport.  Execute never raises the library's errors: it
// answers false with LastError.
//
// A kept connection is reused only for the same scheme, host and port, and
// only when it is quiet: before it carries a request it is polled without
// waiting, and a connection the server has closed (or that holds bytes
// nobody asked for) is replaced by a new one.  A request that failed on a
// reused connection before any response byte arrived is repeated on a new
// connection only when repeating it cannot do harm (GET, HEAD, OPTIONS,
// TRACE, PUT, DELETE): the server may have acted on a POST or PATCH it
// never answered.
//
// Time: TotalTimeout bounds a whole Execute (default two minutes).  A
// caller may set it to 0 for a long download it can cancel through
// OnProgress; even then the response head must arrive within ReadTimeout of
// the request being sent, so a server that trickles a byte at a time cannot
// hold a worker forever.
//
// No redirects, proxies, cookies, compression or caches: a 3xx response is
// returned like any other.  https is a subclass that overrides
// CreateTransport alone.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "kinlet/net/http/http_request.h"
#include "kinlet/net/http/http_response_parser.h"
#include "kinlet/net/socket/socket_cancel.h"
#include "kinlet/net/socket/stream_transport.h"
#include "kinlet/net/socket/tcp_socket.h"

namespace Kinlet {

class TKinletHttpClient;

// Called after every body slice: the Content-Length value (or -1 for a
// chunked body or one that runs until close) and the body size so far.
// Setting Cancel stops the exchange.
using TKinletHttpProgressEvent =
    std::function<void(TKinletHttpClient& Sender, int64_t ExpectedLength, int64_t Received, bool& Cancel)>;

class TKinletHttpClient {
 public:
  TKinletHttpClient();
  virtual ~TKinletHttpClient();
  TKinletHttpClient(const TKinletHttpClient&) = delete;
  TKinletHttpClient& operator=(const TKinletHttpClient&) = delete;

  // The caller's extra request headers.
  TKinletHttpHeaders& RequestHeaders() { return FRequest.Headers; }
  // Clears headers, response, body and error; the connection stays.
  void Reset();
  bool Execute(const std::string& Method, const std::string& UrlText);

  int32_t StatusCode() const { return FParser.StatusCode(); }
  const std::string& ReasonPhrase() const { return FParser.ReasonPhrase(); }
  const TKinletHttpHeaders& ResponseHeaders() const { return FParser.Headers(); }
  const TKinletHttpResponseParser& Response() const { return FParser; }
  bool HasConnection() const { return FTransport != nullptr; }

  // The request body before Execute, the response body after it.
  std::string Body;

  int32_t ReadTimeout = 10000;
  int32_t ConnectTimeout = 10000;
  bool KeepAlive = false;
  std::string UserAgent = "Kinlet";
  std::string ContentType;
  std::string User;  // Basic credentials when the URL carries none
  std::string Password;
  std::string LastError;
  int32_t LastErrorCode = 0;
  int64_t MaxBodySize = 16777216;
  int32_t TotalTimeout = 120000;  // 0 = none
  TKinletHttpProgressEvent OnProgress;
  // Joins every connection the client opens: its Cancel, from any thread,
  // ends a running Execute at once (false, with the error of the cut).
  std::shared_ptr<TKinletCancelGroup> CancelGroup;

 protected:
  // The one seam of https: a connected stream for the URL.
  virtual std::unique_ptr<TKinletStreamTransport> CreateTransport(const TKinletUrl& Url);
  // A TCP connection to the URL's host and port under the client's limits.
  std::unique_ptr<TKinletTcpSocket> ConnectSocket(const TKinletUrl& Url);

 private:
  void CloseConnection();
  bool KeyMatches(const TKinletUrl& Url) const;
  int32_t RemainingMs() const;
  bool ApplyIoTimeout();
  void SetTransportTimeout(int32_t Milliseconds);
  void SendRequest(const std::string& Method, const TKinletUrl& Url);
  bool ReceiveResponse(const std::string& Method);

  TKinletHttpRequest FRequest;
  TKinletHttpResponseParser FParser;
  std::unique_ptr<TKinletStreamTransport> FTransport;
  std::vector<uint8_t> FBuffer;
  size_t FStart = 0;
  size_t FEnd = 0;
  std::string FKeyScheme;
  std::string FKeyHost;
  uint16_t FKeyPort = 0;
  uint64_t FDeadline = 0;
  uint64_t FHeadDeadline = 0;
  int32_t FAppliedTimeout = -1;
  bool FResponseStarted = false;
};

}  // namespace Kinlet
