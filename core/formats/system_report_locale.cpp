/*
 * Connects the report writers to the user's locale by forwarding each request to the platform
 * layer, and installs that locale together with the CSV encoding setting.
 */
#include "core/formats/system_report_locale.h"

#include "core/formats/date_format.h"
#include "core/formats/report_writer_csv.h"
#include "platform/os/locale_info.h"

namespace Meterix {

char TSystemReportLocale::ListSeparator() const { return Platform::ListSeparator().front(); }

std::string TSystemReportLocale::ShortDate(TDateTime Date) const { return FormatShortDate(Date); }

std::string TSystemReportLocale::LongTime(TDateTime Time) const {
  const TTimeParts T = DecodeTime(Time);
  return Platform::FormatLocaleTime(T.Hour, T.Minute, T.Second, true);
}

void InstallReportDefaults() {
  // Static, so the pointer handed over stays valid after this function returns.
  static const TSystemReportLocale Locale;
  SetReportLocale(&Locale);
  CSVEncoding = 1;
}

}  // namespace Meterix
