/*
 * Answers questions about the user's locale from glibc's data and converts text between UTF-8,
 * code points and wide characters. The locale queries get a handle from LocaleFor, which picks the
 * name anew on each call, and hand it to the _l functions, so the process-wide setlocale state
 * plays no part. LocaleMutex guards the pinned name and the cache, and is held for the lookup but
 * not while a handle is used. Comparison and case mapping both decode with DecodeUtf8Lenient
 * first; case mapping then uses a fixed locale of its own.
 */
#include "platform/os/locale_info.h"

#include <langinfo.h>
#include <locale.h>
#include <wchar.h>
#include <wctype.h>

#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <map>
#include <utility>
#include <mutex>

namespace Meterix::Platform {

namespace {

std::mutex LocaleMutex;
std::string PinnedName;                  // guarded by LocaleMutex
// Handles are shared with callers until exit, then freed.
struct TLocaleCache {
  std::map<std::string, locale_t> ByName;
  ~TLocaleCache() {
    for (auto& [Name, L] : ByName)
      if (L) freelocale(L);
  }
};
TLocaleCache Locales;  // guarded by LocaleMutex

// The first variable that is set and not empty wins: with LC_ALL="" and LC_TIME="de_DE.UTF-8", the
// time locale is the German one.
std::string EnvironmentLocaleName(const char* Category) {
  for (const char* Var : {"LC_ALL", Category, "LANG"}) {
    const char* V = getenv(Var);
    if (V && *V) return V;
  }
  return "C.UTF-8";
}

// The locale object for a name; falls back to C.UTF-8 (and then "C") when
// the name is not installed, so callers always get a usable handle.
locale_t LocaleFor(const char* Category) {
  std::lock_guard<std::mutex> Guard(LocaleMutex);
  const std::string Name = PinnedName.empty() ? EnvironmentLocaleName(Category) : PinnedName;
  auto It = Locales.ByName.find(Name);
  if (It != Locales.ByName.end()) return It->second;
  locale_t L = newlocale(LC_ALL_MASK, Name.c_str(), static_cast<locale_t>(0));
  if (!L) L = newlocale(LC_ALL_MASK, "C.UTF-8", static_cast<locale_t>(0));
  if (!L) L = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
  // A fallback is stored under the name that was asked for, so a locale that is not installed is
  // tried once and not on every call. LC_ALL_MASK lets one handle serve every category.
  Locales.ByName.emplace(Name, L);
  return L;
}

// wchar_t holds 32 bits on Linux, so each code point fits in one element.
std::wstring ToWide(std::string_view Text) {
  const std::u32string U = DecodeUtf8Lenient(Text);
  return std::wstring(U.begin(), U.end());
}

}  // namespace

void SetUserLocaleName(const std::string& Name) {
  std::lock_guard<std::mutex> Guard(LocaleMutex);
  PinnedName = Name;
}

// Reports the name asked for, even where LocaleFor had to fall back to another locale.
std::string UserLocaleName() {
  std::lock_guard<std::mutex> Guard(LocaleMutex);
  return PinnedName.empty() ? EnvironmentLocaleName("LC_COLLATE") : PinnedName;
}

std::string DecimalSeparator() {
  const char* S = nl_langinfo_l(RADIXCHAR, LocaleFor("LC_NUMERIC"));
  return S && *S ? S : ".";
}

// Unlike the decimal separator, an empty text is kept: it means that the locale does not group
// digits, as in "C".
std::string ThousandSeparator() {
  const char* S = nl_langinfo_l(THOUSEP, LocaleFor("LC_NUMERIC"));
  return S ? S : "";
}

std::string ListSeparator() { return DecimalSeparator() == "," ? ";" : ","; }

int FirstDayOfWeek() {
  locale_t L = LocaleFor("LC_TIME");
  // _NL_TIME_WEEK_1STDAY is a date (yyyymmdd) on which day 1 of the week
  // falls; _NL_TIME_FIRST_WEEKDAY counts from it, 1-based.
  const auto Base = static_cast<long>(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(nl_langinfo_l(_NL_TIME_WEEK_1STDAY, L))));
  const int First = static_cast<unsigned char>(*nl_langinfo_l(_NL_TIME_FIRST_WEEKDAY, L));
  if (Base <= 0 || First < 1 || First > 7) return 1;
  // Weekday of the base date with Zeller's congruence (0 = Monday).
  int Y = static_cast<int>(Base / 10000), M = static_cast<int>(Base / 100 % 100), D = static_cast<int>(Base % 100);
  // The formula counts January and February as months 13 and 14 of the year before, so 20240115 is
  // worked out with M = 13 and Y = 2023.
  if (M < 3) {
    M += 12;
    --Y;
  }
  // For the base 19971130 the sum is 30 + 31 + 1997 + 499 - 19 + 4 = 2542, so H is 1, a Sunday,
  // and BaseMonday0 is 6. First = 1 then gives 7 (Sunday) and First = 2 gives 1 (Monday).
  const int H = (D + 13 * (M + 1) / 5 + Y + Y / 4 - Y / 100 + Y / 400) % 7;  // 0 = Saturday
  const int BaseMonday0 = (H + 5) % 7;
  return (BaseMonday0 + First - 1) % 7 + 1;
}

