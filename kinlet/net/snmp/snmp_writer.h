// The BER writer behind every outgoing SNMP message.  A constructed value
// is opened, its content written, and only then is its length put in front
// of it: one move of the content per constructed value and nothing measured
// twice.  The mark follows one position through those moves, so the
// security layer learns where the authentication parameters ended up.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "kinlet/net/snmp/snmp_types.h"

namespace Kinlet {

struct TSnmpWriter {
  TSnmpBytes Buffer = TSnmpBytes(512);
  size_t Length = 0;
  int64_t Mark = -1;

  void Reset();
  void PutByte(uint8_t Value) {
    Reserve(1);
    Buffer[Length++] = Value;
  }
  void PutBytes(const uint8_t* Data, size_t Count) {
    if (Count == 0) return;
    Reserve(Count);
    std::memcpy(Buffer.data() + Length, Data, Count);
    Length += Count;
  }
  // Opens a constructed value; hand the result to Close once its content is written.
  size_t Open(uint8_t Tag);
  void Close(size_t Opened);
  void Primitive(uint8_t Tag, const uint8_t* Content, size_t Count);
  void Octets(uint8_t Tag, const TSnmpBytes& Content) { Primitive(Tag, Content.data(), Content.size()); }
  void Text(uint8_t Tag, const std::string& Content);
  void Integer(uint8_t Tag, int64_t Value);
  void Unsigned(uint8_t Tag, uint64_t Value);
  void Null();
  // Raises on a text that is no object identifier.
  void Oid(const std::string& Text);
  TSnmpBytes Bytes() const { return TSnmpBytes(Buffer.begin(), Buffer.begin() + static_cast<std::ptrdiff_t>(Length)); }

 private:
  void Reserve(size_t Extra) {
    if (Buffer.size() - Length < Extra) Grow(Extra);
  }
  void Grow(size_t Extra);
};

// The definite, minimal length octets of a content length.
size_t SnmpLengthOctets(size_t Length, uint8_t* Out);

}  // namespace Kinlet
