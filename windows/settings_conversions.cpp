/*
 * Translates between list positions and stored option numbers, and formats or parses a few single
 * values. The two tables are indexed by list position and hold the option number, so IndexOf
 * searches them for the reverse.
 */
#include "windows/settings_conversions.h"

#include <array>

namespace Meterix {

namespace {

constexpr std::array<uint8_t, 6> VolumeUnits = {0, 5, 1, 2, 3, 4};
constexpr std::array<uint8_t, 11> TrayClicks = {0, 1, 2, 3, 4, 10, 5, 6, 7, 8, 9};

template <size_t N>
int IndexOf(const std::array<uint8_t, N>& Table, int Option) {
  for (size_t I = 0; I < N; ++I)
    if (Table[I] == Option) return int(I);
  return -1;
}

}  // namespace

int VolumeUnitIndex(int Option) { return IndexOf(VolumeUnits, Option); }
// An index outside the list, -1 included, makes at() throw std::out_of_range.
uint8_t VolumeUnitOption(int Index) { return VolumeUnits.at(size_t(Index)); }

int TrayClickIndex(int Option) { return IndexOf(TrayClicks, Option); }
uint8_t TrayClickOption(int Index) { return TrayClicks.at(size_t(Index)); }

int SpeedIndex(int DisplayUnit, int DisplayFormat) {
  if (DisplayUnit < 0 || DisplayUnit > 1 || DisplayFormat < 0 || DisplayFormat > 3) return -1;
  // Unit 1 with format 2 gives 6, which SpeedOptions splits back into 6 / 4 = 1 and 6 % 4 = 2.
  return DisplayUnit * 4 + DisplayFormat;
}

void SpeedOptions(int Index, uint8_t& DisplayUnit, uint8_t& DisplayFormat) {
  DisplayUnit = uint8_t(Index / 4);
  DisplayFormat = uint8_t(Index % 4);
}

int32_t LineStepOption(int Position) {
  if (Position < 2) return 1;
  if (Position > 10) return 10;
  return Position;
}

std::string MonthDayItem(int Day, bool English) {
  std::string Item = std::to_string(Day);
  if (!English) return Item;
  if (Day == 1 || Day == 21 || Day == 31) return Item + "st";
  if (Day == 2 || Day == 22) return Item + "nd";
  if (Day == 3 || Day == 23) return Item + "rd";
  // 11, 12 and 13 land here too, as 11th, 12th and 13th.
  return Item + "th";
}

int32_t ReadMaxRate(const std::string& Text) {
  // Nine digits reach at most 999999999, which int32_t holds, so the loop can't overflow.
  if (Text.empty() || Text.size() > 9) return 0;
  int32_t Value = 0;
  for (char C : Text) {
    if (C < '0' || C > '9') return 0;
    Value = Value * 10 + (C - '0');
  }
  return Value;
}

}  // namespace Meterix
