/*
 * Pins how a text of address ranges becomes a TCustomRanges, how such a list decides membership,
 * and how it changes which connections are counted. The parsing tests turn the stored list back
 * into text with Describe, so one string comparison covers the order, the number and both ends of
 * the ranges. The second argument of Parse chooses between checking the text (true) and storing
 * its ranges (false). The last test works on the shared settings and the list LoadCustomIPRanges
 * fills from them, and empties both at its end so that no later test inherits them.
 */
#include "traffic/custom_ranges.h"

#include <gtest/gtest.h>

#include "core/settings/settings.h"
#include "traffic/ip_addr_text.h"

namespace Meterix {
namespace {

TIPAddr Addr(const std::string& Text) {
  TIPAddr A;
  EXPECT_TRUE(StrToIPAddr(Text, A)) << Text;
  return A;
}

// An empty list gives an empty text. The "~" keeps these results distinct from the "-" used in the
// input.
std::string Describe(const TIPAddrPairList& Ranges) {
  std::string Out;
  for (const auto& P : Ranges) {
    if (!Out.empty()) Out += ',';
    Out += IPAddrToStr(P.Low) + "~" + IPAddrToStr(P.High);
  }
  return Out;
}

TEST(CustomRanges, GoodTextsGiveTheirRanges) {
  const struct {
    const char* Text;
    const char* Ranges;
  } Cases[] = {
      {"192.168.0.0/16, 10.0.0.1-10.0.0.9", "192.168.0.0~192.168.255.255,10.0.0.1~10.0.0.9"},
      {"fd00::/8", "fd00::~fdff:ffff:ffff:ffff:ffff:ffff:ffff:ffff"},
      {"10.0.0.5/24", "10.0.0.0~10.0.0.255"},
      {"10.0.0.1/32", "10.0.0.1~10.0.0.1"},
      {"10.0.0.5/31", "10.0.0.4~10.0.0.5"},
      {"200.1.2.3/1", "128.0.0.0~255.255.255.255"},
      {"10.1.2.3/+8", "10.0.0.0~10.255.255.255"},
      {"2001:db8::1/128", "2001:db8::1~2001:db8::1"},
      // The cut falls inside the fifth byte (0x12): three bits stay.
      {"2001:db8:1234::/35", "2001:db8::~2001:db8:1fff:ffff:ffff:ffff:ffff:ffff"},
      {"\t 10.0.0.1 - 10.0.0.2 ,  1.2.3.4 / 30 \r\n", "10.0.0.1~10.0.0.2,1.2.3.4~1.2.3.7"},
  };
  for (const auto& C : Cases) {
    TCustomRanges R;
    ASSERT_NO_THROW(R.Parse(C.Text, false)) << C.Text;
    EXPECT_EQ(Describe(R.Ranges()), C.Ranges) << C.Text;
    EXPECT_TRUE(R.Enabled());
  }
}

TEST(CustomRanges, BadItemsAreNamedAndLeaveTheListAlone) {
  const struct {
    const char* Text;
    const char* Item;
  } Cases[] = {
      {"10.0.0.0/33", "10.0.0.0/33"},
      {"::/129", "::/129"},
      // A zero prefix clears every bit of the low end, and an unspecified
      // end is no range.
      {"10.0.0.5/0", "10.0.0.5/0"},
      {"2001:db8::1/0", "2001:db8::1/0"},
      {"10.0.0.0/-1", "10.0.0.0/-1"},
      {"10.0.0.0/-0", "10.0.0.0/-0"},
      {"10.0.0.0/", "10.0.0.0/"},
      {"10.0.0.0/8x", "10.0.0.0/8x"},
      {"10.0.0.0/99999999999999999999", "10.0.0.0/99999999999999999999"},
      {"10.0.0.9-10.0.0.1", "10.0.0.9-10.0.0.1"},
      {"0.0.0.0-10.0.0.1", "0.0.0.0-10.0.0.1"},
      {"10.0.0.1", "10.0.0.1"},
      {"10.0.0.0/8, 10.0.0.1", " 10.0.0.1"},
      {"10.0.0.0/8,", ""},
      {"10.0.0.0/8,,11.0.0.0/8", ""},
      {"abc", "abc"},
      {"10.0.0.1-", "10.0.0.1-"},
  };
  for (const auto& C : Cases) {
    TCustomRanges R;
    // A list stored beforehand shows that Parse replaces all or nothing: a good first item must
    // not get in when a later one is bad.
    R.Parse("172.16.0.0/12", false);
    try {
      R.Parse(C.Text, false);
      ADD_FAILURE() << "accepted: " << C.Text;
    } catch (const EParserError& E) {
      EXPECT_EQ(std::string(E.what()), std::string("Erroneus string: ") + C.Item) << C.Text;
    }
    EXPECT_EQ(Describe(R.Ranges()), "172.16.0.0~172.31.255.255") << C.Text;
    EXPECT_THROW(R.Parse(C.Text, true), EParserError) << C.Text;
  }
}

// Blank text as a whole is valid and clears the list, unlike a blank item after a comma, which is
// an error.
TEST(CustomRanges, CheckingStoresNothingAndEmptyTextDisables) {
  TCustomRanges R;
  R.Parse("10.0.0.0/8", true);
  EXPECT_FALSE(R.Enabled());
  EXPECT_TRUE(R.Ranges().empty());
  R.Parse("10.0.0.0/8", false);
  EXPECT_TRUE(R.Enabled());
  R.Parse(" \t ", false);
  EXPECT_FALSE(R.Enabled());
  EXPECT_TRUE(R.Ranges().empty());
}

TEST(CustomRanges, ContainsLooksAtEveryRangeOfTheSameFamily) {
  TCustomRanges R;
  R.Parse("192.168.0.0/16, 10.0.0.1-10.0.0.9, fd00::/8, 1.2.3.4-::5", false);
  EXPECT_TRUE(R.Contains(Addr("192.168.200.1")));
  EXPECT_TRUE(R.Contains(Addr("10.0.0.9")));
  EXPECT_FALSE(R.Contains(Addr("10.0.0.10")));
  EXPECT_TRUE(R.Contains(Addr("fd12::1")));
  EXPECT_FALSE(R.Contains(Addr("fe00::1")));
  // The mixed pair is accepted but holds nothing: neither 1.2.3.4 nor ::5.
  EXPECT_FALSE(R.Contains(Addr("1.2.3.4")));
  EXPECT_FALSE(R.Contains(Addr("::5")));
  // An IPv4 address never matches an IPv6 range with the same bytes.
  EXPECT_FALSE(R.Contains(MakeIPv4Addr(0x000000FD)));
}

// With a list in force, a connection is left out only when both its ends lie in the ranges.
// Without one, the built-in rule leaves out local, private and same-/64 pairs.
TEST(CustomRanges, CountingRule) {
  TCustomRanges None;
  TCustomRanges Lan;
  Lan.Parse("192.168.0.0/16", false);
  const struct {
    const TCustomRanges& Ranges;
    const char *Local, *Remote;
    bool Counted;
  } Cases[] = {
      {Lan, "192.168.1.2", "192.168.5.5", false},
      {Lan, "192.168.1.2", "10.0.0.1", true},  // the private-address rule no longer applies
      {Lan, "10.0.0.1", "192.168.1.2", true},
      {None, "192.168.1.2", "192.168.5.5", false},
      {None, "192.168.1.2", "10.0.0.1", false},
      {None, "192.168.1.2", "93.184.216.34", true},
      {None, "127.0.0.1", "127.0.0.1", false},
      {None, "2001:db8:1:2::1", "2001:db8:1:2::99", false},  // one /64
      {None, "2001:db8:1:2::1", "2001:db8:1:3::99", true},
      {None, "fe80::1", "fe80::2", false},
  };
  for (const auto& C : Cases)
    EXPECT_EQ(IsCountedConnection(Addr(C.Local), Addr(C.Remote), C.Ranges), C.Counted)
        << C.Local << " " << C.Remote << " ranges " << C.Ranges.Enabled();
}

TEST(CustomRanges, LoadedFromTheSettings) {
  Settings().Hidden().CustomRanges = "10.0.0.0/8";
  LoadCustomIPRanges();
  EXPECT_TRUE(CustomIPRanges().Contains(Addr("10.9.9.9")));
  // Drops problems reported so far, so that the count below covers only the two bad texts.
  Settings().TakeProblems();
  // A bad stored text stops nothing: the previous list stays and the user
  // is told once which item is wrong.
  for (const char* Bad : {"10.0.0.0/8,", "bad"}) {
    Settings().Hidden().CustomRanges = Bad;
    EXPECT_NO_THROW(LoadCustomIPRanges()) << Bad;
    EXPECT_TRUE(CustomIPRanges().Contains(Addr("10.9.9.9")));
    // Loading the same bad text again must add no second message: four loads, two problems.
    EXPECT_NO_THROW(LoadCustomIPRanges()) << Bad;
  }
  const std::vector<std::string> Problems = Settings().TakeProblems();
  ASSERT_EQ(Problems.size(), 2u);
  EXPECT_NE(Problems[0].find("custom IP ranges"), std::string::npos) << Problems[0];
  EXPECT_NE(Problems[1].find("bad"), std::string::npos) << Problems[1];
  Settings().Hidden().CustomRanges = "";
  LoadCustomIPRanges();
  EXPECT_FALSE(CustomIPRanges().Enabled());
}

}  // namespace
}  // namespace Meterix
