// The connection uptime monitor.
//
// While enabled, and while this instance is the collecting one, a worker
// pings the configured targets once per round (every ten seconds): the best
// round trip of a round with any answer goes into the hourly table UPTIME,
// and the first answered round after silent ones writes the outage into
// DOWNTIME.  The uptime percentage counts each round as ten seconds of
// watched time, so the period is fixed; only tests shorten it.
//
// Outage lengths are measured on CLOCK_BOOTTIME, which keeps running through
// suspend and never jumps with the wall clock; the wall clock only dates
// the rows.  A failed write is reported to the GUI thread and the rounds go
// on.  Every report to the GUI thread is queued (the worker never waits on
// it) and dropped if its monitor is gone by the time it runs.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "core/formats/date_time.h"
#include "core/system/signalled_thread.h"
#include "traffic/ip_addr.h"
#include "traffic/ping.h"

namespace Meterix {

class TSQLiteDBEx;
class TUptimeMonitor;

// Change handlers, called on the GUI thread with the monitor as sender.
class TNotifyEventList {
 public:
  using THandler = std::function<void(TUptimeMonitor& Sender)>;
  // Returns the id that removes it.
  int Add(THandler Handler);
  void Remove(int Id);
  size_t Count() const { return FHandlers.size(); }
  // Calls every handler; a handler may remove itself or others.
  void Call(TUptimeMonitor& Sender);

 private:
  std::vector<std::pair<int, THandler>> FHandlers;
  int FNextId = 0;
};

// What the worker reports to, owned by TUptime and used on the GUI thread
// only.
struct TUptimeEvents {
  TNotifyEventList Listeners;
  // A failed database write, with the error text.
  std::function<void(TUptimeMonitor& Sender, const std::string& Error)> OnError;
  // The monitor whose reports are still wanted.
  TUptimeMonitor* Current = nullptr;
};

struct TUptimeOptions {
  // The round period and the time-out of each echo; a seam for tests.
  int RoundPeriodMs = 10000;
  uint32_t EchoTimeoutMs = 1000;
  // Makes the monitor's pinger; the platform pinger when empty.
  std::function<std::unique_ptr<TPing>()> CreatePinger;
  // Whether this instance is the collecting instance; the main form points
  // it at the coordinator.  Empty: this instance is the only one.
  std::function<bool()> IsCollecting;
};

class TUptimeMonitor : public TSignalledThread {
 public:
  static constexpr int32_t NoPing = 2147483647;
  static constexpr uint8_t StateUnknown = 0;
  static constexpr uint8_t StateUp = 1;
  static constexpr uint8_t StateDown = 2;

  // Not started.  Db must outlive the monitor.
  TUptimeMonitor(TSQLiteDBEx& Db, std::shared_ptr<TUptimeEvents> Events, TUptimeOptions Options);
  ~TUptimeMonitor() override;

  // Read by the GUI thread without a lock.
  int32_t LastPing() const { return FLastPing.load(); }
  uint8_t State() const { return FState.load(); }
  // Local date-time of the last change of State.
  TDateTime Since() const { return FSince.load(); }
  // The text of the last failed write; empty after a successful one.
  std::string LastError() const;

  // One round: the pings, the rows, the state.  The thread runs it once a
  // period; tests may run it directly on a monitor that is not started.
  void DoRound();

 protected:
  void DoExecute() override;

 private:
  bool WriteRow(const std::function<void()>& Write);
  void WriteUptime(int32_t Best, TDateTime At);
  void WriteDowntime();
  void Report(bool Failed, const std::string& Error);

  TSQLiteDBEx& FDb;
  std::shared_ptr<TUptimeEvents> FEvents;
  TUptimeOptions FOptions;
  std::unique_ptr<TPing> FPinger;
  std::atomic<int32_t> FLastPing{NoPing};
  std::atomic<uint8_t> FState{StateUnknown};
  std::atomic<TDateTime> FSince{0};
  // CLOCK_BOOTTIME milliseconds at the last change of State.
  int64_t FSinceBootMs = 0;
  mutable std::mutex FErrorLock;
  std::string FLastError;
};

class TUptime {
 public:
  TUptime();
  ~TUptime();
  TUptime(const TUptime&) = delete;
  TUptime& operator=(const TUptime&) = delete;

  // No change when equal.  True creates and starts a monitor on the
  // process-wide database; false stops and frees it.  GUI thread.
  void SetEnabled(bool Value);
  bool Enabled() const { return FEnabled; }
  // The running monitor, or nullptr.
  TUptimeMonitor* Monitor() const { return FMonitor.get(); }
  TNotifyEventList& Listeners() { return FEvents->Listeners; }
  void SetOnError(std::function<void(TUptimeMonitor&, const std::string&)> Handler);

  // Handed to every monitor this object creates.
  TUptimeOptions Options;

 private:
  bool FEnabled = false;
  std::shared_ptr<TUptimeEvents> FEvents;
  std::unique_ptr<TUptimeMonitor> FMonitor;
};

// The global uptime object.
TUptime& Uptime();
// Disables and frees it (program end, tests).
void FreeUptime();

// The targets of the setting: addresses separated by blanks, "," or ";";
// entries that are no address are left out.
TIPAddrList ParseUptimeTargets(const std::string& Text);

}  // namespace Meterix
