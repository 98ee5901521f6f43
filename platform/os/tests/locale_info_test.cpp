/*
 * Checks separators, first weekday, collation and case mapping, mostly under a locale chosen by
 * name. The name given to SetUserLocaleName stays in force for later calls, so tests set it before
 * asking and the fixture clears it afterwards.
 */
#include "platform/os/locale_info.h"

#include <gtest/gtest.h>

namespace Meterix::Platform {
namespace {

class LocaleInfo : public ::testing::Test {
 protected:
  void TearDown() override { SetUserLocaleName(""); }
};

TEST_F(LocaleInfo, SeparatorsAndFirstWeekdayFollowTheLocale) {
  struct Case {
    const char* Name;
    const char* Decimal;
    const char* List;
    // 1 is Monday and 7 is Sunday, as the German and American rows show.
    int FirstDay;
  } Cases[] = {
      {"de_DE.UTF-8", ",", ";", 1},
      {"en_US.UTF-8", ".", ",", 7},
      {"en_GB.UTF-8", ".", ",", 1},
  };
  for (const auto& C : Cases) {
    SetUserLocaleName(C.Name);
    EXPECT_EQ(DecimalSeparator(), C.Decimal) << C.Name;
    EXPECT_EQ(ListSeparator(), C.List) << C.Name;
    EXPECT_EQ(FirstDayOfWeek(), C.FirstDay) << C.Name;
  }
}

TEST_F(LocaleInfo, UnknownLocaleFallsBackToUsableDefaults) {
  SetUserLocaleName("C.UTF-8");
  // Read from C.UTF-8 first, so that the fallback is compared with that locale's answer and not
  // with a fixed number.
  const int CFirstDay = FirstDayOfWeek();
  SetUserLocaleName("xx_NOWHERE.UTF-8");
  EXPECT_EQ(DecimalSeparator(), ".");
  EXPECT_EQ(FirstDayOfWeek(), CFirstDay);
  EXPECT_EQ(CompareLocale("a", "b", false), -1);
}

TEST_F(LocaleInfo, CollationIsLocaleAwareAndCaseOptional) {
  SetUserLocaleName("de_DE.UTF-8");
  // Byte order would put "Ä" (0xC3...) after "Z"; the German collation
  // sorts it with "A".
  EXPECT_EQ(CompareLocale("Äpfel", "Zebra", false), -1);
  EXPECT_NE(CompareLocale("apfel", "Apfel", false), 0);
  EXPECT_EQ(CompareLocale("apfel", "APFEL", true), 0);
  EXPECT_EQ(CompareLocale("", "", false), 0);
}

TEST_F(LocaleInfo, CaseMappingCoversNonAsciiAndSurvivesBadBytes) {
  EXPECT_EQ(UnicodeUpper("grüße, ÉTÉ ω"), "GRÜßE, ÉTÉ Ω");
  EXPECT_EQ(UnicodeLower("ÀÉÎ Σ"), "àéî σ");
  // The literal is split because "\xffb" would be read as one longer hex escape. The lone 0xFF
  // becomes U+FFFD, bytes EF BF BD, and the letters around it are still mapped.
  EXPECT_EQ(UnicodeUpper(std::string("a\xff" "b", 3)), "A\xEF\xBF\xBD" "B");
  EXPECT_EQ(DecodeUtf8Lenient("\xC0\x80").size(), 2u);  // overlong form refused byte by byte
  EXPECT_EQ(EncodeUtf8(DecodeUtf8Lenient("𝄞x")), "𝄞x");
}

}  // namespace
}  // namespace Meterix::Platform
