#include "traffic/ip_addr.h"

#include <gtest/gtest.h>

#include "traffic/hw_addr.h"
#include "traffic/if_list.h"
#include "traffic/ip_addr_text.h"

namespace Meterix {
namespace {

// For texts that must be valid. It uses EXPECT because ASSERT cannot be used in a function that
// returns a value, so the caller goes on after a failure; texts meant to be refused call
// StrToIPAddr directly.
TIPAddr Parse(const std::string& Text) {
  TIPAddr A;
  EXPECT_TRUE(StrToIPAddr(Text, A)) << Text;
  return A;
}

// Besides the choice of the zero run, the output is in lower case without leading zeros: "0012"
// becomes "12".
TEST(IPAddrText, IPv6CanonicalForm) {
  const struct {
    const char* In;
    const char* Out;
  } Cases[] = {
      {"0:0:0:0:0:0:0:0", "::"},
      {"0:0:0:0:0:0:0:1", "::1"},
      {"2001:db8:0:0:1:0:0:1", "2001:db8::1:0:0:1"},
      {"1:0:2:3:4:5:6:7", "1::2:3:4:5:6:7"},  // a single zero group is compressed too
      {"1:0:0:2:0:0:0:3", "1:0:0:2::3"},      // the longest run wins
      {"1:0:0:2:3:0:0:4", "1::2:3:0:0:4"},    // of equal runs the first
      {"1:2:3:4:5:6:7:0", "1:2:3:4:5:6:7::"},
      {"1:0:0:0:0:0:0:0", "1::"},
      {"FE80:0:0:0:ABCD:0012:3:4", "fe80::abcd:12:3:4"},
      {"1:2:3:4:5:6:7:8", "1:2:3:4:5:6:7:8"},
  };
  for (const auto& C : Cases) {
    TIn6_addr B;
    // ASSERT, because B is not initialised here and the next line reads it.
    ASSERT_TRUE(TryStrToIPv6(C.In, B)) << C.In;
    EXPECT_EQ(IPv6ToStr(B), C.Out) << C.In;
    // The canonical text reads back to the same bytes.
    TIn6_addr Again;
    ASSERT_TRUE(TryStrToIPv6(C.Out, Again)) << C.Out;
    EXPECT_EQ(Again, B) << C.Out;
  }
}

// Eight groups with "::" between them are accepted, but the same eight followed by "::" are not.
// White space around groups is ignored, and a dotted IPv4 tail is refused.
TEST(IPAddrText, IPv6Parsing) {
  const struct {
    const char* In;
    bool Ok;
    const char* Canonical;
  } Cases[] = {
      {"::", true, "::"},
      {"::1", true, "::1"},
      {"1::", true, "1::"},
      {"1:2:3:4::5:6:7:8", true, "1:2:3:4:5:6:7:8"},  // "::" standing for no group
      {" 2001 : db8 :: 1 ", true, "2001:db8::1"},
      {"::ffff:ffff", true, "::ffff:ffff"},
      {":1::2", false, ""},
      {"1::2:", false, ""},
      {"1:::2", false, ""},
      {"1::2::3", false, ""},
      {"1:2:3:4:5:6:7", false, ""},
      {"1:2:3:4:5:6:7:8:9", false, ""},
      {"1:2:3:4:5:6:7:8::", false, ""},
      {"12345::1", false, ""},
      {"1:2:3:4:5:6:7:g", false, ""},
      {"::ffff:1.2.3.4", false, ""},
      {":", false, ""},
      {"", false, ""},
      {"1.2.3.4", false, ""},
      {"fe80::1%1", false, ""},  // zones belong to StrToIPAddr
  };
  for (const auto& C : Cases) {
    TIn6_addr B{};
    EXPECT_EQ(TryStrToIPv6(C.In, B), C.Ok) << "'" << C.In << "'";
    if (C.Ok) {
      EXPECT_EQ(IPv6ToStr(B), C.Canonical) << C.In;
    }
  }
}

TEST(IPAddrText, IPv4Parsing) {
  // The no-break space case splits its literal because a hexadecimal escape takes in every
  // hexadecimal digit after it: "\xA01" would be read as one escape.
  const struct {
    const char* In;
    bool Ok;
    uint32_t Value;
  } Cases[] = {
      {"192.168.1.10", true, 0x0A01A8C0},
      {"0.0.0.0", true, 0},
      {"255.255.255.255", true, 0xFFFFFFFF},
      {" 10 . 0 .\t0 . 1 ", true, 0x0100000A},
      {"10.0.0.\xC2\xA0" "1", true, 0x0100000A},  // no-break space is white space too
      {"010.000.0.1", true, 0x0100000A},        // leading zeros are decimal
      {"256.1.1.1", false, 0},
      {"1.2.3", false, 0},
      {"1.2.3.4.5", false, 0},
      {"1..3.4", false, 0},
      {"0x10.1.1.1", false, 0},
      {"-1.1.1.1", false, 0},
      {"99999999999999999999.1.1.1", false, 0},
      {"", false, 0},
  };
  for (const auto& C : Cases) {
    std::array<uint8_t, 4> B{};
    EXPECT_EQ(TryStrToIPv4(C.In, B), C.Ok) << "'" << C.In << "'";
    TIPAddr A;
    // The general parser must agree with the IPv4 one on refusals too, so a broken IPv4 text may
    // not pass as IPv6.
    EXPECT_EQ(StrToIPAddr(C.In, A), C.Ok) << "'" << C.In << "'";
    if (C.Ok) {
      EXPECT_EQ(A.Family, IPAddrFamilyIPv4);
      EXPECT_EQ(IPv4Value(A), C.Value) << C.In;
    }
  }
  EXPECT_EQ(IPv4ToStr(0x0A01A8C0), "192.168.1.10");
}

TEST(IPAddrText, ZonesByNumberAndByName) {
  TIPAddr A = Parse("fe80::1%12");
  EXPECT_EQ(A.Family, IPAddrFamilyIPv6);
  EXPECT_EQ(A.ScopeId, 12u);
  EXPECT_EQ(IPAddrToStr(A), "fe80::1%12");

  // The largest 32-bit zone; one more, 4294967296, is among the refused texts below.
  EXPECT_EQ(Parse("fe80::1%4294967295").ScopeId, 4294967295u);

  // Every network namespace has a loopback interface named "lo".
  const uint32_t Lo = TIfItem::NameToIndex("lo");
  // NameToIndex gives 0 for an unknown name, so 0 here would make the comparison after it
  // meaningless.
  ASSERT_NE(Lo, 0u);
  EXPECT_EQ(Parse("fe80::1%lo").ScopeId, Lo);
  EXPECT_EQ(TIfItem::IndexToName(Lo), "lo");

  for (const char* Bad : {"fe80::1%", "fe80::1%4294967296", "fe80::1%nosuchlink0",
                          "fe80::1%-1", "fe80::1%lo%1", "10.0.0.1%1", "hello"}) {
    // Starts from a nonzero address, so the check below proves that the failed parse cleared the
    // record.
    TIPAddr B = MakeIPv4Addr(0x01020304);
    EXPECT_FALSE(StrToIPAddr(Bad, B)) << Bad;
    EXPECT_TRUE(SameIPAddr(B, TIPAddr{})) << Bad << ": a failed parse leaves the zeroed record";
  }
  EXPECT_EQ(TIfItem::NameToIndex("nosuchlink0"), 0u);
  // A four-character name with a zero byte inside: a lookup that stopped at that byte would find
  // "lo".
  EXPECT_EQ(TIfItem::NameToIndex(std::string("lo\0x", 4)), 0u);
  EXPECT_EQ(TIfItem::IndexToName(0), "");

  TIPAddr Odd;
  // A family that is neither IPv4 nor IPv6 gives an empty text, while the zeroed record reads as
  // IPv4.
  Odd.Family = 7;
  EXPECT_EQ(IPAddrToStr(Odd), "");
  EXPECT_EQ(IPAddrToStr(TIPAddr{}), "0.0.0.0");
}

TEST(IPAddrValues, MakersClearTheRecord) {
  TIn6_addr B;
  // Fills every byte, so anything left over in the IPv4 record made next would show in bytes 4 to
  // 15.
  B.fill(0xAB);
  TIPAddr A = MakeIPv6Addr(B);
  EXPECT_EQ(A.ScopeId, 0u);
  A = MakeIPv4Addr(0x04030201);
  EXPECT_EQ(A.Family, IPAddrFamilyIPv4);
  EXPECT_EQ(IPAddrToStr(A), "1.2.3.4");
  for (int I = 4; I < 16; ++I) EXPECT_EQ(A.Address[size_t(I)], 0) << I;
}

TEST(IPAddrValues, Ordering) {
  const TIPAddr V4a = Parse("9.255.255.255"), V4b = Parse("10.0.0.0");
  const TIPAddr V6 = Parse("::"), V6z1 = Parse("fe80::1%1"), V6z2 = Parse("fe80::1%2");
  EXPECT_TRUE(IPAddrLess(V4a, V4b)) << "the first octet is the most significant";
  EXPECT_TRUE(IPAddrLess(V4b, V6)) << "every IPv4 address sorts before every IPv6 address";
  EXPECT_FALSE(IPAddrLess(V6, V4b));
  EXPECT_TRUE(IPAddrLess(V6z1, V6z2)) << "equal bytes: the smaller zone first";
  EXPECT_FALSE(SameIPAddr(V6z1, V6z2));
  // The lower address has the larger zone, which shows that the bytes are compared first and the
  // zone only breaks ties.
  EXPECT_TRUE(IPAddrLess(Parse("fe7f:ffff::%9"), V6z1));
  EXPECT_EQ(CompareIPAddr(V4b, V4a), 1);
  EXPECT_EQ(CompareIPAddr(V4a, V4b), -1);
  EXPECT_EQ(CompareIPAddr(V6z1, Parse("fe80::1%1")), 0);
  EXPECT_TRUE(IPAddrGreater(V6z2, V6z1));
  // Bytes beyond the fourth do not belong to an IPv4 address.
  TIPAddr Dirty = V4b;
  Dirty.Address[10] = 1;
  EXPECT_TRUE(SameIPAddr(Dirty, V4b));
}

// Both ends belong to a range, so a pair with equal ends is valid and holds one address. A pair is
// refused when its low end is above its high end or is unspecified.
TEST(IPAddrValues, RangesAndPairs) {
  const TIPAddr Low = Parse("10.0.0.0"), High = Parse("10.0.0.255");
  EXPECT_TRUE(IPAddrInRange(Parse("10.0.0.0"), Low, High));
  EXPECT_TRUE(IPAddrInRange(Parse("10.0.0.255"), Low, High));
  EXPECT_FALSE(IPAddrInRange(Parse("10.0.1.0"), Low, High));
  EXPECT_FALSE(IPAddrInRange(Parse("::1"), Low, High));
  // The zone does not matter inside a range.
  EXPECT_TRUE(IPAddrInRange(Parse("fe80::5%3"), Parse("fe80::1%7"), Parse("fe80::9%1")));

  EXPECT_TRUE(IsValidIPAddrPair(MakeIPAddrPair(Low, High)));
  EXPECT_TRUE(IsValidIPAddrPair(MakeIPAddrPair(Low, Low)));
  EXPECT_FALSE(IsValidIPAddrPair(MakeIPAddrPair(High, Low)));
  EXPECT_FALSE(IsValidIPAddrPair(MakeIPAddrPair(Parse("0.0.0.0"), High)));
  EXPECT_FALSE(IsValidIPAddrPair(MakeIPAddrPair(Parse("::1"), Parse("::"))));
  // Mixed families pass the check but hold nothing.
  const TIPAddrPair Mixed = MakeIPAddrPair(Low, Parse("::1"));
  EXPECT_TRUE(IsValidIPAddrPair(Mixed));
  EXPECT_FALSE(IPAddrInRange(Low, Mixed.Low, Mixed.High));
}

TEST(IPAddrValues, Classes) {
  enum { Unspec = 1, Loop = 2, Priv = 4, Link = 8, Bcast = 16, Mcast = 32 };
  const struct {
    const char* Addr;
    int Classes;
  } Cases[] = {
      {"0.0.0.0", Unspec},
      {"::", Unspec},
      {"::%5", Unspec},
      {"127.0.0.1", Loop},
      {"127.0.0.2", 0},  // not the whole 127/8: counts as Internet
      {"::1", Loop},
      {"10.0.0.1", Priv},
      {"10.255.255.254", Priv},
      {"172.15.255.254", 0},
      {"172.16.0.1", Priv},
      {"172.31.255.254", Priv},
      {"172.32.0.1", 0},
      {"192.168.1.1", Priv},
      {"192.168.1.255", Priv | Bcast},
      {"8.8.8.255", Bcast},  // the last octet decides, whatever the network
      {"fc00::1", Priv},
      {"fdff:ffff:ffff:ffff:ffff:ffff:ffff:ffff", Priv},
      {"fe00::1", 0},
      {"169.254.0.5", 0},
      {"169.254.1.0", Link},
      {"169.254.254.255", Link | Bcast},
      {"169.254.255.1", 0},
      {"fe80::1", Link},
      {"febf:ffff::1", Link},
      {"fec0::1", 0},
      {"224.0.0.1", Mcast},
      {"239.255.255.254", Mcast},
      {"240.0.0.1", 0},
      {"ff02::1", Bcast | Mcast},
      {"ff02:1234::1", Bcast | Mcast},  // the middle bytes are not looked at
      {"ff02::2", Mcast},
      {"ff05::1", Mcast},
      {"8.8.8.8", 0},
      {"2001:db8::1", 0},
  };
  for (const auto& C : Cases) {
    const TIPAddr A = Parse(C.Addr);
    EXPECT_EQ(IsUnspecifiedAddr(A), (C.Classes & Unspec) != 0) << C.Addr;
    EXPECT_EQ(IsLoopbackAddr(A), (C.Classes & Loop) != 0) << C.Addr;
    EXPECT_EQ(IsPrivateAddr(A), (C.Classes & Priv) != 0) << C.Addr;
    EXPECT_EQ(IsLinkLocalAddr(A), (C.Classes & Link) != 0) << C.Addr;
    EXPECT_EQ(IsBroadcastAddr(A), (C.Classes & Bcast) != 0) << C.Addr;
    EXPECT_EQ(IsMulticastAddr(A), (C.Classes & Mcast) != 0) << C.Addr;
    EXPECT_EQ(IsInternetAddr(A), C.Classes == 0) << C.Addr;
  }
}

// Length 20 fills two octets and leaves four bits for the third, binary 11110000 or 240. Lengths
// above 32 give the full mask, and 0 is an edge of its own, since shifting a 32-bit value by 32 is
// undefined in C++.
TEST(IPAddrValues, PrefixLengthToMask) {
  const struct {
    uint32_t Length;
    const char* Mask;
  } Cases[] = {{0, "0.0.0.0"},       {1, "128.0.0.0"},       {8, "255.0.0.0"},
               {20, "255.255.240.0"}, {24, "255.255.255.0"},  {31, "255.255.255.254"},
               {32, "255.255.255.255"}, {33, "255.255.255.255"}, {128, "255.255.255.255"}};
  for (const auto& C : Cases) EXPECT_EQ(IPv4ToStr(PrefixLengthToIPv4Mask(C.Length)), C.Mask) << C.Length;
}

TEST(HWAddrText, ParseAndFormat) {
  const THWAddr Expected{{0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E}};
  // Separators may stand anywhere in these forms, or be absent, as long as twelve digits remain.
  for (const char* Text : {"00-1a-2B-3c-4D-5e", "001A.2B3C.4D5E", "00:1A:2B:3C:4D:5E", "001a2b3c4d5e"})
    EXPECT_TRUE(SameHWAddr(StrToHWAddr(Text), Expected)) << Text;
  // Eleven, thirteen, no and fourteen digits: a wrong count gives the zero address, which is the
  // only sign of failure the caller gets.
  for (const char* Text : {"001A2B3C4D5", "001A2B3C4D5E0", "", "00-1A-2B-3C-4D-5E-6F"})
    EXPECT_TRUE(IsZeroHWAddr(StrToHWAddr(Text))) << Text;
  // A pair that is not hexadecimal gives a zero byte; the others stand.
  EXPECT_TRUE(SameHWAddr(StrToHWAddr("00-1A-zz-3C-4D-5E"), THWAddr{{0x00, 0x1A, 0, 0x3C, 0x4D, 0x5E}}));

  EXPECT_EQ(HWAddrToStr(Expected, '-'), "00-1A-2B-3C-4D-5E");
  EXPECT_EQ(HWAddrToStr(Expected), "001A2B3C4D5E");
  EXPECT_EQ(HWAddrToStr(BroadcastHWAddr, ':'), "FF:FF:FF:FF:FF:FF");
  // The first byte ends up highest, so the number reads like the text, and the top 16 of the 64
  // bits stay zero.
  EXPECT_EQ(HWAddrToInt(Expected), 0x001A2B3C4D5EULL);
  EXPECT_EQ(HWAddrToInt(BroadcastHWAddr), 0xFFFFFFFFFFFFULL);
  EXPECT_TRUE(IsZeroHWAddr(NoHWAddr));
  EXPECT_FALSE(IsZeroHWAddr(Expected));
}

}  // namespace
}  // namespace Meterix
