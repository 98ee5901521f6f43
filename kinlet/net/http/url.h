// The URL of an HTTP request, parsed strictly: only http and https, no
// control character anywhere, a numeric port in range.  A URL that fails is
// never half used: the caller gets false and must not read the record.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace Kinlet {

struct TKinletUrl {
  std::string Scheme;  // lower case
  std::string Host;    // an IPv6 literal without its brackets
  uint16_t Port = 0;   // explicit, or the scheme's default
  std::string Path;    // with the query; never empty, starts with "/"
  std::string User;    // percent-decoded
  std::string Password;
  bool IsIPv6Literal = false;
};

// 80 for http, 443 for https (either case), 0 otherwise.
uint16_t DefaultPortForScheme(const std::string& Scheme);

bool ParseUrl(const std::string& Text, TKinletUrl& Url);

// Location against the URL it came from: absolute, scheme-relative,
// absolute path or a path relative to the current one's folder, with dot
// segments removed.  False when the result does not parse.
bool ResolveLocation(const TKinletUrl& Base, const std::string& Location, TKinletUrl& Out);

// The URL text as messages may show it: the user information (which may
// hold a password) becomes "***".  Works on texts that do not parse too.
std::string UrlForMessage(const std::string& Text);

// ASCII-only helpers shared by the HTTP files: only A to Z fold, and texts
// of different length never match.
bool SameTextAscii(std::string_view A, std::string_view B);
std::string LowerAscii(std::string Text);

}  // namespace Kinlet
