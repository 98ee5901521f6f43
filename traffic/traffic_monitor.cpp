#include "traffic/traffic_monitor.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>
#include <cerrno>
#include <cstring>
#include <exception>
#include <memory>
#include <stdexcept>
#include <unordered_map>

#include "core/formats/date_format.h"
#include "core/settings/database_messages.h"
#include "core/settings/language.h"
#include "core/settings/quota.h"
#include "core/settings/settings.h"
#include "core/settings/text_format.h"
#include "core/storage/adapter_totals.h"
#include "core/storage/meterix_db.h"
#include "core/storage/usage_days.h"
#include "core/storage/usage_report_store.h"
#include "core/system/os_util.h"
#include "platform/net/live_net_snapshot.h"
#include "platform/os/locale_info.h"
#include "platform/os/trusted_path.h"
#include "traffic/adapter_list.h"
#include "traffic/custom_ranges.h"
#include "traffic/hand_over.h"
#include "traffic/multi_sync.h"
#include "traffic/net_selection.h"
#include "traffic/notify_handler.h"
#include "traffic/uptime.h"

namespace Meterix {

namespace {

std::unique_ptr<TTrafficMonitor> Instance;
std::thread::id InstanceThread;

// Slot holds the block of the last snapshot: written over when nobody else
// holds it, else a new one, so a kept snapshot never changes.
std::shared_ptr<const TRateHistory> Share(std::shared_ptr<TRateHistory>& Slot, const TRateHistory& Source) {
  if (Slot && Slot.use_count() == 1)
    *Slot = Source;
  else
    Slot = std::make_shared<TRateHistory>(Source);
  return Slot;
}

// Share for the list's totals, which between two remakes change only by
// whole new seconds: a block nobody holds that was copied one second ago
// takes that second alone instead of the whole hour (57 KB a second for
// the taskbar widget, every second the program runs).  Copies counts the
// whole copies.
std::shared_ptr<const TRateHistory> ShareTotal(std::shared_ptr<TRateHistory>& Slot, uint64_t& SlotRemade,
                                               const TRateHistory& Source, uint64_t Remade, uint64_t& Copies) {
  bool Done = false;
  if (Slot && Slot.use_count() == 1 && SlotRemade == Remade && Source.TotalPushes == Slot->TotalPushes + 1) {
    Slot->Push(Source.GetSample(0));
    Done = Slot->Head == Source.Head && Slot->Count == Source.Count;
  }
  if (!Done) {
    Share(Slot, Source);
    ++Copies;
  }
  SlotRemade = Remade;
  return Slot;
}

// An adapter's histories and session start afresh, but what the last save
// could not write is kept for the next one.  A link of this computer may
// keep its last reading, so the running second counts too; a device's
// counters start again with the reset.  The applications' tracker holds the
// only copy of their counts until a save writes them, and the device's reset
// empties it: after a failed save only their chart and session start again.
void ResetKeepingUnsaved(TAdapterItem& A, bool Saved, bool KeepReading) {
  if (!Saved && A.Kind == akApplications) {
    A.SessionIn = A.SessionOut = 0;
    A.InHistory.Clear();
    A.OutHistory.Clear();
    return;
  }
  std::vector<TAdapterItem::THourCount> Earlier = std::move(A.EarlierHours);
  const uint64_t In = A.UnsavedIn, Out = A.UnsavedOut;
  const uint64_t Octets[2] = {A.LastInOctets, A.LastOutOctets}, Packets[2] = {A.LastInPackets, A.LastOutPackets};
  const bool Readings[2] = {A.HasInReading, A.HasOutReading};
  A.Reset();
  A.EarlierHours = std::move(Earlier);
  A.SetUnsaved(In, Out);
  if (KeepReading && A.Kind == akAdapter) {
    A.LastInOctets = Octets[0];
    A.LastOutOctets = Octets[1];
    A.LastInPackets = Packets[0];
    A.LastOutPackets = Packets[1];
    A.HasInReading = Readings[0];
    A.HasOutReading = Readings[1];
  }
}

// The settings' period kinds of the snapshot's day, week and month.
constexpr int PeriodKinds[3] = {0, 2, 3};

uint64_t SumNewest(const TRateHistory& H, int32_t N) {
  uint64_t Sum = 0;
  const int32_t Count = std::min(N, H.Count);
  for (int32_t I = 0; I < Count; ++I) Sum += H.GetSample(I);
  return Sum;
}

}  // namespace

TTrafficMonitor& TrafficMonitor() {
  if (!Instance) {
    Instance = std::make_unique<TTrafficMonitor>();
    InstanceThread = std::this_thread::get_id();
  }
  return *Instance;
}

void FreeTrafficMonitor() { Instance.reset(); }

void SaveUsageAtExit() {
  if (Instance && std::this_thread::get_id() == InstanceThread) Instance->SaveAtExit();
}

std::shared_ptr<const TTrafficSnapshot> PublishedSnapshot() {
  return Instance ? Instance->Snapshot() : TTrafficSnapshot::Empty();
}

// The stored totals of the day, week and month (in PeriodKinds' order):
// read from the database when due, then advanced by each committed save.
struct TTrafficMonitor::TStored {
  bool Valid = false;    // the figures were read (and advanced by each save since)
  bool ReadDue = false;  // ...and are to be read afresh
  bool Failed = false;   // the last read failed: read again after a good save
  // A read another process's lock held up is not tried again before this
  // tick; meanwhile the figures shown are the last ones read.
  bool Deferred = false;
  uint32_t RetryTick = 0;
  TDateTime Today = -1;
  TDateTime First[3] = {}, Last[3] = {};
  std::string Caption[3];
  std::unordered_map<std::string, TUsageTotals> ByAdapter[3];
  TUsageTotals All[3];
  TCountedHours Counted{};
};

namespace {

// exit() on the GUI thread (the toolkit calls it when the display
// connection breaks) unwinds nothing, but it destroys the thread's
// thread-local objects first, newest first, before any static object or
// exit handler.  An object made after the first reading of the adapters
// therefore goes while everything the save needs still exists, the
// per-thread link reader included.
struct TExitSaver {
  ~TExitSaver() { SaveUsageAtExit(); }
};

void ArmExitSave() {
  // The save reads the adapters through this thread's link reader, which
  // may be first used only after this (a window's save): its holder is
  // made now, so that it ends after the saver whenever it is filled.
  Platform::HoldThreadNetSnapshot();
  static thread_local TExitSaver Saver;
  (void)Saver;
}

}  // namespace

TTrafficMonitor::TTrafficMonitor() : FCollecting(MultiSync().Active()), FStored(std::make_unique<TStored>()) {
  WaitingSinceMs = BootTimeMs();
  // Only the collecting instance probes the uplink.
  Uptime().Options.IsCollecting = [] { return MultiSync().Active(); };
}

TTrafficMonitor::~TTrafficMonitor() = default;

bool TTrafficMonitor::IsMonitoringActive() const { return Meterix::IsMonitoringActive(MultiSync().Active()); }

void TTrafficMonitor::ReportError(const std::string& Message) {
  if (Message == FReportedError) return;
  FReportedError = Message;
  if (OnError) OnError(Message);
}

bool TTrafficMonitor::SaveAtExit() {
  if (FExitSaved) return true;
  FExitSaved = true;
  TAdapterList& L = AdapterList();
  // The part of a second since the last tick, unless the exit interrupted
  // a tick (then its reading is the last one).
  const bool Counting = IsMonitoringActive() && !FPaused;
  if (!FInTick && Counting) {
    try {
      L.UpdateCounters(Database());
    } catch (const std::exception& E) {
      std::fprintf(stderr, "meterix: the last reading failed: %s\n", E.what());
    }
  }
  using TClock = std::chrono::steady_clock;
  const auto Deadline = TClock::now() + std::chrono::seconds(ExitSaveSeconds);
  std::string Failure;
  for (;;) {
    const auto Left = std::chrono::duration_cast<std::chrono::milliseconds>(Deadline - TClock::now()).count();
    try {
      // A lock held by another process is waited for, but not past the end.
      const int Wait = static_cast<int>(std::max<long long>(Left, 0));
      if (!DatabaseReady(Wait)) throw std::runtime_error(Database().FallbackReason());
      Database().SetBusyTimeout(Wait);
      L.Save(Database());
      AddCommitted();
      // The instance taking over counts on from these readings.
      if (Counting) {
        try {
          StoreHandOverReadings(Database(), L);
        } catch (const std::exception& E) {
          std::fprintf(stderr, "meterix: the last readings could not be handed over: %s\n", E.what());
        }
      }
      return true;
    } catch (const std::exception& E) {
      Failure = E.what();
    }
    if (TClock::now() + std::chrono::milliseconds(500) >= Deadline) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
  }
  const TUsageTotals Lost = L.GetUnsavedTotals();
  std::fprintf(stderr, "meterix: %llu bytes received and %llu bytes sent could not be saved: %s\n",
               static_cast<unsigned long long>(Lost.DataIn), static_cast<unsigned long long>(Lost.DataOut),
               Failure.c_str());
  return false;
}

bool TTrafficMonitor::DatabaseReady(int BusyTimeout) {
  TMeterixDB& Db = Database();
  // A stand-in with no file to wait for (no data folder) keeps nothing
  // either: a save "into" it would lose the counts in silence.
  if (Db.IsFallback() && !Db.WaitingForFile()) return false;
  if (Db.WaitingForFile()) {
    if (!Db.RetryFile(BusyTimeout)) return false;
    FTakeUpPending = true;
  }
  if (!FTakeUpPending) return true;
  // What the file stores replaces what the stand-in started with: the
  // user's adapters (their counts kept), settings and known networks.
  // Each step may be repeated, so a failure half-way is tried again whole.
  AdapterList().MergeRows(Db);
  Settings().Load(Db);
  KnownNetworks().Load();
  ApplySettings();
  Notify(TWhen::DatabaseOpened, TTick{FTicks, IsMonitoringActive()});
  FTakeUpPending = false;
  return true;
}

bool TTrafficMonitor::SaveUsage() {
  if (!DatabaseReady(RetryBusyTimeout)) return false;
  TAdapterList& L = AdapterList();
  {
    // The loop runs on the GUI thread: a lock held by another process is
    // waited for briefly, and a save it blocks is told once and tried again
    // at the next minute with everything it held.  The usual long wait
    // would stall the one-second step and every window.
    TMeterixDB& Db = Database();
    TSQLiteDB::TWaitBudget Brief(RetryBusyTimeout);
    // Told with what it means: the counts wait for the next save, and what
    // the user can do about it.
    try {
      L.Save(Db);
    } catch (const ESQLiteException& E) {
      throw std::runtime_error(SaveFailureMessage(Db.FileName(), E.what(), E.IsDiskFull()));
    }
  }
  AddCommitted();
  FReportedError.clear();  // the save works again: a new failure is news
  for (const std::string& Notice : L.TakeNotices()) ReportError(Notice);
  // Totals that could not be read are read again once the file works.
  if (FStored->Failed) FStored->ReadDue = true;
  return true;
}

bool TTrafficMonitor::SaveNow() {
  TSQLiteDB::TWaitBudget Brief(RetryBusyTimeout);
  bool Saved = false;
  try {
    TAdapterList& L = AdapterList();
    // Inside a tick the reading is the tick's own.
    if (!FInTick && IsMonitoringActive() && !FPaused) L.UpdateCounters(Database());
    Saved = SaveUsage();
    if (!Saved && !Database().FallbackReason().empty()) ReportError(Database().FallbackReason());
  } catch (const std::exception& E) {
    ReportError(E.what());
  }
  try {
    Publish();
  } catch (const std::exception& E) {
    ReportError(E.what());
  }
  return Saved;
}

void TTrafficMonitor::ReadNow() {
  TSQLiteDB::TWaitBudget Brief(RetryBusyTimeout);
  try {
    AdapterList().UpdateCounters(Database());
    Publish();
  } catch (const std::exception& E) {
    ReportError(E.what());
  }
}

void TTrafficMonitor::ClearAdapter(const std::string& Name) {
  const bool Saved = SaveNow();
  TAdapterList& L = AdapterList();
  for (int I = 0; I < L.Count(); ++I)
    if (L[I].Name == Name) ResetKeepingUnsaved(L[I], Saved, /*KeepReading=*/true);
  L.UpdateTotals();
  Publish();
}

void TTrafficMonitor::ResetUsage(const std::string& UserName, uint64_t InitialIn, uint64_t InitialOut,
                                 TUsageDays* Days) {
  TMeterixDB& Db = Database();
  // The stand-in of a busy file holds none of the usage to delete.
  if (!DatabaseReady(RetryBusyTimeout)) throw std::runtime_error(Db.FallbackReason());
  TAdapterList& L = AdapterList();
  {
    TSQLiteDBEx::TGuard Guard(Db);
    // The day sums' triggers would make the cascade far slower.
    if (Days) Days->Suspend();
    DeleteUsersUsage(Db, UserName);
    L.ResetAll();
    if (InitialIn != 0 || InitialOut != 0) L.CreditInitial(InitialIn, InitialOut);
    ReloadStoredTotals();
  }
  SaveNow();
}

void TTrafficMonitor::TakeUpRestoredFile() {
  FTakeUpPending = true;
  if (!DatabaseReady(RetryBusyTimeout)) throw std::runtime_error(Database().FallbackReason());
  ReloadStoredTotals();
}

void TTrafficMonitor::ReloadStoredTotals() { FStored->ReadDue = true; }

void TTrafficMonitor::RefreshStoredTotals() {
  TStored& S = *FStored;
  // Each try of a file another process holds costs the GUI thread its
  // brief wait: not every second.
  if (S.Deferred && int32_t(FTicks - S.RetryTick) < 0) return;
  const TDateTime Day = Today();
  if (S.Valid && !S.ReadDue && Day == S.Today) return;
  TDateTime First[3], Last[3];
  std::string Caption[3];
  for (int K = 0; K < 3; ++K) Settings().GetPeriod(PeriodKinds[K], Day, First[K], Last[K], Caption[K]);
  if (S.Valid && !S.ReadDue && std::equal(First, First + 3, S.First) && std::equal(Last, Last + 3, S.Last)) {
    S.Today = Day;
    for (int K = 0; K < 3; ++K) S.Caption[K] = std::move(Caption[K]);
    return;
  }
  std::unordered_map<std::string, TUsageTotals> ByAdapter[3];
  TUsageTotals All[3];
  TCountedHours Counted{};
  bool Failed = false;
  // The stand-in of a busy file holds nothing: the totals are read once
  // the file opens.
  TMeterixDB& Db = Database();
  if (!Db.WaitingForFile()) {
    try {
      // Read whole before anything shown changes: a read the lock holds up
      // leaves the figures as they were.
      TSQLiteDB::TWaitBudget Brief(RetryBusyTimeout);
      Counted = GetCountedHours(Db);
      for (int K = 0; K < 3; ++K)
        for (const TAdapterUsage& U : GetUsageByAdapter(Db, First[K], Last[K])) {
          ByAdapter[K][U.Name].Add(U.DataIn, U.DataOut);
          All[K].Add(U.DataIn, U.DataOut);
        }
    } catch (const ESQLiteException& E) {
      if (E.IsBusy()) {
        S.Deferred = true;
        S.RetryTick = FTicks + StoredRetryTicks;
        if (!S.Valid) {
          // Nothing read yet: the periods are named, their figures wait.
          std::copy(First, First + 3, S.First);
          std::copy(Last, Last + 3, S.Last);
          for (int K = 0; K < 3; ++K) S.Caption[K] = std::move(Caption[K]);
        }
        return;
      }
      Failed = true;
      ReportError(E.what());
    } catch (const std::exception& E) {
      Failed = true;
      ReportError(E.what());
    }
  }
  S.Valid = true;
  S.ReadDue = false;
  S.Deferred = false;
  S.Failed = Failed;
  S.Today = Day;
  std::copy(First, First + 3, S.First);
  std::copy(Last, Last + 3, S.Last);
  for (int K = 0; K < 3; ++K) {
    S.Caption[K] = std::move(Caption[K]);
    S.ByAdapter[K] = Failed ? std::unordered_map<std::string, TUsageTotals>{} : std::move(ByAdapter[K]);
    S.All[K] = Failed ? TUsageTotals{} : All[K];
  }
  S.Counted = Failed ? TCountedHours{} : Counted;
}

void TTrafficMonitor::AddCommitted() {
  TStored& S = *FStored;
  for (const TAdapterList::TCommittedCount& C : AdapterList().TakeCommitted()) {
    if (!S.Valid || C.Hour < 0 || C.Hour > 23) continue;
    // An ignored hour is in no total.
    if (!S.Counted[size_t(GridWeekDay(C.Day) * 24 + C.Hour)]) continue;
    for (int K = 0; K < 3; ++K)
      if (C.Day >= S.First[K] && C.Day <= S.Last[K]) {
        S.ByAdapter[K][C.Name].Add(C.In, C.Out);
        S.All[K].Add(C.In, C.Out);
      }
  }
}

std::shared_ptr<const TTrafficSnapshot> TTrafficMonitor::Snapshot() {
  if (!FPublishDue) return FSnapshot;
  FPublishDue = false;
  TSQLiteDB::TWaitBudget Brief(RetryBusyTimeout);
  try {
    return Build(FDueTime);
  } catch (const std::exception& E) {
    ReportError(E.what());
  }
  if (!FSnapshot) FSnapshot = TTrafficSnapshot::Empty();
  return FSnapshot;
}

std::shared_ptr<const TTrafficSnapshot> TTrafficMonitor::Publish() {
  FPublishDue = false;
  TSQLiteDB::TWaitBudget Brief(RetryBusyTimeout);
  return Build(Now());
}

std::shared_ptr<const TTrafficSnapshot> TTrafficMonitor::Build(TDateTime Time) {
  RefreshStoredTotals();
  const TStored& Stored = *FStored;
  const TAdapterList& L = AdapterList();
  const int32_t Mean = Settings().Hidden().MeanSamples;
  // The last snapshot's blocks may be written over unless a view holds it.
  FSnapshot.reset();
  auto S = std::make_shared<TTrafficSnapshot>();
  S->Tick = FTicks;
  S->Time = Time;
  S->ResetTime = L.ResetTime;
  S->Paused = FPaused;
  if (TotalHistoriesWanted && TotalHistoriesWanted()) {
    S->TotalIn = ShareTotal(FTotalIn, FTotalsRemadeIn, L.TotalIn, L.TotalsRemade(), FHistoryCopies);
    S->TotalOut = ShareTotal(FTotalOut, FTotalsRemadeOut, L.TotalOut, L.TotalsRemade(), FHistoryCopies);
  } else {
    S->TotalIn = S->TotalOut = TTrafficSnapshot::EmptyHistory();
  }
  S->RateIn = MeanRate(L.TotalIn, Mean);
  S->RateOut = MeanRate(L.TotalOut, Mean);
  S->Session = L.GetSessionTotals();
  const TUsageTotals Unsaved = L.GetUnsavedTotals();
  TUsageTotals* Periods[3] = {&S->Day, &S->Week, &S->Month};
  std::string* Captions[3] = {&S->DayCaption, &S->WeekCaption, &S->MonthCaption};
  for (int K = 0; K < 3; ++K) {
    *Periods[K] = Stored.All[K];
    Periods[K]->AddTotals(Unsaved);
    Periods[K]->PeriodStart = Stored.First[K];
    Periods[K]->PeriodEnd = Stored.Last[K];
    *Captions[K] = Stored.Caption[K];
  }
  std::vector<TPooled> Pool;
  S->Adapters.reserve(size_t(L.Count()));
  for (int I = 0; I < L.Count(); ++I) {
    const TAdapterItem& A = L[I];
    TAdapterSnapshot V = AdapterFacts(A, Mean);
    TUsageTotals* Own[3] = {&V.Day, &V.Week, &V.Month};
    for (int K = 0; K < 3; ++K) {
      if (auto It = Stored.ByAdapter[K].find(A.Name); It != Stored.ByAdapter[K].end()) *Own[K] = It->second;
      if (A.Active()) Own[K]->Add(A.AllUnsavedIn(), A.AllUnsavedOut());
    }
    // Histories only of adapters whose graph window is open, the one view
    // that draws an adapter's hour: a copy is two blocks of an hour each,
    // and most seconds nobody looks.
    if (A.HasGraph()) {
      auto It = std::find_if(FPool.begin(), FPool.end(),
                             [&](const TPooled& P) { return P.Kind == A.Kind && P.Name == A.Name; });
      TPooled Slot = It != FPool.end() ? std::move(*It) : TPooled{A.Kind, A.Name, nullptr, nullptr};
      V.InHistory = Share(Slot.In, A.InHistory);
      V.OutHistory = Share(Slot.Out, A.OutHistory);
      Pool.push_back(std::move(Slot));
    } else {
      V.InHistory = V.OutHistory = TTrafficSnapshot::EmptyHistory();
    }
    S->Adapters.push_back(std::move(V));
  }
  FPool = std::move(Pool);
  FSnapshot = std::move(S);
  return FSnapshot;
}

void TTrafficMonitor::Tick() {
  if (FInTick) return;
  FInTick = true;
  struct TLeave {
    bool& Flag;
    ~TLeave() { Flag = false; }
  } Leave{FInTick};
  // Everything the step and its subscribers do waits for locks briefly, in
  // all: a file another process holds must not stall the GUI thread.
  TSQLiteDB::TWaitBudget Brief(RetryBusyTimeout);
  try {
    TTick T;
    T.Number = ++FTicks;
    TAdapterList& L = AdapterList();
    T.Counting = IsMonitoringActive();
    if (T.Counting) {
      ResumeMonitoring();
      // The collecting role may have come after the settings were applied
      // and before this tick, with no pause in between to end.
      if (!FServicesCounting) SwitchCountingServices(true);
      if (!FTookOver) {
        // This instance has just become the collecting one: it counts on
        // from where the instance before it stopped, when that one ended
        // cleanly a moment ago.
        FTookOver = true;
        TakeOverReadings(Database(), L, WaitingSinceMs);
        // The totals shown so far were read before the other instance's
        // last saves.
        ReloadStoredTotals();
      }
      L.UpdateCounters(Database());
      ArmExitSave();
      NotifyHandler().Check(static_cast<uint32_t>(L.TotalIn.GetSample(0)),
                            static_cast<uint32_t>(L.TotalOut.GetSample(0)));
      const int32_t Period = Settings().Hidden().GraphDataPeriod;
      if (Period > 0 && FTicks % static_cast<uint32_t>(Period) == 0) WriteTrafficLog();
      if (FTicks % 60 == 0 && SaveUsage()) {
        CheckQuotaReminder();
        Notify(TWhen::Minute, T);
      }
      Notify(TWhen::Counted, T);
    } else {
      PauseMonitoring();
      // Another instance may be counting and saving meanwhile: its minute's
      // rows join the totals shown here once a minute.
      if (FTicks % 60 == 0) ReloadStoredTotals();
    }
    const bool Collecting = MultiSync().Active();
    if (FDeviceError != L.DeviceError || FCollecting != Collecting) {
      FDeviceError = L.DeviceError;
      FCollecting = Collecting;
      if (OnStateChange) OnStateChange();
    }
    FPublishDue = true;
    FDueTime = Now();
    Notify(TWhen::Tick, T);
  } catch (const std::exception& E) {
    ReportError(E.what());
  }
}

void TTrafficMonitor::Notify(TWhen When, const TTick& Tick) {
  // A subscriber may join or leave while the list is walked; the ones
  // present at the start of the walk run, unless they left meanwhile.
  std::vector<int> Ids;
  for (const TEntry& E : FSubscribers)
    if (E.When == When) Ids.push_back(E.Id);
  for (int Id : Ids) {
    auto It = std::find_if(FSubscribers.begin(), FSubscribers.end(), [Id](const TEntry& E) { return E.Id == Id; });
    if (It == FSubscribers.end()) continue;
    const TSubscriber Call = It->Call;
    Call(Tick);
  }
}

int TTrafficMonitor::SubscribeCounted(TSubscriber Subscriber) {
  FSubscribers.push_back({FNextId, TWhen::Counted, std::move(Subscriber)});
  return FNextId++;
}

int TTrafficMonitor::SubscribeTick(TSubscriber Subscriber) {
  FSubscribers.push_back({FNextId, TWhen::Tick, std::move(Subscriber)});
  return FNextId++;
}

int TTrafficMonitor::SubscribeMinute(TSubscriber Subscriber) {
  FSubscribers.push_back({FNextId, TWhen::Minute, std::move(Subscriber)});
  return FNextId++;
}

int TTrafficMonitor::SubscribeDatabaseOpened(std::function<void()> Subscriber) {
  FSubscribers.push_back({FNextId, TWhen::DatabaseOpened, [Call = std::move(Subscriber)](const TTick&) { Call(); }});
  return FNextId++;
}

int TTrafficMonitor::SubscribeRestLimit(TRestLimit Limit) {
  FRestLimits.emplace_back(FNextId, std::move(Limit));
  return FNextId++;
}

void TTrafficMonitor::Unsubscribe(int Id) {
  std::erase_if(FSubscribers, [Id](const TEntry& E) { return E.Id == Id; });
  std::erase_if(FRestLimits, [Id](const auto& L) { return L.first == Id; });
}

namespace {

// Ticks after Last before the next one whose number is a multiple of Period.
uint32_t TicksBeforeMultiple(uint32_t Last, uint32_t Period) { return Period - 1 - Last % Period; }

}  // namespace

uint32_t TTrafficMonitor::RestAllowance(int32_t SecondsShown) {
  if (FInTick || FTicks == 0 || FPaused || !FServicesCounting || !FTookOver || FTakeUpPending || FDeviceError ||
      !IsMonitoringActive())
    return 0;
  const TAdapterList& L = AdapterList();
  if (L.DeviceError) return 0;
  for (int I = 0; I < L.Count(); ++I) {
    // A router or the applications are polled by the tick itself.
    if ((L[I].Active() && L[I].Kind != akAdapter) || L[I].HasGraph()) return 0;
  }
  const TMeterixDB& Db = Database();
  if (Db.WaitingForFile() || Db.WaitingForWriteAccess() || Db.IsFallback()) return 0;
  const int32_t Seconds = std::max(SecondsShown, Settings().Hidden().MeanSamples.Get());
  if (L.TotalIn.Peak(std::max(Seconds, 1)) != 0 || L.TotalOut.Peak(std::max(Seconds, 1)) != 0) return 0;
  uint32_t Allowed = TicksBeforeMultiple(FTicks, 60);
  const int32_t Period = Settings().Hidden().GraphDataPeriod;
  if (Period > 0 && !Settings().Hidden().GraphDataFile.Get().empty())
    Allowed = std::min(Allowed, TicksBeforeMultiple(FTicks, uint32_t(Period)));
  Allowed = std::min(Allowed, NotifyHandler().QuietSecondsAllowed());
  for (const auto& [Id, Limit] : FRestLimits) Allowed = std::min(Allowed, Limit(FTicks));
  return Allowed;
}

void TTrafficMonitor::PassQuietSeconds(uint32_t Seconds) {
  if (Seconds == 0) return;
  TAdapterList& L = AdapterList();
  for (uint32_t I = 0; I < Seconds; ++I) {
    ++FTicks;
    L.PassQuietSecond();
  }
  FPublishDue = true;
  FDueTime = Now();
}

void TTrafficMonitor::PauseMonitoring() {
  if (FPaused) return;
  FPaused = true;
  if (OnStateChange) OnStateChange();
  SwitchCountingServices(false);
  // What was counted up to the pause is saved first: the pause forgets the
  // readings, so the gap is not counted, but never the bytes counted before
  // it.  Only the collecting instance has counted anything to save.
  bool Saved = true;
  if (MultiSync().Active()) {
    try {
      Saved = SaveUsage();
    } catch (const std::exception& E) {
      Saved = false;
      ReportError(E.what());
    }
  }
  TAdapterList& L = AdapterList();
  for (int I = 0; I < L.Count(); ++I)
    if (L[I].Active()) ResetKeepingUnsaved(L[I], Saved, /*KeepReading=*/false);
}

void TTrafficMonitor::ResumeMonitoring() {
  if (!FPaused) return;
  FPaused = false;
  if (OnStateChange) OnStateChange();
  SwitchCountingServices(true);
}

void TTrafficMonitor::SwitchCountingServices(bool Counting) {
  FServicesCounting = Counting;
  if (OnPeerSyncWanted) OnPeerSyncWanted(Counting && Settings().EnablePeerSync);
  Uptime().SetEnabled(Counting && Settings().EnableUptime);
}

void TTrafficMonitor::ApplySettings() {
  Database().ResetHourStatus();
  // A refused traffic log is tried again (its folder may have been made
  // meanwhile); a failure that stays was told already and is not told
  // again: the hidden settings store the option a tick before the settings
  // window's OK applies it.
  FLogRetry = true;
  FReportedError.clear();  // ...and its failure, if it still fails, told again
  ReloadStoredTotals();  // the periods or the hour grid may have changed
  LoadCustomIPRanges();
  NotifyHandler().Restart();
  SwitchCountingServices(IsMonitoringActive() && !FPaused);
}

void TTrafficMonitor::WriteTrafficLog() {
  const std::string Option = Settings().Hidden().GraphDataFile;
  if (Option.empty()) return;
  const std::string Path = OSUtilities().ExpandEnvironment(Option);
  const int32_t Period = Settings().Hidden().GraphDataPeriod;
  if (Period <= 0 || (Path == FLogFailedFor && !FLogRetry)) return;
  const TAdapterList& L = AdapterList();
  const TDateTime Current = Now();
  const TTimeParts T = DecodeTime(Current);
  const std::string Sep = Platform::ListSeparator();
  const std::string Line = FormatShortDate(Current) + Sep +
                           Platform::FormatLocaleTime(T.Hour, T.Minute, T.Second, true) + Sep +
                           std::to_string(SumNewest(L.TotalIn, Period)) + Sep +
                           std::to_string(SumNewest(L.TotalOut, Period)) + "\r\n";
  // The path comes from the shared database: appended only to a file that
  // is new or the user's own regular file, never through a link.  Such a
  // refusal is reported once and the log stays off until the option changes.
  std::string Reason;
  const int Fd = Platform::OpenTrustedLogFile(Path, Reason);
  FLogRetry = false;
  if (Fd < 0) {
    if (Path == FLogFailedFor) return;
    FLogFailedFor = Path;
    ReportError(FormatText(Language().Translate("The traffic log %s cannot be written: %s"), {Path, Reason}));
    return;
  }
  FLogFailedFor.clear();
  // Whole lines only: a line the disk had no room for is taken back, so the
  // next one does not continue a torn one.  Another program appending at the
  // same moment could lose its last line to that; a log is the user's own.
  struct stat St;
  const off_t Before = fstat(Fd, &St) == 0 ? St.st_size : -1;
  size_t Done = 0;
  int Error = 0;
  while (Done < Line.size()) {
    const ssize_t N = write(Fd, Line.data() + Done, Line.size() - Done);
    if (N > 0) {
      Done += static_cast<size_t>(N);
    } else if (N < 0 && errno == EINTR) {
      continue;
    } else {
      Error = N < 0 ? errno : EIO;
      break;
    }
  }
  if (Error != 0 && Done > 0 && Before >= 0 && ftruncate(Fd, Before) != 0) {
    // The torn line stays; the next good line starts after it.
  }
  close(Fd);
  // A full disk or a failing one passes: the log is tried again at every
  // period and goes on by itself once a line fits, told once meanwhile.
  if (Error == 0) {
    FLogWriteFailed = false;
    return;
  }
  if (FLogWriteFailed) return;
  FLogWriteFailed = true;
  ReportError(FormatText(Language().Translate("The traffic log %s cannot be written (%s). Its lines are left out "
                                              "meanwhile, and it goes on by itself as soon as writing works again."),
                         {Path, std::string(std::strerror(Error))}));
}

void TTrafficMonitor::CheckQuotaReminder() {
  if (!Settings().QuotaNotifyEnabled || Now() <= Settings().QuotaNextNotify) return;
  std::string Percent;
  if (!Quota().Check(Percent)) return;
  // The reminder window stores the user's choice of the next reminder.
  if (OnQuotaReminder) OnQuotaReminder(Percent);
}

}  // namespace Meterix
