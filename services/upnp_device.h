// The device behind a UPnP router adapter: once a second the gateway's four
// WAN counters, read over its own kept-alive connection.
//
// The gateway is looked up by UDN in the discovery's table.  One that comes
// back under a new UDN is found again by its friendly name, but only when
// its old UDN was missing for a whole search round and exactly one service
// carries the name: a host on the LAN cannot take the adapter over by
// announcing the same name beside the real gateway.
//
// The adapter is bound to the address it reads the gateway at (kept in its
// configuration; a configuration without one binds once a whole search
// round has been heard and a single device claims the UDN).  A second device claiming the same UDN (a clone
// of the gateway's description) is a conflict: the counters are still read
// from the bound address and the user is told, once per device.  With no
// address bound yet and several claimants, nothing is read until one is
// left, and the user is told why.  The gateway moves to another address
// only when its bound address was missing for a whole round, a single
// device claims the UDN, and that device never claimed it beside the bound
// one; the user is told of the move.  A gateway that is not
// found raises nothing; after 30 s without a reading the device counts as
// failed, and says why.  Until the discovery's table changes (a new round,
// a description kept or dropped) a gateway that is not in it cannot turn
// up, so the thread sleeps until then instead of looking every second.
//
// A gateway that lacks the packet counters (its answer to them is UPnP error
// 401) still counts its bytes; its packet counters stay 0.
#pragma once

#include <cstdint>
#include <mutex>
#include <set>
#include <string>

#include "kinlet/net/http/http_client.h"
#include "services/upnp_config.h"
#include "services/upnp_discovery.h"
#include "services/upnp_reading.h"
#include "traffic/remote_device.h"

namespace Meterix {

class TUPnPDevice : public TRemoteDevice {
 public:
  struct TOptions {
    TUPnPDiscovery* Discovery = nullptr;  // the program's when nil
    int64_t CycleMs = 1000;
    int64_t SilenceMs = 30000;
  };
  TUPnPDevice();
  explicit TUPnPDevice(const TOptions& Options);
  ~TUPnPDevice() override;

  void LoadConfig(const std::string& Text) override;
  std::string SaveConfig() const override;
  // The gateway's friendly name.
  std::string ToString() const override;
  TUPnPConfig Config() const;

 protected:
  void Poll() override;
  std::string SilenceReason() const override;

 private:
  // Under the table lock: the service to read, or a re-binding.
  bool Lookup(TUPnPServiceItem& Item);
  uint64_t Read(const TUPnPServiceItem& Item, const char* Name, bool& Missing);

  TUPnPDiscovery* FDiscovery;
  TUPnPConfig FUPnPConfig;  // guarded by FConfigMutex
  Kinlet::TKinletHttpClient FHttp;  // the device thread's alone
  TUPnPReadings FReadings;          // likewise
  uint64_t FMissingSince = 0;       // the round the UDN was first missing in; 0 when found
  bool FNoPackets = false;
  bool FRebound = false;                // Lookup followed the name to a new UDN
  TUPnPDiscovery* FWatched = nullptr;   // whose changes wake the thread
  void SetReason(const std::string& Text);
  // Makes Host the bound address.
  void Bind(const std::string& Host);
  uint64_t FHostMissingSince = 0;       // the round the bound address was first missing in; 0 when there
  std::set<std::string> FClaimedBeside;  // addresses that claimed the UDN beside the bound one
  std::set<std::string> FTold;           // conflicts the user was told of
  mutable std::mutex FReasonMutex;
  std::string FReason;  // why no reading, when not the gateway's absence; guarded by FReasonMutex
};

// Makes UPnP router adapters (kind 2) use this device.
void RegisterUPnPDevice();

}  // namespace Meterix
