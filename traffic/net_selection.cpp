// Known networks: table GATEWAY and the monitored-network rule.
#include "traffic/net_selection.h"

#include "core/storage/meterix_db.h"
#include "core/settings/settings.h"
#include "traffic/net_config_monitor.h"

namespace Meterix {

namespace {

std::unique_ptr<TNetSelectionDict> TheKnownNetworks;

// Closes the statement of a scope that may end by an exception; the
// exception that is already on its way is the one the caller sees.
class TStatementScope {
 public:
  explicit TStatementScope(TSQLiteDB& Db) : FDb(Db) {}
  ~TStatementScope() {
    if (!FDb.HasStatement()) return;
    try {
      FDb.CloseQuery();
    } catch (const std::exception&) {
    }
  }
  TStatementScope(const TStatementScope&) = delete;
  TStatementScope& operator=(const TStatementScope&) = delete;

 private:
  TSQLiteDB& FDb;
};

}  // namespace

void TNetSelectionItem::Touch() { LastSeen = Today(); }

void TNetSelectionDict::Load() {
  TMeterixDB& Db = Database();
  TSQLiteDBEx::TGuard Guard(Db);
  TStatementScope Scope(Db);
  Clear();
  Db.Prepare("SELECT * FROM GATEWAY ORDER BY LAST_SEEN DESC");
  while (Db.Step()) {
    auto Item = std::make_unique<TNetSelectionItem>();
    Item->HWAddr = StrToHWAddr(Db.ColumnTextByName("HWADDR"));
    Item->Enabled = Db.ColumnBoolByName("ENABLED");
    Item->LastSeen = Db.ColumnDateByName("LAST_SEEN");
    Item->Name = Db.ColumnTextByName("NAME");
    Add(std::move(Item));
  }
  Db.CloseQuery();
}

void TNetSelectionDict::Save() {
  TMeterixDB& Db = Database();
  TSQLiteDBEx::TGuard Guard(Db);
  TStatementScope Scope(Db);
  Db.Prepare(
      "INSERT OR REPLACE INTO GATEWAY (HWADDR, ENABLED, LAST_SEEN, NAME) VALUES (:HWADDR, :ENABLED, "
      ":LAST_SEEN, :NAME)");
  for (const auto& [Key, Item] : FItems) {
    Db.BindTextByName("HWADDR", HWAddrToStr(Item->HWAddr));
    Db.BindBoolByName("ENABLED", Item->Enabled);
    Db.BindDateByName("LAST_SEEN", Item->LastSeen);
    Db.BindTextByName("NAME", Item->Name);
    Db.ExecPrepared();
  }
  Db.CloseQuery();
}

bool TNetSelectionDict::IsMonitored() { return IsMonitored(NetConfigMonitor().GetGateways()); }

bool TNetSelectionDict::IsMonitored(const std::vector<THWAddr>& Gateways) {
  const TDateTime Day = Today();
  for (const THWAddr& HW : Gateways) {
    if (TNetSelectionItem* Known = Find(HW)) {
      if (DateOf(Known->LastSeen) != Day) {
        Known->Touch();
        Save();
      }
      if (Known->Enabled) return true;
      continue;
    }
    auto Item = std::make_unique<TNetSelectionItem>();
    Item->HWAddr = HW;
    Item->Touch();
    Add(std::move(Item));
    Save();
  }
  return false;
}

TNetSelectionItem* TNetSelectionDict::Find(const THWAddr& HWAddr) {
  const auto It = FItems.find(HWAddrToInt(HWAddr));
  return It == FItems.end() ? nullptr : It->second.get();
}

TNetSelectionItem& TNetSelectionDict::Add(std::unique_ptr<TNetSelectionItem> Item) {
  auto& Slot = FItems[HWAddrToInt(Item->HWAddr)];
  Slot = std::move(Item);
  return *Slot;
}

void TNetSelectionDict::Remove(const THWAddr& HWAddr) { FItems.erase(HWAddrToInt(HWAddr)); }

TNetSelectionDict& KnownNetworks() {
  if (!TheKnownNetworks) TheKnownNetworks = std::make_unique<TNetSelectionDict>();
  return *TheKnownNetworks;
}

void FreeKnownNetworks() {
  FreeNetConfigMonitor();
  TheKnownNetworks.reset();
}

bool IsMonitoringActive(bool Collecting) {
  return (Settings().NetSelection == 0 || KnownNetworks().IsMonitored()) && Collecting;
}

}  // namespace Meterix
