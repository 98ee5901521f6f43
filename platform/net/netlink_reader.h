// Bounded walking over netlink bytes.
//
// The kernel is the only peer of our netlink sockets, but the bytes are
// still outside input: a reader never trusts a length field.  Every message
// and attribute length is checked against its header size and against the
// bytes that are left before anything is looked at; a bad length stops the
// walk and marks the buffer malformed, and the caller drops the whole
// answer.  Fixed headers are copied out with memcpy, so nothing is read
// through a misaligned pointer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>

namespace Meterix::Platform {

using TByteSpan = std::span<const uint8_t>;

struct TNetlinkMessage {
  uint16_t Type = 0;
  uint16_t Flags = 0;
  uint32_t Seq = 0;
  uint32_t PortId = 0;
  TByteSpan Payload;
};

class TNetlinkMessageReader {
 public:
  explicit TNetlinkMessageReader(TByteSpan Bytes) : FRest(Bytes) {}
  // The next message; false at the end of the buffer or at a bad length.
  bool Next(TNetlinkMessage& Message);
  bool Malformed() const { return FMalformed; }

 private:
  TByteSpan FRest;
  bool FMalformed = false;
};

struct TNetlinkAttr {
  // The type without the nested and byte-order flag bits.
  uint16_t Type = 0;
  TByteSpan Data;
};

class TNetlinkAttrReader {
 public:
  explicit TNetlinkAttrReader(TByteSpan Bytes) : FRest(Bytes) {}
  bool Next(TNetlinkAttr& Attr);
  bool Malformed() const { return FMalformed; }

 private:
  TByteSpan FRest;
  bool FMalformed = false;
};

// A fixed header at the start of Bytes; false when Bytes is too short.
template <class T>
bool ReadHeader(TByteSpan Bytes, T& Header) {
  if (Bytes.size() < sizeof(T)) return false;
  std::memcpy(&Header, Bytes.data(), sizeof(T));
  return true;
}

// The bytes after a fixed header, padded to the netlink alignment; empty
// when the header does not fit.
TByteSpan AfterHeader(TByteSpan Bytes, size_t HeaderSize);

bool AttrU8(const TNetlinkAttr& Attr, uint8_t& Value);
bool AttrU16(const TNetlinkAttr& Attr, uint16_t& Value);
bool AttrU32(const TNetlinkAttr& Attr, uint32_t& Value);
// A string attribute: the bytes up to the first NUL (or all of them).
std::string AttrString(const TNetlinkAttr& Attr);

}  // namespace Meterix::Platform
