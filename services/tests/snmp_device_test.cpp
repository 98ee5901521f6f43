// The SNMP router device in its thread, against the scripted router agent
// (services/tests/snmp_router_agent.py) on loopback.
#include "services/snmp_device.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>

#include "core/settings/language.h"
#include "core/settings/text_format.h"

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
  explicit TAgent(const std::string& Mode = "normal", int From = 2) {
    Testing::TPeerOptions Options;
    Options.Args = {"/usr/bin/python3", METERIX_SOURCE_DIR "/services/tests/snmp_router_agent.py", Mode,
                    std::to_string(From)};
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
  // Once the interface is found the tick asks: tick as the adapter would.
  ASSERT_TRUE(Testing::WaitFor([&] {
    Item.Device()->Tick();
    return Item.Device()->Reading().InOctets != Base;
  }));
  Item.PollDevice(*Db);
  EXPECT_GT(Item.LastInOctets, Base);
  EXPECT_EQ(Item.InHistory.GetSample(0), Item.LastInOctets - Base);
  EXPECT_EQ(Item.UnsavedIn, Item.LastInOctets - Base);
  EXPECT_EQ(Item.Name, Stored) << "the name loses the community";
  Item.SetActive(false);
}

std::set<std::string> Tasks() {
  std::set<std::string> T;
  for (const auto& E : std::filesystem::directory_iterator("/proc/self/task")) T.insert(E.path().filename());
  return T;
}

// How often a thread of this process went to sleep or was put off the
// processor.
uint64_t ContextSwitches(const std::string& Task) {
  std::ifstream In("/proc/self/task/" + Task + "/status");
  uint64_t Sum = 0;
  for (std::string Line; std::getline(In, Line);)
    if (Line.find("ctxt_switches:") != std::string::npos) Sum += std::stoull(Line.substr(Line.find(':') + 1));
  return Sum;
}

// In the steady state the adapter's tick sends each GET and takes its
// answer; the device's thread sleeps and wakes only when the tick hands
// the query back, here because the agent went silent.
TEST_F(SnmpDevice, InTheSteadyStateTheTickAsksAndTheThreadSleeps) {
  TAgent Agent;
  ASSERT_TRUE(Agent.Started);
  TSNMPDevice Device(TWatchedDevice::Quick(Agent.Port));
  Device.LoadConfig(Config);
  const std::set<std::string> Before = Tasks();
  Device.Start();
  std::string Thread;
  for (const std::string& T : Tasks())
    if (Before.count(T) == 0) Thread = T;
  ASSERT_FALSE(Thread.empty());
  // Every GET of the scripted agent moves its counters on.
  auto NextReading = [&] {
    const uint64_t Last = Device.Reading().InOctets;
    return Testing::WaitFor([&] {
      Device.Tick();
      return Device.Reading().Valid && Device.Reading().InOctets != Last;
    });
  };
  for (int I = 0; I < 3; ++I) ASSERT_TRUE(NextReading());
  const uint64_t Polls = Device.ThreadPolls();
  const uint64_t Switches = ContextSwitches(Thread);
  for (int I = 0; I < 20; ++I) ASSERT_TRUE(NextReading());
  EXPECT_EQ(Device.ThreadPolls(), Polls) << "the thread polled in the steady state";
  // One switch for a thread that had not quite gone to sleep yet.
  EXPECT_LE(ContextSwitches(Thread) - Switches, 1u) << "the thread woke in the steady state";
  EXPECT_FALSE(Device.Failed);

  Agent.Peer.Stop();
  ASSERT_TRUE(Testing::WaitFor([&] {
    Device.Tick();
    return Device.Failed.load();
  }));
  EXPECT_GT(Device.ThreadPolls(), Polls) << "silence handed the query back to the thread";
  EXPECT_EQ(Device.LastError(), Language().Translate("The router does not answer."));
}

