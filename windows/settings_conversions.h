// The settings window's lists and the options they edit: the list order is
// what a user reads, the option's numbering is what the database and the
// rest of the program have always used, so the two differ for the volume
// unit and the tray click.  Each pair of functions round-trips; an option
// value outside its table shows no item (-1).
#pragma once

#include <cstdint>
#include <string>

namespace Meterix {

// Items: Automatic, Terabyte, Gigabyte, Megabyte, Kilobyte, Byte; the
// option counts 0 automatic, 1 GB, 2 MB, 3 KB, 4 byte, 5 TB.
int VolumeUnitIndex(int Option);
uint8_t VolumeUnitOption(int Index);

// Items: the rate, session, today, week, month, Applications, then the
// usage report, graph, quota, netstat and connection monitor; the
// option keeps Applications last (10).
int TrayClickIndex(int Option);
uint8_t TrayClickOption(int Index);

// The speed list: four byte formats, then the same four in bits.
int SpeedIndex(int DisplayUnit, int DisplayFormat);
void SpeedOptions(int Index, uint8_t& DisplayUnit, uint8_t& DisplayFormat);

// The line spacing track bar's position as the option takes it (1..10).
int32_t LineStepOption(int Position);

// A month-start day item: "1st" ... "31st" in English, the bare number in
// any other language.
std::string MonthDayItem(int Day, bool English);

// The whole positive number Max rate may hold: digits only, 1 to
// 999,999,999; 0 for any other text.
int32_t ReadMaxRate(const std::string& Text);

}  // namespace Meterix
