// The UPnP router adapter against a real gateway daemon (miniupnpd) in the
// namespace lab of upnp_router_lab.h.  The daemon serves the router's WAN
// counters whole, so what the adapter books must be exactly what the
// router's kernel counted on that link.  Discovery and device run in the
// computer's namespace, found and read the way the program does: the search
// leaves from the system's own addresses to the SSDP group.
#include "services/tests/upnp_router_lab.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/system/tick_count.h"
#include "tests/support/wait_for.h"
#include "traffic/adapter_item.h"
#include "tests/support/netns_lab.h"

namespace Meterix {
namespace {

using Testing::TNetns;
using Testing::TProcNetDev;

using Testing::GatewayUuid;
using Testing::HostileUuid;
using Testing::RestartedUuid;
using Testing::TComputer;
using Testing::TGatewayDaemon;
using Testing::TUPnPRouterLab;
using Testing::UdpSocket;
using Testing::WanUdn;

// Sends datagrams from Socket until the router's WAN link has counted at
// least Volume more bytes in the direction Counted reads.
void SendUntil(TUPnPRouterLab& Lab, int Socket, uint64_t Volume, uint64_t (*Counted)(const TProcNetDev&)) {
  const std::vector<char> Payload(Testing::LabDatagram, 'x');
  const uint64_t Start = Counted(Lab.Wan());
  while (Counted(Lab.Wan()) - Start < Volume)
    for (int I = 0; I < 1000; ++I) ASSERT_EQ(::send(Socket, Payload.data(), Payload.size(), 0), ssize_t(Payload.size()));
}

// A lab with the gateway running and the computer looking for its WAN
// device.
class UPnPRouterLab : public ::testing::Test {
 protected:
  void SetUp() override {
    METERIX_REQUIRE_NETNS();
    FLab = std::make_unique<TUPnPRouterLab>();
    ASSERT_TRUE(FGateway.Start(FLab->Router, GatewayUuid, "lan0"));
    FComputer = std::make_unique<TComputer>(*FLab, WanUdn(GatewayUuid));
  }
  std::unique_ptr<TUPnPRouterLab> FLab;
  TGatewayDaemon FGateway;
  std::unique_ptr<TComputer> FComputer;
};

TEST_F(UPnPRouterLab, TheAdapterBooksExactlyWhatTheRoutersWanLinkCarried) {
  TUPnPRouterLab& Lab = *FLab;
  TUPnPDevice& Device = *FComputer->Device;
  TAdapterItem Item("{}", "Lab Gateway", akUPnPRouter);
  // The first reading booked is one that shows the link as the kernel has
  // it now, so that the totals compare to the kernel's difference.
  TProcNetDev Before;
  ASSERT_TRUE(Testing::WaitFor([&] {
    const TDeviceReading R = Device.Reading();
    Before = Lab.Wan();
    if (!R.Valid || R.InOctets != Before.RxBytes || R.OutOctets != Before.TxBytes) return false;
    Item.AddSample(R);
    return true;
  })) << Device.LastError() << "\n" << FGateway.Log();
  EXPECT_EQ(Device.Reading().Width, 32);

  const uint16_t Port = 40130;
  const int Sinks[] = {UdpSocket(Lab.Isp, "198.51.100.1", Port, false), UdpSocket(Lab.Lan, "10.77.0.2", Port, false)};
  const int Up = UdpSocket(Lab.Lan, "198.51.100.1", Port, true);
  const int Down = UdpSocket(Lab.Isp, "10.77.0.2", Port, true);
  const uint64_t UpVolume = 4608ull * 1024 * 1024;  // 4.5 GiB: the sent counter passes 2^32
  const uint64_t DownVolume = 300ull * 1000 * 1000;
  const uint64_t Started = GetTickCount64();
  bool Sending = true;
  // The adapter's ticks go on meanwhile.
  std::thread Ticks([&] {
    while (Sending) {
      const TDeviceReading R = Device.Reading();
      if (R.Valid) Item.AddSample(R);
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  });
  std::thread Uplink([&] { SendUntil(Lab, Up, UpVolume, [](const TProcNetDev& P) { return P.TxBytes; }); });
  SendUntil(Lab, Down, DownVolume, [](const TProcNetDev& P) { return P.RxBytes; });
  Uplink.join();
  Sending = false;
  Ticks.join();
  const uint64_t SendMs = GetTickCount64() - Started;

  TProcNetDev After;
  ASSERT_TRUE(Testing::WaitFor([&] {
    const TDeviceReading R = Device.Reading();
    After = Lab.Wan();
    if (R.Valid) Item.AddSample(R);
    return R.Valid && R.InOctets == After.RxBytes && R.OutOctets == After.TxBytes;
  })) << Device.LastError();
  ASSERT_GE(After.TxBytes - Before.TxBytes, UpVolume);
  ASSERT_GE(After.RxBytes - Before.RxBytes, DownVolume);
  ASSERT_GT(After.TxBytes, 0xFFFFFFFFull) << "the sent counter passed 2^32";
  EXPECT_EQ(Device.Reading().Width, 64);
  EXPECT_EQ(Item.SessionOut, After.TxBytes - Before.TxBytes);
  EXPECT_EQ(Item.SessionIn, After.RxBytes - Before.RxBytes);
  EXPECT_FALSE(Device.Failed.load()) << Device.LastError();
  std::printf("%.2f GB up, %.2f GB down through the router in %llu ms\n", double(After.TxBytes - Before.TxBytes) / 1e9,
              double(After.RxBytes - Before.RxBytes) / 1e9, static_cast<unsigned long long>(SendMs));
  for (int S : {Sinks[0], Sinks[1], Up, Down}) ::close(S);
}

// The daemon restarted under a new uuid, same name: the device follows it
// once its old UDN has been missing for a whole round, but not while a
// second gateway on the LAN (the hostile host's) carries the same name.
TEST(UPnPRouterNetns, TheDeviceFollowsARestartedGatewayOnlyWhenItAloneHasTheName) {
  METERIX_REQUIRE_NETNS();
  struct Case {
    const char* What;
    bool SameNamedBeside;
  } Cases[] = {
      {"the gateway alone", false},
      {"a same-named gateway beside it", true},
  };
  for (const auto& C : Cases) {
    TUPnPRouterLab Lab;
    TGatewayDaemon Gateway, Other;
    ASSERT_TRUE(Gateway.Start(Lab.Router, GatewayUuid, "lan0")) << C.What;
    if (C.SameNamedBeside) {
      // A WAN link of its own to serve counters from.
      Lab.Hostile.Ip({"link", "add", "wan0", "type", "veth", "peer", "name", "wan1"});
      Lab.Hostile.Ip({"link", "set", "wan0", "up"});
      ASSERT_TRUE(Other.Start(Lab.Hostile, HostileUuid, "eth0")) << C.What;
    }
    const auto Computer = std::make_unique<TComputer>(Lab, WanUdn(GatewayUuid));
    TUPnPDevice& Device = *Computer->Device;
    ASSERT_TRUE(Testing::WaitFor([&] {
      return Device.Reading().Valid && (!C.SameNamedBeside || Computer->HasUsnOf(HostileUuid));
    })) << C.What << ": " << Device.LastError() << "\n" << Gateway.Log();
    const uint32_t Discontinuities = Device.Reading().Discontinuities;

    Gateway.Stop();
    ASSERT_TRUE(Gateway.Start(Lab.Router, RestartedUuid, "lan0")) << C.What;
    if (!C.SameNamedBeside) {
      ASSERT_TRUE(Testing::WaitFor([&] { return Device.Config().UDN == WanUdn(RestartedUuid); }))
          << C.What << "\n" << Gateway.Log();
      ASSERT_TRUE(Testing::WaitFor([&] { return Device.Reading().Discontinuities != Discontinuities; })) << C.What;
    }
    // Rounds enough after the old entry's end for any re-binding.
    const uint64_t Round = Computer->Discovery->Rounds();
    ASSERT_TRUE(Testing::WaitFor([&] {
      return !Computer->HasUsnOf(GatewayUuid) && Computer->HasUsnOf(RestartedUuid) &&
             Computer->Discovery->Rounds() >= Round + 3;
    })) << C.What;
    ASSERT_TRUE(Testing::WaitFor([&] { return Computer->Discovery->Rounds() >= Round + 6; })) << C.What;
    if (C.SameNamedBeside) {
      EXPECT_EQ(Device.Config().UDN, WanUdn(GatewayUuid)) << C.What;
    } else {
      EXPECT_EQ(Device.Config().UDN, WanUdn(RestartedUuid)) << C.What;
      EXPECT_TRUE(Device.Reading().Valid) << C.What;
      EXPECT_EQ(Device.Reading().Discontinuities, Discontinuities + 1) << C.What << ": re-bound once";
    }
  }
}

// The gateway back at another LAN address under its own uuid (a router
// whose address was changed): its UDN passes to the new address once the
// old one has gone a whole round without it, and the device reads there.
TEST_F(UPnPRouterLab, AGatewayBackAtAnotherAddressIsReadThere) {
  TUPnPRouterLab& Lab = *FLab;
  TUPnPDevice& Device = *FComputer->Device;
  ASSERT_TRUE(Testing::WaitFor([&] { return Device.Reading().Valid; })) << Device.LastError() << "\n" << FGateway.Log();
  FGateway.Stop();
  Lab.Router.Ip({"addr", "del", "10.77.0.1/24", "dev", "lan0"});
  Lab.Router.Ip({"addr", "add", "10.77.0.4/24", "dev", "lan0"});
  ASSERT_TRUE(FGateway.Start(Lab.Router, GatewayUuid, "lan0"));
  ASSERT_TRUE(Testing::WaitFor([&] { return FGateway.Log().find("POST /ctl/CmnIfCfg") != std::string::npos; }))
      << Device.LastError() << "\n" << FGateway.Log();
  ASSERT_TRUE(Testing::WaitFor([&] {
    std::lock_guard<std::mutex> Lock(FComputer->Discovery->TableLock());
    for (const auto& [Usn, List] : FComputer->Discovery->Table())
      if (const TUPnPServiceItem* Item = List->Find(WanUdn(GatewayUuid)))
        return Item->ControlURL == "http://10.77.0.4:2189/ctl/CmnIfCfg";
    return false;
  }));
  EXPECT_EQ(Device.Config().UDN, WanUdn(GatewayUuid));
}

// Hostile hosts on the LAN that answer every search ahead of the gateway
// (services/tests/upnp_lab_hostile.py): replies forged from the gateway's
// address and under its USN with a Location on a closed port there, or a
// clone of the gateway's description with the control URL moved to the
// hostile host.  Neither hides the gateway nor takes its place: the forged
// reply's failed fetch hides nothing, and the clone is a conflict that keeps
// an adapter bound to the gateway's address reading there (the user told),
// and an adapter bound to nothing yet reading nowhere.  What is booked is
// what the router's kernel counted, which is what miniupnpd serves.
TEST(UPnPRouterNetns, HostileHostsAnsweringFirstNeitherHideNorReplaceTheGateway) {
  METERIX_REQUIRE_NETNS();
  struct Case {
    const char* Mode;
    const char* Host;  // the adapter's binding
    bool Reads;
  } Cases[] = {
      {"clone", "10.77.0.1", true},
      {"clone", "", false},
      {"forge", "", true},
  };
  for (const auto& C : Cases) {
    const std::string What = std::string(C.Mode) + (*C.Host ? ", bound" : ", not bound");
    TUPnPRouterLab Lab;
    TGatewayDaemon Gateway;
    ASSERT_TRUE(Gateway.Start(Lab.Router, GatewayUuid, "lan0")) << What;
    Testing::TPeerProcess Hostile;
    Testing::TPeerOptions O;
    O.Args = {"/usr/bin/python3", METERIX_SOURCE_DIR "/services/tests/upnp_lab_hostile.py", C.Mode, GatewayUuid,
              "10.77.0.1", "10.77.0.3"};
    O.ReadyPattern = "READY";
    ASSERT_TRUE(Lab.Hostile.Run([&] { return Hostile.Start(O); })) << What;
    const auto Computer = std::make_unique<TComputer>(Lab, WanUdn(GatewayUuid), C.Host);
    TUPnPDevice& Device = *Computer->Device;
    TAdapterItem Item("{}", "Lab Gateway", akUPnPRouter);
    auto Count = [](const std::string& Log, const std::string& What) {
      size_t N = 0;
      for (size_t At = Log.find(What); At != std::string::npos; At = Log.find(What, At + 1)) ++N;
      return N;
    };
    if (!C.Reads) {
      // Rounds enough for a binding, the clone answering first in each.
      ASSERT_TRUE(Testing::WaitFor([&] { return Computer->Discovery->Rounds() >= 6; })) << What;
      EXPECT_FALSE(Device.Reading().Valid) << What;
      EXPECT_EQ(Count(Hostile.Log(), "POST"), 0u) << What;
      EXPECT_EQ(Gateway.Log().find("POST /ctl/CmnIfCfg"), std::string::npos) << What;
      EXPECT_EQ(Device.Config().Host, "") << What;
      const std::string Notice = Device.TakeNotice();
      EXPECT_NE(Notice.find("10.77.0.3"), std::string::npos) << What << ": " << Notice;
      EXPECT_NE(Notice.find("10.77.0.1"), std::string::npos) << What << ": " << Notice;
      std::printf("%s: nothing booked; %zu hostile replies, %zu counter requests to the hostile host, %zu to "
                  "miniupnpd; told: %s\n",
                  What.c_str(), Count(Hostile.Log(), "REPLY"), Count(Hostile.Log(), "POST"),
                  Count(Gateway.Log(), "POST /ctl/CmnIfCfg"), Notice.c_str());
      continue;
    }
    TProcNetDev Before;
    ASSERT_TRUE(Testing::WaitFor([&] {
      const TDeviceReading R = Device.Reading();
      Before = Lab.Wan();
      if (!R.Valid || R.InOctets != Before.RxBytes || R.OutOctets != Before.TxBytes) return false;
      Item.AddSample(R);
      return true;
    })) << What << ": " << Device.LastError() << "\n" << Gateway.Log() << Hostile.Log();
    const uint16_t Port = 40131;
    const int Sinks[] = {UdpSocket(Lab.Isp, "198.51.100.1", Port, false),
                         UdpSocket(Lab.Lan, "10.77.0.2", Port, false)};
    const int Up = UdpSocket(Lab.Lan, "198.51.100.1", Port, true);
    const int Down = UdpSocket(Lab.Isp, "10.77.0.2", Port, true);
    // Over several search rounds, each answered first by the hostile host:
    // after each round's traffic the device's reading (booked as the tick
    // would) comes to what the router's kernel counted, so it is still the
    // gateway that is read, and the next round's answers come before the
    // next traffic.  Each look books the reading it sees.
    auto ReadsTheWanLink = [&] {
      return Testing::WaitFor([&] {
        const TDeviceReading R = Device.Reading();
        const TProcNetDev Now = Lab.Wan();
        if (R.Valid) Item.AddSample(R);
        return R.Valid && R.InOctets == Now.RxBytes && R.OutOctets == Now.TxBytes;
      });
    };
    const uint64_t Round = Computer->Discovery->Rounds();
    for (uint64_t R = Round; R < Round + 4; ++R) {
      SendUntil(Lab, Up, 100u * 1000 * 1000, [](const TProcNetDev& P) { return P.TxBytes; });
      SendUntil(Lab, Down, 100u * 1000 * 1000, [](const TProcNetDev& P) { return P.RxBytes; });
      if (!ReadsTheWanLink()) {
        ADD_FAILURE() << What << ": the round's traffic was not read from the gateway: " << Device.LastError();
        break;
      }
      if (!Testing::WaitFor([&] {
            const TDeviceReading Reading = Device.Reading();
            if (Reading.Valid) Item.AddSample(Reading);
            return Computer->Discovery->Rounds() > R;
          })) {
        ADD_FAILURE() << What << ": no new round";
        break;
      }
    }
    TProcNetDev After;
    ASSERT_TRUE(Testing::WaitFor([&] {
      const TDeviceReading R = Device.Reading();
      After = Lab.Wan();
      if (R.Valid) Item.AddSample(R);
      return R.Valid && R.InOctets == After.RxBytes && R.OutOctets == After.TxBytes;
    })) << What << ": " << Device.LastError();
    EXPECT_GE(Count(Hostile.Log(), "REPLY"), 4u) << What;
    EXPECT_EQ(Count(Hostile.Log(), "POST"), 0u) << What << ": the clone was asked for counters";
    EXPECT_EQ(Device.Config().Host, "10.77.0.1") << What;
    EXPECT_EQ(Item.SessionOut, After.TxBytes - Before.TxBytes) << What;
    EXPECT_EQ(Item.SessionIn, After.RxBytes - Before.RxBytes) << What;
    if (std::string(C.Mode) == "clone") {
      const std::string Notice = Device.TakeNotice();
      EXPECT_NE(Notice.find("10.77.0.3"), std::string::npos) << What << ": the user was not told: " << Notice;
    }
    std::printf("%s: booked %llu sent, %llu received; the router's WAN counters moved %llu, %llu; %zu hostile replies, "
                "%zu counter requests to the hostile host, %zu to miniupnpd\n",
                What.c_str(), static_cast<unsigned long long>(Item.SessionOut),
                static_cast<unsigned long long>(Item.SessionIn),
                static_cast<unsigned long long>(After.TxBytes - Before.TxBytes),
                static_cast<unsigned long long>(After.RxBytes - Before.RxBytes), Count(Hostile.Log(), "REPLY"),
                Count(Hostile.Log(), "POST"), Count(Gateway.Log(), "POST /ctl/CmnIfCfg"));
    for (int S : {Sinks[0], Sinks[1], Up, Down}) ::close(S);
  }
}

// The ports the discovery's search sockets have in the computer's
// namespace, on 10.77.0.2.
std::vector<uint16_t> SearchPorts(TUPnPRouterLab& Lab) {
  return Lab.Lan.Run([] {
    std::vector<uint16_t> Ports;
    std::ifstream In("/proc/thread-self/net/udp");
    std::string Line;
    std::getline(In, Line);
    while (std::getline(In, Line)) {
      unsigned Address = 0, Port = 0;
      if (std::sscanf(Line.c_str(), " %*d: %8X:%4X", &Address, &Port) == 2 && Address == ::inet_addr("10.77.0.2"))
        Ports.push_back(uint16_t(Port));
    }
    return Ports;
  });
}

// Answers sent to the discovery's search sockets with a Location on the
// sender itself: from the hostile host on the subnet they are followed (so
// they do arrive), from the ISP beyond the router they are not: a listener
// there sees no connection, and nothing of the sender is kept.
TEST_F(UPnPRouterLab, AnAnswerFromBeyondTheRouterIsNotFollowed) {
  TUPnPRouterLab& Lab = *FLab;
  struct Case {
    const char* What;
    TNetns* Sender;
    const char* Addr;
    bool Followed;
  } Cases[] = {
      {"the hostile host on the subnet", &Lab.Hostile, "10.77.0.3", true},
      {"a sender beyond the router", &Lab.Isp, "198.51.100.1", false},
  };
  for (const auto& C : Cases) {
    const int Listener = C.Sender->Run([&] {
      const int Fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
      sockaddr_in A{};
      A.sin_family = AF_INET;
      A.sin_port = htons(8089);
      ::inet_pton(AF_INET, C.Addr, &A.sin_addr);
      const int One = 1;
      ::setsockopt(Fd, SOL_SOCKET, SO_REUSEADDR, &One, sizeof One);
      return ::bind(Fd, reinterpret_cast<sockaddr*>(&A), sizeof A) == 0 && ::listen(Fd, 8) == 0 ? Fd : -1;
    });
    ASSERT_GE(Listener, 0) << C.What;
    const std::string Usn = std::string("uuid:answer-") + (C.Followed ? "near" : "beyond");
    const std::string Answer = "HTTP/1.1 200 OK\r\nCACHE-CONTROL: max-age=120\r\n"
                               "ST: urn:schemas-upnp-org:device:InternetGatewayDevice:1\r\nUSN: " +
                               Usn + "\r\nEXT:\r\nLOCATION: http://" + C.Addr + ":8089/rootDesc.xml\r\n\r\n";
    // Sockets are made anew with each search: the answer goes out just
    // after a round began, to that round's sockets.
    const uint64_t Round = FComputer->Discovery->Rounds();
    ASSERT_TRUE(Testing::WaitFor([&] { return FComputer->Discovery->Rounds() > Round; })) << C.What;
    // The round is counted before its sockets are bound: wait for them.
    std::vector<uint16_t> Ports;
    ASSERT_TRUE(Testing::WaitFor([&] { return !(Ports = SearchPorts(Lab)).empty(); })) << C.What;
    for (const uint16_t P : Ports) {
      const int S = UdpSocket(*C.Sender, "10.77.0.2", P, true);
      ASSERT_EQ(::send(S, Answer.data(), Answer.size(), 0), ssize_t(Answer.size())) << C.What;
      ::close(S);
    }
    if (C.Followed) {
      pollfd P{Listener, POLLIN, 0};
      EXPECT_EQ(::poll(&P, 1, 60000), 1) << C.What << ": the answer was not followed";
    } else {
      // Fetches are made in the order their answers came: once the
      // gateway's description has been fetched in a later round, the
      // answer has been dealt with.
      const uint64_t Sent = FComputer->Discovery->Rounds();
      ASSERT_TRUE(Testing::WaitFor([&] { return FComputer->Discovery->Rounds() > Sent; })) << C.What;
      const uint64_t NextRound = GetTickCount64();
      ASSERT_TRUE(Testing::WaitFor([&] {
        std::lock_guard<std::mutex> Lock(FComputer->Discovery->TableLock());
        for (const auto& [U, List] : FComputer->Discovery->Table())
          if (List->Find(WanUdn(GatewayUuid)) && List->TimeSeen >= NextRound) return true;
        return false;
      })) << C.What;
      pollfd P{Listener, POLLIN, 0};
      EXPECT_EQ(::poll(&P, 1, 0), 0) << C.What << ": the program connected beyond the router";
    }
    if (!C.Followed) {
      std::lock_guard<std::mutex> Lock(FComputer->Discovery->TableLock());
      EXPECT_EQ(FComputer->Discovery->Table().count(Usn), 0u) << C.What;
    }
    ::close(Listener);
  }
}

}  // namespace
}  // namespace Meterix
