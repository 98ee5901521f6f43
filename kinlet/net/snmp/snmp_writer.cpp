/*
 * Appends tag, length and content to one growing buffer in which Length, not the vector's size,
 * marks the end of the data. Primitive values are written in one step; constructed ones go through
 * Open and Close, which must be paired innermost first because an outer length counts the inner
 * length octets.
 */
#include "kinlet/net/snmp/snmp_writer.h"

#include <cstring>

#include "kinlet/net/socket/errors.h"
#include "kinlet/net/snmp/snmp_oid.h"

namespace Kinlet {

// Out needs room for up to five octets. 127 gives 7F, while 300 gives 82 01 2C.
size_t SnmpLengthOctets(size_t Length, uint8_t* Out) {
  if (Length < 128) {
    Out[0] = static_cast<uint8_t>(Length);
    return 1;
  }
  size_t Count = Length < 256 ? 1 : Length <= 0xFFFF ? 2 : Length <= 0xFFFFFF ? 3 : 4;
  Out[0] = static_cast<uint8_t>(0x80 | Count);
  for (size_t I = 0; I < Count; ++I) Out[1 + I] = static_cast<uint8_t>(Length >> (8 * (Count - 1 - I)));
  return Count + 1;
}

void TSnmpWriter::Reset() {
  Length = 0;
  Mark = -1;
}

void TSnmpWriter::Grow(size_t Extra) {
  size_t Capacity = Buffer.size() ? Buffer.size() : 512;
  while (Capacity - Length < Extra) Capacity *= 2;
  if (Capacity != Buffer.size()) Buffer.resize(Capacity);
}

size_t TSnmpWriter::Open(uint8_t Tag) {
  PutByte(Tag);
  return Length;
}

// Shifts the content up to make room: 300 content bytes move by 3. A Mark at or after the start of
// the content moves along, an earlier one stays.
void TSnmpWriter::Close(size_t Opened) {
  uint8_t Octets[5];
  const size_t Count = SnmpLengthOctets(Length - Opened, Octets);
  Reserve(Count);
  std::memmove(Buffer.data() + Opened + Count, Buffer.data() + Opened, Length - Opened);
  std::memcpy(Buffer.data() + Opened, Octets, Count);
  Length += Count;
  if (Mark >= static_cast<int64_t>(Opened)) Mark += static_cast<int64_t>(Count);
}

// Content must not point into Buffer, which Reserve may reallocate. The 6 extra octets cover the
// tag and at most five for the length.
void TSnmpWriter::Primitive(uint8_t Tag, const uint8_t* Content, size_t Count) {
  // Tag, length and content in one go: every request holds a dozen of these.
  Reserve(Count + 6);
  uint8_t* Out = Buffer.data() + Length;
  Out[0] = Tag;
  const size_t LengthCount = SnmpLengthOctets(Count, Out + 1);
  if (Count) std::memcpy(Out + 1 + LengthCount, Content, Count);
  Length += 1 + LengthCount + Count;
}

void TSnmpWriter::Text(uint8_t Tag, const std::string& Content) {
  Primitive(Tag, reinterpret_cast<const uint8_t*>(Content.data()), Content.size());
}

void TSnmpWriter::Integer(uint8_t Tag, int64_t Value) {
  uint8_t Octets[8];
  for (int I = 0; I < 8; ++I) Octets[I] = static_cast<uint8_t>(static_cast<uint64_t>(Value) >> (56 - 8 * I));
  // Drop leading octets that only repeat the sign of the next one.
  size_t Start = 0;
  // 128 stays 00 80, since 80 alone would read as -128; -1 shrinks to a single FF.
  while (Start < 7 && ((Octets[Start] == 0x00 && !(Octets[Start + 1] & 0x80)) ||
                       (Octets[Start] == 0xFF && (Octets[Start + 1] & 0x80))))
    ++Start;
  Primitive(Tag, Octets + Start, 8 - Start);
}

void TSnmpWriter::Unsigned(uint8_t Tag, uint64_t Value) {
  uint8_t Octets[9];
  Octets[0] = 0;
  for (int I = 0; I < 8; ++I) Octets[1 + I] = static_cast<uint8_t>(Value >> (56 - 8 * I));
  size_t Start = 1;
  while (Start < 8 && Octets[Start] == 0) ++Start;
  // A set top bit would read as negative, so one zero octet is kept: 128 goes out as 00 80.
  if (Octets[Start] & 0x80) --Start;
  Primitive(Tag, Octets + Start, 9 - Start);
}

void TSnmpWriter::Null() {
  PutByte(SnmpTag::Null);
  PutByte(0);
}

void TSnmpWriter::Oid(const std::string& Text) {
  TSnmpBytes Content;
  if (!OidToBer(Text, Content)) throw EKinletException("SNMP OID \"" + Text + "\" is not a valid object identifier");
  Octets(SnmpTag::ObjectId, Content);
}

}  // namespace Kinlet
