// Dates and times as the user reads them: the locale's short forms and
// patterns with the letters yyyy, yy, mmmm, mmm, mm, m, dddd, ddd, dd, d,
// hh, h, nn, ss and zzz (month and day names from the user's locale).  Any other character is
// copied; text in double quotes is copied without its quotes.  A month name
// takes its stand-alone form ("Март 2024") unless the pattern holds a day
// ("5 марта 2024").
#pragma once

#include <string>

#include "core/formats/date_time.h"

namespace Meterix {

std::string FormatDateTime(const std::string& Pattern, TDateTime Value);
std::string FormatShortDate(TDateTime Value);
// Hours and minutes in the locale's form ("t").
std::string FormatShortTime(TDateTime Value);

}  // namespace Meterix
