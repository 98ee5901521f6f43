// The minute save's statements: the adapters' rows, the user's row, and the
// traffic counted since the last save added into the hourly USAGE rows (and
// the per-application rows of the "Applications" adapter), all in one
// transaction.
//
// The caller hands in plain records of what it has not saved yet; nothing
// here touches its counters.  WriteMinuteSave either commits all of it or
// rolls all of it back and raises, so the caller takes off its counters
// only what a returned save wrote.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/formats/date_time.h"
#include "core/storage/adapter_store.h"

namespace Meterix {

class TMeterixDB;

// A clock hour: the day and the hour of the day.
struct TUsageHour {
  TDateTime Day = 0;
  int Hour = -1;
  bool operator==(const TUsageHour&) const = default;
};

// Traffic of one adapter in one hour, added to what the row holds.
struct THourUsage {
  std::string Adapter;
  TUsageHour Hour;
  uint64_t In = 0, Out = 0;
};

// One program's traffic for one usage row, added to what its row holds.
struct TProcessUsageRow {
  std::string Path, Base, Description;
  uint64_t Received = 0, Sent = 0;
};

struct TMinuteSave {
  TDateTime LastSeen = 0;
  std::string User;
  // Every adapter with a name: its row is updated; an active one without a
  // row gets one, an inactive one does not.
  std::vector<TAdapterRow> Adapters;
  // The hours being written: a row of theirs without a count (left by a
  // damaged or hand-edited file) would make every save fail, so it gets 0.
  std::vector<TUsageHour> Hours;
  std::vector<THourUsage> Usage;
  // The "Applications" adapter when its rows are written, else empty.  Its
  // usage row of each of ApplicationHours is made if missing, handed to
  // WriteApplications (index into ApplicationHours, the row's ID), and then
  // set to the sum of its applications that are not excluded.
  std::string ApplicationsAdapter;
  std::vector<TUsageHour> ApplicationHours;
  std::function<void(size_t Index, int64_t UsageId)> WriteApplications;
};

struct TMinuteSaveResult {
  std::vector<size_t> Missing;  // indexes into TMinuteSave::Adapters that had no row
  int Repaired = 0;             // rows of Hours that had no count
};

TMinuteSaveResult WriteMinuteSave(TMeterixDB& Db, const TMinuteSave& Save);

// Inside the minute save's transaction: the programs' rows (added when
// new) and their traffic for the usage row UsageId.
void WriteProcessUsage(TMeterixDB& Db, int64_t UsageId, const std::vector<TProcessUsageRow>& Rows);

}  // namespace Meterix
