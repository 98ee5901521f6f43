/*
 * Joins the first and last contributing days into one display text.
 */
#include "core/storage/usage_totals.h"

#include "core/formats/date_format.h"

namespace Meterix {

std::string TUsageTotals::TimeRangeText() const {
  return FormatShortTime(FirstDay) + " - " + FormatShortTime(LastDay);
}

}  // namespace Meterix
