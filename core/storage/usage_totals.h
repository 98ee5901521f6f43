// Records that carry usage summaries from the database to the windows.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/formats/date_time.h"

namespace Meterix {

// A + B, or the largest count where the sum does not fit: a damaged row
// must not wrap a total round to a small number.
inline uint64_t SaturatingAdd(uint64_t A, uint64_t B) { return A > UINT64_MAX - B ? UINT64_MAX : A + B; }

struct TUsageTotals {
  TDateTime FirstDay = 0;  // earliest day that contributed; 0 when none did
  TDateTime LastDay = 0;
  TDateTime PeriodEnd = 0;  // the days that were asked for
  TDateTime PeriodStart = 0;
  uint64_t DataIn = 0;
  uint64_t DataOut = 0;

  uint64_t Total() const { return SaturatingAdd(DataIn, DataOut); }
  void Add(uint64_t In, uint64_t Out) {
    DataIn = SaturatingAdd(DataIn, In);
    DataOut = SaturatingAdd(DataOut, Out);
  }
  void AddTotals(const TUsageTotals& Other) { Add(Other.DataIn, Other.DataOut); }
  std::string TimeRangeText() const;
};

struct TProcessUsageItem {
  uint64_t DataIn = 0;
  uint64_t DataOut = 0;
  std::string FileName;  // full path
  std::string FileBase;  // file name without folder
  std::string FileDesc;  // description; the base name when it has none
  std::string StoredDesc;  // the description as stored, blank or not: the key of its rows
  bool Excluded = false;
};

using TProcessUsageList = std::vector<TProcessUsageItem>;

// Sums of byte counts are taken with TOTAL, which never fails: SUM raises
// "integer overflow" once a sum passes 2^63, and one absurd stored row
// would then break every quota check and report.  Below 2^53 bytes the
// floating sum of whole numbers is exact; beyond, it only needs to be big.
inline uint64_t SaturatedByteCount(double Value) {
  if (!(Value > 0)) return 0;
  if (Value >= 18446744073709551616.0) return UINT64_MAX;
  return static_cast<uint64_t>(Value);
}

}  // namespace Meterix
