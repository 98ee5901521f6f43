// The known networks: every network this computer has been on, recognised by
// the hardware address of its default gateway, with the user's name for it
// and whether traffic is counted there.  Stored in table GATEWAY.
//
// The dictionary and its statements belong to the GUI thread; only the
// gateway list it reads comes from the configuration monitor's thread.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/formats/date_time.h"
#include "traffic/hw_addr.h"

namespace Meterix {

struct TNetSelectionItem {
  std::string Name;
  THWAddr HWAddr;
  bool Enabled = false;
  // Midnight (local time) of the last day the gateway was present.
  TDateTime LastSeen = 0;

  // LastSeen := today.
  void Touch();
};

class TNetSelectionDict {
 public:
  // Keyed by the gateway's address as a 48-bit number.
  using TItems = std::map<uint64_t, std::unique_ptr<TNetSelectionItem>>;

  // Replaces the contents with the rows of GATEWAY, newest first.  Database
  // errors reach the caller (the lock is released first).
  void Load();
  // Writes every item (INSERT OR REPLACE); opens no transaction of its own.
  void Save();

  // Whether a present gateway belongs to an enabled known network.  Reads
  // the gateways of the configuration monitor, starting it on first use.
  bool IsMonitored();
  // The same rule for the given gateways: a known one is touched (and the
  // dictionary saved) once a day, a new one is recorded disabled and
  // unnamed, and the first enabled one answers true.
  bool IsMonitored(const std::vector<THWAddr>& Gateways);

  TNetSelectionItem* Find(const THWAddr& HWAddr);
  // Replaces an item with the same address.
  TNetSelectionItem& Add(std::unique_ptr<TNetSelectionItem> Item);
  void Remove(const THWAddr& HWAddr);
  void Clear() { FItems.clear(); }
  size_t Count() const { return FItems.size(); }
  const TItems& Items() const { return FItems; }

 private:
  TItems FItems;
};

// The global known networks, created on first use.
TNetSelectionDict& KnownNetworks();
// Program end: stops the configuration monitor first, then frees the known
// networks.
void FreeKnownNetworks();

// Counting is on when every network counts (NetSelection 0) or the current
// network is an enabled known one, and this instance is the collecting
// instance (Collecting).  The main loop asks once a second.
bool IsMonitoringActive(bool Collecting);

}  // namespace Meterix
