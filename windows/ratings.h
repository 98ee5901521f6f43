// The one-to-five star ratings of the connection monitor's days and of
// the speed test's results: the smallest of the scores of their measures.
#pragma once

#include <cstdint>

namespace Meterix {

// A day by its mean ping (ms) and its downtime (s); a negative value of
// either (a damaged row) scores 1.
int UptimeRating(int64_t MeanPing, int64_t Downtime);

// A rate in bytes per second as whole Mbit/s, rounded half to even; it
// cannot wrap, however large the rate.
uint64_t RateMbit(uint64_t BytesPerSecond);

// A speed test by its ping (ms) and rates (bytes per second).
int SpeedTestRating(int64_t Ping, uint64_t Download, uint64_t Upload);

}  // namespace Meterix
