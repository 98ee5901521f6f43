// The one-second step of the program, free of Qt.
//
// There is no other clock: the main form drives Tick once a second from its
// timer, and everything else that must happen every second or every minute
// is either a step of Tick or a subscriber to it.  A tick, in this order:
//
//   1. count the tick;
//   2. when counting is active (every network counts or the current one is
//      a monitored network, and this instance is the collecting one):
//      resume if paused; sample every adapter; feed the traffic
//      notifications with the newest second; append to the traffic log at
//      its period; every 60 ticks save usage, then, when that save reached
//      the database file, check the quota reminder and run the "minute"
//      subscribers (the automatic reports); then run the "counted" subscribers (the tray graph, later
//      the scheduled speed test).  While the database file is busy (another
//      process held its lock when the program started) the minute tries it
//      again instead of saving into the in-memory stand-in: the counts wait,
//      each for its own hour, and the stored settings and adapters are taken
//      up once the file is open;
//      otherwise pause: reset the active adapters, stop the uptime monitor;
//      the services that run only while counting (the uptime monitor, peer
//      sync) follow the counting the tick sees: on at the first tick that
//      counts, whenever it comes, off at a pause;
//   3. when the paused, collecting or device-error state changed, raise
//      OnStateChange (the tray icon's static picture);
//   4. publish the snapshot (traffic_snapshot.h; built when first read)
//      and run the "tick" subscribers, also while paused: open popups,
//      graph windows and the taskbar widget are fed that snapshot and read
//      nothing else.
//
// Every reading and every save of the program goes through here: the
// minute's save, SaveNow (a chart's Clear, the shut-down, the session's
// end) and SaveAtExit, so each one waits for a busy file and reports a
// failure once.
//
// Subscribers join the loop in the order they subscribe.  An exception ends
// the tick and goes to OnError; the next tick starts afresh.  A tick never
// runs inside another one: a message box shown by a subscriber runs a nested
// event loop in which the timer fires again.
//
// Start-up, in this order: the collecting role is asked for on a worker
// (multi_sync.h) and may arrive at any moment; ApplySettings switches the
// counting services on only if it has arrived; the first tick that finds
// this instance counting switches them on if they are not, paused before
// or not.  So the role arriving between the two is no pause to end, and
// still starts them.
//
// Everything here runs on the GUI thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "traffic/traffic_snapshot.h"

namespace Meterix {

class TUsageDays;

class TTrafficMonitor {
 public:
  struct TTick {
    uint32_t Number = 0;    // 1 for the first tick; wraps at 2^32
    bool Counting = false;  // counting was active in this tick
  };
  using TSubscriber = std::function<void(const TTick&)>;

  TTrafficMonitor();
  ~TTrafficMonitor();
  TTrafficMonitor(const TTrafficMonitor&) = delete;
  TTrafficMonitor& operator=(const TTrafficMonitor&) = delete;

  void Tick();

  // Counting is active: every network counts or a monitored one is present,
  // and this instance collects.
  bool IsMonitoringActive() const;
  void PauseMonitoring();
  void ResumeMonitoring();
  // The loop's share of applying changed options: the hour grid, the
  // custom address ranges, the uptime monitor, the notification window and
  // the traffic log are taken up afresh.  A stored value that cannot be
  // used is reported through OnError and the previous one stays in force.
  void ApplySettings();
  // The minute's quota check; public for the form's first run.
  void CheckQuotaReminder();
  void WriteTrafficLog();

  // The program ends: what came in since the last tick is read, then
  // everything counted is written.  A save that fails (a full disk, a
  // database locked by another process) is tried again for at most
  // ExitSaveSeconds, never by asking anybody; what could not be written is
  // said on standard error.  Runs once; later calls do nothing.  True when
  // everything was written.
  bool SaveAtExit();
  static constexpr int ExitSaveSeconds = 5;

