// The HOUR rows as the peak-hour grid edits them: one status per hour of
// the week, rows Monday to Sunday (WEEK_DAY 1..6, 0) and hours 0 to 23.
#pragma once

#include <array>
#include <cstdint>

#include "core/storage/hour_status.h"

namespace Meterix {

class TMeterixDB;

using THourGrid = std::array<std::array<uint8_t, 24>, 7>;

// The grid row of a WEEK_DAY (0 Sunday), and back.
inline int HourGridRow(int WeekDay) { return (WeekDay + 6) % 7; }
inline int HourGridWeekDay(int Row) { return (Row + 1) % 7; }

// Sets the cells of the stored rows: 'I' unmetered, 'N' off-peak, any other
// letter peak.  A row outside the grid is passed over; cells without a row
// keep their value.
void LoadHourGrid(TMeterixDB& Db, THourGrid& Grid);
// Writes every cell in one transaction: a missing row is added, a row of
// another status changed, a row of the same status left alone.
void SaveHourGrid(TMeterixDB& Db, const THourGrid& Grid);

}  // namespace Meterix
