// The program's one speed test: a TSpeedTest that gathers each test's
// results into one record, stores complete ones, and lets windows follow
// it through four listener lists.  Everything here runs on the GUI thread.
//
// Tests come from the user (the speed test window) or from the schedule,
// a "counted" subscriber of the loop.  A scheduled test is bounded: no
// pass starts that would take a direction past AutoSpeedTestMaxMiB (when
// set), and a transfer phase ends after 30 s, so a fast line on a short
// interval cannot move a gigabyte each way every few minutes unasked.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/storage/speed_test_store.h"
#include "services/speed_test.h"

namespace Meterix {

class TTrafficMonitor;

class TSpeedTestListeners {
 public:
  using TListener = std::function<void()>;
  int Add(TListener Listener);
  void Remove(int Id);
  // Calls each listener there was when the call began; one removed on the
  // way is not called.
  void Call();
  size_t Count() const { return FItems.size(); }

 private:
  std::vector<std::pair<int, TListener>> FItems;
  int FNextId = 1;
};

class TAutoSpeedTest : public TSpeedTest {
 public:
  using TStore = std::function<void(const TSpeedTestItem&)>;
  // Store writes a complete result (the database's SPEEDTEST by default).
  TAutoSpeedTest(std::string BaseUrl, std::string PingTarget, TStore Store = {});
  ~TAutoSpeedTest() override;

  bool CanStart() const { return Ready && !Running; }
  void Start(const TSpeedTestLimits& Limits = {}) override;
  // The schedule's test, with its bounds for the stored cap.
  void StartScheduled(int32_t MaxMiB);

  bool Running = false;
  bool Ready = false;
  bool Saved = false;
  // The running or last test came from the schedule.
  bool Scheduled = false;
  // The last test was stopped before it ended: it measured only the passes
  // before the stop, so it is not a result and nothing was stored.
  bool Stopped = false;
  // Why the last complete result could not be stored; empty otherwise.
  std::string StoreError;
  TSpeedTestListeners FinishListeners, StartListeners, ErrorListeners, ReadyListeners;

  static constexpr uint64_t ScheduledPhaseMs = 30000;

 private:
  void DoFinish();
  TStore FStore;
  bool FScheduledNext = false;
  std::unique_ptr<TSpeedTestItem> FCurrent;
};

// Where the end of a scheduled test that was stopped is told (the text is
// translated); nobody tells it when unset.
void SetSpeedTestNotice(std::function<void(const std::string& Text)> Tell);
const std::function<void(const std::string& Text)>& SpeedTestNotice();

// The bounds of a scheduled test for the stored cap (MiB per direction,
// 0 = none).
TSpeedTestLimits ScheduledSpeedTestLimits(int32_t MaxMiB);
// AutoSpeedTestMinutes as the schedule reads it: 5 to 1440.
int32_t ScheduleMinutes(int32_t Stored);

// A scheduled test is due at the first counted tick and every period after.
bool SpeedTestDue(uint32_t TickNumber, bool Enabled, int32_t StoredMinutes);
// How many ticks after LastTick may pass unseen by the schedule: those
// before the next due one (all of them when the schedule is off).
uint32_t SpeedTestTicksToSpare(uint32_t LastTick, bool Enabled, int32_t StoredMinutes);
enum class TScheduleAction { None, Start, Recreate };
// What the schedule does at this counted tick.
TScheduleAction SpeedTestScheduleAction(uint32_t TickNumber, bool Enabled, int32_t StoredMinutes, bool CanStart,
                                        bool Ready);

// The process's speed test with the service of the stored options; made
// and started on first use.
TAutoSpeedTest& AutoSpeedTest();
// A new one in its place (a new server lookup); listeners must join anew.
TAutoSpeedTest& RecreateAutoSpeedTest();
// The existing one, or nullptr; never makes one.
TAutoSpeedTest* ExistingAutoSpeedTest();
void FreeAutoSpeedTest();

// Joins the schedule to the loop's counted ticks; returns the subscription.
int SubscribeSpeedTestSchedule(TTrafficMonitor& Monitor);
// Keeps a rest of the loop from passing over a due tick or a running test.
int SubscribeSpeedTestRestLimit(TTrafficMonitor& Monitor);

// Program exit: a running test is stopped and its finish (with the store)
// awaited for at most MaxWaitMs, ProcessEvents(ms) running the GUI
// thread's queue meanwhile.  True when no test was left running.
bool StopAutoSpeedTestAtExit(const std::function<void(int)>& ProcessEvents, int MaxWaitMs = 3000);

}  // namespace Meterix
