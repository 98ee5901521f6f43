// Fetches one URL into memory for the program's small web requests (the
// update check, later others): one synchronous request per call on the
// transfer layer, success as a flag, never an exception.
//
// What it guarantees whatever the caller sets:
//  - certificates are checked; IgnoreCertificateErrors exists for callers
//    written against the old interface, and a request made with it set is
//    refused without connecting;
//  - the answer kept in memory is capped at MaxBodySize (16 MiB): a longer
//    one is a failure, not a truncated success;
//  - a body that ends before its Content-Length is a failure;
//  - redirects never lead from https to http.
// Every request asks caches to revalidate (Cache-Control and Pragma
// no-cache).  Each call opens and closes its own session.
#pragma once

#include <cstdint>
#include <string>

namespace Meterix {

class TUrlClient {
 public:
  int32_t Timeout = 15;  // seconds: connect, send and receive alike
  bool IgnoreCertificateErrors = false;
  bool UseProxy = true;  // http_proxy, https_proxy, no_proxy from the environment
  bool AllowRedirects = true;
  std::string ContentType;
  int32_t StatusCode = 0;  // of the last answer
  int64_t MaxBodySize = 16 * 1024 * 1024;

  bool Get(const std::string& Url, std::string& Body);
  bool Post(const std::string& Url, const std::string& Data, std::string& Body);
  bool Request(const std::string& Verb, const std::string& Url, const std::string& Data, std::string& Body);

  // The text of the last failure, for logs; empty after a success.
  const std::string& LastError() const { return FLastError; }

  // "https://" → secure, 443; "http://" → plain, 80; anything else is taken
  // as secure on 443 with nothing removed.  The host part ends at the first
  // "/" (path "/" when there is none) and splits at its last ":" after any
  // "]" of a bracketed IPv6 host; a port that is not a decimal number in
  // range leaves the scheme's one.  Host and path keep their case.
  static void SplitUrl(const std::string& Url, bool& Secure, std::string& Host, std::string& Path, int32_t& Port);

 private:
  std::string FLastError;
};

}  // namespace Meterix
