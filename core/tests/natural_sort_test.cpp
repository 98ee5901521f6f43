#include "core/settings/natural_sort.h"

#include <gtest/gtest.h>

#include "platform/os/locale_info.h"

namespace Meterix {
namespace {

class NaturalSort : public ::testing::Test {
 protected:
  void SetUp() override { Platform::SetUserLocaleName("en_US.UTF-8"); }
  void TearDown() override { Platform::SetUserLocaleName(""); }
};

struct TOrder {
  const char* A;
  const char* B;
  int Expected;
};

TEST_F(NaturalSort, PlainComparisonTable) {
  const TOrder Cases[] = {
      {"file2", "file10", -1},
      {"file10", "file2", 1},
      {"file10", "file10", 0},
      {"7", "007", -1},              // equal values: more characters last
      {"x 5", "x5", 1},              // the text before differs: "x " after "x"
      {" 5", "5", 1},                // the blank counts towards the number's width
      {"a1 5", "a1 05", -1},         // blank and zero: widths 2 and 3
      {"", "a", -1},
      {"a", "", 1},
      {"", "", 0},
      {"", "0", -1},
      {"1abc", "abc", -1},            // a number before text
      {"abc", "ABC", -1},             // case counts, lower first in this locale
      {"ab", "ab1", -1},              // a prefix first
      {"ab1", "ab1 ", -1},            // equal but for a trailing blank: shorter first
      {"v1.10", "v1.9", 1},           // dots are text in plain mode
      {"12345678901234567890123", "12345678901234567890124", -1},  // beyond 64 bits
      {"äpfel", "zebra", -1},         // locale order, not bytes
  };
  for (const auto& C : Cases) EXPECT_EQ(NaturalComparePlain(C.A, C.B), C.Expected) << C.A << " | " << C.B;
  // With MoreCharactersLast off the wider of two equal numbers comes first.
  EXPECT_EQ(NaturalCompare("7", "007", false, false, ".", ","), 1);
}

TEST_F(NaturalSort, LocaleNumbersFollowThePinnedSeparators) {
  // en_US: "," groups thousands, "." starts a fraction.
  const TOrder English[] = {
      {"1,234", "1235", -1},   // 1234 < 1235
      {"1,234", "999", 1},
      {"1,234", "1234", 1},    // same value, wider
      {"1,23", "1,3", 1},      // not a group: 1 "," 23 against 1 "," 3
      {"1,23", "2", -1},       // ... so it is the number 1
      {"1.5", "1.25", 1},
      {"1.50", "1.5", 1},      // same value, wider
      {"v1.9", "v1.10", 1},    // 1.9 > 1.10 as decimals
  };
  for (const auto& C : English) EXPECT_EQ(NaturalCompareLocale(C.A, C.B), C.Expected) << "en " << C.A << " | " << C.B;

  Platform::SetUserLocaleName("de_DE.UTF-8");
  const TOrder German[] = {
      {"1,23", "1,3", -1},     // 1.23 < 1.3
      {"1,234", "999", -1},    // 1.234 < 999
      {"1.234", "1235", -1},   // "." groups thousands here
      {"1.234", "999", 1},
      {"1,5,5", "1,5", 1},     // a second separator ends the number
  };
  for (const auto& C : German) EXPECT_EQ(NaturalCompareLocale(C.A, C.B), C.Expected) << "de " << C.A << " | " << C.B;
  EXPECT_EQ(NaturalCompareLocale("", "1"), -1);
}

TEST_F(NaturalSort, SortStringsNaturalByMode) {
  const std::vector<std::string> Input = {"eth10", "eth2", "", "eth1.5", "eth1.25", "Eth3", "eth02"};
  std::vector<std::string> Plain = Input;
  SortStringsNatural(Plain, 0);
  EXPECT_EQ(Plain, (std::vector<std::string>{"", "eth1.5", "eth1.25", "eth2", "eth02", "eth10", "Eth3"}));
  std::vector<std::string> Locale = Input;
  SortStringsNatural(Locale, 1);
  EXPECT_EQ(Locale, (std::vector<std::string>{"", "eth1.25", "eth1.5", "eth2", "eth02", "eth10", "Eth3"}));
  std::vector<std::string> Other = Input;
  SortStringsNatural(Other, 2);
  EXPECT_EQ(Other, Input);
}

TEST_F(NaturalSort, LogicalComparison) {
  const TOrder Cases[] = {
      {"file2", "file10", -1},
      {"File2", "file10", -1},      // case does not count
      {"abc", "ABC", 0},
      {"7", "007", -1},             // equal values: fewer zeros first, only as a last resort
      {"007b", "7a", 1},            // ... after the rest of the text
      {"10", "a", -1},              // numbers before text
      {"a", "a1", -1},
      {"x99999999999999999999", "x100000000000000000000", -1},
      {"", "a", -1},
  };
  for (const auto& C : Cases) {
    EXPECT_EQ(StrCmpLogical(C.A, C.B), C.Expected) << C.A << " | " << C.B;
    EXPECT_EQ(StrCmpLogical(C.B, C.A), -C.Expected) << C.B << " | " << C.A;
  }
  EXPECT_EQ(CompareLogical("", ""), 0);
  EXPECT_EQ(CompareLogical("", "0"), -1);
  EXPECT_EQ(CompareLogical("0", ""), 1);
  EXPECT_EQ(CompareLogical("9 KB", "10 KB"), -1);
}

}  // namespace
}  // namespace Meterix
