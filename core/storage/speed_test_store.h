// The SPEEDTEST rows: one finished speed test each, keyed by its second.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/formats/date_time.h"

namespace Meterix {

class TSQLiteDBEx;

// One speed-test result; rates in bytes per second, the ping in ms.
struct TSpeedTestItem {
  TDateTime Timestamp = 0;
  int32_t Ping = 0;
  uint64_t AvgIn = 0;
  uint64_t AvgOut = 0;
  uint64_t MaxIn = 0;
  uint64_t MaxOut = 0;
  std::string IpAddress;
  std::string IspName;  // written, not read back
  std::string Location;

  // Every rate measured; a test without a ping reply still counts.
  bool IsComplete() const { return Ping >= -1 && AvgIn != 0 && AvgOut != 0 && MaxIn != 0 && MaxOut != 0; }
};

// Stores Item under its second, replacing a row of the same second.
// Raises what the database raises.
void AddSpeedTest(TSQLiteDBEx& Db, const TSpeedTestItem& Item);
// Every stored result, newest first.  The rates are read back as the
// unsigned counts they were stored from (a damaged negative one comes back
// near the top of the range).
std::vector<TSpeedTestItem> LoadSpeedTests(TSQLiteDBEx& Db);
void ClearSpeedTests(TSQLiteDBEx& Db);

}  // namespace Meterix
