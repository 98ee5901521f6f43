// Checks of echo replies and of route and neighbour answers, fed crafted
// bytes: what a hostile or broken peer could send must never count as a
// reply or lead a reader outside its buffer.
#include <arpa/inet.h>
#include <linux/neighbour.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/net/icmp_echo.h"
#include "platform/net/neighbours.h"

namespace Meterix::Platform {
namespace {

// Builds ICMP messages, IPv4 datagrams and netlink payloads byte by byte and hands them to the
// decoders. For echo replies, EchoReply makes the message, SetChecksum completes it and
// IPv4Datagram wraps it, in that order, since the checksum must cover the finished message. For
// route and neighbour answers, TPayload appends a fixed header and then attributes. The tests
// first show that a good input is accepted, then change one thing at a time and expect a refusal
// or a field left unset.
std::vector<uint8_t> EchoReply(uint8_t Type, uint16_t Id, uint16_t Sequence) {
  std::vector<uint8_t> M(8 + EchoPayload.size());
  M[0] = Type;
  // The identifier is copied in the machine's own byte order, while the sequence below is written
  // high byte first. TEchoExpectation takes both as plain numbers, so IsEchoReply has to follow
  // the same convention.
  std::memcpy(M.data() + 4, &Id, 2);
  M[6] = uint8_t(Sequence >> 8);
  M[7] = uint8_t(Sequence);
  std::copy(EchoPayload.begin(), EchoPayload.end(), M.begin() + 8);
  return M;
}

void SetChecksum(std::vector<uint8_t>& Icmp) {
  // The checksum is computed with its own field as zero; old bytes left here would change the sum.
  Icmp[2] = Icmp[3] = 0;
  const uint16_t Sum = InternetChecksum(TByteSpan(Icmp.data(), Icmp.size()));
  Icmp[2] = uint8_t(Sum >> 8);
  Icmp[3] = uint8_t(Sum);
}

std::vector<uint8_t> IPv4Datagram(const std::vector<uint8_t>& Icmp, size_t OptionBytes = 0) {
  const size_t HeaderSize = 20 + OptionBytes;
  // The IPv4 header checksum, bytes 10 and 11, stays zero, and the datagram is still expected to
  // be accepted.
  std::vector<uint8_t> D(HeaderSize, 0);
  // The low four bits count 32-bit words, so OptionBytes must be a multiple of 4 and at most 40.
  // No options give 0x45, four bytes of them 0x46.
  D[0] = uint8_t(0x40 | (HeaderSize / 4));
  const size_t Total = HeaderSize + Icmp.size();
  D[2] = uint8_t(Total >> 8);
  D[3] = uint8_t(Total);
  D[8] = 57;  // TTL
  D[9] = IPPROTO_ICMP;
  const uint8_t Source[4] = {10, 77, 0, 2};
  std::memcpy(D.data() + 12, Source, 4);
  D.insert(D.end(), Icmp.begin(), Icmp.end());
  return D;
}

TEST(IcmpEcho, ChecksumFollowsTheInternetStandardExample) {
  // The example of RFC 1071, section 3: the sum is ddf2, the checksum its
  // complement.
  const uint8_t Bytes[] = {0x00, 0x01, 0xf2, 0x03, 0xf4, 0xf5, 0xf6, 0xf7};
  // The four words add up to 0x2ddf0; folding the carry 2 back in gives ddf2.
  EXPECT_EQ(InternetChecksum(TByteSpan(Bytes, sizeof Bytes)), 0x220d);
  const uint8_t Odd[] = {0x01};
  // A last odd byte counts as the high half of a word, so 0x01 is summed as 0x0100. The cast is
  // needed because ~ works on int and would give a negative number.
  EXPECT_EQ(InternetChecksum(TByteSpan(Odd, 1)), uint16_t(~0x0100));
}

TEST(IcmpEcho, OnlyOurOwnReplyCounts) {
  const TEchoExpectation Expect{0, 0x4321, 7};
  const auto Good = EchoReply(0, 0x4321, 7);
  // EchoReply leaves the checksum zero, so this shows that IsEchoReply does not look at it; only
  // the raw path does.
  EXPECT_TRUE(IsEchoReply(TByteSpan(Good.data(), Good.size()), Expect));

  struct TCase {
    const char* What;
    std::vector<uint8_t> Bytes;
  };
  std::vector<TCase> Bad = {
      {"an echo request", EchoReply(8, 0x4321, 7)},
      {"another identifier", EchoReply(0, 0x4322, 7)},
      {"another sequence", EchoReply(0, 0x4321, 8)},
      {"empty", {}},
      {"header only", std::vector<uint8_t>(Good.begin(), Good.begin() + 8)},
      {"one byte short", std::vector<uint8_t>(Good.begin(), Good.end() - 1)},
  };
  auto Code = Good;
  Code[1] = 1;
  Bad.push_back({"a non-zero code", Code});
  auto Payload = Good;
  Payload.back() ^= 1;
  Bad.push_back({"another payload", Payload});
  // The payload must match in length too, not just begin with the expected bytes.
  auto Longer = Good;
  Longer.push_back('x');
  Bad.push_back({"a longer payload", Longer});
  for (const auto& C : Bad) EXPECT_FALSE(IsEchoReply(TByteSpan(C.Bytes.data(), C.Bytes.size()), Expect)) << C.What;

  // 129 is the echo reply type of ICMPv6. The type comes from the expectation, so one function
  // serves both families, and a reply of one does not pass for the other.
  const auto V6 = EchoReply(129, 0x4321, 7);
  EXPECT_TRUE(IsEchoReply(TByteSpan(V6.data(), V6.size()), {129, 0x4321, 7}));
  EXPECT_FALSE(IsEchoReply(TByteSpan(V6.data(), V6.size()), Expect));
}

TEST(IcmpEcho, RawDatagramsAreCheckedBeforeTheirReply) {
  const TEchoExpectation Expect{0, 0x1234, 99};
  const std::array<uint8_t, 4> From = {10, 77, 0, 2};
  auto Icmp = EchoReply(0, 0x1234, 99);
  SetChecksum(Icmp);
  // Starts at a value no datagram can carry, so the 57 below must have been read from the header.
  int TTL = -1;
  const auto Good = IPv4Datagram(Icmp);
  EXPECT_TRUE(IsRawIPv4EchoReply(TByteSpan(Good.data(), Good.size()), From, Expect, TTL));
  EXPECT_EQ(TTL, 57);
  // The ICMP message now starts at byte 24, so a reader that assumed a 20-byte header would fail
  // here.
  const auto WithOptions = IPv4Datagram(Icmp, 4);
  EXPECT_TRUE(IsRawIPv4EchoReply(TByteSpan(WithOptions.data(), WithOptions.size()), From, Expect, TTL));

  struct TCase {
    const char* What;
    std::vector<uint8_t> Bytes;
  };
  std::vector<TCase> Bad;
  auto Mutate = [&](const char* What, auto Change) {
    // Each case changes its own copy of Good, so changes do not add up.
    auto D = Good;
    Change(D);
    Bad.push_back({What, D});
  };
  Mutate("IPv6 version", [](auto& D) { D[0] = 0x65; });
  Mutate("header length below 20", [](auto& D) { D[0] = 0x44; });
  // The length nibble 15 stands for a header of 60 bytes.
  Mutate("header length beyond the data", [](auto& D) { D[0] = 0x4F; });
  Mutate("total length beyond the data", [](auto& D) { D[3] = uint8_t(D[3] + 1); });
  Mutate("total length inside the header", [](auto& D) { D[2] = 0, D[3] = 10; });
  // All bytes are still there, but the header declares one fewer. The declared length counts, so
  // the reply is one byte short.
  Mutate("total length cutting the reply", [](auto& D) { D[3] = uint8_t(D[3] - 1); });
  Mutate("UDP", [](auto& D) { D[9] = IPPROTO_UDP; });
  Mutate("another source", [](auto& D) { D[15] = 3; });
  // Byte 22 is the first byte of the ICMP checksum, right behind the 20-byte IP header.
  Mutate("a broken checksum", [](auto& D) { D[20 + 2] ^= 0x40; });
  Mutate("a changed payload", [](auto& D) { D.back() ^= 1; });
  Bad.push_back({"a bare header", std::vector<uint8_t>(Good.begin(), Good.begin() + 20)});
  Bad.push_back({"nineteen bytes", std::vector<uint8_t>(Good.begin(), Good.begin() + 19)});
  Bad.push_back({"nothing", {}});
  for (const auto& C : Bad)
    EXPECT_FALSE(IsRawIPv4EchoReply(TByteSpan(C.Bytes.data(), C.Bytes.size()), From, Expect, TTL)) << C.What;
}

// Netlink payloads of our own making.
struct TPayload {
  std::vector<uint8_t> B;
  // Appends the raw bytes of V, so V must be a plain struct without pointers. Zeros then fill up
  // to a multiple of 4, where netlink expects the next attribute.
  template <class T>
  TPayload& Put(const T& V) {
    const auto* P = reinterpret_cast<const uint8_t*>(&V);
    B.insert(B.end(), P, P + sizeof V);
    B.resize((B.size() + 3) & ~size_t(3), 0);
    return *this;
  }
  // LengthFix is added to the declared length only, not to the data, which makes an attribute
  // claim more bytes than follow it.
  TPayload& Attr(uint16_t Type, const void* Data, size_t Size, uint16_t LengthFix = 0) {
    // The declared length counts the 4-byte attribute header but not the padding: three bytes of
    // data declare 7 and take up 8.
    nlattr A{uint16_t(sizeof(nlattr) + Size + LengthFix), Type};
    const auto* P = reinterpret_cast<const uint8_t*>(&A);
    B.insert(B.end(), P, P + sizeof A);
    const auto* Q = static_cast<const uint8_t*>(Data);
    B.insert(B.end(), Q, Q + Size);
    B.resize((B.size() + 3) & ~size_t(3), 0);
    return *this;
  }
  // The span points into B, so a later Put or Attr can leave it dangling.
  TByteSpan Span() const { return TByteSpan(B.data(), B.size()); }
};

TEST(RouteAnswer, GatewaySourceAndInterfaceAreRead) {
  rtmsg H{};
  H.rtm_family = AF_INET;
  H.rtm_type = RTN_UNICAST;
  const uint32_t Oif = 4;
  const uint8_t Gw[4] = {10, 0, 0, 1}, Src[4] = {10, 0, 0, 7}, Zero[4] = {};
  TPayload OnLink;
  OnLink.Put(H).Attr(RTA_OIF, &Oif, 4).Attr(RTA_PREFSRC, Src, 4);
  auto R = DecodeRouteAnswer(OnLink.Span());
  ASSERT_TRUE(R);
  EXPECT_EQ(R->OutIndex, 4u);
  EXPECT_FALSE(R->HasGateway);
  ASSERT_TRUE(R->HasPreferredSource);
  EXPECT_EQ(R->PreferredSource[3], 7);

  TPayload Routed;
  Routed.Put(H).Attr(RTA_OIF, &Oif, 4).Attr(RTA_GATEWAY, Gw, 4);
  R = DecodeRouteAnswer(Routed.Span());
  ASSERT_TRUE(R);
  EXPECT_TRUE(R->HasGateway);
  EXPECT_EQ(R->Gateway[0], 10);

  TPayload ZeroGateway;
  ZeroGateway.Put(H).Attr(RTA_OIF, &Oif, 4).Attr(RTA_GATEWAY, Zero, 4);
  R = DecodeRouteAnswer(ZeroGateway.Span());
  ASSERT_TRUE(R);
  EXPECT_FALSE(R->HasGateway) << "a zero gateway is no next hop";

  // An IPv4 route through an IPv6 neighbour.
  uint8_t Via[18] = {};
  const uint16_t Family6 = AF_INET6;
  // The value of RTA_VIA is a two-byte family in host order followed by the address, here fe80::1,
  // which makes 18 bytes.
  std::memcpy(Via, &Family6, 2);
  Via[2] = 0xfe, Via[3] = 0x80, Via[17] = 1;
  TPayload ViaRoute;
  ViaRoute.Put(H).Attr(RTA_OIF, &Oif, 4).Attr(RTA_VIA, Via, sizeof Via);
  R = DecodeRouteAnswer(ViaRoute.Span());
  ASSERT_TRUE(R);
  EXPECT_TRUE(R->HasGateway);
  EXPECT_EQ(R->GatewayFamily, AF_INET6);

  TPayload NoInterface;
  // A route without an outgoing interface is refused as a whole, even with a valid gateway.
  NoInterface.Put(H).Attr(RTA_GATEWAY, Gw, 4);
  EXPECT_FALSE(DecodeRouteAnswer(NoInterface.Span()));
  TPayload Overlong;
  // The attribute declares 4 + 4 + 40 = 48 bytes while only 8 are present.
  Overlong.Put(H).Attr(RTA_OIF, &Oif, 4, 40);
  EXPECT_FALSE(DecodeRouteAnswer(Overlong.Span()));
  TPayload ShortGateway;
  // A gateway of the wrong size is passed over and the rest of the route is kept, unlike the
  // overlong attribute above, which spoils the whole answer.
  ShortGateway.Put(H).Attr(RTA_OIF, &Oif, 4).Attr(RTA_GATEWAY, Gw, 3);
  R = DecodeRouteAnswer(ShortGateway.Span());
  ASSERT_TRUE(R);
  EXPECT_FALSE(R->HasGateway);
  rtmsg Unknown = H;
  Unknown.rtm_family = AF_PACKET;
  TPayload OtherFamily;
  OtherFamily.Put(Unknown).Attr(RTA_OIF, &Oif, 4);
  EXPECT_FALSE(DecodeRouteAnswer(OtherFamily.Span()));
  // The buffer holds a full message, but the span ends one byte before the end of rtmsg. The
  // decoder must go by the span's size.
  EXPECT_FALSE(DecodeRouteAnswer(TByteSpan(OnLink.B.data(), sizeof(rtmsg) - 1)));
}

TEST(NeighbourAnswer, EntriesAreReadWithTheirStateAndLinkAddress) {
  ndmsg H{};
  H.ndm_family = AF_INET;
  H.ndm_ifindex = 3;
  H.ndm_state = NUD_REACHABLE;
  const uint8_t Dst[4] = {10, 77, 0, 2};
  const uint8_t Mac[6] = {2, 0, 0, 0x77, 0, 2};
  TPayload Good;
  Good.Put(H).Attr(NDA_DST, Dst, 4).Attr(NDA_LLADDR, Mac, 6);
  auto E = DecodeNeighbourMessage(Good.Span());
  ASSERT_TRUE(E);
  EXPECT_EQ(E->Index, 3u);
  EXPECT_EQ(E->State, NUD_REACHABLE);
  EXPECT_EQ(E->LinkAddress, std::vector<uint8_t>(Mac, Mac + 6));
  EXPECT_TRUE(IsUsableNeighbourState(E->State));
  EXPECT_FALSE(IsUsableNeighbourState(NUD_INCOMPLETE));
  EXPECT_FALSE(IsUsableNeighbourState(NUD_FAILED));

  TPayload Incomplete;
  // The state still says reachable, yet no link address was sent. The entry is accepted with an
  // empty LinkAddress, so a usable state alone does not promise an address.
  Incomplete.Put(H).Attr(NDA_DST, Dst, 4);
  E = DecodeNeighbourMessage(Incomplete.Span());
  ASSERT_TRUE(E);
  EXPECT_TRUE(E->LinkAddress.empty());

  TPayload NoDestination;
  NoDestination.Put(H).Attr(NDA_LLADDR, Mac, 6);
  EXPECT_FALSE(DecodeNeighbourMessage(NoDestination.Span()));
  TPayload WrongSize;
  // Three bytes are no IPv4 address. Without its destination an entry is useless, so it is
  // refused, where a short gateway was merely skipped.
  WrongSize.Put(H).Attr(NDA_DST, Dst, 3);
  EXPECT_FALSE(DecodeNeighbourMessage(WrongSize.Span()));
  TPayload Overlong;
  Overlong.Put(H).Attr(NDA_DST, Dst, 4, 64);
  EXPECT_FALSE(DecodeNeighbourMessage(Overlong.Span()));
  ndmsg NoIndex = H;
  // Interface indexes start at 1, so 0 ties the entry to no link.
  NoIndex.ndm_ifindex = 0;
  TPayload Unbound;
  Unbound.Put(NoIndex).Attr(NDA_DST, Dst, 4);
  EXPECT_FALSE(DecodeNeighbourMessage(Unbound.Span()));
  EXPECT_FALSE(DecodeNeighbourMessage(TByteSpan(Good.B.data(), sizeof(ndmsg) - 1)));
}

}  // namespace
}  // namespace Meterix::Platform
