#include "traffic/adapter_list.h"

#include <algorithm>
#include <stdexcept>

#include "core/settings/language.h"
#include "core/settings/text_format.h"
#include "core/storage/meterix_db.h"
#include "core/system/os_util.h"
#include "traffic/process_usage_writer.h"

namespace Meterix {

TAdapterList::TAdapterList()
    : ResetTime(Now()), FProcessUsage(std::make_unique<TProcessUsageWriter>(ProcessTracker())) {
  ApplicationUsage = FProcessUsage.get();
}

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

void TAdapterList::Load(TMeterixDB& Db) {
  Clear();
  MergeRows(Db);
}

void TAdapterList::MergeRows(TMeterixDB& Db) {
  struct TRow {
    std::string Name, Desc;
    uint8_t Kind;
    bool Active;
  };
  std::vector<TRow> Rows;
  {
    TSQLiteDBEx::TGuard Guard(Db);
    Db.Prepare("SELECT NAME, DESC, KIND, ACTIVE FROM ADAPTER ORDER BY ID");
    try {
      while (Db.Step())
        Rows.push_back({Db.ColumnText(0), Db.ColumnText(1), static_cast<uint8_t>(Db.ColumnInt(2)), Db.ColumnBool(3)});
    } catch (...) {
      Db.CloseQuery();
      throw;
    }
    Db.CloseQuery();
  }
  for (auto& R : Rows) {
    auto Known = std::find_if(FItems.begin(), FItems.end(),
                              [&](const auto& A) { return A->Kind == R.Kind && A->Name == R.Name; });
    TAdapterItem& Item = Known != FItems.end() ? **Known : Add(NewItem(R.Name, R.Desc, R.Kind));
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
    if (ApplicationUsage && ApplicationsActive) ApplicationUsage->CloseHour(FUnsavedHour);
  }
  FUnsavedHour = Hour;
}

void TAdapterList::UpdateCounters(TMeterixDB& Db) {
  // What was counted before this reading belongs to the hour it was
  // counted in.
  RollHour(Now());
  {
    std::unique_ptr<TIfList> System = CreateIfList();
    std::vector<bool> Seen(FItems.size(), false);
    for (int I = 0; I < System->Count(); ++I) {
      const TIfItem& If = (*System)[I];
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
  UpdateTotals();
  if (FirstError) std::rethrow_exception(FirstError);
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
  for (auto& A : FItems) {
    if (!A->Active()) continue;
    TRateHistory::Merge(TotalIn, TotalIn, A->InHistory);
    TRateHistory::Merge(TotalOut, TotalOut, A->OutHistory);
  }
}

namespace {

// Closes the current statement when a step of the save raises.
void Run(TMeterixDB& Db, const std::function<void()>& Body) {
  try {
    Body();
  } catch (...) {
    if (Db.HasStatement()) {
      try {
        Db.CloseQuery();
      } catch (...) {
      }
    }
    throw;
  }
  if (Db.HasStatement()) Db.CloseQuery();
}

}  // namespace

void TAdapterList::Save(TMeterixDB& Db) {
  const TDateTime Current = Now();
  RollHour(Current);
  // The in-memory stand-in of a busy file keeps nothing: the counts wait
  // for the first save after the file was opened.
  if (Db.WaitingForFile()) return;
  const THourKey Hour = FUnsavedHour;
  const std::string UserName = OSUtilities().GetUserName();

  // What this save writes, so that only that is taken off the counters once
  // the transaction has committed.
  struct TWritten {
    TAdapterItem* Item;
    size_t EarlierHours;  // entries of earlier hours written, from the front
    uint64_t In, Out;     // of the current hour
  };
  std::vector<TWritten> Written;
  std::vector<std::string> Repairs;
  std::vector<TAdapterItem*> Missing;
  TAdapterItem* Applications = nullptr;

  TSQLiteDBEx::TGuard Guard(Db);
  Db.BeginTransaction();
  try {
    // Adapter rows.  Items without a name cannot be stored; an empty
    // display name falls back to the name, since DESC may not be NULL.
    Run(Db, [&] {
      Db.Prepare("UPDATE ADAPTER SET DESC = :DESC, ACTIVE = :ACTIVE, LAST_SEEN = :LAST_SEEN WHERE NAME = :NAME");
      Db.BindDateTimeByName("LAST_SEEN", Current);
      for (auto& A : FItems) {
        if (A->Name.empty()) continue;
        const std::string Desc = A->GetDisplayName();
        Db.BindTextByName("NAME", A->Name);
        Db.BindTextByName("DESC", Desc.empty() ? A->Name : Desc);
        Db.BindBoolByName("ACTIVE", A->Active());
        Db.ExecPrepared();
        if (Db.Changes() == 0) Missing.push_back(A.get());
      }
    });
    if (!Missing.empty()) {
      Run(Db, [&] {
        Db.Prepare("INSERT INTO ADAPTER (NAME, DESC, KIND, ACTIVE, LAST_SEEN) VALUES (:NAME, :DESC, :KIND, :ACTIVE, "
                   ":LAST_SEEN)");
        Db.BindDateTimeByName("LAST_SEEN", Current);
        for (TAdapterItem* A : Missing) {
          if (!A->Active()) continue;
          const std::string Desc = A->GetDisplayName();
          Db.BindTextByName("NAME", A->Name);
          Db.BindTextByName("DESC", Desc.empty() ? A->Name : Desc);
          Db.BindIntByName("KIND", A->Kind);
          Db.BindBoolByName("ACTIVE", true);
          Db.ExecPrepared();
        }
      });
    }

    Run(Db, [&] {
      Db.Prepare("INSERT OR IGNORE INTO USER (NAME) VALUES (:NAME)");
      // A process without a user name still books its traffic somewhere.
      Db.BindTextByName("NAME", UserName.empty() ? "?" : UserName);
      Db.ExecPrepared();
    });
    const std::string User = UserName.empty() ? "?" : UserName;

    // A row of an hour being written without a count (left by a damaged or
    // hand-edited file) could never be added to: every save would fail on
    // it.  It gets its missing count as 0, and the user hears of it once.
    std::vector<THourKey> Hours{Hour};
    auto Want = [&](const THourKey& K) {
      if (std::find(Hours.begin(), Hours.end(), K) == Hours.end()) Hours.push_back(K);
    };
    for (auto& A : FItems)
      for (const TAdapterItem::THourCount& C : A->EarlierHours) Want({C.Day, C.Hour});
    if (ApplicationUsage)
      for (const THourKey& K : ApplicationUsage->ClosedHours()) Want(K);
    Run(Db, [&] {
      Db.Prepare("UPDATE USAGE SET DATA_IN = IFNULL(DATA_IN, 0), DATA_OUT = IFNULL(DATA_OUT, 0) WHERE DAY = :DAY AND "
                 "HOUR = :HOUR AND (DATA_IN IS NULL OR DATA_OUT IS NULL)");
      int Repaired = 0;
      for (const THourKey& K : Hours) {
        Db.BindDateByName("DAY", K.Day);
        Db.BindIntByName("HOUR", K.Hour);
        Db.ExecPrepared();
        Repaired += Db.Changes();
      }
      if (Repaired > 0)
        Repairs.push_back(FormatText(Language().Translate("%s usage rows of the current hour had no count and were "
                                                          "repaired."),
                                     {std::to_string(Repaired)}));
    });
    Run(Db, [&] {
      Db.Prepare(
          "INSERT INTO USAGE (ADAPTER_ID, USER_ID, DAY, HOUR, DATA_IN, DATA_OUT) VALUES ((SELECT ID FROM ADAPTER WHERE "
          "ADAPTER.NAME = :ADAPTER_NAME),(SELECT ID FROM USER WHERE USER.NAME = :USER_NAME),:DAY, :HOUR, :DATA_IN, "
          ":DATA_OUT) ON CONFLICT(ADAPTER_ID, USER_ID, DAY, HOUR) DO UPDATE SET DATA_IN = DATA_IN + excluded.DATA_IN, "
          "DATA_OUT = DATA_OUT + excluded.DATA_OUT");
      Db.BindTextByName("USER_NAME", User);
      auto Book = [&](const TAdapterItem& A, TDateTime Day, int H, uint64_t In, uint64_t Out) {
        Db.BindDateByName("DAY", Day);
        Db.BindIntByName("HOUR", H);
        Db.BindInt64ByName("DATA_IN", static_cast<int64_t>(In));
        Db.BindInt64ByName("DATA_OUT", static_cast<int64_t>(Out));
        Db.BindTextByName("ADAPTER_NAME", A.Name);
        Db.ExecPrepared();
      };
      for (auto& A : FItems) {
        if (!A->Active() || A->Kind == akApplications || A->Name.empty()) continue;
        for (const TAdapterItem::THourCount& C : A->EarlierHours) Book(*A, C.Day, C.Hour, C.In, C.Out);
        const bool Current = A->UnsavedIn != 0 || A->UnsavedOut != 0;
        if (Current) Book(*A, Hour.Day, Hour.Hour, A->UnsavedIn, A->UnsavedOut);
        if (Current || !A->EarlierHours.empty())
          Written.push_back({A.get(), A->EarlierHours.size(), Current ? A->UnsavedIn : 0,
                             Current ? A->UnsavedOut : 0});
      }
    });

    for (auto& A : FItems)
      if (A->Active() && A->Kind == akApplications) {
        Applications = A.get();
        break;
      }
    if (Applications) {
      const std::vector<THourKey> Closed = ApplicationUsage ? ApplicationUsage->ClosedHours() : std::vector<THourKey>{};
      for (size_t I = 0; I < Closed.size(); ++I)
        SaveApplicationUsage(Db, *Applications, User, Closed[I],
                             [&](int64_t UsageId) { ApplicationUsage->WriteClosedHour(Db, I, UsageId); });
      SaveApplicationUsage(Db, *Applications, User, Hour, [&](int64_t UsageId) {
        if (ApplicationUsage) ApplicationUsage->WriteUsage(Db, UsageId);
      });
    }
    Db.Commit();
  } catch (...) {
    try {
      Db.Rollback();
    } catch (...) {
    }
    if (Applications && ApplicationUsage) ApplicationUsage->RolledBack();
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
  FNotices.insert(FNotices.end(), Repairs.begin(), Repairs.end());
  // An inactive adapter is counted but never saved: what it moved until now
  // must not be booked on the hour in which it is switched on.
  for (auto& A : FItems)
    if (!A->Active()) A->ClearUnsaved();
  for (auto& A : FItems)
    if (!A->Name.empty()) A->HasRow = true;
  for (TAdapterItem* A : Missing) A->HasRow = A->Active();
  // The applications adapter's hourly row is always recomputed from the
  // applications, so its own counters are never written.
  if (Applications && (Applications->AllUnsavedIn() != 0 || Applications->AllUnsavedOut() != 0))
    FCommitted.push_back(
        {Applications->Name, Hour.Day, Hour.Hour, Applications->AllUnsavedIn(), Applications->AllUnsavedOut()});
  if (Applications) Applications->ClearUnsaved();
  if (Applications && ApplicationUsage) ApplicationUsage->Committed();
}

void TAdapterList::SaveApplicationUsage(TMeterixDB& Db, const TAdapterItem& Applications, const std::string& User,
                                        const THourKey& Hour, const std::function<void(int64_t)>& Write) {
  Run(Db, [&] {
    Db.Prepare(
        "INSERT OR IGNORE INTO USAGE (ADAPTER_ID, USER_ID, DAY, HOUR, DATA_IN, DATA_OUT) VALUES ((SELECT ID FROM "
        "ADAPTER WHERE ADAPTER.NAME = :ADAPTER_NAME),(SELECT ID FROM USER WHERE USER.NAME = :USER_NAME),:DAY, :HOUR, "
        "0, 0)");
    Db.BindTextByName("ADAPTER_NAME", Applications.Name);
    Db.BindTextByName("USER_NAME", User);
    Db.BindDateByName("DAY", Hour.Day);
    Db.BindIntByName("HOUR", Hour.Hour);
    Db.ExecPrepared();
  });
  int64_t UsageId = 0;
  bool Found = false;
  Run(Db, [&] {
    Db.Prepare(
        "SELECT ID FROM USAGE WHERE ADAPTER_ID = (SELECT ID FROM ADAPTER WHERE ADAPTER.NAME = :ADAPTER_NAME) AND "
        "USER_ID = (SELECT ID FROM USER WHERE USER.NAME = :USER_NAME) AND DAY = :DAY AND HOUR = :HOUR");
    Db.BindTextByName("ADAPTER_NAME", Applications.Name);
    Db.BindTextByName("USER_NAME", User);
    Db.BindDateByName("DAY", Hour.Day);
    Db.BindIntByName("HOUR", Hour.Hour);
    if (Db.Step() && !Db.ColumnIsNull(0)) {
      UsageId = Db.ColumnInt64(0);
      Found = true;
    }
  });
  if (!Found) throw std::runtime_error("Failed to get USAGE.ID");
  Write(UsageId);
  Run(Db, [&] {
    Db.Prepare(
        "UPDATE USAGE SET DATA_IN = (SELECT IFNULL(SUM(DATA_IN), 0) FROM PROCESS_USAGE JOIN PROCESS ON "
        "PROCESS_USAGE.PROCESS_ID = PROCESS.ID WHERE USAGE_ID = USAGE.ID AND EXCLUDED = 0), DATA_OUT = (SELECT "
        "IFNULL(SUM(DATA_OUT), 0) FROM PROCESS_USAGE JOIN PROCESS ON PROCESS_USAGE.PROCESS_ID = PROCESS.ID WHERE "
        "USAGE_ID = USAGE.ID AND EXCLUDED = 0) WHERE ID = :ID");
    Db.BindInt64ByName("ID", UsageId);
    Db.ExecPrepared();
  });
}

void TAdapterList::ResetAll() {
  for (auto& A : FItems) A->Reset();
  ResetTime = Now();
}

bool TAdapterList::HasKind(uint8_t Kind) const {
  for (auto& A : FItems)
    if (A->Kind == Kind) return true;
  return false;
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
  if (!TheList) TheList = std::make_unique<TAdapterList>();
  return *TheList;
}

void SetAdapterList(std::unique_ptr<TAdapterList> List) { TheList = std::move(List); }

void FreeAdapterList() { TheList.reset(); }

}  // namespace Meterix
