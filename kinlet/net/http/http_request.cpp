/*
 * Builds the request head as one string: request line, built-in fields, the caller's fields in
 * their order, and the blank line that ends it. Text passes through NoLineBreaks or RequestTarget
 * on its way in, which keeps it on its own line.
 */
#include "kinlet/net/http/http_request.h"

#include "kinlet/net/socket/base64.h"

namespace Kinlet {

namespace {

std::string NoLineBreaks(std::string Text) {
  for (char& C : Text)
    if (C == '\r' || C == '\n') C = ' ';
  return Text;
}

// The target as written on the request line: no line breaks, spaces as %20.
std::string RequestTarget(const std::string& Path) {
  std::string Out;
  Out.reserve(Path.size());
  for (char C : Path) {
    // A bare space would end the target early on the request line: "/a b" becomes "/a%20b".
    if (C == ' ' || C == '\r' || C == '\n') Out.append("%20");
    else Out.push_back(C);
  }
  return Out;
}

}  // namespace

std::string TKinletHttpRequest::WriteHead() const {
  const std::string TheMethod = Method.empty() ? "GET" : Method;
  const std::string Target = RequestTarget(Url.Path.empty() ? std::string("/") : Url.Path);

  std::string Head;
  Head.reserve(256);
  Head += NoLineBreaks(TheMethod);
  Head += ' ';
  Head += Target;
  Head += " HTTP/1.1\r\n";

  auto BuiltIn = [&](const char* Name, const std::string& Value) {
    // A field the caller set under the same name, in any ASCII case, replaces the built-in one, so
    // the two are not both sent.
    if (Headers.Contains(Name)) return;
    Head += Name;
    Head += ": ";
    Head += NoLineBreaks(Value);
    Head += "\r\n";
  };
  std::string Host;
  if (Url.IsIPv6Literal) Host.push_back('[');
  Host.append(Url.Host);
  if (Url.IsIPv6Literal) Host.push_back(']');
  // The port is named only when it differs from the scheme's default, as in "host:8080".
  if (Url.Port != DefaultPortForScheme(Url.Scheme)) {
    Host.push_back(':');
    Host.append(std::to_string(Url.Port));
  }
  BuiltIn("Host", Host);
  BuiltIn("Connection", KeepAlive ? "keep-alive" : "close");
  if (!UserAgent.empty()) BuiltIn("User-Agent", UserAgent);
  if (!ContentType.empty() && ContentLength > 0) BuiltIn("Content-Type", ContentType);
  // POST, PUT and PATCH announce a length even when it is 0, which tells the server not to wait
  // for a body.
  if (ContentLength > 0 || SameTextAscii(TheMethod, "POST") || SameTextAscii(TheMethod, "PUT") ||
      SameTextAscii(TheMethod, "PATCH"))
    BuiltIn("Content-Length", std::to_string(ContentLength));
  if (!User.empty()) BuiltIn("Authorization", "Basic " + Base64Encode(User + ":" + Password));

  for (int32_t I = 0; I < Headers.Count(); ++I) {
    Head += NoLineBreaks(Headers.NameAt(I));
    Head += ": ";
    Head += NoLineBreaks(Headers.ValueAt(I));
    Head += "\r\n";
  }
  Head += "\r\n";
  return Head;
}

}  // namespace Kinlet
