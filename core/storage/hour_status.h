// The tariff status of a clock hour.  The HOUR table stores one letter per
// hour of the week; the usage queries take the status to tell which hours a
// total counts (peak, off-peak, or all of them with the ignored ones left
// out), so quotas with a separate off-peak allowance add up each part apart.
#pragma once

namespace Meterix {

// Tariff status of a clock hour, as the HOUR table stores it.
enum THourStatus {
  hsOnPeakHour = 0,   // 'P'
  hsOffPeakHour = 1,  // 'N'
  hsIgnoreHour = 2,   // 'I': traffic of the hour is not counted
};

}  // namespace Meterix
