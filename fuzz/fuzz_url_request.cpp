// Fuzz target: the URL parser and the request head written from what it
// accepted.  The input is split at NUL bytes into the URL, a method, a
// user agent and custom header names and values.  Findings: an accepted
// URL that breaks the record's promises, or a head in which any text
// started a line of its own (a CR or LF inside a line).
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "kinlet/net/http/http_request.h"
#include "kinlet/net/http/url.h"

using namespace Kinlet;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  std::vector<std::string> Parts(1);
  for (size_t I = 0; I < Size; ++I) {
    if (Data[I] == 0) Parts.emplace_back();
    else Parts.back() += char(Data[I]);
  }
  // The message form of any text never shows what stood before the host.
  const std::string Shown = UrlForMessage(Parts[0]);
  if (Shown.size() > Parts[0].size() + 3) std::abort();

  TKinletHttpRequest R;
  if (!ParseUrl(Parts[0], R.Url)) return 0;
  const TKinletUrl& U = R.Url;
  if (U.Scheme != "http" && U.Scheme != "https") std::abort();
  if (U.Host.empty() || U.Port == 0 || U.Path.empty() || U.Path[0] != '/') std::abort();
  if (U.Path.find('#') != std::string::npos || U.Path.find(' ') != std::string::npos) std::abort();
  for (unsigned char C : U.Host + U.Path)
    if (C < 0x20 || C == 0x7F) std::abort();

  if (Parts.size() > 1) R.Method = Parts[1];
  if (Parts.size() > 2) R.UserAgent = Parts[2];
  size_t Custom = 0;
  for (size_t I = 3; I + 1 < Parts.size(); I += 2, ++Custom) R.Headers.Add(Parts[I], Parts[I + 1]);
  R.ContentType = "text/plain";
  R.ContentLength = int64_t(Size);
  R.User = U.User;
  R.Password = U.Password;
  R.KeepAlive = Size & 1;

  const std::string Head = R.WriteHead();
  if (Head.size() < 4 || Head.compare(Head.size() - 4, 4, "\r\n\r\n") != 0) std::abort();
  // Every line ends in CR LF, and no CR or LF appears anywhere else.
  size_t Lines = 0;
  for (size_t I = 0; I < Head.size(); ++I) {
    if (Head[I] == '\r') {
      if (I + 1 >= Head.size() || Head[I + 1] != '\n') std::abort();
      ++Lines;
      ++I;
    } else if (Head[I] == '\n') {
      std::abort();
    }
  }
  // Request line, Host, Connection, optional User-Agent, Content-Type,
  // Content-Length, optional Authorization, the custom lines, the blank line.
  const size_t Expected = 1 + 1 + 1 + (R.UserAgent.empty() ? 0 : 1) + 1 + 1 + (U.User.empty() ? 0 : 1) + Custom + 1;
  if (Lines > Expected) std::abort();
  return 0;
}