namespace {

// The stand-alone names come from the locale's alt_mon and ab_alt_mon; a
// locale that has none gives an empty text, and then the date form serves.
std::string MonthName(int Month, nl_item InDate, nl_item StandAlone, TMonthNameForm Form) {
  // The names are consecutive items, so a month out of range would read some other item of the
  // locale.
  if (Month < 1 || Month > 12) return {};
  locale_t L = LocaleFor("LC_TIME");
  if (Form == TMonthNameForm::StandAlone) {
    const char* Name = nl_langinfo_l(static_cast<nl_item>(StandAlone + Month - 1), L);
    if (Name && *Name) return Name;
  }
  const char* Name = nl_langinfo_l(static_cast<nl_item>(InDate + Month - 1), L);
  return Name ? Name : "";
}

}  // namespace

std::string LongMonthName(int Month, TMonthNameForm Form) { return MonthName(Month, MON_1, ALTMON_1, Form); }

std::string ShortMonthName(int Month, TMonthNameForm Form) {
  return MonthName(Month, ABMON_1, _NL_ABALTMON_1, Form);
}

namespace {

// Sunday is the first of seven consecutive items. The % 7 turns day 7 into offset 0 and leaves
// Monday at offset 1.
std::string DayName(int DayOfWeek, nl_item Sunday) {
  if (DayOfWeek < 1 || DayOfWeek > 7) return {};
  // The locale counts from Sunday.
  const char* Name = nl_langinfo_l(static_cast<nl_item>(Sunday + DayOfWeek % 7), LocaleFor("LC_TIME"));
  return Name ? Name : "";
}

}  // namespace

std::string LongDayName(int DayOfWeek) { return DayName(DayOfWeek, DAY_1); }
std::string ShortDayName(int DayOfWeek) { return DayName(DayOfWeek, ABDAY_1); }

namespace {

std::string Strftime(const std::string& Format, const struct tm& Tm) {
  char Buf[256];
  // strftime_l returns 0 when the text and its terminator do not fit, so an overlong result comes
  // back empty and not cut.
  const size_t N = strftime_l(Buf, sizeof Buf, Format.c_str(), &Tm, LocaleFor("LC_TIME"));
  return std::string(Buf, N);
}

// The locale's time form without its seconds: "%H:%M:%S" becomes "%H:%M",
// "%I:%M:%S %p" becomes "%I:%M %p"; "%r" and "%T" are spelled out first.
std::string WithoutSeconds(std::string F) {
  for (auto [From, To] : {std::pair{"%r", "%I:%M:%S %p"}, std::pair{"%T", "%H:%M:%S"}}) {
    for (size_t P; (P = F.find(From)) != std::string::npos;) F.replace(P, 2, To);
  }
  for (size_t P; (P = F.find("%S")) != std::string::npos;) {
    // The character before "%S" goes too, unless it ends another conversion: in "%M%S" the M
    // follows a '%' and stays.
    size_t Start = P;
    // Drop the separator in front of the seconds as well.
    if (Start > 0 && F[Start - 1] != '%' && !(Start > 1 && F[Start - 2] == '%')) --Start;
    F.erase(Start, P + 2 - Start);
  }
  return F;
}

}  // namespace

std::string LocaleDatePattern() {
  const char* F = nl_langinfo_l(D_FMT, LocaleFor("LC_TIME"));
  return F && *F ? F : "%Y-%m-%d";
}

std::string FormatLocaleDate(int Year, int Month, int Day) {
  struct tm Tm {};
  // struct tm counts years from 1900 and months from 0: March 2024 becomes 124 and 2.
  Tm.tm_year = Year - 1900;
  Tm.tm_mon = Month - 1;
  Tm.tm_mday = Day;
  return Strftime(LocaleDatePattern(), Tm);
}

std::string FormatLocaleTime(int Hour, int Minute, int Second, bool WithSeconds) {
  struct tm Tm {};
  Tm.tm_hour = Hour;
  Tm.tm_min = Minute;
  Tm.tm_sec = Second;
  const char* F = nl_langinfo_l(T_FMT, LocaleFor("LC_TIME"));
  std::string Format = F && *F ? F : "%H:%M:%S";
  if (!WithSeconds) Format = WithoutSeconds(Format);
  return Strftime(Format, Tm);
}

