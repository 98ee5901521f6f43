#include "traffic/adapter_list.h"

#include <unistd.h>

#include <algorithm>

#include "core/settings/language.h"
#include "core/settings/text_format.h"
#include "core/storage/adapter_store.h"
#include "core/storage/meterix_db.h"
#include "core/storage/usage_store.h"
#include "core/system/os_util.h"
#include "platform/net/link_announcements.h"
#include "traffic/process_track.h"
#include "traffic/process_usage_writer.h"

namespace Meterix {

namespace {

std::string OwnExecutable() {
  char Path[4096];
  const ssize_t N = readlink("/proc/self/exe", Path, sizeof Path - 1);
  return N > 0 ? std::string(Path, size_t(N)) : std::string();
}

}  // namespace

TAdapterList::TAdapterList(std::unique_ptr<TApplicationUsageWriter> ApplicationUsage)
    : ResetTime(Now()), FApplicationUsage(std::move(ApplicationUsage)) {}

TAdapterList::~TAdapterList() = default;

std::unique_ptr<TAdapterItem> TAdapterList::NewItem(std::string Name, std::string Description, uint8_t Kind) {
  return std::make_unique<TAdapterItem>(std::move(Name), std::move(Description), Kind);
}

TAdapterItem& TAdapterList::Add(std::unique_ptr<TAdapterItem> Item) {
  Item->OnGraphChange = [this](TAdapterItem& I) {
    if (OnGraphChange) OnGraphChange(I);
  };
  FItems.push_back(std::move(Item));
  return *FItems.back();
}

bool TAdapterList::Remove(const TAdapterItem* Item) {
  for (auto It = FItems.begin(); It != FItems.end(); ++It) {
    if (It->get() != Item) continue;
    FItems.erase(It);
    // The totals were made of the items there were: made afresh next time.
    FTotalsMade = false;
    FTotalSources.clear();
    ListChanged();
    return true;
  }
  return false;
}

void TAdapterList::Load(TMeterixDB& Db) {
  Clear();
  MergeRows(Db);
}

void TAdapterList::MergeRows(TMeterixDB& Db) {
  for (TAdapterRow& R : LoadAdapterRows(Db)) {
    // A name that must change (credentials that leave the database): the
    // row follows, or keeps its old name when it cannot.
    const std::string Mended = MendRowName(R.Kind, R.Name);
    if (Mended != R.Name) {
      try {
        RenameAdapter(Db, R.Name, Mended);
        R.Name = Mended;
      } catch (const std::exception&) {
      }
    }
    auto Known = std::find_if(FItems.begin(), FItems.end(),
                              [&](const auto& A) { return A->Kind == R.Kind && A->Name == R.Name; });
    TAdapterItem& Item = Known != FItems.end() ? **Known : Add(NewItem(R.Name, R.Description, R.Kind));
    Item.HasRow = true;
    Item.SetActive(R.Active);
  }
  if (!HasKind(akApplications)) Add(NewItem(ApplicationsAdapterName, "Applications", akApplications));
}

THourKey HourKeyOf(TDateTime Time) { return {DateOf(Time), DecodeTime(Time).Hour}; }

void TAdapterList::RollHour(TDateTime Time) {
  const THourKey Hour = HourKeyOf(Time);
  if (FUnsavedHour.Hour >= 0 && !(Hour == FUnsavedHour)) {
    bool ApplicationsActive = false;
    for (auto& A : FItems) {
      A->CloseHour(FUnsavedHour.Day, FUnsavedHour.Hour);
      ApplicationsActive = ApplicationsActive || (A->Kind == akApplications && A->Active());
    }
    // While the applications are not monitored their counts stay with the
    // tracker, as a save leaves them.
    if (FApplicationUsage && ApplicationsActive) FApplicationUsage->CloseHour(FUnsavedHour);
  }
  FUnsavedHour = Hour;
}

void TAdapterList::UpdateCounters(TMeterixDB& Db) {
  // What was counted before this reading belongs to the hour it was
  // counted in.
  RollHour(Now());
  // What is announced from here on changed after this reading.
  if (FAnnouncements) FAnnouncements->Drain();
  {
    std::unique_ptr<TIfList> Injected;
    if (CreateIfList) Injected = CreateIfList();
    else if (!FSystem) FSystem = TIfList::CreatePlatform();
    else FSystem->Refresh();
    const TIfList& System = Injected ? *Injected : *FSystem;
    std::vector<bool>& Seen = FSeen;
    Seen.assign(FItems.size(), false);
    for (int I = 0; I < System.Count(); ++I) {
      const TIfItem& If = System[I];
      size_t Index = 0;
      while (Index < FItems.size() && !(FItems[Index]->Kind == akAdapter && FItems[Index]->Name == If.Name)) ++Index;
      if (Index == FItems.size()) {
        Add(NewItem(If.Name, If.GetDisplayName(), akAdapter)).SetActive(!If.Gateways.empty());
        Seen.push_back(true);
      }
      Seen[Index] = true;
      TAdapterItem& Item = *FItems[Index];
      if (Item.HandOverIfIndex != 0) {
        if (Item.HandOverIfIndex != If.IfIndex) Item.ForgetReadings();
        Item.HandOverIfIndex = 0;
      }
      Item.IfIndex = If.IfIndex;
      Item.AddSample(If.InOctets, If.OutOctets, If.InPackets, If.OutPackets);
    }
    for (size_t I = 0; I < FItems.size(); ++I) FItems[I]->Reported = Seen[I];
    FreeVanished(Seen);
  }
  DeviceError = false;
  std::exception_ptr FirstError;
  for (auto& A : FItems) {
    if (!A->Active() || A->Kind == akAdapter) continue;
    try {
      A->PollDevice(Db);
    } catch (...) {
      if (!FirstError) FirstError = std::current_exception();
    }
    if (A->IsDeviceFailed()) DeviceError = true;
  }
  AdvanceTotals();
  if (FirstError) std::rethrow_exception(FirstError);
}

void TAdapterList::PassQuietSecond() {
  RollHour(Now());
  for (auto& A : FItems)
    if (A->Kind == akAdapter && A->Reported) {
      A->InHistory.Push(0);
      A->OutHistory.Push(0);
    }
  AdvanceTotals();
}

TLinkBaseline TAdapterList::ActiveLinkBaseline() const {
  TLinkBaseline Baseline;
  for (const auto& A : FItems)
    if (A->Kind == akAdapter && A->Active() && A->Reported)
      Baseline.push_back({A->IfIndex, A->Name, A->LastInOctets, A->LastOutOctets});
  return Baseline;
}

namespace {

// Asks whoever injected the list's links.
class TInjectedRestProbe : public TRestProbe {
 public:
  TInjectedRestProbe(std::function<bool(const TLinkBaseline&)> Ask, TLinkBaseline Baseline)
      : FAsk(std::move(Ask)), FBaseline(std::move(Baseline)) {}
  bool Prime() override { return true; }
  bool Probe() override { return FAsk(FBaseline); }