  // Reads the counters (while counting) and saves what was counted, the
  // way the minute does: a busy file is tried again instead of saving into
  // the stand-in, what could not be written stays counted for the next
  // save, and a failure is reported once through OnError.  Publishes a
  // snapshot afterwards.  True when the save went through.
  bool SaveNow();
  // One reading outside the loop: the first one, before the timer runs.
  void ReadNow();
  // A chart's Clear: SaveNow, then the adapter's histories and session
  // start afresh.  What no save could write stays for the next one.
  void ClearAdapter(const std::string& Name);
  // The usage report's reset.  The stored usage of UserName (every user's
  // when it is empty) is deleted in one transaction, with Days (the
  // report's day sums, when given) suspended meanwhile; only once that has
  // committed do all live counters start afresh and the first active
  // adapter take InitialIn and InitialOut as counted now.  All of it holds
  // the database lock, the tracker's taken after it, so no reading or save
  // falls between the delete and the fresh counters.  Then the initial
  // amounts are saved as the current hour's usage, the totals read again
  // and a snapshot published.  A delete that fails raises and changes
  // nothing, in the file or in the counters.
  void ResetUsage(const std::string& UserName, uint64_t InitialIn, uint64_t InitialOut, TUsageDays* Days);
  // Another database's content became the file's (the report's restore):
  // the stored adapters are merged into the live ones (their counts kept,
  // the file's choice of Active taken), the settings and known networks
  // read and applied, and the "database opened" subscribers run, as when
  // an awaited file is taken up.
  void TakeUpRestoredFile();

  // When this instance started, on the boot clock: readings handed over
  // after it were stored while it waited for the collecting role.
  int64_t WaitingSinceMs;

  // The snapshot of the last tick; an empty one before the first.  A tick
  // only marks it due, and the first read builds it, as it stands at that
  // tick's time: most seconds no window is open and nobody reads it.
  std::shared_ptr<const TTrafficSnapshot> Snapshot();
  // Builds and publishes a snapshot now, whatever is due (a save or a
  // reading outside the tick does, so readers see what it changed).
  std::shared_ptr<const TTrafficSnapshot> Publish();
  // The stored totals are read from the database again at the next
  // publish: the stored usage or the adapters' choice of Active changed.
  void ReloadStoredTotals();

  // Run in step 2 while counting, after the minute's work.
  int SubscribeCounted(TSubscriber Subscriber);
  // Run at the end of every tick.
  int SubscribeTick(TSubscriber Subscriber);
  // Run in step 2 right after the minute's save and quota check, only in a
  // minute whose save reached the database file: never while an awaited
  // file is still busy, so what they read and write is the file's.
  int SubscribeMinute(TSubscriber Subscriber);
  // Run when the awaited database file was opened and its settings loaded.
  int SubscribeDatabaseOpened(std::function<void()> Subscriber);
  // A party that needs certain ticks to run says, given the number of the
  // tick that came last, how many of the ticks after it it can do without
  // (0: it needs the next one).
  using TRestLimit = std::function<uint32_t(uint32_t LastTick)>;
  int SubscribeRestLimit(TRestLimit Limit);
  void Unsubscribe(int Id);

  // Rest: after a tick, how many of the ticks to come may be left out while
  // no counter moves, to be booked afterwards by PassQuietSeconds.  None
  // unless counting goes on with this computer's links alone, no error is
  // pending, nothing that draws an adapter's own hour is open, the newest
  // SecondsShown seconds of the totals (what the views draw) and the mean's
  // are all zero, and no tick of its own (the minute's save, the traffic
  // log, the alert's window) or of a subscriber's limit comes sooner.
  uint32_t RestAllowance(int32_t SecondsShown);
  // Books Seconds ticks in which nothing moved, as the ticks they stand for
  // would have booked them, without asking the system or telling anyone.
  void PassQuietSeconds(uint32_t Seconds);

  // A failure of the loop is reported once per run of that failure: the same
  // text again is dropped until a minute's save went through, so a full disk
  // does not raise a new alert every minute.  The handler must not block
  // (no modal box): the loop goes on counting while the user reads it.
  // The paused, collecting or device-error state changed.
  std::function<void()> OnStateChange;
  // The quota reached its alert level; the text is the used percentage.
  std::function<void(const std::string& Percent)> OnQuotaReminder;
  std::function<void(const std::string& Message)> OnError;
  // Whether LAN peer sync should run: told after settings are applied
  // (the option, while counting), on pause (no) and on resume (the option).
  std::function<void(bool Wanted)> OnPeerSyncWanted;
  // True while a view draws the whole program's hour (the taskbar widget's
  // graph): only then does a snapshot carry a copy of the two total
  // histories, which are two blocks of an hour each.  Unset, the snapshot's
  // totals are the shared empty history, as an adapter's are while its graph
  // window is closed.
  std::function<bool()> TotalHistoriesWanted;
  // How long the loop waits in all, in one tick or one snapshot, for
  // locks another process or thread holds: it runs on the GUI thread.  A
  // save it cannot make is tried again at the next minute, a read of the
  // stored totals some seconds later.
  static constexpr int RetryBusyTimeout = 500;
  static constexpr uint32_t StoredRetryTicks = 10;

