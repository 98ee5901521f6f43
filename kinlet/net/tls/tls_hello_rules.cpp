/*
 * Applies stateless checks to the values found in hello messages. The tests on randoms and names
 * answer with a bool, while name encoding and extension bookkeeping throw EKinletTlsError with an
 * alert. ParseExtensionTypes walks a block of extensions and passes each type to AddExtensionType,
 * whose set lives for that one call.
 */
#include "kinlet/net/tls/tls_hello_rules.h"

#include <algorithm>

#include "kinlet/net/tls/tls_error.h"
#include "kinlet/net/tls/tls_reader.h"

namespace Kinlet {

namespace {

// SHA-256 of "HelloRetryRequest" (RFC 8446 section 4.1.3).
const uint8_t HelloRetryRandom[32] = {0xCF, 0x21, 0xAD, 0x74, 0xE5, 0x9A, 0x61, 0x11, 0xBE, 0x1D, 0x8C,
                                      0x02, 0x1E, 0x65, 0xB8, 0x91, 0xC2, 0xA2, 0x11, 0x16, 0x7A, 0xBB,
                                      0x8C, 0x5E, 0x07, 0x9E, 0x09, 0xE2, 0xC8, 0xA8, 0x33, 0x9C};

}  // namespace

bool IsHelloRetryRandom(const TBytes& Random) {
  return Random.size() == 32 && std::equal(Random.begin(), Random.end(), HelloRetryRandom);
}

bool HasDowngradeMarker(const TBytes& Random) {
  static const uint8_t Marker[7] = {0x44, 0x4F, 0x57, 0x4E, 0x47, 0x52, 0x44};
  // This must come before the comparison, which reads offsets 24 to 31.
  if (Random.size() != 32) return false;
  return std::equal(Marker, Marker + 7, Random.begin() + 24) && (Random[31] == 0x00 || Random[31] == 0x01);
}

bool IsDottedIPv4(const std::string& Name) {
  int Groups = 0;
  size_t At = 0;
  while (true) {
    size_t Digits = 0;
    int Value = 0;
    // Stopping at four digits keeps Value at 9999 or less, and the count of four then refuses a
    // group such as 1234. Leading zeros pass: 010 counts as 10.
    while (At < Name.size() && Name[At] >= '0' && Name[At] <= '9' && Digits < 4) {
      Value = Value * 10 + (Name[At] - '0');
      ++At;
      ++Digits;
    }
    if (Digits == 0 || Digits > 3 || Value > 255) return false;
    ++Groups;
    // A name may end only after a digit group: 1.2.3 stops with three groups and fails, and
    // 1.2.3.4. fails at its last dot.
    if (At == Name.size()) return Groups == 4;
    if (Name[At] != '.' || Groups == 4) return false;
    ++At;
  }
}

bool IsIpLiteral(const std::string& Name) { return Name.find(':') != std::string::npos || IsDottedIPv4(Name); }

TBytes ServerNameBytes(const std::string& Name) {
  if (Name.empty() || Name.size() > 253)
    throw EKinletTlsError("TLS server name has an invalid length", TlsAlert::InternalError);
  TBytes Result(Name.begin(), Name.end());
  for (const uint8_t Byte : Result)
    if (Byte == 0 || Byte >= 0x80) throw EKinletTlsError("TLS server name must be an ASCII DNS name", TlsAlert::InternalError);
  return Result;
}

void AddExtensionType(TKinletTlsExtensionSet& Seen, uint16_t ExtensionType) {
  if (Seen.size() >= 64) throw EKinletTlsError("Too many TLS extensions", TlsAlert::DecodeError);
  if (std::find(Seen.begin(), Seen.end(), ExtensionType) != Seen.end())
    throw EKinletTlsError("Duplicate TLS extension", TlsAlert::IllegalParameter);
  Seen.push_back(ExtensionType);
}

void ParseExtensionTypes(const TBytes& Data) {
  TKinletTlsReader Reader(Data);
  TKinletTlsExtensionSet Seen;
  while (Reader.Remaining() > 0) {
    const uint16_t Type = Reader.ReadUInt16();
    AddExtensionType(Seen, Type);
    // The body is read only to move on to the next type.
    TBytes Body = Reader.ReadVector16();
    WipeTlsBytes(Body);
  }
}

}  // namespace Kinlet
