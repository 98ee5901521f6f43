#pragma once

namespace Meterix {

// Tariff status of a clock hour, as the HOUR table stores it.
enum THourStatus {
  hsOnPeakHour = 0,   // 'P'
  hsOffPeakHour = 1,  // 'N'
  hsIgnoreHour = 2,   // 'I': traffic of the hour is not counted
};

}  // namespace Meterix