  uint32_t Ticks() const { return FTicks; }
  // Whole total histories copied into snapshots so far (diagnostics and
  // tests): a block kept from the last snapshot takes only the new second.
  uint64_t HistoryCopies() const { return FHistoryCopies; }
  // A tick is running: what it calls must not open a modal window, whose
  // own loop would make every tick meanwhile return at once.
  bool InTick() const { return FInTick; }
  bool Paused() const { return FPaused; }
  bool Collecting() const { return FCollecting; }
  bool DeviceError() const { return FDeviceError; }

 private:
  enum class TWhen { Counted, Tick, Minute, DatabaseOpened };
  struct TEntry {
    int Id;
    TWhen When;
    TSubscriber Call;
  };
  void Notify(TWhen When, const TTick& Tick);
  void ReportError(const std::string& Message);
  // The uptime monitor and peer sync as the options want them while
  // counting is Counting; remembered, so each tick sees whether they
  // follow it already.
  void SwitchCountingServices(bool Counting);
  // True when the database works on its file, after opening an awaited one
  // (waiting at most BusyTimeout ms) and taking up what it stores.
  bool DatabaseReady(int BusyTimeout);
  // The minute's save; true when it went through.
  bool SaveUsage();
  // Reads the stored totals when they are due (see traffic_snapshot.h).
  // A read another process's lock holds up beyond the brief wait leaves
  // the figures as they were and is tried again StoredRetryTicks later.
  void RefreshStoredTotals();
  void AddCommitted();

  std::vector<TEntry> FSubscribers;
  std::vector<std::pair<int, TRestLimit>> FRestLimits;
  int FNextId = 1;
  uint32_t FTicks = 0;
  bool FPaused = false;
  bool FCollecting = false;
  bool FDeviceError = false;
  bool FInTick = false;
  bool FServicesCounting = false;  // the counting services were last set for counting
  bool FExitSaved = false;
  // The file opened but what it stores is not yet in force: a failure
  // between the two is taken up again at the next try.
  bool FTakeUpPending = false;
  bool FTookOver = false;  // the first counted tick looked for handed-over readings
  std::string FReportedError;  // the failure being reported; cleared by a good save
  std::string FLogFailedFor;  // the traffic log path that was refused; reported once
  bool FLogRetry = false;  // applied options: the refused path is tried once more
  bool FLogWriteFailed = false;  // the last line did not fit: told already
  struct TStored;
  std::unique_ptr<TStored> FStored;
  // The history blocks of the last snapshot, written over in place once
  // no view holds them any more.
  struct TPooled {
    uint8_t Kind;
    std::string Name;
    std::shared_ptr<TRateHistory> In, Out;
  };
  std::vector<TPooled> FPool;
  std::shared_ptr<TRateHistory> FTotalIn, FTotalOut;
  // The list's remakes of its totals when the blocks above were written.
  uint64_t FTotalsRemadeIn = 0, FTotalsRemadeOut = 0;
  uint64_t FHistoryCopies = 0;
  std::shared_ptr<const TTrafficSnapshot> FSnapshot = TTrafficSnapshot::Empty();
  bool FPublishDue = false;  // the last tick's snapshot is still to be built
  TDateTime FDueTime = 0;    // the clock at that tick
  std::shared_ptr<const TTrafficSnapshot> Build(TDateTime Time);
};

// The program's one loop, created on first use; the main form drives it.
TTrafficMonitor& TrafficMonitor();
void FreeTrafficMonitor();
// SaveAtExit of the loop when one exists, only on the thread that made it.
// Also run by exit() on that thread once the loop has counted: an exit that
// unwinds nothing (the display connection broke and the toolkit ended the
// process) still writes what was counted.
void SaveUsageAtExit();
// The loop's last snapshot, or an empty one when there is no loop; never
// makes one.
std::shared_ptr<const TTrafficSnapshot> PublishedSnapshot();

}  // namespace Meterix
