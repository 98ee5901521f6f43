// Netlink message and attribute walking with every length checked.
#include "platform/net/netlink_reader.h"

#include <linux/netlink.h>

namespace Meterix::Platform {

namespace {

// Rounds up to a multiple of 4: 5 becomes 8, while 8 stays 8.
constexpr size_t Align4(size_t N) { return (N + 3) & ~size_t(3); }

}  // namespace

bool TNetlinkMessageReader::Next(TNetlinkMessage& Message) {
  if (FMalformed || FRest.empty()) return false;
  nlmsghdr Header;
  // The order matters: Header holds nothing until ReadHeader succeeds, and the minimum length
  // keeps the payload subtraction below from wrapping.
  if (!ReadHeader(FRest, Header) || Header.nlmsg_len < sizeof(nlmsghdr) ||
      Header.nlmsg_len > FRest.size()) {
    FMalformed = true;
    return false;
  }
  Message.Type = Header.nlmsg_type;
  Message.Flags = Header.nlmsg_flags;
  Message.Seq = Header.nlmsg_seq;
  Message.PortId = Header.nlmsg_pid;
  // The header takes 16 bytes, so a message of length 20 has a 4-byte payload. It is a view into
  // the caller's buffer, not a copy.
  Message.Payload = FRest.subspan(Align4(sizeof(nlmsghdr)), Header.nlmsg_len - Align4(sizeof(nlmsghdr)));
  // The last message of a datagram may come without its padding.
  const size_t Step = Align4(Header.nlmsg_len);
  FRest = Step >= FRest.size() ? TByteSpan() : FRest.subspan(Step);
  return true;
}

bool TNetlinkAttrReader::Next(TNetlinkAttr& Attr) {
  if (FMalformed || FRest.empty()) return false;
  nlattr Header;
  if (!ReadHeader(FRest, Header) || Header.nla_len < sizeof(nlattr) ||
      Header.nla_len > FRest.size()) {
    FMalformed = true;
    return false;
  }
  Attr.Type = Header.nla_type & NLA_TYPE_MASK;
  // The length counts the 4-byte header but not the padding: length 5 gives one byte of data and a
  // step of 8.
  Attr.Data = FRest.subspan(sizeof(nlattr), Header.nla_len - sizeof(nlattr));
  const size_t Step = Align4(Header.nla_len);
  FRest = Step >= FRest.size() ? TByteSpan() : FRest.subspan(Step);
  return true;
}

TByteSpan AfterHeader(TByteSpan Bytes, size_t HeaderSize) {
  const size_t Skip = Align4(HeaderSize);
  if (Bytes.size() < HeaderSize) return {};
  // The padding may be absent when nothing follows the header, so a skip past the end gives an
  // empty span.
  return Skip >= Bytes.size() ? TByteSpan() : Bytes.subspan(Skip);
}

// On false, Value keeps what it held; DecodeLinkMessage relies on this for its default state.
bool AttrU8(const TNetlinkAttr& Attr, uint8_t& Value) {
  if (Attr.Data.size() < 1) return false;
  Value = Attr.Data[0];
  return true;
}

bool AttrU16(const TNetlinkAttr& Attr, uint16_t& Value) {
  if (Attr.Data.size() < sizeof Value) return false;
  std::memcpy(&Value, Attr.Data.data(), sizeof Value);
  return true;
}

// Longer data is accepted and only its first four bytes are used, in host byte order.
bool AttrU32(const TNetlinkAttr& Attr, uint32_t& Value) {
  if (Attr.Data.size() < sizeof Value) return false;
  std::memcpy(&Value, Attr.Data.data(), sizeof Value);
  return true;
}

// The scan is bounded by the attribute's size, so a missing terminator is harmless and empty data
// gives an empty string.
std::string AttrString(const TNetlinkAttr& Attr) {
  const auto* Begin = reinterpret_cast<const char*>(Attr.Data.data());
  size_t Length = 0;
  while (Length < Attr.Data.size() && Begin[Length] != '\0') ++Length;
  return std::string(Begin, Length);
}

}  // namespace Meterix::Platform
