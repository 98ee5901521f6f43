// The varbinds of a GET that is sent again and again (a router's counters
// once a second): the OIDs are parsed and the varbind list encoded once,
// and every request puts those octets in as they are.  The answer is then
// checked against the OIDs' encoded form, octet for octet, with no text
// made on either side.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "kinlet/net/snmp/snmp_types.h"

namespace Kinlet {

class TKinletSnmpMessage;

class TKinletSnmpGetList {
 public:
  TKinletSnmpGetList() = default;
  // Raises EKinletException for a text that is no object identifier.
  explicit TKinletSnmpGetList(const TKinletSnmpTextArray& Oids);

  size_t Size() const { return FOids.size(); }
  bool Empty() const { return FOids.empty(); }
  const TKinletSnmpTextArray& Texts() const { return FOids; }
  // The whole varbind list, SEQUENCE header included, every value NULL.
  const TSnmpBytes& Encoded() const { return FEncoded; }
  // The content octets of the I-th OID.
  const uint8_t* Oid(size_t I) const { return FContent.data() + FSpans[I].first; }
  size_t OidSize(size_t I) const { return FSpans[I].second; }
  // The answer holds exactly these OIDs, in this order.
  bool Answers(const TKinletSnmpMessage& Response) const;

 private:
  TKinletSnmpTextArray FOids;
  TSnmpBytes FEncoded;
  TSnmpBytes FContent;
  std::vector<std::pair<size_t, size_t>> FSpans;
};

}  // namespace Kinlet
