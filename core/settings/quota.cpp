/*
 * Measures the traffic used in the current period against the allowance and words the result.
 * Check draws the volumes from GetUsage and the limits from GetAllowance, then compares
 * percentages with the threshold in the settings. GetPeriod maps Kind to the settings' own period
 * numbers, and the text methods read the same options. The program shares the one instance that
 * Quota returns.
 */
#include "core/settings/quota.h"

#include <algorithm>
#include <cmath>

#include "core/formats/date_format.h"
#include "core/settings/formatter.h"
#include "core/settings/language.h"
#include "core/storage/meterix_db.h"
#include "core/settings/period_usage.h"
#include "core/settings/settings.h"
#include "core/settings/text_format.h"

namespace Meterix {

namespace {

std::string Tr(const std::string& Text) { return Language().Translate(Text); }

// Percentage of an allowance, rounded half to even; 100 for no allowance.
int64_t Percent(uint64_t Used, uint64_t Allowance) {
  if (Allowance == 0) return 100;
  // The halves go to the even side: 1 of 8 is 12.5 and gives 12, 3 of 8 is 37.5 and gives 38.
  return static_cast<int64_t>(
      std::nearbyint(static_cast<double>(Used) / static_cast<double>(Allowance) * 100.0));
}

// Any value other than 1 or 2 counts both directions.
uint64_t Pick(const TUsageTotals& T, uint8_t Traffic) {
  return Traffic == 1 ? T.DataIn : Traffic == 2 ? T.DataOut : T.Total();
}

std::string WindowText() {
  return FormatText(Tr("Last %d hours"), {int64_t{Settings().SlidingWindowHours.Get()}});
}

}  // namespace

uint32_t TQuota::MaxAllowance(uint8_t Unit) {
  const uint64_t K = Formatter().KiloBase();
  const uint64_t Factor = Unit == 2 ? K * K * K * K : Unit == 1 ? K * K * K : K * K;
  // At a kilo base of 1024 the TB factor is 2^40, which leaves 16,777,215; for GB the quotient is
  // above 32 bits and is capped at UINT32_MAX.
  return static_cast<uint32_t>(std::min<uint64_t>(UINT64_MAX / Factor, UINT32_MAX));
}

void TQuota::GetAllowance(uint64_t& OnPeakBytes, uint64_t& OffPeakBytes) const {
  const uint64_t K = Formatter().KiloBase();
  // The same factor as in MaxAllowance; the two must stay in step, or the stated maximum would no
  // longer fit.
  const uint64_t Factor = Unit == 2 ? K * K * K * K : Unit == 1 ? K * K * K : K * K;
  // 16,777,216 TB is 2^64 bytes: a wrapped product would be an allowance
  // of 0, reached at once.
  auto Bytes = [Factor](uint64_t Count) { return Count > UINT64_MAX / Factor ? UINT64_MAX : Count * Factor; };
  OnPeakBytes = Bytes(OnPeakAllowance.Get());
  OffPeakBytes = Bytes(OffPeakAllowance.Get());
}

void TQuota::GetPeriod(TDateTime& First, TDateTime& Last) const {
  std::string Caption;
  TDateTime F, L;
  // The numbers differ from the settings' kinds, where 1 is yesterday, 2 the week and 3 the month.
  // The sliding window has no days of its own and reports today.
  switch (Kind.Get()) {
    case 0:
    case 3:
      Settings().GetPeriod(0, Today(), F, L, Caption);
      break;
    case 1:
      Settings().GetPeriod(2, Today(), F, L, Caption);
      break;
    case 2:
      Settings().GetPeriod(3, Today(), F, L, Caption);
      break;
    default:
      // First and Last keep the caller's values, so the callers here start them at 0.
      return;
  }
  First = F;
  Last = L;
}

void TQuota::GetUsage(uint64_t& Used, uint64_t& UsedOffPeak) const {
  TDateTime First = 0, Last = 0;
  GetPeriod(First, Last);
  Used = UsedOffPeak = 0;
  TMeterixDB& Db = Database();
  // Both halves of a separate allowance come from one state of the
  // database.
  TSQLiteDBEx::TGuard Guard(Db);
  auto Totals = [&](THourStatus Status) {
    // The sliding window is counted in hours and ignores First and Last.
    return Kind == 3 ? GetRecentUsage(Db, Status) : Db.GetUsage(First, Last, Status);
  };
  // On a flat rate UsedOffPeak stays 0.
  if (Hours == 0) {
    Used = Pick(Totals(hsIgnoreHour), Traffic);
  } else {
    Used = Pick(Totals(hsOnPeakHour), Traffic);
    UsedOffPeak = Pick(Totals(hsOffPeakHour), Traffic);
  }
}

bool TQuota::Check(std::string& Text) const {
  uint64_t Used, UsedOffPeak, OnPeakBytes, OffPeakBytes;
  GetUsage(Used, UsedOffPeak);
  GetAllowance(OnPeakBytes, OffPeakBytes);
  const int64_t A = Percent(Used, OnPeakBytes);
  const int64_t B = Percent(UsedOffPeak, OffPeakBytes);
  const int64_t T = Settings().QuotaNotifyThreshold;
  if (Hours == 0) {
    Text = FormatText("%d%%", {A});
    // The rounded figure is compared, so 79.6% already reaches a threshold of 80.
    return A >= T;
  }
  // An off-peak allowance of 0 is no limit on those hours (the gauge shows
  // it so): that half is never reached and not named.
  if (OffPeakBytes == 0) {
    // B is 100 here, as Percent gives for no allowance, so it must stay out of both the text and
    // the test.
    Text = FormatText("%d%% %s", {A, Tr("peak")});
    return A >= T;
  }
  Text = FormatText("%d%% %s / %d%% %s", {A, Tr("peak"), B, Tr("off-peak")});
  // Either half is enough: at a threshold of 80, 50% peak and 85% off-peak return true.
  return A >= T || B >= T;
}

std::string TQuota::GetPeriodText() const {
  TDateTime First = 0, Last = 0;
  GetPeriod(First, Last);
  switch (Kind.Get()) {
    case 0:
      return Formatter().FormatDay(First, true);
    case 1:
    case 2:
      return FormatDateTime("mmm dd", First) + " - " + FormatDateTime("mmm dd", Last);
    case 3:
      return WindowText();
    default:
      return {};
  }
}

std::string TQuota::GetDescription() const {
  static const char* const Periods[] = {"Per Day", "Per Week", "Per Month"};
  static const char* const Rates[] = {"Flat rate", "On/Off-peak"};
  static const char* const Traffics[] = {"All traffic", "Downloads only", "Uploads only"};
  static const char* const Units[] = {"MB", "GB", "TB"};
  // Each option is read once, so the value tested against the array bounds is the one used as
  // index even if another thread changes the option meanwhile. A value out of range gives an empty
  // text.
  const uint8_t K = Kind, H = Hours, T = Traffic, U = Unit;
  const std::string Period = K == 3 ? WindowText() : K < 3 ? Tr(Periods[K]) : std::string();
  const std::string Rate = H < 2 ? Tr(Rates[H]) : std::string();
  const std::string TrafficName = T < 3 ? Tr(Traffics[T]) : std::string();
  const std::string UnitName = U < 3 ? Tr(Units[U]) : std::string();
  std::string Text = FormatText("%s: %s, %s: %s, %s: %s, ",
                                {Tr("Type"), Period, Tr("Hours"), Rate, Tr("Traffic"), TrafficName});
  if (H == 0)
    Text += FormatText("%u %s", {int64_t{OnPeakAllowance.Get()}, UnitName});
  else
    Text += FormatText("%u/%u %s", {int64_t{OnPeakAllowance.Get()}, int64_t{OffPeakAllowance.Get()}, UnitName});
  return Text;
}

// Built on the first call; C++ makes that safe when several threads arrive together.
TQuota& Quota() {
  static TQuota Instance;
  return Instance;
}

}  // namespace Meterix
