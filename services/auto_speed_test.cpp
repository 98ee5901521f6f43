/*
 * Keeps the program's one speed test object, runs it by hand or by schedule and stores complete
 * results. Between Start and DoFinish the base test's callbacks fill FCurrent; DoFinish then
 * stores or drops it and calls the listeners. AutoSpeedTest makes the object on first use, and the
 * schedule runs on the traffic monitor's counted ticks. The due check and the rest limit share one
 * period formula, so they must change together.
 */
#include "services/auto_speed_test.h"

#include <algorithm>
#include <exception>
#include <utility>

#include "core/formats/date_time.h"
#include "core/settings/language.h"
#include "core/settings/settings.h"
#include "core/storage/meterix_db.h"
#include "core/system/tick_count.h"
#include "traffic/traffic_monitor.h"

namespace Meterix {

int TSpeedTestListeners::Add(TListener Listener) {
  const int Id = FNextId++;
  FItems.emplace_back(Id, std::move(Listener));
  return Id;
}

void TSpeedTestListeners::Remove(int Id) {
  FItems.erase(std::remove_if(FItems.begin(), FItems.end(), [Id](const auto& I) { return I.first == Id; }),
               FItems.end());
}

// Listeners may add or remove listeners while being called. The ids are collected first and each
// is looked up again: one removed meanwhile is skipped, one added waits for the next call.
void TSpeedTestListeners::Call() {
  std::vector<int> Ids;
  for (const auto& I : FItems) Ids.push_back(I.first);
  for (int Id : Ids) {
    auto It = std::find_if(FItems.begin(), FItems.end(), [Id](const auto& I) { return I.first == Id; });
    if (It == FItems.end()) continue;
    // The copy keeps the function alive even if the listener removes itself while it runs.
    TListener Copy = It->second;
    if (Copy) Copy();
  }
}

TAutoSpeedTest::TAutoSpeedTest(std::string BaseUrl, std::string PingTarget, TStore Store)
    : TSpeedTest(std::move(BaseUrl), std::move(PingTarget)), FStore(std::move(Store)) {
  // Without a store of the caller's, results go to the program's database.
  if (!FStore) FStore = [](const TSpeedTestItem& Item) { AddSpeedTest(Database(), Item); };
  OnReady = [this] {
    Ready = true;
    ReadyListeners.Call();
  };
  OnPing = [this](uint64_t Average, uint64_t) {
    // FCurrent exists only while a test runs, so late values are dropped. The cap keeps the cast
    // in range: 3000000000 becomes 2147483647.
    if (FCurrent) FCurrent->Ping = int32_t(std::min<uint64_t>(Average, INT32_MAX));
  };
  OnDownload = [this](uint64_t Average, uint64_t Maximum) {
    if (!FCurrent) return;
    FCurrent->AvgIn = Average;
    FCurrent->MaxIn = Maximum;
  };
  OnUpload = [this](uint64_t Average, uint64_t Maximum) {
    if (!FCurrent) return;
    FCurrent->AvgOut = Average;
    FCurrent->MaxOut = Maximum;
  };
  OnError = [this] { ErrorListeners.Call(); };
  OnFinish = [this] { DoFinish(); };
}

TAutoSpeedTest::~TAutoSpeedTest() { Shutdown(); }

namespace {

std::function<void(const std::string&)>& Notice() {
  static std::function<void(const std::string&)> Tell;
  return Tell;
}

}  // namespace

void SetSpeedTestNotice(std::function<void(const std::string& Text)> Tell) { Notice() = std::move(Tell); }

const std::function<void(const std::string& Text)>& SpeedTestNotice() { return Notice(); }

void TAutoSpeedTest::Start(const TSpeedTestLimits& Limits) {
  Running = true;
  Saved = false;
  Stopped = false;
  // Takes the flag and clears it in one step, so a later manual Start does not count as scheduled.
  Scheduled = std::exchange(FScheduledNext, false);
  StoreError.clear();
  // The item must exist before the base test starts, or its callbacks would drop their values.
  FCurrent = std::make_unique<TSpeedTestItem>();
  StartListeners.Call();
  TSpeedTest::Start(Limits);
}

void TAutoSpeedTest::StartScheduled(int32_t MaxMiB) {
  // Must be set before Start, which consumes it.
  FScheduledNext = true;
  Start(ScheduledSpeedTestLimits(MaxMiB));
}

// A store that fails is told to the error listeners, never raised: this
// runs from the event loop.  A stopped test keeps the rates of the passes
// before the stop, which may all be non-zero: it is no result even then,
// and must never stand as the best speed.  Nobody watched a scheduled
// one, so its end is told.
void TAutoSpeedTest::DoFinish() {
  // Cleared before any listener is called, so listeners see the test as ended.
  Running = false;
  Stopped = Aborted();
  // An incomplete result is dropped without an error; Saved then stays false and StoreError empty.
  if (!Stopped && FCurrent && FCurrent->IsComplete()) {
    const TSpeedTestInfo I = Info();
    FCurrent->Timestamp = Now();
    FCurrent->IpAddress = I.ClientIp;
    FCurrent->IspName = I.IspName;
    FCurrent->Location = I.Location();
    try {
      FStore(*FCurrent);
      Saved = true;
    } catch (const std::exception& E) {
      StoreError = E.what();
    }
  }
  // Released before the listeners run: if one starts a new test, that test's item is not thrown
  // away here.
  FCurrent.reset();
  if (!StoreError.empty()) ErrorListeners.Call();
  if (Stopped && Scheduled && Notice())
    Notice()(Language().Translate("The scheduled speed test was stopped before it ended, so no result was saved."));
  FinishListeners.Call();
}

TSpeedTestLimits ScheduledSpeedTestLimits(int32_t MaxMiB) {
  TSpeedTestLimits L;
  // Widened to 64 bits before multiplying, since 4096 MiB is already 4294967296 bytes. Zero or a
  // negative setting gives 0.
  L.MaxBytes = MaxMiB > 0 ? uint64_t(MaxMiB) * 1048576 : 0;
  L.PhaseMs = TAutoSpeedTest::ScheduledPhaseMs;
  return L;
}

// Keeps the period between five minutes and a day whatever is stored: 0 becomes 5 and 2000 becomes
// 1440. It also means the modulo operations below never divide by zero.
int32_t ScheduleMinutes(int32_t Stored) { return std::clamp(Stored, 5, 1440); }

// Ticks count from 1, and the first one is due at once. With 5 minutes the period is 300, so ticks
// 1, 301 and 601 are due.
bool SpeedTestDue(uint32_t TickNumber, bool Enabled, int32_t StoredMinutes) {
  const uint32_t Period = uint32_t(ScheduleMinutes(StoredMinutes)) * 60;
  return Enabled && (TickNumber - 1) % Period == 0;
}

// How many ticks after LastTick can pass before the next due one. With a period of 300, LastTick 1
// gives 299, as 301 is due; LastTick 300 gives 0. The outer modulo turns a full period into 0, so
// LastTick 0 leaves none to spare before tick 1.
uint32_t SpeedTestTicksToSpare(uint32_t LastTick, bool Enabled, int32_t StoredMinutes) {
  if (!Enabled) return UINT32_MAX;
  const uint32_t Period = uint32_t(ScheduleMinutes(StoredMinutes)) * 60;
  return (Period - LastTick % Period) % Period;
}

TScheduleAction SpeedTestScheduleAction(uint32_t TickNumber, bool Enabled, int32_t StoredMinutes, bool CanStart,
                                        bool Ready) {
  if (!SpeedTestDue(TickNumber, Enabled, StoredMinutes)) return TScheduleAction::None;
  if (CanStart) return TScheduleAction::Start;
  // A due test that cannot start and never became ready is made anew, giving its lookup another
  // try. If it is ready but cannot start, this turn is skipped.
  if (!Ready && TickNumber != 0) return TScheduleAction::Recreate;
  return TScheduleAction::None;
}

namespace {

std::unique_ptr<TAutoSpeedTest> GAutoSpeedTest;

}  // namespace

TAutoSpeedTest& AutoSpeedTest() {
  if (!GAutoSpeedTest) {
    const auto& H = Settings().Hidden();
    GAutoSpeedTest = std::make_unique<TAutoSpeedTest>(H.SpeedTestUrl.Get(), H.SpeedTestPingTarget.Get());
    GAutoSpeedTest->Run();
  }
  return *GAutoSpeedTest;
}

// The old object is destroyed first, so references and pointers obtained earlier dangle after this
// call.
TAutoSpeedTest& RecreateAutoSpeedTest() {
  GAutoSpeedTest.reset();
  return AutoSpeedTest();
}

TAutoSpeedTest* ExistingAutoSpeedTest() { return GAutoSpeedTest.get(); }

void FreeAutoSpeedTest() { GAutoSpeedTest.reset(); }

int SubscribeSpeedTestSchedule(TTrafficMonitor& Monitor) {
  return Monitor.SubscribeCounted([](const TTrafficMonitor::TTick& Tick) {
    const TSettings& S = Settings();
    if (!SpeedTestDue(Tick.Number, S.EnableAutoSpeedTest.Get(), S.AutoSpeedTestMinutes.Get())) return;
    // Due: the object is made on first use, which starts its lookup.
    TAutoSpeedTest* Test = &AutoSpeedTest();
    // Both are read before the switch, because Recreate destroys the object Test points to.
    const bool CanStart = Test->CanStart();
    const bool Ready = Test->Ready;
    switch (SpeedTestScheduleAction(Tick.Number, true, S.AutoSpeedTestMinutes.Get(), CanStart, Ready)) {
      case TScheduleAction::Start:
        Test->StartScheduled(S.Hidden().AutoSpeedTestMaxMiB.Get());
        break;
      case TScheduleAction::Recreate:
        RecreateAutoSpeedTest();
        break;
      case TScheduleAction::None:
        break;
    }
  });
}

int SubscribeSpeedTestRestLimit(TTrafficMonitor& Monitor) {
  return Monitor.SubscribeRestLimit([](uint32_t LastTick) -> uint32_t {
    // A running test allows no rest at all. The existing object is queried so that merely asking
    // for the limit does not create one.
    if (const TAutoSpeedTest* Test = ExistingAutoSpeedTest(); Test && Test->Running) return 0;
    const TSettings& S = Settings();
    return SpeedTestTicksToSpare(LastTick, S.EnableAutoSpeedTest.Get(), S.AutoSpeedTestMinutes.Get());
  });
}

bool StopAutoSpeedTestAtExit(const std::function<void(int)>& ProcessEvents, int MaxWaitMs) {
  TAutoSpeedTest* Test = ExistingAutoSpeedTest();
  if (!Test || !Test->Running) return true;
  // The program ends: a notice of the stopped test would open a window on
  // the way out, for nobody.
  SetSpeedTestNotice(nullptr);
  // Stopping is not the end: Running falls only in DoFinish, which runs from the event loop, so
  // events must be processed while waiting. The result is false if the test is still running after
  // MaxWaitMs.
  Test->Stop();
  const uint64_t Deadline = GetTickCount64() + uint64_t(MaxWaitMs);
  while (Test->Running && GetTickCount64() < Deadline) ProcessEvents(int(Deadline - GetTickCount64()));
  return !Test->Running;
}

}  // namespace Meterix
