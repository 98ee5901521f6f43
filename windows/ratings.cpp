/*
 * Maps each measure to a score through fixed thresholds and lets the worst one decide, so a good
 * measure cannot make up for a bad one.
 */
#include "windows/ratings.h"

#include <algorithm>

namespace Meterix {

namespace {

int PingScore(int64_t Ping) {
  if (Ping < 0 || Ping > 150) return 1;
  if (Ping >= 100) return 2;
  if (Ping >= 50) return 3;
  if (Ping >= 20) return 4;
  return 5;
}

int DowntimeScore(int64_t Seconds) {
  if (Seconds < 0 || Seconds >= 600) return 1;
  if (Seconds >= 300) return 2;
  if (Seconds >= 120) return 3;
  if (Seconds >= 30) return 4;
  return 5;
}

int DownloadScore(uint64_t Mbit) {
  if (Mbit >= 100) return 5;
  if (Mbit >= 50) return 4;
  if (Mbit >= 20) return 3;
  if (Mbit >= 5) return 2;
  return 1;
}

int UploadScore(uint64_t Mbit) {
  if (Mbit >= 20) return 5;
  if (Mbit >= 10) return 4;
  if (Mbit >= 5) return 3;
  if (Mbit >= 1) return 2;
  return 1;
}

}  // namespace

// A mean ping of 30 ms scores 4 and 400 s of downtime scores 2, so the day gets 2.
int UptimeRating(int64_t MeanPing, int64_t Downtime) { return std::min(PingScore(MeanPing), DowntimeScore(Downtime)); }

// rate * 8 / 1,000,000 is rate / 125,000: divided first, so no product
// can wrap.
uint64_t RateMbit(uint64_t BytesPerSecond) {
  constexpr uint64_t BytesPerMbit = 125000;
  uint64_t Quotient = BytesPerSecond / BytesPerMbit;
  // Doubling the remainder finds the half without fractions: 312,500 bytes/s is 2.5, a tie, and
  // the even 2 stays, while 437,500 is 3.5 and becomes 4.
  const uint64_t Twice = 2 * (BytesPerSecond % BytesPerMbit);
  if (Twice > BytesPerMbit || (Twice == BytesPerMbit && Quotient % 2 != 0)) ++Quotient;
  return Quotient;
}

int SpeedTestRating(int64_t Ping, uint64_t Download, uint64_t Upload) {
  return std::min({PingScore(Ping), DownloadScore(RateMbit(Download)), UploadScore(RateMbit(Upload))});
}

}  // namespace Meterix
