// What a TLS connection trusts: the system's certificate store, an optional
// extra CA file (how a private authority is trusted) and pinned SHA-256
// fingerprints of leaf certificates.  The process holds one immutable
// snapshot, swapped whole, so a connection never sees half of a change; a
// transport may carry its own policy instead (tests, a pinned mail server).
// There is deliberately no switch that turns the checks off.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "kinlet/net/tls/tls_bytes.h"
#include "kinlet/net/tls/tls_version.h"

namespace Kinlet {

struct TKinletTlsPolicy {
  std::string StorePath = "/etc/ssl/certs/ca-certificates.crt";
  std::string ExtraCaFile;
  // Each 32 bytes: SHA-256 of a leaf's DER.
  std::vector<TBytes> PinnedLeaves;
  // The oldest protocol version offered and accepted.  TLS 1.0 and 1.1 are
  // allowed only when the user lowers it for an old server.
  TKinletTlsVersion MinVersion = TKinletTlsVersion::tvTls12;

  // The setting's form: 10, 11, 12 or 13; any other value is the default.
  static TKinletTlsVersion MinVersionFromSetting(int32_t Value);

  // Reads 64 hexadecimal digits (either case); false for anything else.
  static bool ParsePin(const std::string& Hex, TBytes& Pin);
  bool IsPinned(const TBytes& LeafDer) const;

  static std::shared_ptr<const TKinletTlsPolicy> Current();
  static void Install(std::shared_ptr<const TKinletTlsPolicy> Policy);
};

}  // namespace Kinlet
