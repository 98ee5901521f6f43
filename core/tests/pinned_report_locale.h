// A fixed locale for report tests: German-style short dates, 24-hour times,
// and a list separator the test chooses, so the output does not depend on
// the machine's locale settings.
#pragma once

#include <cstdio>
#include <string>

#include "core/formats/date_time.h"
#include "core/formats/report_writer.h"

namespace Meterix::Testing {

inline std::string PinnedShortDate(TDateTime Date) {
  const TDateParts P = DecodeDate(Date);
  char Buf[32];
  snprintf(Buf, sizeof Buf, "%02d.%02d.%04d", P.Day, P.Month, P.Year);
  return Buf;
}

inline std::string PinnedLongTime(TDateTime Time) {
  const TTimeParts P = DecodeTime(Time);
  char Buf[32];
  snprintf(Buf, sizeof Buf, "%d:%02d:%02d Uhr", P.Hour, P.Minute, P.Second);
  return Buf;
}

// Installed for its lifetime.
class TPinnedReportLocale : public TReportLocale {
 public:
  explicit TPinnedReportLocale(char Separator = ';') : FSeparator(Separator) { SetReportLocale(this); }
  ~TPinnedReportLocale() override { SetReportLocale(nullptr); }

  char ListSeparator() const override { return FSeparator; }
  std::string ShortDate(TDateTime Date) const override { return PinnedShortDate(Date); }
  std::string LongTime(TDateTime Time) const override { return PinnedLongTime(Time); }

 private:
  char FSeparator;
};

}  // namespace Meterix::Testing
