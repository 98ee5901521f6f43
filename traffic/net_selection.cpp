// Known networks: table GATEWAY and the monitored-network rule.
#include "traffic/net_selection.h"

#include "core/storage/gateway_store.h"
#include "core/storage/meterix_db.h"
#include "core/settings/settings.h"
#include "traffic/net_config_monitor.h"

namespace Meterix {

namespace {

std::unique_ptr<TNetSelectionDict> TheKnownNetworks;

}  // namespace

void TNetSelectionItem::Touch() { LastSeen = Today(); }

void TNetSelectionDict::Load() {
  // Read before Clear, so a database error leaves the items in memory as they were.
  std::vector<TGatewayRow> Rows = LoadGatewayRows(Database());
  Clear();
  for (TGatewayRow& R : Rows) {
    auto Item = std::make_unique<TNetSelectionItem>();
    Item->HWAddr = StrToHWAddr(R.HWAddr);
    Item->Enabled = R.Enabled;
    Item->LastSeen = R.LastSeen;
    Item->Name = std::move(R.Name);
    Add(std::move(Item));
  }
}

void TNetSelectionDict::Save() {
  std::vector<TGatewayRow> Rows;
  for (const auto& [Key, Item] : FItems)
    Rows.push_back({HWAddrToStr(Item->HWAddr), Item->Enabled, Item->LastSeen, Item->Name});
  SaveGatewayRows(Database(), Rows);
}

// Until the monitor's first pass has published gateways the list is empty and the answer is false.
bool TNetSelectionDict::IsMonitored() { return IsMonitored(NetConfigMonitor().GetGateways()); }

bool TNetSelectionDict::IsMonitored(const std::vector<THWAddr>& Gateways) {
  const TDateTime Day = Today();
  for (const THWAddr& HW : Gateways) {
    if (TNetSelectionItem* Known = Find(HW)) {
      // The main loop may ask every second; comparing days limits this save to one per gateway and
      // day.
      if (DateOf(Known->LastSeen) != Day) {
        Known->Touch();
        Save();
      }
      // The first enabled gateway ends the scan: with an enabled A before an unknown B, B is not
      // recorded by this call.
      if (Known->Enabled) return true;
      continue;
    }
    // A second copy of this address later in Gateways is met by Find and not added again.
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
  // An item already in the slot is destroyed by the assignment, so pointers to it from Find become
  // invalid.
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
  // NetSelection 0 skips the known networks; otherwise they are consulted, and new gateways
  // recorded, even when Collecting is false.
  return (Settings().NetSelection == 0 || KnownNetworks().IsMonitored()) && Collecting;
}

}  // namespace Meterix
