/*
 * Builds the routed network the UPnP tests run in, then starts the gateway daemon and the
 * program's own threads inside its namespaces. The lab has to exist first, since the daemon and
 * TComputer are both launched through one of its namespaces and stay there. Wan reads the kernel
 * counters that tests hold against what the program reports.
 */
#include "services/tests/upnp_router_lab.h"

#include <unistd.h>

#include <chrono>
#include <thread>

#include "core/system/tick_count.h"

namespace Meterix::Testing {

namespace {

// Large frames, so that gigabytes cross the lab in few packets.
constexpr const char* Mtu = "65000";

}  // namespace

// Adds one to the last character without a carry: a uuid ending in 07b gives 07c. The uuid must
// therefore end in a digit whose successor is also a hex digit.
std::string WanUdn(const std::string& Uuid) {
  std::string U = "uuid:" + Uuid;
  U.back() = char(U.back() + 1);
  return U;
}

TUPnPRouterLab::TUPnPRouterLab() {
  for (TNetns* Ns : {&Router, &Lan, &Hostile, &Isp}) {
    if (Ns->Run([] { return ::access("/proc/sys/net/ipv6", F_OK) == 0; })) {
      // With IPv6 off the kernel sends no neighbour or router discovery of its own, which would
      // move the counters under test. "default" covers the links created further down, so this
      // comes before them.
      Ns->WriteNetSysctl("ipv6/conf/all/disable_ipv6", "1");
      Ns->WriteNetSysctl("ipv6/conf/default/disable_ipv6", "1");
    }
    Ns->Ip({"link", "set", "lo", "up"});
  }
  Router.WriteNetSysctl("ipv4/ip_forward", "1");
  Router.Ip({"link", "add", "lan0", "mtu", Mtu, "type", "bridge"});
  const struct {
    TNetns* Ns;
    const char* Port;  // its side on the bridge
    const char* Addr;
  } Hosts[] = {{&Lan, "lanp", "10.77.0.2"}, {&Hostile, "hostp", "10.77.0.3"}};
  for (const auto& H : Hosts) {
    // The peer is created directly in the host's namespace, named by its thread id, so both hosts
    // can call their end eth0.
    Router.Ip({"link", "add", H.Port, "mtu", Mtu, "type", "veth", "peer", "name", "eth0", "mtu", Mtu, "netns",
               std::to_string(H.Ns->ThreadId())});
    Router.Ip({"link", "set", H.Port, "master", "lan0"});
    Router.Ip({"link", "set", H.Port, "up"});
  }
  Router.Ip({"link", "add", "wan0", "mtu", Mtu, "type", "veth", "peer", "name", "eth0", "mtu", Mtu, "netns",
             std::to_string(Isp.ThreadId())});
  Router.Ip({"addr", "add", "10.77.0.1/24", "dev", "lan0"});
  Router.Ip({"addr", "add", "198.51.100.2/24", "dev", "wan0"});
  Router.Ip({"link", "set", "lan0", "up"});
  Router.Ip({"link", "set", "wan0", "up"});
  for (const auto& H : Hosts) {
    H.Ns->Ip({"addr", "add", std::string(H.Addr) + "/24", "dev", "eth0"});
    H.Ns->Ip({"link", "set", "eth0", "up"});
    H.Ns->Ip({"route", "add", "default", "via", "10.77.0.1"});
  }
  Isp.Ip({"addr", "add", "198.51.100.1/24", "dev", "eth0"});
  Isp.Ip({"link", "set", "eth0", "up"});
  // The lab sets up no address translation, so the ISP needs its own route back to the LAN
  // addresses.
  Isp.Ip({"route", "add", "10.77.0.0/24", "via", "198.51.100.2"});
  // A veth end gets its carrier only when both ends are up, hence the wait after all links are
  // set.
  for (TNetns* Ns : {&Lan, &Hostile, &Isp}) TVethLab::WaitUntilUp(*Ns, "eth0");
  TVethLab::WaitUntilUp(Router, "wan0");
  TVethLab::WaitUntilUp(Router, "lan0");
}

TProcNetDev TUPnPRouterLab::Wan() { return Router.Run([] { return ReadProcNetDev("wan0"); }); }

bool TGatewayDaemon::Start(TNetns& Ns, const std::string& Uuid, const std::string& Listen) {
  const std::string Config = FFolder.File("miniupnpd-" + Uuid + ".conf");
  WriteFile(Config, "ext_ifname=wan0\nlistening_ip=" + Listen +
                        "\nhttp_port=2189\nenable_natpmp=no\nenable_upnp=yes\nsecure_mode=yes\n"
                        "system_uptime=no\nuuid=" + Uuid +
                        "\nfriendly_name=Lab Gateway\n"
                        "allow 1024-65535 10.77.0.0/24 1024-65535\ndeny 0-65535 0.0.0.0/0 0-65535\n");
  TPeerOptions O;
  O.Args = {"/usr/sbin/miniupnpd", "-f", Config, "-d", "-P", FFolder.File("miniupnpd-" + Uuid + ".pid")};
  // The port must agree with http_port in the configuration above.
  O.ReadyPattern = "HTTP listening on port 2189";
  FPeer = std::make_unique<TPeerProcess>();
  return Ns.Run([&] { return FPeer->Start(O); });
}

TComputer::TComputer(TUPnPRouterLab& Lab, const std::string& UDN, const std::string& Host) {
  TUPnPDiscovery::TOptions O;
  O.FirstSearchMs = 0;
  O.SearchPeriodMs = 2000;
  O.LifetimeMs = 5000;
  Discovery = std::make_unique<TUPnPDiscovery>(O);
  // The device is given a plain pointer to the discovery, which must outlive it.
  Device = std::make_unique<TUPnPDevice>(TUPnPDevice::TOptions{Discovery.get(), 200, 30000});
  // The JSON is joined without escaping, so UDN and Host must hold no quotes or backslashes. An
  // empty Host leaves the key out.
  Device->LoadConfig(R"({"udn":")" + UDN + R"(","name":"Lab Gateway")" +
                     (Host.empty() ? std::string() : R"(,"host":")" + Host + "\"") + "}");
  // Threads started there stay in that namespace, and so do their sockets.
  Lab.Lan.Run([&] {
    Discovery->Start();
    Device->Start();
  });
}

TComputer::~TComputer() {
  // The device goes first because it holds the pointer to the discovery.
  Device->Stop();
  Discovery->Stop();
}

bool TComputer::HasUsnOf(const std::string& Uuid) const {
  std::lock_guard<std::mutex> Lock(Discovery->TableLock());
  // The closing @ ends the USN within the key, so a longer version number such as :10 does not
  // match.
  const std::string Usn = "uuid:" + Uuid + "::urn:schemas-upnp-org:device:InternetGatewayDevice:1@";
  for (const auto& [Key, List] : Discovery->Table())
    if (Key.rfind(Usn, 0) == 0) return true;
  return false;
}

int UdpSocket(TNetns& Ns, const char* Addr, uint16_t Port, bool Connect) {
  return Connect ? OpenUdpSender(Ns, Addr, Port) : OpenUdpReceiver(Ns, Addr, Port);
}

}  // namespace Meterix::Testing
