// The SNMP router device in its thread, against the scripted router agent
// (services/tests/snmp_router_agent.py) on loopback.
#include "services/snmp_device.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "core/storage/meterix_db.h"
#include "tests/support/peer_process.h"
#include "tests/support/snmp_agent.h"
#include "tests/support/temp_data_folder.h"
#include "tests/support/wait_for.h"
#include "services/tests/config_home.h"
#include "traffic/adapter_item.h"

namespace Meterix {
namespace {

struct TAgent {
  TAgent() {
    Testing::TPeerOptions Options;
    Options.Args = {"/usr/bin/python3", METERIX_SOURCE_DIR "/services/tests/snmp_router_agent.py", "normal"};
    Options.ReadyPattern = "READY (\\d+)";
    Started = Peer.Start(Options);
    if (Started) Port = static_cast<uint16_t>(std::stoi(Peer.ReadyGroups()[1]));
  }
  Testing::TPeerProcess Peer;
  bool Started = false;
  uint16_t Port = 0;
};

// As an older version stored it: the community in the name.
const char* const Config = R"({"wanifname":"wan0","target":"127.0.0.1","version":2,"community":"public"})";
const char* const Stored = R"({"wanifname":"wan0","target":"127.0.0.1","version":2})";

// A device with a short cycle and silence limit, whose passes wake the test.
struct TWatchedDevice {
  explicit TWatchedDevice(const TSNMPDevice::TOptions& Options) : Device(Options) {
    Device.OnPass = [this] { Passes.Notify(); };
  }
  static TSNMPDevice::TOptions Quick(uint16_t Port) {
    TSNMPDevice::TOptions Options;
    Options.Port = Port;
    Options.CycleMs = 20;
    Options.SilenceMs = 300;
    return Options;
  }
  Testing::TChangeSignal Passes;  // first: it outlives the device that notifies it
  TSNMPDevice Device;
};

class SnmpDevice : public Testing::TempDataFolderTest {
 protected:
  Testing::TConfigHome Home{DataFolder.File("config")};
};

TEST_F(SnmpDevice, PublishesReadingsAndFailsWithTheReasonAfterItsSilenceLimit) {
  TAgent Agent;
  ASSERT_TRUE(Agent.Started);
  TWatchedDevice Watched(TWatchedDevice::Quick(Agent.Port));
  TSNMPDevice& Device = Watched.Device;
  Testing::TChangeSignal& Passes = Watched.Passes;
  Device.LoadConfig(Config);
  EXPECT_EQ(Device.SaveConfig(), Stored) << "the community went to the user's file";
  EXPECT_EQ(Device.ToString(), "127.0.0.1 wan0");
  Device.Start();
  ASSERT_TRUE(Passes.WaitFor([&] { return Device.Reading().Valid; }));
  EXPECT_EQ(Device.Reading().Width, 64);
  EXPECT_FALSE(Device.Failed);

  Agent.Peer.Stop();
  ASSERT_TRUE(Passes.WaitFor([&] { return Device.Failed.load(); }));
  EXPECT_FALSE(Device.LastError().empty());
  const TDeviceReading Kept = Device.Reading();
  EXPECT_TRUE(Kept.Valid) << "silence keeps the counters";
  Device.Stop();
  EXPECT_EQ(Device.Reading().InOctets, Kept.InOctets);
}

// snmpd stopped: the counts freeze, the device fails after its limit with
// the client's reason, and snmpd answering again clears it.
TEST_F(SnmpDevice, AnAgentThatAnswersAgainClearsTheFailure) {
  Kinlet::Testing::TSnmpdAgent Agent;
  ASSERT_TRUE(Agent.Start());
  TWatchedDevice Watched(TWatchedDevice::Quick(Agent.Port));
  TSNMPDevice& Device = Watched.Device;
  Testing::TChangeSignal& Passes = Watched.Passes;
  Device.LoadConfig(R"({"wanifname":"lo","target":"127.0.0.1","version":2,"community":"pub2"})");
  Device.Start();
  ASSERT_TRUE(Passes.WaitFor([&] { return Device.Reading().Valid; }));
  Agent.Stop();
  ASSERT_TRUE(Passes.WaitFor([&] { return Device.Failed.load(); }));
  EXPECT_FALSE(Device.LastError().empty());
  const uint64_t Frozen = Device.Reading().InOctets;
  ASSERT_TRUE(Agent.Start());
  ASSERT_TRUE(Passes.WaitFor([&] { return !Device.Failed.load(); }));
  EXPECT_GE(Device.Reading().InOctets, Frozen);
}

TEST_F(SnmpDevice, ANameThatIsNotJsonPollsTheDefaultsAndReadsNothing) {
  TSNMPDevice::TOptions Options;
  Options.CycleMs = 5;
  Options.SilenceMs = 100;
  TWatchedDevice Watched(Options);
  TSNMPDevice& Device = Watched.Device;
  Testing::TChangeSignal& Passes = Watched.Passes;
  Device.LoadConfig("wan0");
  EXPECT_EQ(Device.SaveConfig(), R"({"wanifname":"","target":"","version":1})");
  Device.Start();
  // No target: no reading ever, and after the limit the failure says why.
  ASSERT_TRUE(Passes.WaitFor([&] { return Device.Failed.load(); }));
  EXPECT_FALSE(Device.Reading().Valid);
  EXPECT_FALSE(Device.LastError().empty());
}

TEST_F(SnmpDevice, TheRouterAdapterBooksWhatTheAgentCounted) {
  TAgent Agent;
  ASSERT_TRUE(Agent.Started);
  RegisterSnmpDevice();
  {
    TAdapterItem Item(Config, "Router", akSNMPRouter);
    Item.SetActive(true);
    EXPECT_NE(dynamic_cast<TSNMPDevice*>(Item.Device()), nullptr) << "kind 1 makes the SNMP device";
    EXPECT_EQ(Item.Device()->ToString(), "127.0.0.1 wan0");
  }
  const uint16_t Port = Agent.Port;
  // Shared with the factory, which outlives the test.
  const auto Passes = std::make_shared<Testing::TChangeSignal>();
  RegisterRemoteDevice(akSNMPRouter, [Port, Passes] {
    TSNMPDevice::TOptions Options;
    Options.Port = Port;
    Options.CycleMs = 20;
    auto Device = std::make_unique<TSNMPDevice>(Options);
    Device->OnPass = [Passes] { Passes->Notify(); };
    return Device;
  });
  auto Db = TMeterixDB::Open(DataFolder.File("Meterix.db3"));
  TAdapterItem Item(Config, "Router", akSNMPRouter);
  Item.SetActive(true);
  ASSERT_TRUE(Passes->WaitFor([&] { return Item.Device()->Reading().Valid; }));
  Item.PollDevice(*Db);
  const uint64_t Base = Item.LastInOctets;
  ASSERT_TRUE(Passes->WaitFor([&] { return Item.Device()->Reading().InOctets != Base; }));
  Item.PollDevice(*Db);
  EXPECT_GT(Item.LastInOctets, Base);
  EXPECT_EQ(Item.InHistory.GetSample(0), Item.LastInOctets - Base);
  EXPECT_EQ(Item.UnsavedIn, Item.LastInOctets - Base);
  EXPECT_EQ(Item.Name, Stored) << "the name loses the community";
  Item.SetActive(false);
}

}  // namespace
}  // namespace Meterix
