// The configuration monitor's thread body and its global instance.
#include "traffic/net_config_monitor.h"

#include "core/system/gui_dispatcher.h"
#include "traffic/crc32.h"
#include "traffic/ping.h"

namespace Meterix {

namespace {

constexpr int64_t PassIntervalMs = 1000;

uint32_t AddIPv4(uint32_t Crc, uint32_t Value) {
  // First octet in the lowest byte: the bytes in order are network order.
  const uint8_t Bytes[4] = {uint8_t(Value), uint8_t(Value >> 8), uint8_t(Value >> 16), uint8_t(Value >> 24)};
  return Crc32(Crc, Bytes, sizeof Bytes);
}

std::unique_ptr<TNetConfigMonitor> TheMonitor;

}  // namespace

uint32_t NetConfigCrc(const TIfList& List) {
  // A list with no addresses, masks or gateways sums to 0, which is also FCrc's starting value, so
  // a first pass over it reports no change.
  uint32_t Crc = 0;
  for (int I = 0; I < List.Count(); ++I) {
    const TIfItem& Item = List[I];
    for (uint32_t A : Item.IPv4Addrs) Crc = AddIPv4(Crc, A);
    for (uint32_t M : Item.IPv4Masks) Crc = AddIPv4(Crc, M);
    for (const TIn6_addr& A : Item.IPv6Addrs) Crc = Crc32(Crc, A.data(), A.size());
    for (const TIPAddr& G : Item.Gateways)
      Crc = Crc32(Crc, G.Address.data(), G.Family == IPAddrFamilyIPv4 ? 4 : 16);
  }
  return Crc;
}

TNetConfigMonitor::TNetConfigMonitor() : FEvents(std::make_shared<TEvents>()) { FEvents->Owner = this; }

// The worker runs this class's DoExecute on its members, so it has to end before they are
// destroyed.
TNetConfigMonitor::~TNetConfigMonitor() { Stop(); }

std::vector<THWAddr> TNetConfigMonitor::GetGateways() const {
  std::lock_guard<std::mutex> Guard(FGatewaysLock);
  return FGateways;
}

void TNetConfigMonitor::SetOnChange(TChangeEvent Handler) { FEvents->OnChange = std::move(Handler); }

void TNetConfigMonitor::DoExecute() {
  while (!Terminated()) {
    // Only a timeout leads to a pass; a signal ends the thread without waiting out the interval.
    if (Signal.WaitFor(PassIntervalMs) == TAutoResetEvent::TWaitResult::Signaled) return;
    CheckConfiguration();
  }
}

void TNetConfigMonitor::CheckConfiguration() {
  const auto List = TIfList::CreatePlatform();
  const uint32_t Crc = NetConfigCrc(*List);
  if (Crc == FCrc) return;

  // Resolved outside the lock: a gateway that does not answer may take
  // seconds, and the GUI thread reads the list every second.
  std::vector<THWAddr> Gateways;
  for (int I = 0; I < List->Count() && !Terminated(); ++I) {
    for (const TIPAddr& G : (*List)[I].Gateways) {
      THWAddr HW;
      if (ResolveHWAddr(G, HW)) Gateways.push_back(HW);
    }
  }
  // A loop cut short may leave the new list incomplete, so it is dropped and FCrc keeps the old
  // sum.
  if (Terminated()) return;
  {
    std::lock_guard<std::mutex> Guard(FGatewaysLock);
    FGateways = std::move(Gateways);
  }
  // The queued call holds no share of FEvents, so once the monitor is destroyed lock() gives null
  // and nothing is called.
  std::weak_ptr<TEvents> Events = FEvents;
  try {
    GuiDispatcher().Queue([Events] {
      const auto E = Events.lock();
      if (E && E->Owner && E->OnChange) E->OnChange(*E->Owner);
    });
  } catch (const std::exception&) {
    // No GUI to tell.
  }
  FCrc = Crc;
}

TNetConfigMonitor& NetConfigMonitor() {
  if (!TheMonitor) {
    // Stored only once started: if Start throws, TheMonitor stays empty and the next call tries
    // again.
    auto Monitor = std::make_unique<TNetConfigMonitor>();
    Monitor->Start();
    TheMonitor = std::move(Monitor);
  }
  return *TheMonitor;
}

void FreeNetConfigMonitor() { TheMonitor.reset(); }

}  // namespace Meterix
