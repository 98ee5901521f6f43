// The namespace lab of the UPnP router tests: a bridge joins the computer
// (10.77.0.2 on eth0), the router's LAN side (10.77.0.1 on lan0) and a
// hostile host (10.77.0.3); the router's WAN link wan0 (198.51.100.2) leads
// to an ISP namespace (198.51.100.1), with forwarding on and large frames,
// so that gigabytes cross it in few packets.  miniupnpd runs in the router,
// the program's discovery and device in the computer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "services/upnp_device.h"
#include "tests/support/peer_process.h"
#include "tests/support/temp_data_folder.h"
#include "tests/support/netns_lab.h"

namespace Meterix::Testing {

constexpr const char* GatewayUuid = "3d3cec3a-8cf0-11e0-98ee-001a6bd2d07b";
constexpr const char* RestartedUuid = "4d3cec3a-8cf0-11e0-98ee-001a6bd2d07b";
constexpr const char* HostileUuid = "5d3cec3a-8cf0-11e0-98ee-001a6bd2d07b";
// The daemon gives its WAN device the uuid with one added to its last digit.
std::string WanUdn(const std::string& Uuid);

constexpr size_t LabDatagram = 60000;  // fits the lab's frames whole

struct TUPnPRouterLab {
  TNetns Router, Lan, Hostile, Isp;
  TUPnPRouterLab();
  // The kernel's counters of the router's WAN link.
  TProcNetDev Wan();
};

// One miniupnpd, run in the foreground with every request logged, named
// "Lab Gateway" and serving wan0's counters on port 2189.
class TGatewayDaemon {
 public:
  bool Start(TNetns& Ns, const std::string& Uuid, const std::string& Listen);
  void Stop() { FPeer.reset(); }
  std::string Log() const { return FPeer ? FPeer->Log() : std::string(); }

 private:
  TTempDataFolder FFolder;
  std::unique_ptr<TPeerProcess> FPeer;
};

// The program's discovery and device, in the computer's namespace, with
// search rounds of two seconds and entries kept for five.
struct TComputer {
  // Host: the address the adapter is bound to; none when empty.
  TComputer(TUPnPRouterLab& Lab, const std::string& UDN, const std::string& Host = "");
  ~TComputer();
  bool HasUsnOf(const std::string& Uuid) const;
  std::unique_ptr<TUPnPDiscovery> Discovery;
  std::unique_ptr<TUPnPDevice> Device;
};

// A UDP socket in Ns: connected to Addr:Port, or bound there.
int UdpSocket(TNetns& Ns, const char* Addr, uint16_t Port, bool Connect);

}  // namespace Meterix::Testing
