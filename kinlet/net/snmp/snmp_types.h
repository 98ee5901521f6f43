// The vocabulary shared by the SNMP codec, the user-based security model
// and the manager: varbinds as they travel (tag and content octets exactly
// as on the wire, so nothing is lost between decoding and the caller), the
// protocol's enumerations, and the few readers and names callers need to
// make sense of a value.  Nothing here touches a socket or a key.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace Kinlet {

using TSnmpBytes = std::vector<uint8_t>;

struct TKinletSnmpVarBind {
  std::string Oid;
  uint8_t Tag = 0;
  TSnmpBytes Value;  // content octets only: no tag, no length
};

using TKinletSnmpVarBindArray = std::vector<TKinletSnmpVarBind>;
using TKinletSnmpTextArray = std::vector<std::string>;

// The version INTEGER on the wire is 0, 1 and 3.
enum class TKinletSnmpVersion : uint8_t { snmpV1 = 0, snmpV2c = 1, snmpV3 = 2 };

// The PDU's tag is 0xA0 plus the value.
enum class TKinletSnmpPduType : uint8_t {
  pduGetRequest = 0,
  pduGetNextRequest = 1,
  pduResponse = 2,
  pduSetRequest = 3,
  pduTrap = 4,
  pduGetBulkRequest = 5,
  pduInformRequest = 6,
  pduSnmpV2Trap = 7,
  pduReport = 8,
};

enum class TKinletSnmpParseError : uint8_t {
  peNone = 0,
  peTruncated = 1,
  peMalformed = 2,
  peTooMany = 3,
  peUnsupported = 4,
};

namespace SnmpTag {
constexpr uint8_t Boolean = 0x01, Integer = 0x02, OctetString = 0x04, Null = 0x05, ObjectId = 0x06,
                  Enumerated = 0x0A, Sequence = 0x30, Set = 0x31, IpAddress = 0x40, Counter32 = 0x41,
                  Gauge32 = 0x42, TimeTicks = 0x43, Opaque = 0x44, Counter64 = 0x46, NoSuchObject = 0x80,
                  NoSuchInstance = 0x81, EndOfMibView = 0x82;
}  // namespace SnmpTag

// noSuchObject, noSuchInstance or endOfMibView.
bool IsSnmpExceptionValue(const TKinletSnmpVarBind& VarBind);
bool IsSnmpExceptionTag(uint8_t Tag);
// Integer-typed values of 1 to 9 content octets (the ninth only after a
// leading zero); anything else gives Default.
int64_t VarBindAsInt64(const TKinletSnmpVarBind& VarBind, int64_t Default);
uint64_t VarBindAsUInt64(const TKinletSnmpVarBind& VarBind, uint64_t Default);
// The same for a value's tag and content octets as they lie in a buffer.
int64_t SnmpValueAsInt64(uint8_t Tag, const uint8_t* Value, size_t Size, int64_t Default);
uint64_t SnmpValueAsUInt64(uint8_t Tag, const uint8_t* Value, size_t Size, uint64_t Default);
std::string VarBindAsString(const TKinletSnmpVarBind& VarBind);

std::string SnmpErrorStatusName(int32_t Code);
std::string SnmpTagName(uint8_t Tag);

}  // namespace Kinlet
