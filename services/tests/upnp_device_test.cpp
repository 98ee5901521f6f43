// A UPnP router device against the scripted gateway on loopback
// (services/tests/upnp_gateway_responder.py): its counters, and when it
// may follow its gateway to a new UDN.
#include "services/upnp_device.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>

#include "tests/support/peer_process.h"
#include "tests/support/wait_for.h"
#include "traffic/tests/pass_clock.h"

namespace Meterix {
namespace {

size_t Occurrences(const std::string& Text, const std::string& Needle) {
  size_t Count = 0;
  for (size_t At = Text.find(Needle); At != std::string::npos; At = Text.find(Needle, At + 1)) ++Count;
  return Count;
}

class UPnPDevice : public ::testing::Test {
 protected:
  void SetUp() override {
    Testing::TPeerOptions Options;
    // The hostile host announces ten gateways that share the real one's name.
    Options.Args = {"/usr/bin/python3", METERIX_SOURCE_DIR "/services/tests/upnp_gateway_responder.py", "10"};
    Options.ReadyPattern = "READY ([0-9]+) ([0-9]+)";
    ASSERT_TRUE(FPeer.Start(Options));
    FSsdpPort = uint16_t(std::stoi(FPeer.ReadyGroups()[2]));
  }
  TUPnPDiscovery::TOptions DiscoveryOptions(uint32_t Mask) const {
    TUPnPDiscovery::TOptions Options;
    Options.Group = "127.0.0.1";
    Options.Port = FSsdpPort;
    Options.FirstSearchMs = 0;
    Options.SearchPeriodMs = 500;
    Options.LocalAddresses = [Mask] { return std::vector<TLocalIPv4>{{0x0100007F, Mask}}; };
    return Options;
  }
  Testing::TPeerProcess FPeer;
  uint16_t FSsdpPort = 0;
};

TEST_F(UPnPDevice, ReadsTheGatewaysCountersWhole) {
  TUPnPDiscovery Discovery(DiscoveryOptions(0xFFFFFFFF));
  Discovery.Start();
  Testing::TChangeSignal Passes;  // outlives the device that notifies it
  TUPnPDevice Device({&Discovery, 50, 30000});
  Device.OnPass = [&Passes] { Passes.Notify(); };
  const std::string Config = R"({"udn":"uuid:wan-2","name":"Lab Gateway"})";
  Device.LoadConfig(Config);
  Device.Start();
  ASSERT_TRUE(Passes.WaitFor([&] { return Device.Reading().Valid; })) << Device.LastError() << "\n" << FPeer.Log();
  const TDeviceReading R = Device.Reading();
  // The responder's counters; the sent one is above 2^32.
  EXPECT_EQ(R.InOctets, 300000000u);
  EXPECT_EQ(R.OutOctets, 5401322592u);
  EXPECT_EQ(R.InPackets, 250000u);
  EXPECT_EQ(R.OutPackets, 4000000u);
  EXPECT_EQ(R.Width, 64);
  EXPECT_FALSE(Device.Failed.load()) << Device.LastError();
  // The address it reads the gateway at is kept from now on.
  EXPECT_EQ(Device.SaveConfig(), R"({"udn":"uuid:wan-2","name":"Lab Gateway","host":"127.0.0.1"})");
  EXPECT_EQ(Device.ToString(), "Lab Gateway");
}

TEST_F(UPnPDevice, FollowsItsNameOnlyWhenOneGatewayCarriesIt) {
  struct Case {
    const char* What;
    uint32_t Mask;
    bool Rebinds;
  } Cases[] = {
      {"only the gateway answers", 0xFFFFFFFF, true},
      {"the hostile host announces the same name", 0x000000FF, false},
  };
  for (const auto& C : Cases) {
    TUPnPDiscovery Discovery(DiscoveryOptions(C.Mask));
    Discovery.Start();
    Testing::TChangeSignal Passes;  // outlives the device that notifies it
    TUPnPDevice Device({&Discovery, 50, 30000});
    Device.OnPass = [&Passes] { Passes.Notify(); };
    Device.LoadConfig(R"({"udn":"uuid:gone","name":"Lab Gateway"})");
    Device.Start();
    if (C.Rebinds) {
      ASSERT_TRUE(Passes.WaitFor([&] { return Device.Config().UDN == "uuid:wan-2"; })) << C.What;
      EXPECT_EQ(Device.SaveConfig(), R"({"udn":"uuid:wan-2","name":"Lab Gateway","host":"127.0.0.1"})") << C.What;
      ASSERT_TRUE(Passes.WaitFor([&] { return Device.Reading().Valid; })) << C.What << ": " << Device.LastError();
      EXPECT_EQ(Device.Reading().OutOctets, 5401322592u) << C.What;
    } else {
      // Rounds enough for a re-binding, with the hostile gateways in the table.
      ASSERT_TRUE(Testing::WaitFor([&] {
        std::lock_guard<std::mutex> Lock(Discovery.TableLock());
        return Discovery.Rounds() >= 5 && Discovery.Table().count(UPnPTableKey("uuid:hostile-0", 0x0200007F)) == 1;
      })) << C.What;
      EXPECT_EQ(Device.Config().UDN, "uuid:gone") << C.What;
      EXPECT_FALSE(Device.Reading().Valid) << C.What;
    }
    Device.Stop();
  }
}

// A gateway that is not in the table can only turn up with the discovery's
// next change: until then the device sleeps instead of looking every cycle,
// yet it still fails when the silence limit comes, and reads once the
// gateway is found.
TEST_F(UPnPDevice, AMissingGatewayIsWaitedForNotLookedForEveryCycle) {
  TUPnPDiscovery Discovery(DiscoveryOptions(0xFFFFFFFF));  // not searching yet
  Testing::TChangeSignal Changed;  // outlives the devices that notify it
  std::atomic<int> Passes{0};
  TUPnPDevice Device({&Discovery, 20, 300});
  Device.OnPass = [&] {
    ++Passes;
    Changed.Notify();
  };
  Device.LoadConfig(R"({"udn":"uuid:wan-2","name":"Lab Gateway"})");
  Device.Start();
  ASSERT_TRUE(Changed.WaitFor([&] { return Device.Failed.load(); })) << "the silence limit was not kept";
  EXPECT_EQ(Device.LastError(), "The gateway is not among the discovered devices (Lab Gateway).");
  const int AtFailure = Passes.load();
  EXPECT_LE(AtFailure, 3) << "it looked every cycle until the silence limit";
  // Ten cycles on another thread's clock: a device that still looked every
  // cycle would have passed again meanwhile.
  Testing::TPassClock Clock(20, Changed);
  Clock.Start();
  ASSERT_TRUE(Changed.WaitFor([&] { return Clock.Passes.load() >= 10; }));
  EXPECT_EQ(Passes.load(), AtFailure) << "the waiting device woke without a change";

  Discovery.Start();
  ASSERT_TRUE(Changed.WaitFor([&] { return Device.Reading().Valid; })) << "the table's change did not wake it";
  EXPECT_EQ(Device.Reading().OutOctets, 5401322592u);
  EXPECT_FALSE(Device.Failed.load()) << Device.LastError();
  Device.Stop();
}

// A host on the LAN (127.0.0.2) that serves a copy of the gateway's
// description, its UDN and name, with the control URL moved to itself, under
// a USN of its own or under the gateway's, answering after the gateway or
// before it.  Two devices claiming one UDN is a conflict: an adapter bound to
// the gateway's address goes on reading there and the user is told of the
// other device; one not bound yet reads neither and tells why.  The copy
// never gets a counter request.
TEST(UPnPDeviceImpostor, TwoDevicesClaimingTheGatewaysUdnAreAConflictToldNeverASwitch) {
  struct Case {
    const char* Copied;
    bool Bound;
  } Cases[] = {
      {"udn", true}, {"usn", true}, {"udnfirst", true}, {"usnfirst", true}, {"usnfirst", false}, {"udn", false},
  };
  for (const auto& C : Cases) {
    const std::string What = std::string(C.Copied) + (C.Bound ? ", bound" : ", not bound");
    Testing::TPeerProcess Peer;
    Testing::TPeerOptions PeerOptions;
    PeerOptions.Args = {"/usr/bin/python3", METERIX_SOURCE_DIR "/services/tests/upnp_gateway_responder.py", "0",
                        C.Copied};
    PeerOptions.ReadyPattern = "READY ([0-9]+) ([0-9]+)";
    ASSERT_TRUE(Peer.Start(PeerOptions)) << What;
    TUPnPDiscovery::TOptions Options;
    Options.Group = "127.0.0.1";
    Options.Port = uint16_t(std::stoi(Peer.ReadyGroups()[2]));
    Options.FirstSearchMs = 0;
    Options.SearchPeriodMs = 300;
    // 127.0.0.2, the hostile host, shares the subnet.
    Options.LocalAddresses = [] { return std::vector<TLocalIPv4>{{0x0100007F, 0x000000FF}}; };
    TUPnPDiscovery Discovery(Options);
    Discovery.Start();
    Testing::TChangeSignal Passes;  // outlives the device that notifies it
    TUPnPDevice Device({&Discovery, 50, 30000});
    Device.OnPass = [&Passes] { Passes.Notify(); };
    const std::string Config = C.Bound ? R"({"udn":"uuid:wan-2","name":"Lab Gateway","host":"127.0.0.1"})"
                                       : R"({"udn":"uuid:wan-2","name":"Lab Gateway"})";
    Device.LoadConfig(Config);
    Device.Start();
    // Rounds in which the copy was fetched beside the gateway, and the
    // device looked meanwhile.
    ASSERT_TRUE(Testing::WaitFor([&] {
      return Occurrences(Peer.Log(), "127.0.0.2 \"GET /impostor.xml") >= 4 && Discovery.Rounds() >= 6 &&
             (!C.Bound || Device.Reading().Valid);
    })) << What << ": " << Device.LastError() << "\n" << Peer.Log();
    const std::string Notice = Device.TakeNotice();
    Device.Stop();
    Discovery.Stop();
    EXPECT_EQ(Occurrences(Peer.Log(), "127.0.0.2 \"POST"), 0u) << What << "\n" << Peer.Log();
    EXPECT_EQ(Device.Config().UDN, "uuid:wan-2") << What;
    EXPECT_NE(Notice.find("127.0.0.2"), std::string::npos) << What << ": the user was not told: " << Notice;
    EXPECT_EQ(Device.SaveConfig(), Config) << What << ": the binding changed";
    if (C.Bound) {
      EXPECT_EQ(Device.Reading().InOctets, 300000000u) << What;
    } else {
      EXPECT_FALSE(Device.Reading().Valid) << What;
      EXPECT_EQ(Occurrences(Peer.Log(), "127.0.0.1 \"POST"), 0u) << What;
    }
  }
}

}  // namespace
}  // namespace Meterix
