// The background watcher of the adapters' address configuration.
//
// Once a second it reads the adapter list and sums its addresses, netmasks
// and gateways into a CRC-32; only when that changes does it do the costly
// part, resolving the hardware addresses of the current gateways, and then
// tells the GUI thread.  The change event is queued, never a call the
// worker waits on: the GUI thread may itself be waiting for this thread to
// end.  A queued event that arrives after its monitor is gone is dropped.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "core/system/signalled_thread.h"
#include "traffic/hw_addr.h"
#include "traffic/if_list.h"

namespace Meterix {

class TNetConfigMonitor : public TSignalledThread {
 public:
  using TChangeEvent = std::function<void(TNetConfigMonitor& Sender)>;
  // Not started; NetConfigMonitor() starts the global one.
  TNetConfigMonitor();
  ~TNetConfigMonitor() override;

  // A copy of the hardware addresses of the current gateways.
  std::vector<THWAddr> GetGateways() const;
  // Set and cleared on the GUI thread; the handler runs there.
  void SetOnChange(TChangeEvent Handler);

 protected:
  void DoExecute() override;

 private:
  struct TEvents {
    TNetConfigMonitor* Owner = nullptr;
    TChangeEvent OnChange;
  };
  void CheckConfiguration();

  uint32_t FCrc = 0;
  mutable std::mutex FGatewaysLock;
  std::vector<THWAddr> FGateways;
  std::shared_ptr<TEvents> FEvents;
};

// CRC-32 over every adapter's IPv4 addresses, IPv4 netmasks, IPv6 addresses
// and gateways, in list order, each in network byte order.
uint32_t NetConfigCrc(const TIfList& List);

// The global monitor, created and started on first use.
TNetConfigMonitor& NetConfigMonitor();
// Stops and frees it (program end, tests).
void FreeNetConfigMonitor();

}  // namespace Meterix
