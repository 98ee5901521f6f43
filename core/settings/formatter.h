// Display text for the numbers the program measures: byte counts, rates,
// durations and days.  Reads its options from the settings on every call,
// so a changed option shows on the next redraw.
#pragma once

#include <cstdint>
#include <string>

#include "core/formats/date_time.h"

namespace Meterix {

class TFormatter {
 public:
  uint64_t KiloBase() const;
  std::string FormatBytes(uint64_t Value, const std::string& Prefix = {}, uint64_t Threshold = 0) const;
  std::string FormatRate(uint64_t Value, const std::string& Prefix = {}, uint64_t Threshold = 0) const;
  std::string FormatByteRate(uint64_t Value) const;
  std::string FormatBitRate(uint64_t Value) const;
  std::string FormatDuration(int32_t Seconds) const;
  std::string FormatDay(TDateTime Date, bool Relative) const;
  std::string FormatDayTime(TDateTime DateTime, bool Relative) const;

  // Digits of Value, grouped by the locale's thousands separator when the
  // option says so.
  std::string GroupDigits(uint64_t Value) const;
  // Quotient with the automatic or fixed number of decimals and a unit word.
  std::string FormatAmount(double Quotient, const std::string& Unit, int FixedDecimals = -1) const;
};

const TFormatter& Formatter();

// The most decimals the option NumberOfDecimals gives a byte count or a
// rate.  The lists' cells and the taskbar widget are sized for a number
// of four digits, a few decimals and its unit: more decimals pushed the
// unit out of the cell, so TB and GB could no longer be told apart.
inline constexpr int MaxOptionDecimals = 3;

// Bytes per second as bits per second, stopping at the largest count: a
// damaged stored rate must not wrap round to a small one.
inline uint64_t RateBits(uint64_t BytesPerSecond) {
  return BytesPerSecond > UINT64_MAX / 8 ? UINT64_MAX : BytesPerSecond * 8;
}

// A fixed-point number in the user's locale: Decimals digits after the
// locale's decimal separator, the integer part grouped when Group is set.
std::string FormatFixed(double Value, int Decimals, bool Group);

}  // namespace Meterix
