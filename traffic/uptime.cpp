// The uptime monitor's rounds, its rows and its reports to the GUI thread.
#include "traffic/uptime.h"

#include <time.h>

#include <algorithm>

#include "core/system/gui_dispatcher.h"
#include "core/storage/meterix_db.h"
#include "core/storage/uptime_store.h"
#include "core/settings/settings.h"
#include "traffic/ip_addr_text.h"

namespace Meterix {

namespace {

// A non-collecting instance looks again every second.
constexpr int64_t IdleWaitMs = 1000;

int64_t ClockMs(clockid_t Clock) {
  timespec T;
  ::clock_gettime(Clock, &T);
  // Widened to 64 bits before multiplying; 2 s and 500000000 ns give 2500.
  return int64_t(T.tv_sec) * 1000 + T.tv_nsec / 1000000;
}

std::unique_ptr<TUptime> TheUptime;

}  // namespace

int TNotifyEventList::Add(THandler Handler) {
  FHandlers.emplace_back(++FNextId, std::move(Handler));
  return FNextId;
}

void TNotifyEventList::Remove(int Id) {
  FHandlers.erase(std::remove_if(FHandlers.begin(), FHandlers.end(), [Id](const auto& H) { return H.first == Id; }),
                  FHandlers.end());
}

void TNotifyEventList::Call(TUptimeMonitor& Sender) {
  // Handlers may add or remove entries while being called, so the loop walks a copy. The check
  // against the live list skips a handler that an earlier one removed; one added meanwhile waits
  // for the next call.
  const auto Handlers = FHandlers;
  for (const auto& [Id, Handler] : Handlers) {
    const bool StillThere =
        std::any_of(FHandlers.begin(), FHandlers.end(), [Id = Id](const auto& H) { return H.first == Id; });
    if (StillThere && Handler) Handler(Sender);
  }
}

TIPAddrList ParseUptimeTargets(const std::string& Text) {
  TIPAddrList Targets;
  std::string Item;
  // Ends the current item. Empty items, as between the comma and the space of "a, b", and text
  // that does not parse as an address are dropped silently, so one bad entry does not spoil the
  // others.
  auto Flush = [&] {
    TIPAddr A;
    if (!Item.empty() && StrToIPAddr(Item, A)) Targets.push_back(A);
    Item.clear();
  };
  for (char C : Text) {
    if (C == ',' || C == ';' || C == ' ' || C == '\t' || C == '\r' || C == '\n')
      Flush();
    else
      Item += C;
  }
  // The last item has no separator after it.
  Flush();
  return Targets;
}

TUptimeMonitor::TUptimeMonitor(TSQLiteDBEx& Db, std::shared_ptr<TUptimeEvents> Events, TUptimeOptions Options)
    : FDb(Db), FEvents(std::move(Events)), FOptions(std::move(Options)) {
  FPinger = FOptions.CreatePinger ? FOptions.CreatePinger() : TPing::CreatePlatform();
}

// The worker uses the members, so it is stopped before they are destroyed.
TUptimeMonitor::~TUptimeMonitor() { Stop(); }

std::string TUptimeMonitor::LastError() const {
  std::lock_guard<std::mutex> Guard(FErrorLock);
  return FLastError;
}

void TUptimeMonitor::DoExecute() {
  while (!Terminated()) {
    // Without an IsCollecting callback the monitor counts as collecting.
    if (FOptions.IsCollecting && !FOptions.IsCollecting()) {
      Signal.WaitFor(IdleWaitMs);
      continue;
    }
    const int64_t Start = ClockMs(CLOCK_MONOTONIC);
    DoRound();
    // The period runs from start to start: with 1000 ms and a round of 300 ms the wait is 700 ms.
    // A round that outlasts the period is followed at once by the next.
    const int64_t Rest = FOptions.RoundPeriodMs - (ClockMs(CLOCK_MONOTONIC) - Start);
    if (Rest > 0 && !Terminated()) Signal.WaitFor(Rest);
  }
}

void TUptimeMonitor::DoRound() {
  // Read each round, so a changed setting applies from the next one.
  const TIPAddrList Targets = ParseUptimeTargets(Settings().Hidden().UptimeTargets.Get());
  // Without a target nothing is watched: no round, no verdict.
  if (Targets.empty()) return;
  int32_t Best = NoPing;
  int Answers = 0;
  for (const TIPAddr& Target : Targets) {
    // A round cut short by termination gives no verdict; the state and the last ping stay as they
    // were.
    if (Terminated()) return;
    uint32_t RoundTrip, TTL;
    if (FPinger->Ping(Target, FOptions.EchoTimeoutMs, RoundTrip, TTL)) {
      ++Answers;
      // Compared as 64-bit values because Best is signed and RoundTrip unsigned.
      Best = std::min<int64_t>(Best, RoundTrip);
    }
  }
  const TDateTime At = Now();
  if (Answers > 0) WriteUptime(Best, At);
  // One answer from any target means up. Only a change from down to up writes an outage; the first
  // answered round after the start just sets the state.
  if (Answers > 0 && FState != StateUp) {
    // Must run before FSince and FSinceBootMs are overwritten, as they still hold the start of the
    // outage.
    if (FState == StateDown) WriteDowntime();
    FState = StateUp;
    FSince = At;
    FSinceBootMs = ClockMs(CLOCK_BOOTTIME);
  } else if (Answers == 0 && FState != StateDown) {
    // Nothing is written going down: the outage is written when it ends.
    FState = StateDown;
    FSince = At;
    FSinceBootMs = ClockMs(CLOCK_BOOTTIME);
  }
  FLastPing = Best;
}

// Runs one database write on the worker and turns a std::exception into a report, so a failed
// write does not end the thread. The row is not tried again here.
bool TUptimeMonitor::WriteRow(const std::function<void()>& Write) {
  bool Failed = false;
  std::string Error;
  try {
    Write();
  } catch (const std::exception& E) {
    Failed = true;
    Error = E.what();
  }
  if (!Failed) {
    Report(false, {});
    return true;
  }
  // The text must not be empty, since Report takes an empty FLastError to mean that the last write
  // succeeded.
  Report(true, Error.empty() ? "Unknown database error" : Error);
  return false;
}

void TUptimeMonitor::WriteUptime(int32_t Best, TDateTime At) {
  WriteRow([&] { AddUptimeProbe(FDb, At, Best); });
}

void TUptimeMonitor::WriteDowntime() {
  const TDateTime Began = FSince.load();
  // The length comes from the boot clock, which includes suspend and ignores changes to the wall
  // clock; FSince only supplies the start time to store. Part seconds are cut off: 2999 ms is
  // stored as 2.
  const int64_t Seconds = std::max<int64_t>(0, (ClockMs(CLOCK_BOOTTIME) - FSinceBootMs) / 1000);
  WriteRow([&] { AddDowntime(FDb, Began, Seconds); });
}

// A run of failures is reported once, at its first write; the listeners
// hear of every successful write.
void TUptimeMonitor::Report(bool Failed, const std::string& Error) {
  bool FirstFailure = false;
  {
    std::lock_guard<std::mutex> Guard(FErrorLock);
    // Has to be read before the next line replaces FLastError. A good write clears the text, so
    // the next failure is reported again.
    FirstFailure = Failed && FLastError.empty();
    FLastError = Failed ? Error : std::string();
  }
  if (Failed && !FirstFailure) return;
  // The queued call may run after the monitor or the events object is gone, so it holds only a
  // weak reference to the events.
  std::weak_ptr<TUptimeEvents> Events = FEvents;
  TUptimeMonitor* Sender = this;
  try {
    GuiDispatcher().Queue([Events, Sender, Failed, Error] {
      const auto E = Events.lock();
      // Sender is only compared here, not dereferenced, until it is known to be the current
      // monitor.
      if (!E || E->Current != Sender) return;
      if (!Failed)
        E->Listeners.Call(*Sender);
      else if (E->OnError)
        E->OnError(*Sender, Error);
    });
  } catch (const std::exception&) {
    // No GUI to tell.
  }
}

TUptime::TUptime() : FEvents(std::make_shared<TUptimeEvents>()) {}

TUptime::~TUptime() { SetEnabled(false); }

void TUptime::SetEnabled(bool Value) {
  if (Value == FEnabled) return;
  FEnabled = Value;
  if (Value) {
    // The database is opened here, on the GUI thread, never first by the
    // worker.
    auto Monitor = std::make_unique<TUptimeMonitor>(Database(), FEvents, Options);
    FEvents->Current = Monitor.get();
    Monitor->Start();
    FMonitor = std::move(Monitor);
  } else {
    // Cleared first, so reports still queued from this monitor are dropped when they run; the
    // reset then stops the worker through the destructor.
    FEvents->Current = nullptr;
    FMonitor.reset();
  }
}

void TUptime::SetOnError(std::function<void(TUptimeMonitor&, const std::string&)> Handler) {
  // Kept in the shared events object rather than the monitor, so it stays in force when monitoring
  // is switched off and on.
  FEvents->OnError = std::move(Handler);
}

TUptime& Uptime() {
  if (!TheUptime) TheUptime = std::make_unique<TUptime>();
  return *TheUptime;
}

void FreeUptime() { TheUptime.reset(); }

}  // namespace Meterix
