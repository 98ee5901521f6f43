// The request side of an HTTP/1.1 exchange, without I/O: what to ask for and
// the bytes of the request head.  No text from a caller or a URL can start
// a line of its own in the head: carriage returns and line feeds in the
// method, the target, header names and values are written as spaces.
#pragma once

#include <cstdint>
#include <string>

#include "kinlet/net/http/http_headers.h"
#include "kinlet/net/http/url.h"

namespace Kinlet {

class TKinletHttpRequest {
 public:
  TKinletHttpHeaders Headers;  // the caller's own headers, written after the built-in ones
  std::string Method;          // empty means GET
  TKinletUrl Url;
  int64_t ContentLength = 0;
  bool KeepAlive = false;
  std::string UserAgent;
  std::string ContentType;
  std::string User;  // Basic credentials; none when User is empty
  std::string Password;

  std::string WriteHead() const;
};

}  // namespace Kinlet
