// The report writers' locale as the program runs: the user's locale, read
// through the locale layer each time a writer asks, so a writer follows the
// desktop session as the rest of the program does.  Tests pin their own.
#pragma once

#include "core/formats/report_writer.h"

namespace Meterix {

class TSystemReportLocale final : public TReportLocale {
 public:
  char ListSeparator() const override;
  std::string ShortDate(TDateTime Date) const override;
  std::string LongTime(TDateTime Time) const override;
};

// What the program sets up for its exports when it starts: the user's
// locale for the writers, and CSV files in UTF-8 with a byte-order mark
// (what spreadsheets open without asking).
void InstallReportDefaults();

}  // namespace Meterix
