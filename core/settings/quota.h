// The traffic allowance: its options, the used volume of the current
// period and the texts the quota window and reminder show.
#pragma once

#include <cstdint>
#include <string>

#include "core/formats/date_time.h"
#include "core/settings/option_value.h"

namespace Meterix {

class TQuota {
 public:
  TOption<uint8_t> Kind;     // 0 per day, 1 per week, 2 per month, 3 last N hours
  TOption<uint8_t> Hours;    // 0 flat rate, 1 separate on-peak and off-peak
  TOption<uint8_t> Traffic;  // 0 all, 1 downloads only, 2 uploads only
  TOption<uint8_t> Unit;     // 0 MB, 1 GB, 2 TB
  TOption<uint32_t> OffPeakAllowance;
  TOption<uint32_t> OnPeakAllowance;

  // The bytes of each allowance; an allowance beyond 64 bits of bytes
  // reads as the largest count rather than wrapping to a small one.
  void GetAllowance(uint64_t& OnPeakBytes, uint64_t& OffPeakBytes) const;
  // The largest allowance in a unit whose bytes are exact, at the current
  // kilo base: the whole 32-bit count for MB and GB, less for TB.
  static uint32_t MaxAllowance(uint8_t Unit);
  void GetPeriod(TDateTime& First, TDateTime& Last) const;
  void GetUsage(uint64_t& Used, uint64_t& UsedOffPeak) const;
  // Percentages of use as text; true when the allowance counts as reached.
  bool Check(std::string& Text) const;
  std::string GetPeriodText() const;
  std::string GetDescription() const;
};

TQuota& Quota();

}  // namespace Meterix