 private:
  std::function<bool(const TLinkBaseline&)> FAsk;
  TLinkBaseline FBaseline;
};

}  // namespace

std::shared_ptr<TRestProbe> TAdapterList::RestProbe() {
  if (LinksUnchanged) return std::make_shared<TInjectedRestProbe>(LinksUnchanged, ActiveLinkBaseline());
  if (CreateIfList) return nullptr;
  if (!FAnnouncements) {
    // The last reading came before the listening: what changed in between
    // would go unheard.  The next reading is the first a rest can follow.
    try {
      FAnnouncements = std::make_shared<Platform::TLinkAnnouncements>();
    } catch (const std::exception&) {
    }
    return nullptr;
  }
  return std::make_shared<TLinkRestProbe>(ActiveLinkBaseline(), FAnnouncements);
}

void TAdapterList::FreeVanished(const std::vector<bool>& Seen) {
  // Links come and go by the thousand (containers, test networks); an item
  // that nothing needs any more is freed with its histories.  An active one
  // stays: its unsaved traffic and its row wait for the next save.  One
  // with a row stays too, or the user's choice of Active would be lost to
  // the gateway rule when the link returns.
  auto Vanished = [](const TAdapterItem& A) {
    return A.Kind == akAdapter && !A.Active() && !A.HasRow && !A.HasGraph();
  };
  size_t Kept = 0;
  for (size_t I = 0; I < FItems.size(); ++I) {
    if (!Seen[I] && Vanished(*FItems[I])) continue;
    if (Kept != I) FItems[Kept] = std::move(FItems[I]);
    ++Kept;
  }
  FItems.resize(Kept);
}

void TAdapterList::UpdateTotals() {
  TotalIn.Clear();
  TotalOut.Clear();
  FTotalSources.clear();
  for (auto& A : FItems) {
    if (!A->Active()) continue;
    TRateHistory::Merge(TotalIn, TotalIn, A->InHistory);
    TRateHistory::Merge(TotalOut, TotalOut, A->OutHistory);
    FTotalSources.push_back({A.get(), A->InHistory.TotalPushes, A->OutHistory.TotalPushes});
  }
  FTotalInPushes = TotalIn.TotalPushes;
  FTotalOutPushes = TotalOut.TotalPushes;
  FTotalsMade = true;
  ++FTotalsRemade;
}

void TAdapterList::AdvanceTotals() {
  // Every history grows by one second per reading, so the sum of the
  // newest seconds is the totals' newest second, and the second that falls
  // out of each full history falls out of the full totals.  A history
  // cleared, an item gone, come or switched: made afresh.
  bool Same = FTotalsMade && TotalIn.TotalPushes == FTotalInPushes && TotalOut.TotalPushes == FTotalOutPushes;
  uint64_t In = 0, Out = 0;
  size_t Source = 0;
  for (auto& A : FItems) {
    if (!Same) break;
    if (!A->Active()) continue;
    const TTotalSource* S = Source < FTotalSources.size() ? &FTotalSources[Source++] : nullptr;
    Same = S && S->Item == A.get() && A->InHistory.TotalPushes == S->InPushes + 1 &&
           A->OutHistory.TotalPushes == S->OutPushes + 1;
    In += A->InHistory.GetSample(0);
    Out += A->OutHistory.GetSample(0);
  }
  if (!Same || Source != FTotalSources.size()) {
    UpdateTotals();
    return;
  }
  // Nothing active, as before: the totals stay empty.
  if (FTotalSources.empty()) return;
  Source = 0;
  for (auto& A : FItems)
    if (A->Active()) FTotalSources[Source++] = {A.get(), A->InHistory.TotalPushes, A->OutHistory.TotalPushes};
  TotalIn.Push(In);
  TotalOut.Push(Out);
  FTotalInPushes = TotalIn.TotalPushes;
  FTotalOutPushes = TotalOut.TotalPushes;
}

void TAdapterList::Save(TMeterixDB& Db) {
  const TDateTime Current = Now();
  RollHour(Current);
  // The in-memory stand-in keeps nothing: the counts wait for the first
  // save after the file was opened, or are said at the end as not saved.
  if (Db.IsFallback()) return;
  const THourKey Hour = FUnsavedHour;
  const std::string UserName = OSUtilities().GetUserName();
  TApplicationUsageWriter* const Writer = FApplicationUsage.get();

  TMinuteSave Record;
  Record.LastSeen = Current;
  // A process without a user name still books its traffic somewhere.
  Record.User = UserName.empty() ? "?" : UserName;

  // Items without a name cannot be stored.
  std::vector<TAdapterItem*> Named;
  for (auto& A : FItems) {
    if (A->Name.empty()) continue;
    Named.push_back(A.get());
    Record.Adapters.push_back({A->Name, A->GetDisplayName(), A->Kind, A->Active()});
  }

  // Every hour written, for the repair of rows without a count.
  Record.Hours.push_back(Hour);
  auto Want = [&](const THourKey& K) {
    if (std::find(Record.Hours.begin(), Record.Hours.end(), K) == Record.Hours.end()) Record.Hours.push_back(K);
  };
  for (auto& A : FItems)
    for (const TAdapterItem::THourCount& C : A->EarlierHours) Want({C.Day, C.Hour});
  if (Writer)
    for (const THourKey& K : Writer->ClosedHours()) Want(K);

  // What this save writes, so that only that is taken off the counters once
  // the transaction has committed.
  struct TWritten {
    TAdapterItem* Item;
    size_t EarlierHours;  // entries of earlier hours written, from the front
    uint64_t In, Out;     // of the current hour
  };
  std::vector<TWritten> Written;
  for (auto& A : FItems) {
    if (!A->Active() || A->Kind == akApplications || A->Name.empty()) continue;
    for (const TAdapterItem::THourCount& C : A->EarlierHours)
      Record.Usage.push_back({A->Name, {C.Day, C.Hour}, C.In, C.Out});
    const bool Counted = A->UnsavedIn != 0 || A->UnsavedOut != 0;
    if (Counted) Record.Usage.push_back({A->Name, Hour, A->UnsavedIn, A->UnsavedOut});
    if (Counted || !A->EarlierHours.empty())
      Written.push_back({A.get(), A->EarlierHours.size(), Counted ? A->UnsavedIn : 0, Counted ? A->UnsavedOut : 0});
  }

  TAdapterItem* Applications = nullptr;
  for (auto& A : FItems)
    if (A->Active() && A->Kind == akApplications) {
      Applications = A.get();
      break;
    }
  size_t ClosedCount = 0;
  if (Applications) {
    Record.ApplicationsAdapter = Applications->Name;
    if (Writer) Record.ApplicationHours = Writer->ClosedHours();
    ClosedCount = Record.ApplicationHours.size();
    Record.ApplicationHours.push_back(Hour);
    Record.WriteApplications = [&](size_t Index, int64_t UsageId) {
      if (!Writer) return;
      if (Index < ClosedCount)
        Writer->WriteClosedHour(Db, Index, UsageId);
      else
        Writer->WriteUsage(Db, UsageId);
    };
  }

  // The tracker's lock comes after the database's: hold it across the
  // writer's steps and its Committed.
  TSQLiteDBEx::TGuard Guard(Db);
  TMinuteSaveResult Result;
  try {
    Result = WriteMinuteSave(Db, Record);
  } catch (...) {
    if (Applications && Writer) Writer->RolledBack();
    throw;
  }
  for (const auto& W : Written) {
    auto& Earlier = W.Item->EarlierHours;
    for (size_t I = 0; I < W.EarlierHours; ++I)
      FCommitted.push_back({W.Item->Name, Earlier[I].Day, Earlier[I].Hour, Earlier[I].In, Earlier[I].Out});
    if (W.In != 0 || W.Out != 0) FCommitted.push_back({W.Item->Name, Hour.Day, Hour.Hour, W.In, W.Out});
    Earlier.erase(Earlier.begin(), Earlier.begin() + static_cast<std::ptrdiff_t>(W.EarlierHours));
    W.Item->SetUnsaved(W.Item->UnsavedIn - W.In, W.Item->UnsavedOut - W.Out);
  }
  if (Result.Repaired > 0)
    FNotices.push_back(FormatText(Language().Translate("%s usage rows of the current hour had no count and were "
                                                       "repaired."),
                                  {std::to_string(Result.Repaired)}));
  // An inactive adapter is counted but never saved: what it moved until now
  // must not be booked on the hour in which it is switched on.
  for (auto& A : FItems)
    if (!A->Active()) A->ClearUnsaved();
  for (TAdapterItem* A : Named) A->HasRow = true;
  for (size_t I : Result.Missing) Named[I]->HasRow = Named[I]->Active();
  // The applications adapter's hourly row is always recomputed from the
  // applications, so its own counters are never written.
  // What it counted is still booked in the hour it was counted in.
  if (Applications) {
    for (const TAdapterItem::THourCount& C : Applications->EarlierHours)
      if (C.In != 0 || C.Out != 0) FCommitted.push_back({Applications->Name, C.Day, C.Hour, C.In, C.Out});
    if (Applications->UnsavedIn != 0 || Applications->UnsavedOut != 0)
      FCommitted.push_back({Applications->Name, Hour.Day, Hour.Hour, Applications->UnsavedIn, Applications->UnsavedOut});
  }
  if (Applications) Applications->ClearUnsaved();
  if (Applications && Writer) Writer->Committed();
}

void TAdapterList::ResetAll() {
  for (auto& A : FItems) A->Reset();
  if (FApplicationUsage) FApplicationUsage->Forget();
  FCommitted.clear();
  UpdateTotals();
  ResetTime = Now();
}

bool TAdapterList::CreditInitial(uint64_t In, uint64_t Out) {
  auto First = std::find_if(FItems.begin(), FItems.end(), [](const auto& A) { return A->Active(); });
  if (First == FItems.end()) return false;
  TAdapterItem& Item = **First;
  if (Item.Kind != akApplications) {
    Item.SetUnsaved(Item.UnsavedIn + In, Item.UnsavedOut + Out);
    return true;
  }
  // Into the counts the save writes, not into the rate history: the
  // device would book the history's second once more as new traffic.
  const uint32_t PID = uint32_t(getpid());
  TProcessTrack::TGuard Guard(ProcessTracker());
  std::unique_ptr<TProcessItem>& Process = Guard.Processes()[PID];
  if (!Process) {
    Process = std::make_unique<TProcessItem>();
    Process->ExePath = OwnExecutable();
    Process->Description = "Meterix";
    Process->PID = PID;
  }
  std::unique_ptr<TConnectionItem>& Connection = Process->Connections[0];
  if (!Connection) Connection = std::make_unique<TConnectionItem>(nullptr, TConnectionInfo{});
  Connection->Received += In;
  Connection->Sent += Out;
  return true;
}

bool TAdapterList::HasKind(uint8_t Kind) const {
  for (auto& A : FItems)
    if (A->Kind == Kind) return true;
  return false;
}

bool TAdapterList::HasStoredRow() const {
  return std::any_of(FItems.begin(), FItems.end(), [](const auto& A) { return A->HasRow; });
}

int TAdapterList::ActiveCount() const {
  int N = 0;
  for (auto& A : FItems) N += A->Active() ? 1 : 0;
  return N;
}

TUsageTotals TAdapterList::GetSessionTotals() const {
  TUsageTotals T;
  for (auto& A : FItems)
    if (A->Active()) T.Add(A->SessionIn, A->SessionOut);
  return T;
}

TUsageTotals TAdapterList::GetUnsavedTotals() const {
  TUsageTotals T;
  for (auto& A : FItems)
    if (A->Active()) T.Add(A->AllUnsavedIn(), A->AllUnsavedOut());
  return T;
}

bool TAdapterList::AnyGraphShown() const {
  for (auto& A : FItems)
    if (A->HasGraph()) return true;
  return false;
}

namespace {
std::unique_ptr<TAdapterList> TheList;
}

TAdapterList& AdapterList() {
  if (!TheList) TheList = std::make_unique<TAdapterList>(std::make_unique<TProcessUsageWriter>(ProcessTracker()));
  return *TheList;
}

void SetAdapterList(std::unique_ptr<TAdapterList> List) { TheList = std::move(List); }

void FreeAdapterList() { TheList.reset(); }

}  // namespace Meterix
