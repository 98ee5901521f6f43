// The router query against a scripted agent of our own
// (services/tests/snmp_router_agent.py), for what a real agent will not do,
// and against snmpd on loopback for every version and the v3 algorithms.
#include "services/snmp_query.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <sstream>

#include "kinlet/net/socket/socket_platform.h"
#include "tests/support/peer_process.h"
#include "tests/support/snmp_agent.h"
#include "services/tests/snmp_comm_info.h"
#include "tests/support/netns_lab.h"

namespace Meterix {
namespace {

TEST(SnmpQuery, CommInfoValidityAndProbing) {
  struct Case {
    int32_t Version;
    const char* Community;
    const char* User;
    const char* Auth;
    const char* Priv;
    uint8_t Level, AuthType, PrivType;
    bool Valid, Probe;
  } Cases[] = {
      {1, "public", "", "", "", 0, 6, 7, true, false},
      {2, "", "", "", "", 0, 6, 7, false, false},
      {3, "", "", "", "", 0, 6, 7, false, false},             // no user
      {3, "", "u", "", "", 0, 6, 7, true, false},             // noAuthNoPriv needs nothing more
      {3, "", "u", "", "", 1, 2, 7, false, false},            // authNoPriv without a passphrase
      {3, "", "u", "a", "", 1, 2, 7, true, false},            // privacy on Auto does not matter
      {3, "", "u", "a", "", 2, 2, 7, false, true},            // authPriv without a privacy passphrase
      {3, "", "u", "a", "p", 2, 2, 7, true, true},
      {3, "", "u", "a", "p", 2, 6, 0, true, true},
      {3, "", "u", "a", "p", 2, 1, 2, true, false},
      {3, "", "u", "a", "p", 3, 1, 2, false, false},          // no such level
      {4, "public", "u", "a", "p", 0, 0, 0, false, false},
  };
  for (const auto& C : Cases) {
    TCommInfo I;
    I.Version = C.Version;
    I.Community = C.Community;
    I.UserName = C.User;
    I.AuthPass = C.Auth;
    I.PrivPass = C.Priv;
    I.AuthPriv = C.Level;
    I.AuthType = C.AuthType;
    I.PrivType = C.PrivType;
    EXPECT_EQ(I.IsValid(), C.Valid) << C.Version << " " << int(C.Level) << " " << C.User << C.Auth << C.Priv;
    EXPECT_EQ(I.NeedsProbe(), C.Probe) << C.Version << " " << int(C.Level) << " " << int(C.AuthType);
  }
  // Every stored index maps to an algorithm and back; Auto to none.
  for (uint8_t I = 0; I < AuthTypeAuto; ++I) {
    uint8_t Back = 99;
    ASSERT_TRUE(AuthTypeIndex(AuthTypeOf(I), Back));
    EXPECT_EQ(Back, I);
  }
  for (uint8_t I = 0; I < PrivTypeAuto; ++I) {
    uint8_t Back = 99;
    ASSERT_TRUE(PrivTypeIndex(PrivTypeOf(I), Back));
    EXPECT_EQ(Back, I);
  }
  uint8_t Unused = 0;
  EXPECT_FALSE(AuthTypeIndex(AuthTypeOf(AuthTypeAuto), Unused));
  EXPECT_FALSE(PrivTypeIndex(PrivTypeOf(PrivTypeAuto), Unused));
  EXPECT_EQ(AuthTypeOf(2), Kinlet::TKinletSnmpAuthType::satSha256);
  EXPECT_EQ(PrivTypeOf(6), Kinlet::TKinletSnmpPrivType::sptAes256);
}

TEST(SnmpQuery, ADescriptionThatIsNotUtf8TravelsOneCodePointPerByte) {
  EXPECT_EQ(IfDescrText("ppp0"), "ppp0");
  EXPECT_EQ(IfDescrText("r\xC3\xA9seau"), "r\xC3\xA9seau") << "UTF-8 stays as it is";
  EXPECT_EQ(IfDescrText("wan\xE9"), "wan\xC3\xA9");
  EXPECT_EQ(IfDescrText(std::string("\x80\xFF", 2)), "\xC2\x80\xC3\xBF");
}

class TRouterAgent {
 public:
  explicit TRouterAgent(const std::string& Mode, int From = 2) {
    Testing::TPeerOptions Options;
    Options.Args = {"/usr/bin/python3", METERIX_SOURCE_DIR "/services/tests/snmp_router_agent.py", Mode,
                    std::to_string(From)};
    Options.ReadyPattern = "READY (\\d+)";
    Started = Peer.Start(Options);
    if (Started) Port = static_cast<uint16_t>(std::stoi(Peer.ReadyGroups()[1]));
  }
  // The requests seen so far, by kind.
  std::vector<std::string> Requests() const {
    std::vector<std::string> Out;
    std::istringstream Lines(Peer.Log());
    std::string Word;
    while (Lines >> Word)
      if (Word == "REQ" && Lines >> Word) Out.push_back(Word);
    return Out;
  }
  void Aim(TSnmpQuery& Q, int32_t Version = 2) const {
    TCommInfo C;
    C.Target = "127.0.0.1";
    C.Version = Version;
    Q.SetCommInfo(C);
    Q.Client().Port = Port;
  }
  Testing::TPeerProcess Peer;
  bool Started = false;
  uint16_t Port = 0;
};

TEST(SnmpQuery, FindsTheUpInterfaceAndThenReadsWithOneGet) {
  TRouterAgent Agent("normal");
  ASSERT_TRUE(Agent.Started);
  TSnmpQuery Q;
  Agent.Aim(Q);
  TDeviceReading First, Second;
  ASSERT_TRUE(Q.GetCounters("wan0", First)) << Q.FailureText();
  EXPECT_EQ(Q.CachedIndex(), "3") << "the up interface, not the lower index that is down";
  EXPECT_TRUE(First.Valid);
  EXPECT_EQ(First.Width, 64);
  const size_t Seen = Agent.Requests().size();
  ASSERT_TRUE(Q.GetCounters("wan0", Second)) << Q.FailureText();
  const auto Requests = Agent.Requests();
  ASSERT_EQ(Requests.size(), Seen + 1) << "steady state is one request";
  EXPECT_EQ(Requests.back(), "GET");
  EXPECT_EQ(Second.InOctets - First.InOctets, 1000u);
  EXPECT_EQ(Second.OutOctets - First.OutOctets, 1000u);
  EXPECT_EQ(Second.InPackets - First.InPackets, 10u);
  EXPECT_EQ(Second.OutOctets - Second.InOctets, 7u) << "each counter from its own column";
  EXPECT_GT(Second.InOctets, 0xFFFFFFFFull) << "the 64-bit column, not cut";
  EXPECT_EQ(Second.Discontinuities, First.Discontinuities);

  std::vector<std::string> Lines;
  ASSERT_TRUE(Q.GetInterfaces(Lines));
  EXPECT_EQ(Lines, (std::vector<std::string>{"lo", "wan0", "lan0"})) << "the interface that is down is not offered";
  EXPECT_FALSE(Q.GetCounters("nowhere", First));
  EXPECT_FALSE(First.Valid);
  EXPECT_NE(Q.FailureText().find("nowhere"), std::string::npos);
}

// What each misbehaviour, starting with the second counter request, does
// to the second GetCounters.
TEST(SnmpQuery, AnswersThatDoNotFitAreNoReading) {
  struct Case {
    const char* Mode;
    const char* Name;
    bool Second;        // the second call answers true
    const char* Index;  // then the index read
    int Width;
    bool Discontinuity;
  } Cases[] = {
      {"noxtable", "wan0", true, "3", 32, false},
      {"latin1", "wan\xC3\xA9", true, "3", 64, false},
      {"renumber", "wan0", true, "7", 64, true},   // ifDescr.3 names the LAN now: a new walk, a new index
      {"reboot", "wan0", true, "3", 64, false},    // sysUpTime went back, the counters went on
      {"rebootpackets", "wan0", true, "3", 64, false},  // the packets served late after the restart
      {"rebootback", "wan0", true, "3", 64, true},  // sysUpTime and the counters went back
      {"rebootjump", "wan0", true, "3", 64, true},  // the counters jumped beyond the link's speed
      {"rebootnospeed", "wan0", true, "3", 64, true},  // no speed to judge the step by
      {"swapdescr", "wan0", false, "", 0, false},  // ifDescr.N names another interface in the GET itself
      {"count", "wan0", false, "", 0, false},      // a varbind missing
      {"exception", "wan0", false, "", 0, false},  // noSuchInstance in a counter
      {"error", "wan0", false, "", 0, false},      // genErr
      {"nonint", "wan0", false, "", 0, false},     // a counter that is a string
      {"otheroid", "wan0", false, "", 0, false},   // a counter named with another index
      {"swapped", "wan0", false, "", 0, false},    // two counters in each other's place
  };
  for (const auto& C : Cases) {
    TRouterAgent Agent(C.Mode);
    ASSERT_TRUE(Agent.Started) << C.Mode;
    TSnmpQuery Q;
    Agent.Aim(Q);
    TDeviceReading First, Second;
    ASSERT_TRUE(Q.GetCounters(C.Name, First)) << C.Mode << ": " << Q.FailureText();
    EXPECT_EQ(Q.GetCounters(C.Name, Second), C.Second) << C.Mode;
    EXPECT_EQ(Second.Valid, C.Second) << C.Mode;
    if (C.Second) {
      EXPECT_EQ(Q.CachedIndex(), C.Index) << C.Mode;
      EXPECT_EQ(Second.Width, C.Width) << C.Mode;
      EXPECT_EQ(Second.Discontinuities != First.Discontinuities, C.Discontinuity) << C.Mode;
      if (std::string(C.Mode) == "rebootpackets") {
        EXPECT_EQ(Second.InPackets, First.InPackets) << C.Mode << ": the last packet count stands";
      }
      if (C.Width == 32) {
        EXPECT_LE(Second.InOctets, 0xFFFFFFFFull) << C.Mode;
      }
    } else {
      EXPECT_FALSE(Q.FailureText().empty()) << C.Mode;
    }
  }
}

TEST(SnmpQuery, AnInterfaceThatWentDownIsLookedUpAgainOnlyAfterTheInterval) {
  for (const int64_t Rewalk : {int64_t(0), int64_t(3600000)}) {
    TRouterAgent Agent("fadeout");
    ASSERT_TRUE(Agent.Started);
    TSnmpQuery Q;
    Q.RewalkMs = Rewalk;
    Agent.Aim(Q);
    TDeviceReading First, Second, Third;
    ASSERT_TRUE(Q.GetCounters("wan0", First));
    ASSERT_TRUE(Q.GetCounters("wan0", Second)) << Q.FailureText();  // index 3 is down from here on
    ASSERT_TRUE(Q.GetCounters("wan0", Third)) << Q.FailureText();
    if (Rewalk == 0) {
      EXPECT_EQ(Q.CachedIndex(), "5") << "the namesake that is up";
      EXPECT_NE(Third.Discontinuities, First.Discontinuities);
    } else {
      EXPECT_EQ(Q.CachedIndex(), "3");
      EXPECT_EQ(Third.Discontinuities, First.Discontinuities);
      const auto R = Agent.Requests();
      EXPECT_EQ(R.back(), "GET");
      EXPECT_EQ(R[R.size() - 2], "GET") << "no walk every second";
    }
  }
}

TEST(SnmpQuery, ANewTargetIsADiscontinuityAndSilenceIsNoReading) {
  TRouterAgent Agent("normal");
  ASSERT_TRUE(Agent.Started);
  TSnmpQuery Q;
  Agent.Aim(Q);
  TDeviceReading First, Second;
  ASSERT_TRUE(Q.GetCounters("wan0", First));
  TCommInfo C = Q.CommInfo();
  C.Target = "127.1";  // the same host under another name
  Q.SetCommInfo(C);
  ASSERT_TRUE(Q.GetCounters("wan0", Second)) << Q.FailureText();
  EXPECT_NE(Second.Discontinuities, First.Discontinuities);

  // An agent that is gone: false, with the client's reason.
  Agent.Peer.Stop();
  EXPECT_FALSE(Q.GetCounters("wan0", Second));
  EXPECT_FALSE(Second.Valid);
  EXPECT_FALSE(Q.FailureText().empty());
  // No target at all: the client refuses, the query absorbs it.
  C.Target = "";
  Q.SetCommInfo(C);
  EXPECT_FALSE(Q.GetCounters("wan0", Second));
  EXPECT_FALSE(Q.FailureText().empty());
}

TEST(SnmpQuery, AlgorithmsOnAutoAreRefusedUntilProbed) {
  TSnmpQuery Q;
  Q.SetCommInfo(Testing::AuthPrivUser("u", 2, PrivTypeAuto));
  TDeviceReading R;
  std::vector<std::string> Lines;
  EXPECT_THROW(Q.GetCounters("wan0", R), ESnmpAlgorithmsNotProbed);
  EXPECT_THROW(Q.GetInterfaces(Lines), ESnmpAlgorithmsNotProbed);
  EXPECT_THROW(Q.GetSystemInfo(Lines), ESnmpAlgorithmsNotProbed);
}

// snmpd serves the ifTable of this process's links; "lo" is always there.
class SnmpQueryAgent : public ::testing::Test {
 protected:
  static uint64_t LoopbackBytes() { return Testing::ReadProcNetDev("lo").RxBytes; }
  void SetUp() override {
    // snmpd keeps the counters it read for a few seconds: what it tells
    // lies between this and the kernel's count at the time of the answer.
    AgentStart = LoopbackBytes();
    Agent.ExtraLines =
        "view noxtable included .1.3.6.1.2.1\n"
        "view noxtable excluded .1.3.6.1.2.1.31\n"
        "rocommunity noxtable 127.0.0.1 -V noxtable\n";
    ASSERT_TRUE(Agent.Start());
  }
  Kinlet::Testing::TSnmpdAgent Agent;
  uint64_t AgentStart = 0;
};

TEST_F(SnmpQueryAgent, EveryVersionReadsTheCountersOfLoopback) {
  struct Case {
    const char* What;
    int32_t Version;
    const char* Community;
    const char* User;
    uint8_t AuthType, PrivType;
    const char* PrivPass;
    bool Answers;
    int Width;
  } Cases[] = {
      {"v1 never asks the 64-bit columns", 1, "pub2", "", 0, 0, "", true, 32},
      {"v2c", 2, "pub2", "", 0, 0, "", true, 64},
      {"v2c without ifXTable", 2, "noxtable", "", 0, 0, "", true, 32},
      {"v2c outside the view", 2, "pub1", "", 0, 0, "", false, 0},
      {"v3 SHA/AES-128", 3, "", "a1p2", 1, 2, "privpass123", true, 64},
      {"v3 SHA-256/AES-256", 3, "", "a3p4", 2, 6, "privpass123", true, 64},
      {"v3 MD5/DES", 3, "", "a0p1", 0, 0, "privpass123", true, 64},
      {"v3 wrong privacy passphrase", 3, "", "a1p2", 1, 2, "wrongpass123", false, 0},
  };
  for (const auto& C : Cases) {
    const uint64_t Before = AgentStart;
    TSnmpQuery Q;
    Q.SetCommInfo(C.Version == 3 ? Testing::AuthPrivUser(C.User, C.AuthType, C.PrivType, C.PrivPass)
                                 : Testing::CommunityOf(C.Version, C.Community));
    Q.Client().Port = Agent.Port;
    TDeviceReading R;
    ASSERT_EQ(Q.GetCounters("lo", R), C.Answers) << C.What << ": " << Q.FailureText();
    if (!C.Answers) {
      EXPECT_FALSE(Q.FailureText().empty()) << C.What;
      continue;
    }
    const uint64_t After = LoopbackBytes();
    EXPECT_EQ(R.Width, C.Width) << C.What;
    // The agent read the kernel's counter after it started and before it answered.
    if (C.Width == 64) {
      EXPECT_GE(R.InOctets, Before) << C.What;
      EXPECT_LE(R.InOctets, After) << C.What;
    } else {
      EXPECT_LE(uint32_t(R.InOctets - Before), After - Before) << C.What;
    }
  }
}

TEST_F(SnmpQueryAgent, SystemInfoInterfacesAndTheProbe) {
  // The users' algorithms, found from "Auto": snmpd's aXpY (tests/support)
  // and the stored indexes they must come out as.
  struct TCase {
    const char* User;
    uint8_t AuthPriv, AuthType, PrivType;
  } Cases[] = {
      // SHA-1 gives a shorter key than AES-256 takes, so only one way of
      // extending it answers.
      {"a1p4", 2, 1, 6},
      {"a1p2", 2, 1, 2},  // SHA-1, AES-128
      {"a3p2", 2, 2, 2},  // SHA-256, AES-128
      // SHA-512's key is long enough for AES-256: both ways of extending
      // it give the same key, and the first in the probe's order answers.
      {"a5p4", 2, 4, 4},
      {"a3p0", 1, 2, PrivTypeAuto},  // SHA-256 without privacy
  };
  std::unique_ptr<TSnmpQuery> Q;
  for (const TCase& C : Cases) {
    TCommInfo I;
    I.Target = "127.0.0.1";
    I.Version = 3;
    I.UserName = C.User;
    I.AuthPass = "authpass123";
    I.PrivPass = "privpass123";
    I.AuthPriv = C.AuthPriv;
    Q = std::make_unique<TSnmpQuery>();
    Q->SetCommInfo(I);
    Q->Client().Port = Agent.Port;
    Q->Client().ProbePause = 0;
    TDeviceReading R;
    EXPECT_THROW(Q->GetCounters("lo", R), ESnmpAlgorithmsNotProbed) << C.User;
    ASSERT_TRUE(Q->ProbeAlgorithms()) << C.User << ": " << Q->FailureText();
    EXPECT_EQ(Q->CommInfo().AuthPriv, C.AuthPriv) << C.User;
    EXPECT_EQ(Q->CommInfo().AuthType, C.AuthType) << C.User;
    EXPECT_EQ(Q->CommInfo().PrivType, C.PrivType) << C.User;
    EXPECT_TRUE(Q->GetCounters("lo", R)) << C.User << ": the found algorithms read the router: " << Q->FailureText();
  }
  std::vector<std::string> Lines;
  ASSERT_TRUE(Q->GetSystemInfo(Lines)) << Q->FailureText();
  EXPECT_FALSE(Lines.empty());
  ASSERT_TRUE(Q->GetInterfaces(Lines)) << Q->FailureText();
  EXPECT_NE(std::find(Lines.begin(), Lines.end(), "lo"), Lines.end());
}

}  // namespace
}  // namespace Meterix
