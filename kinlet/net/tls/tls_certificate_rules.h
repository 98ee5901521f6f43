// The small fixed rules a certificate check applies to text: whether a
// subjectAltName dNSName covers the server name, the address bytes an IP
// literal stands for (as the iPAddress entry carries them), and the instant
// a certificate's UTCTime or GeneralizedTime names, read from the raw text
// in UTC without any local-time conversion.
#pragma once

#include <cstdint>
#include <string>

#include "kinlet/net/tls/tls_bytes.h"

namespace Kinlet {

// Case-insensitive; one trailing dot on either side is ignored.  A wildcard
// only as the whole left-most label with at least two labels after it, and
// it stands for exactly one label.  An IP literal never matches a name.
bool CertificateNameMatches(const std::string& Pattern, const std::string& ServerName);

// 4 bytes for dotted IPv4 (groups read as decimal: 010 is ten), 16 for
// IPv6; false when ServerName is not an IP literal.
bool ServerNameAddress(const std::string& ServerName, TBytes& Address);

// Tag 0x17 (UTCTime, YYMMDDHHMMSSZ; 50-99 are 19xx) or 0x18
// (GeneralizedTime, YYYYMMDDHHMMSSZ).  False for any other form or an
// impossible date.
bool ParseCertificateTime(uint8_t Tag, const std::string& Text, int64_t& UnixSeconds);

// Name constraints.  A dNSName constraint "a.com" covers a.com and every
// name below it, ".a.com" only the names below it, an empty one every name;
// case and one trailing dot do not count.  A wildcard name is within a
// constraint when every name it stands for is.
bool DnsNameWithinConstraint(const std::string& Name, const std::string& Constraint);
// Whether some name a (wildcard) name stands for lies within the
// constraint: what an excluded subtree must not allow.
bool DnsNameMayReachConstraint(const std::string& Name, const std::string& Constraint);
// Range: address then mask, 8 bytes for IPv4 or 32 for IPv6; an address of
// the other family is never within it.
bool AddressWithinConstraint(const TBytes& Address, const TBytes& Range);

// "YYYY-MM-DD" of an instant, for messages.
std::string CertificateDateText(int64_t UnixSeconds);

}  // namespace Kinlet
