/*
 * Parses a set of textual OIDs once into a ready varbind list, then matches raw answers against
 * it. The constructor fills the encoded list and, in step with it, one flat buffer of OID contents
 * with a span for each. Answers compares those octets in order, so it needs a response decoded
 * with DecodeRaw set; a text decode leaves RawVarBinds empty.
 */
#include "kinlet/net/snmp/snmp_get_list.h"

#include <cstring>

#include "kinlet/net/snmp/snmp_message.h"
#include "kinlet/net/snmp/snmp_oid.h"
#include "kinlet/net/snmp/snmp_writer.h"
#include "kinlet/net/socket/errors.h"

namespace Kinlet {

TKinletSnmpGetList::TKinletSnmpGetList(const TKinletSnmpTextArray& Oids) : FOids(Oids) {
  if (Oids.size() > TKinletSnmpMessage::MaxVarBinds)
    throw EKinletException("an SNMP GET holds at most " + std::to_string(TKinletSnmpMessage::MaxVarBinds) +
                           " varbinds");
  TSnmpWriter Writer;
  const size_t List = Writer.Open(SnmpTag::Sequence);
  TSnmpBytes Content;
  for (const std::string& Text : Oids) {
    if (!OidToBer(Text, Content))
      throw EKinletException("SNMP OID \"" + Text + "\" is not a valid object identifier");
    // Taken before the append, so the offset is where this OID starts: contents of 8 and 9 octets
    // give (0, 8) and (8, 9).
    FSpans.emplace_back(FContent.size(), Content.size());
    FContent.insert(FContent.end(), Content.begin(), Content.end());
    const size_t One = Writer.Open(SnmpTag::Sequence);
    Writer.Octets(SnmpTag::ObjectId, Content);
    Writer.Null();
    Writer.Close(One);
  }
  Writer.Close(List);
  FEncoded = Writer.Bytes();
}

bool TKinletSnmpGetList::Answers(const TKinletSnmpMessage& Response) const {
  if (Response.RawVarBinds.size() != FSpans.size()) return false;
  for (size_t I = 0; I < FSpans.size(); ++I) {
    const TKinletSnmpRawVarBind& V = Response.RawVarBinds[I];
    if (V.OidSize != FSpans[I].second ||
        std::memcmp(Response.RawOid(V), FContent.data() + FSpans[I].first, V.OidSize) != 0)
      return false;
  }
  return true;
}

}  // namespace Kinlet
