/*
 * Turns a date-time value into display text, either through a letter pattern or in the locale's
 * short form. The pattern route decodes the value once, then walks the pattern field by field, a
 * field being a whole run of one letter whose length picks the digits or the name. The short forms
 * only decode and leave the layout to the platform's locale functions.
 */
#include "core/formats/date_format.h"

#include <cstdio>

#include "platform/os/locale_info.h"

namespace Meterix {

namespace {

// Width is a minimum: Pad(5, 2) gives "05", while Pad(12, 1) still gives "12".
std::string Pad(int Value, int Width) {
  char Buf[16];
  std::snprintf(Buf, sizeof Buf, "%0*d", Width, Value);
  return Buf;
}

// Length of the run of letter C (case-insensitive) at position P.
size_t Run(const std::string& S, size_t P) {
  const char C = static_cast<char>(S[P] | 0x20);
  size_t N = 0;
  while (P + N < S.size() && static_cast<char>(S[P + N] | 0x20) == C) ++N;
  return N;
}

// Whether the pattern holds a day of the month (outside quoted text): a
// month name next to a day takes the form it has inside a date.
bool HasDayField(const std::string& Pattern) {
  // The whole pattern is scanned before formatting starts, because a day may stand after the month
  // name it affects, as in "mmmm d".
  bool Quoted = false;
  for (char C : Pattern) {
    if (C == '"') Quoted = !Quoted;
    else if (!Quoted && (C | 0x20) == 'd') return true;
  }
  return false;
}

}  // namespace

std::string FormatDateTime(const std::string& Pattern, TDateTime Value) {
  const TDateParts D = DecodeDate(Value);
  const TTimeParts T = DecodeTime(Value);
  const Platform::TMonthNameForm MonthForm =
      HasDayField(Pattern) ? Platform::TMonthNameForm::InDate : Platform::TMonthNameForm::StandAlone;
  std::string Out;
  for (size_t P = 0; P < Pattern.size();) {
    const char C = static_cast<char>(Pattern[P] | 0x20);
    if (Pattern[P] == '"') {
      // Without a closing quote the rest of the pattern is literal text, and P moves to the end so
      // the loop stops.
      const size_t End = Pattern.find('"', P + 1);
      Out += Pattern.substr(P + 1, (End == std::string::npos ? Pattern.size() : End) - P - 1);
      P = End == std::string::npos ? Pattern.size() : End + 1;
      continue;
    }
    if (C != 'y' && C != 'm' && C != 'd' && C != 'h' && C != 'n' && C != 's' && C != 'z') {
      Out += Pattern[P++];
      continue;
    }
    const size_t N = Run(Pattern, P);
    switch (C) {
      case 'y':
        // Three or more letters give the full year; fewer give its last two digits, so 2005 under
        // "yy" becomes "05".
        Out += N >= 3 ? Pad(D.Year, 4) : Pad(D.Year % 100, 2);
        break;
      case 'm':
        Out += N >= 4   ? Platform::LongMonthName(D.Month, MonthForm)
               : N == 3 ? Platform::ShortMonthName(D.Month, MonthForm)
                        : Pad(D.Month, N == 2 ? 2 : 1);
        break;
      case 'd':
        Out += N >= 4   ? Platform::LongDayName(DayOfTheWeek(Value))
               : N == 3 ? Platform::ShortDayName(DayOfTheWeek(Value))
                        : Pad(D.Day, N >= 2 ? 2 : 1);
        break;
      case 'h':
        Out += Pad(T.Hour, N >= 2 ? 2 : 1);
        break;
      case 'n':
        Out += Pad(T.Minute, N >= 2 ? 2 : 1);
        break;
      case 's':
        Out += Pad(T.Second, N >= 2 ? 2 : 1);
        break;
      case 'z':
        Out += Pad(T.MSec, N >= 3 ? 3 : 1);
        break;
    }
    // The whole run is consumed at once, so "dddd" is one day name and not two "dd" fields.
    P += N;
  }
  return Out;
}

std::string FormatShortDate(TDateTime Value) {
  const TDateParts D = DecodeDate(Value);
  return Platform::FormatLocaleDate(D.Year, D.Month, D.Day);
}

std::string FormatShortTime(TDateTime Value) {
  const TTimeParts T = DecodeTime(Value);
  return Platform::FormatLocaleTime(T.Hour, T.Minute, T.Second, false);
}

}  // namespace Meterix
