// The value axis of the rate charts: how many grid steps of which round
// size fit a chart's height, and how decimal step values map to the
// powers of 1024 that byte rates are shown in.
//
// The one-hour chart and the usage charts share these, so they live here
// without any drawing.  Steps are always a whole number 1 to 10 times a
// power of ten, and StepValue x StepCount is at least the maximum, so the
// top grid line is never below the highest sample.
#pragma once

#include <cstdint>

namespace Meterix {

struct TAxisSteps {
  uint64_t StepValue = 0;
  uint64_t StepCount = 0;
};

// Steps for values up to Max on HeightPx pixels, with a row of one and a
// half text heights per step at most.  Both stay 0 when Max is 0 or the
// height or text height is below 1; StepValue alone stays 0 when Max is
// too small for the rows (every step would round to 0).
TAxisSteps CalcAxisSteps(uint64_t Max, int HeightPx, int TextHeight);

// A decimal value mapped into Base's thousands: each group of three digits
// above the first three is scaled by Base / 1000 (2000 -> 2048 for 1024).
// Base 1000 and 0 leave the value as it is.
uint64_t DecimalToUnitBase(uint64_t Value, uint64_t Base);
// The reverse, each value by its own digit count, so the mapping is not
// monotonic at each power of 1000 (1023 -> 999 but 1000 -> 977).
uint64_t UnitBaseToDecimal(uint64_t Value, uint64_t Base);

}  // namespace Meterix
