// An http URL read the way a web browser reads it, for texts written by
// others that this program follows on its own (a device's control URL): a
// browser drops tabs and line breaks anywhere, takes a backslash for a
// slash, ends the host at the first slash or backslash, percent-decodes the
// host and reads numbers in it as an IPv4 address ("0x7f.1", "2130706433"),
// so a text that ParseUrl reads as one host may lead a browser to another.
// Whoever checks where such a URL goes checks this reading, and sends the
// request to the URL it serialises, never to the text it was given.
//
// Only the http scheme is read, relative to an http base or absolute; any
// other scheme, and any host that is not ASCII once decoded, is refused
// (the caller never follows what it cannot place).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace Kinlet {

struct TBrowserUrl {
  std::string Host;      // lower case; an IPv4 address in dotted decimal
  bool IsIPv4 = false;   // Host is an address, not a name
  bool IsIPv6 = false;   // Host is "[...]" as written (lower case)
  uint16_t Port = 80;    // the default when none is given
  std::string Path;      // "/" and the segments, percent-encoded
  std::string Query;     // with its "?", or empty when there is none
  bool HasCredentials = false;  // a user or password before the host

  // "http://host:port/path?query", what a request to this URL asks for.
  std::string Text() const;
};

// Input read against Base (nullptr: Input must be absolute).  False when a
// browser would refuse it, or when it is not an http URL.
bool ParseBrowserUrl(std::string_view Input, const TBrowserUrl* Base, TBrowserUrl& Out);

}  // namespace Kinlet
