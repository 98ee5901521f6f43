// The user's locale, read from glibc's locale data: separators, the first
// day of the week, and locale-aware text comparison and case mapping.
//
// The locale is the one the environment names (LC_ALL, then the category's
// own variable, then LANG), so the program follows the desktop session.
// Tests pin it with SetUserLocaleName.  Every routine is safe to call from
// any thread: locale objects are created once per name and never freed
// before exit.
#pragma once

#include <string>
#include <string_view>

namespace Meterix::Platform {

// "" means: follow the environment again.
void SetUserLocaleName(const std::string& Name);
std::string UserLocaleName();

std::string DecimalSeparator();
std::string ThousandSeparator();
// glibc has no list separator: ";" where the decimal separator is ",",
// otherwise ",".
std::string ListSeparator();
// 1 = Monday .. 7 = Sunday; 1 when the locale does not say.
int FirstDayOfWeek();

// Month names (1..12) of the user's time locale.  Languages that inflect
// them have a form for a month inside a date ("5 марта", the genitive) and
// one for a month on its own ("Март 2024", the nominative); the others use
// one word for both.
enum class TMonthNameForm { InDate, StandAlone };
std::string LongMonthName(int Month, TMonthNameForm Form);
std::string ShortMonthName(int Month, TMonthNameForm Form);
// Day names (1 = Monday .. 7 = Sunday) of the user's time locale.
std::string LongDayName(int DayOfWeek);
std::string ShortDayName(int DayOfWeek);
// The locale's own short date and time forms ("t": hours and minutes).
std::string FormatLocaleDate(int Year, int Month, int Day);
std::string FormatLocaleTime(int Hour, int Minute, int Second, bool WithSeconds);
// The strftime pattern FormatLocaleDate writes with ("%m/%d/%Y"), for a
// date editor that must show dates as the lists do.
std::string LocaleDatePattern();

// Locale-aware comparison of two UTF-8 texts, reduced to -1, 0 or 1.
int CompareLocale(std::string_view A, std::string_view B, bool IgnoreCase);

// Unicode case mapping of a UTF-8 text (one code point to one code point).
std::string UnicodeUpper(std::string_view Text);
std::string UnicodeLower(std::string_view Text);

// UTF-8 to code points; invalid sequences become U+FFFD, so hostile bytes
// never stop a comparison.
std::u32string DecodeUtf8Lenient(std::string_view Text);
std::string EncodeUtf8(std::u32string_view Text);

}  // namespace Meterix::Platform