// The router renumbered its interfaces under the tick: the answer names
// another interface, so the tick hands the query back; the thread walks,
// finds the WAN link at its new index, and the tick asks again from there.
TEST_F(SnmpDevice, AnAnswerThatDoesNotFitHandsTheQueryBackToTheThread) {
  TAgent Agent("renumber", 6);
  ASSERT_TRUE(Agent.Started);
  TSNMPDevice Device(TWatchedDevice::Quick(Agent.Port));
  Device.LoadConfig(Config);
  Device.Start();
  auto Ticked = [&](auto Condition) {
    return Testing::WaitFor([&] {
      Device.Tick();
      return Condition();
    });
  };
  ASSERT_TRUE(Ticked([&] { return Device.Reading().Valid; }));
  const uint32_t Before = Device.Reading().Discontinuities;
  const uint64_t Polls = Device.ThreadPolls();
  ASSERT_TRUE(Ticked([&] { return Device.Reading().Discontinuities != Before; })) << "the new index";
  EXPECT_GT(Device.ThreadPolls(), Polls);
  const uint64_t Walked = Device.ThreadPolls();
  // From the new index on, the tick reads again, and the thread sleeps.
  for (int I = 0; I < 5; ++I) {
    const uint64_t Last = Device.Reading().InOctets;
    ASSERT_TRUE(Ticked([&] { return Device.Reading().InOctets != Last; }));
  }
  EXPECT_LE(Device.ThreadPolls(), Walked + 1);
  EXPECT_FALSE(Device.Failed);
}

// A UDP port on loopback that takes requests and never answers.
class TSilentPort {
 public:
  TSilentPort() {
    FSocket = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in A{};
    A.sin_family = AF_INET;
    A.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t Size = sizeof A;
    if (bind(FSocket, reinterpret_cast<sockaddr*>(&A), sizeof A) == 0 &&
        getsockname(FSocket, reinterpret_cast<sockaddr*>(&A), &Size) == 0)
      Port = ntohs(A.sin_port);
  }
  ~TSilentPort() { close(FSocket); }
  uint16_t Port = 0;

 private:
  int FSocket = -1;
};

// Why a router reads nothing, in the user's language: each cause of the
// query's failures has a text of its own.
TEST_F(SnmpDevice, WhyARouterReadsNothingIsSaidInTheUsersLanguage) {
  TAgent Normal;
  ASSERT_TRUE(Normal.Started);
  TAgent Failing("error", 0);
  ASSERT_TRUE(Failing.Started);
  Kinlet::Testing::TSnmpdAgent Snmpd;
  ASSERT_TRUE(Snmpd.Start());
  TSilentPort Silent;
  ASSERT_NE(Silent.Port, 0);

  struct TCase {
    const char* What;
    std::string Target;
    uint16_t Port;
    int Version;
    std::string IfName;
    const char* Text;
    bool WithDetail;  // else the interface's name, or nothing for a text without %s
  } Cases[] = {
      {"silence", "127.0.0.1", Silent.Port, 2, "wan0", "The router does not answer.", false},
      {"no such interface", "127.0.0.1", Normal.Port, 2, "eth9", "The router has no interface named %s.", false},
      {"no target", "", Normal.Port, 2, "wan0", "The router cannot be reached (%s).", true},
      {"error status", "127.0.0.1", Failing.Port, 2, "wan0", "The router answers with an SNMP error (%s).", true},
      {"wrong passphrase", "127.0.0.1", Snmpd.Port, 3, "lo", "The router refuses the SNMP credentials (%s).", true},
  };
  Language().SetLanguage("German");
  for (const TCase& C : Cases) {
    TSnmpQuery Q;
    TCommInfo I;
    I.Target = C.Target;
    I.Version = C.Version;
    I.Community = "public";
    if (C.Version == 3) {
      I.UserName = "a1p2";  // SHA, AES-128
      I.AuthPriv = 2;
      I.AuthType = 1;
      I.PrivType = 2;
      I.AuthPass = "not the passphrase";
      I.PrivPass = "privpass123";
    }
    Q.SetCommInfo(I);
    Q.Client().Port = C.Port;
    TDeviceReading R;
    EXPECT_FALSE(Q.GetCounters(C.IfName, R)) << C.What;
    const std::string Arg = C.WithDetail ? Q.FailureText() : C.IfName;
    const std::string Reason = SnmpFailureReason(Q, C.IfName);
    EXPECT_EQ(Reason, FormatText(Language().Translate(C.Text), {Arg})) << C.What << ": " << Q.FailureText();
    EXPECT_NE(Reason, FormatText(C.Text, {Arg})) << C.What << ": not translated";
    if (C.WithDetail) {
      EXPECT_FALSE(Q.FailureText().empty()) << C.What;
    }
  }
  Language().SetLanguage("English");
}

}  // namespace
}  // namespace Meterix