int CompareLocale(std::string_view A, std::string_view B, bool IgnoreCase) {
  locale_t L = LocaleFor("LC_COLLATE");
  std::wstring WA = ToWide(A), WB = ToWide(B);
  if (IgnoreCase) {
    for (auto& C : WA) C = static_cast<wchar_t>(towlower_l(static_cast<wint_t>(C), L));
    for (auto& C : WB) C = static_cast<wchar_t>(towlower_l(static_cast<wint_t>(C), L));
  }
  const int R = wcscoll_l(WA.c_str(), WB.c_str(), L);
  // A 0 means equal in the locale's sort order, which need not mean identical text.
  return R < 0 ? -1 : (R > 0 ? 1 : 0);
}

namespace {

// The handle is made once, on the first call, even with several threads, so LocaleMutex is not
// needed.
std::string MapCase(std::string_view Text, bool Upper) {
  // Case tables of C.UTF-8 cover all of Unicode and do not depend on the
  // user's language, matching a system-wide simple case mapping.
  static const struct TCaseLocale {
    locale_t L;
    TCaseLocale() {
      L = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
      if (!L) L = newlocale(LC_CTYPE_MASK, "C", static_cast<locale_t>(0));
    }
    ~TCaseLocale() { freelocale(L); }
  } Case;
  locale_t L = Case.L;
  std::u32string U = DecodeUtf8Lenient(Text);
  for (auto& C : U)
    C = static_cast<char32_t>(Upper ? towupper_l(static_cast<wint_t>(C), L) : towlower_l(static_cast<wint_t>(C), L));
  return EncodeUtf8(U);
}

}  // namespace

std::string UnicodeUpper(std::string_view Text) { return MapCase(Text, true); }
std::string UnicodeLower(std::string_view Text) { return MapCase(Text, false); }

std::u32string DecodeUtf8Lenient(std::string_view Text) {
  std::u32string Out;
  Out.reserve(Text.size());
  size_t I = 0;
  const size_t N = Text.size();
  while (I < N) {
    const unsigned char C = static_cast<unsigned char>(Text[I]);
    if (C < 0x80) {
      Out.push_back(C);
      ++I;
      continue;
    }
    // Len stays 0 for a byte that cannot start a sequence. Min is the smallest value that needs
    // the given length, so the overlong C0 80 is refused.
    int Len = 0;
    char32_t Cp = 0, Min = 0;
    if ((C & 0xE0) == 0xC0) Len = 2, Cp = C & 0x1F, Min = 0x80;
    else if ((C & 0xF0) == 0xE0) Len = 3, Cp = C & 0x0F, Min = 0x800;
    else if ((C & 0xF8) == 0xF0) Len = 4, Cp = C & 0x07, Min = 0x10000;
    bool Ok = Len > 0 && I + static_cast<size_t>(Len) <= N;
    for (int K = 1; Ok && K < Len; ++K) {
      const unsigned char T = static_cast<unsigned char>(Text[I + static_cast<size_t>(K)]);
      if ((T & 0xC0) != 0x80) Ok = false;
      else Cp = (Cp << 6) | (T & 0x3F);
    }
    if (Ok && (Cp < Min || Cp > 0x10FFFF || (Cp >= 0xD800 && Cp <= 0xDFFF))) Ok = false;
    if (Ok) {
      Out.push_back(Cp);
      I += static_cast<size_t>(Len);
    } else {
      Out.push_back(0xFFFD);
      // Only one byte is skipped, so valid text after a broken start survives: E2 41 gives U+FFFD
      // and then "A".
      ++I;
    }
  }
  return Out;
}

std::string EncodeUtf8(std::u32string_view Text) {
  std::string Out;
  Out.reserve(Text.size());
  for (char32_t C : Text) {
    // Surrogates and values beyond Unicode have no valid UTF-8 form.
    if (C > 0x10FFFF || (C >= 0xD800 && C <= 0xDFFF)) C = 0xFFFD;
    if (C < 0x80) {
      Out.push_back(static_cast<char>(C));
    } else if (C < 0x800) {
      Out.push_back(static_cast<char>(0xC0 | (C >> 6)));
      Out.push_back(static_cast<char>(0x80 | (C & 0x3F)));
    } else if (C < 0x10000) {
      // U+20AC, for example, becomes E2 82 AC.
      Out.push_back(static_cast<char>(0xE0 | (C >> 12)));
      Out.push_back(static_cast<char>(0x80 | ((C >> 6) & 0x3F)));
      Out.push_back(static_cast<char>(0x80 | (C & 0x3F)));
    } else {
      Out.push_back(static_cast<char>(0xF0 | (C >> 18)));
      Out.push_back(static_cast<char>(0x80 | ((C >> 12) & 0x3F)));
      Out.push_back(static_cast<char>(0x80 | ((C >> 6) & 0x3F)));
      Out.push_back(static_cast<char>(0x80 | (C & 0x3F)));
    }
  }
  return Out;
}

}  // namespace Meterix::Platform
