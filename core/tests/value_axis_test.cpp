// The value axis: the worked examples of the chart's scale, and the
// properties every step must keep over a sweep of maxima and heights.
#include "core/settings/value_axis.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <tuple>

namespace Meterix {
namespace {

TEST(ValueAxis, AxisStepsOfTheWorkedCases) {
  struct TCase {
    uint64_t Max;
    int Height, TextHeight;
    uint64_t StepValue, StepCount;
  } const Cases[] = {
      {12345, 8 * 15, 10, 2000, 7},  // eight rows of 15 pixels
      {12345, 8 * 15 + 14, 10, 2000, 7},
      {3, 8 * 15, 10, 0, 8},         // steps of 0.4 round to nothing; the row count stays
      {0, 100, 10, 0, 0},
      {100, 0, 10, 0, 0},
      {100, 100, 0, 0, 0},
      {100, 14, 10, 0, 0},           // not one row fits
      {1000, 15, 10, 1000, 1},
      {1001, 15, 10, 2000, 1},
      {1000, 2 * 15, 10, 500, 2},
      // A row is 1.5 text heights rounded half to even: 3 -> 4.5 -> 4 pixels.
      {80, 8, 3, 40, 2},
      // 5 -> 7.5 -> 8 pixels.
      {80, 16, 5, 40, 2},
  };
  for (const TCase& C : Cases) {
    const TAxisSteps S = CalcAxisSteps(C.Max, C.Height, C.TextHeight);
    EXPECT_EQ(S.StepValue, C.StepValue) << C.Max << " on " << C.Height << "/" << C.TextHeight;
    EXPECT_EQ(S.StepCount, C.StepCount) << C.Max << " on " << C.Height << "/" << C.TextHeight;
  }
}

// Every step is a whole number 1 to 10 times a power of ten, the axis
// reaches the maximum with no step to spare, and the steps fit the rows.
TEST(ValueAxis, StepsAreRoundAndTheAxisTopCoversTheMaximum) {
  int Checked = 0;
  for (uint64_t Max = 1; Max < 4'000'000'000'000ull; Max = Max * 7 / 3 + 1)
    for (int Height : {15, 40, 100, 161, 400, 1000})
      for (int TextHeight : {1, 6, 10, 13, 25}) {
        const TAxisSteps S = CalcAxisSteps(Max, Height, TextHeight);
        if (S.StepValue == 0) continue;
        ++Checked;
        uint64_t Mantissa = S.StepValue;
        while (Mantissa > 10 && Mantissa % 10 == 0) Mantissa /= 10;
        EXPECT_LE(Mantissa, 10u) << Max;
        EXPECT_GE(S.StepValue * S.StepCount, Max) << Max;
        EXPECT_LT((S.StepCount - 1) * S.StepValue, Max) << Max;
        const int Row = (TextHeight * 3 + 1) / 2 - ((TextHeight * 3) % 4 == 1 ? 1 : 0);  // 1.5 x, halves to even
        EXPECT_LE(S.StepCount, uint64_t(Height / Row)) << Max << " " << Height << " " << TextHeight;
      }
  EXPECT_GT(Checked, 500);
}

TEST(ValueAxis, DecimalAndUnitBaseMappings) {
  struct TCase {
    uint64_t Value, Base, ToBase, ToDecimal;
  } const Cases[] = {
      {2000, 1024, 2048, 1953},
      {2000000, 1024, 2097152, 1907349},
      {1000, 1024, 1024, 977},
      {1023, 1024, 1048, 999},
      {999, 1024, 999, 999},  // three digits are left alone
      {0, 1024, 0, 0},
      {123456789, 1000, 123456789, 123456789},
      // 1,000,000 -> 1,024,000 -> 1,048,576: one mega in powers of 1024.
      {1000000, 1024, 1048576, 953674},
      {1000000000, 1024, 1073741824, 931322574},
      // Each group of digits is rounded on its own: 1,000,448 -> 977,000
      // exactly, then 954,101.5625 -> 954,102.
      {1000448, 1024, 1049046, 954102},
      {5121, 1024, 5244, 5001},
      // 1088 x 1000 / 1024 = 1062.5: halves go to the even neighbour.
      {1088, 1024, 1114, 1062},
      {1089, 1024, 1115, 1063},
      {1500, 1024, 1536, 1465},
      // Either side of the largest values whose product with 1024 or with
      // 1000 still fits in 64 bits (worked out in exact fractions).
      {18014398509481983ull, 1024, 20282409603651670ull, 15999999999999999ull},
      {18014398509481984ull, 1024, 20282409603651671ull, 16000000000000000ull},
      {18446744073709551ull, 1024, 20769187434139310ull, 16383999999999999ull},
      {18446744073709552ull, 1024, 20769187434139311ull, 16384000000000000ull},
  };
  for (const TCase& C : Cases) {
    EXPECT_EQ(DecimalToUnitBase(C.Value, C.Base), C.ToBase) << C.Value;
    EXPECT_EQ(UnitBaseToDecimal(C.Value, C.Base), C.ToDecimal) << C.Value;
  }
  // The largest values neither overflow on the way down nor wrap on the
  // way up (the true result needs more than 64 bits).
  EXPECT_EQ(UnitBaseToDecimal(UINT64_MAX, 1024), 15'999'999'999'999'999'999ull);
  EXPECT_EQ(DecimalToUnitBase(UINT64_MAX, 1024), UINT64_MAX);
}

}  // namespace
}  // namespace Meterix
