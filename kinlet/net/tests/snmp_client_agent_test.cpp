// The SNMP manager against a real snmpd on loopback: every authentication
// and privacy pair it has, v1 with a limited view, v2c over IPv6, a
// two-column walk compared with snmpbulkwalk's own output, the engine's
// life (a restart with boots + 1, a changed engine ID) and the credential
// probe.  The agent is started by the test and stopped by its process id.
#include <gtest/gtest.h>

#include <map>
#include <sstream>

#include "kinlet/net/socket/errors.h"
#include "kinlet/net/snmp/snmp_client.h"
#include "kinlet/net/snmp/snmp_oid.h"
#include "tests/support/snmp_agent.h"
#include "tests/support/wait_for.h"

namespace Kinlet {
namespace {

using A = TKinletSnmpAuthType;
using P = TKinletSnmpPrivType;
using Testing::TSnmpdAgent;

const char* const SysUpTime = "1.3.6.1.2.1.1.3.0";
const char* const SystemGroup = "1.3.6.1.2.1.1";

// Positions in the agent's lists, mapped to ours.
const A AuthOf[] = {A::satMd5, A::satSha1, A::satSha224, A::satSha256, A::satSha384, A::satSha512};
const P PrivOf[] = {P::sptNone, P::sptDes, P::sptAes128, P::sptAes192, P::sptAes256, P::sptAes192Cisco,
                    P::sptAes256Cisco};

class SnmpAgentTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    Agent = new TSnmpdAgent();
    ASSERT_TRUE(Agent->Start());
  }
  static void TearDownTestSuite() {
    delete Agent;
    Agent = nullptr;
  }
  void SetUp() override { ASSERT_TRUE(Agent && Agent->Peer.Running()) << "snmpd is not running"; }

  static void Target(TKinletSnmpClient& Client, const std::string& Host = "127.0.0.1") {
    Client.SetTarget(Host);
    Client.Port = Agent->Port;
    Client.Timeout = 1500;
  }
  static void User(TKinletSnmpClient& Client, size_t AuthIndex, size_t PrivIndex) {
    Target(Client);
    Client.Version = TKinletSnmpVersion::snmpV3;
    Client.UserName = "a" + std::to_string(AuthIndex) + "p" + std::to_string(PrivIndex);
    Client.AuthType = AuthOf[AuthIndex];
    Client.AuthPass = "authpass123";
    Client.PrivType = PrivOf[PrivIndex];
    Client.PrivPass = PrivIndex ? "privpass123" : "";
  }

  static TSnmpdAgent* Agent;
};

TSnmpdAgent* SnmpAgentTest::Agent = nullptr;

TEST_F(SnmpAgentTest, EveryPairGetsAndWalks) {
  for (size_t AuthIndex = 0; AuthIndex < 6; ++AuthIndex) {
    for (size_t PrivIndex = 0; PrivIndex < 7; ++PrivIndex) {
      TKinletSnmpClient Client;
      User(Client, AuthIndex, PrivIndex);
      const std::string Pair = Client.UserName + " " + SnmpAuthName(Client.AuthType) + "/" +
                               SnmpPrivName(Client.PrivType);
      ASSERT_TRUE(Client.Get({SysUpTime})) << Pair << ": " << Client.OutcomeText();
      EXPECT_EQ(Client.Outcome(), TKinletSnmpOutcome::soOk) << Pair;
      EXPECT_TRUE(Client.Authenticated()) << Pair;
      ASSERT_EQ(Client.Results().size(), 1u) << Pair;
      EXPECT_EQ(Client.Results()[0].Tag, SnmpTag::TimeTicks) << Pair;
      std::vector<std::string> Seen;
      const int32_t Count = Client.Walk({SystemGroup}, [&](int32_t Root, const TKinletSnmpVarBind& V) {
        EXPECT_EQ(Root, 0);
        Seen.push_back(V.Oid);
        return true;
      });
      ASSERT_GT(Count, 5) << Pair << ": " << Client.OutcomeText();
      EXPECT_EQ(static_cast<size_t>(Count), Seen.size());
      for (size_t I = 0; I < Seen.size(); ++I) {
        EXPECT_TRUE(OidIsPrefix(SystemGroup, Seen[I])) << Seen[I];
        if (I) {
          EXPECT_EQ(OidCompare(Seen[I - 1], Seen[I]), -1) << Seen[I];
        }
      }
      // Two requests, one master key per passphrase: the cache held.
      EXPECT_EQ(Client.MasterKeyDerivations(), PrivIndex ? 2 : 1) << Pair;
    }
  }
}

TEST_F(SnmpAgentTest, NoAuthUserAndWrongPassphrase) {
  TKinletSnmpClient Client;
  Target(Client);
  Client.Version = TKinletSnmpVersion::snmpV3;
  Client.UserName = "plain";
  ASSERT_TRUE(Client.Get({SysUpTime})) << Client.OutcomeText();
  EXPECT_FALSE(Client.Authenticated());

  TKinletSnmpClient Wrong;
  User(Wrong, 3, 4);
  Wrong.AuthPass = "not-the-pass";
  EXPECT_FALSE(Wrong.Get({SysUpTime}));
  EXPECT_EQ(Wrong.Outcome(), TKinletSnmpOutcome::soWrongDigest);
  EXPECT_EQ(Wrong.OutcomeText(), "agent reported wrong authentication digest (1.3.6.1.6.3.15.1.1.5.0)");

  TKinletSnmpClient Nobody;
  User(Nobody, 0, 0);
  Nobody.UserName = "nobody";
  EXPECT_FALSE(Nobody.Get({SysUpTime}));
  EXPECT_EQ(Nobody.Outcome(), TKinletSnmpOutcome::soUnknownUser);
}

// A GET of a list encoded once, waiting and in two halves, answers what
// the GET of the same OIDs as text answers, in every version; the reports
// of a refused v3 request still name their cause.
TEST_F(SnmpAgentTest, AnEncodedListAnswersAsItsTextAndReportsTheirCause) {
  // Values that stand still between the two GETs, and one the view lacks.
  const TKinletSnmpTextArray Oids = {"1.3.6.1.2.1.1.1.0", "1.3.6.1.2.1.1.2.0", "1.3.6.1.2.1.1.7.0",
                                     "1.3.6.1.2.1.1.99.0"};
  const TKinletSnmpGetList List(Oids);
  struct TCase {
    const char* Name;
    TKinletSnmpVersion Version;
    const char* Community;
    size_t Auth, Priv;
  };
  const std::vector<TCase> Cases = {
      {"v1", TKinletSnmpVersion::snmpV1, "pub2", 0, 0},
      {"v2c", TKinletSnmpVersion::snmpV2c, "pub2", 0, 0},
      {"v3 MD5", TKinletSnmpVersion::snmpV3, "", 0, 0},
      {"v3 SHA/AES-128", TKinletSnmpVersion::snmpV3, "", 1, 2},
      {"v3 SHA-256/AES-256", TKinletSnmpVersion::snmpV3, "", 3, 4},
      {"v3 SHA-512/DES", TKinletSnmpVersion::snmpV3, "", 5, 1},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    TKinletSnmpClient Client;
    if (Case.Version == TKinletSnmpVersion::snmpV3) {
      User(Client, Case.Auth, Case.Priv);
    } else {
      Target(Client);
      Client.Version = Case.Version;
      Client.Community = Case.Community;
    }
    ASSERT_TRUE(Client.Get(Oids)) << Client.OutcomeText();
    const TKinletSnmpVarBindArray Text = Client.Results();
    const int32_t TextStatus = Client.ErrorStatus();
    auto Same = [&](const char* How) {
      SCOPED_TRACE(How);
      const TKinletSnmpMessage& R = Client.Response();
      EXPECT_TRUE(Client.Results().empty());
      EXPECT_EQ(Client.ErrorStatus(), TextStatus);
      ASSERT_EQ(R.RawVarBinds.size(), Text.size());
      EXPECT_TRUE(List.Answers(R));
      for (size_t I = 0; I < Text.size(); ++I) {
        EXPECT_EQ(R.RawVarBinds[I].Tag, Text[I].Tag) << Oids[I];
        EXPECT_EQ(TSnmpBytes(R.RawValue(R.RawVarBinds[I]), R.RawValue(R.RawVarBinds[I]) + R.RawVarBinds[I].ValueSize),
                  Text[I].Value)
            << Oids[I];
      }
    };
    ASSERT_TRUE(Client.Get(List)) << Client.OutcomeText();
    Same("waiting");
    ASSERT_TRUE(Client.BeginGet(List)) << Client.OutcomeText();
    TKinletSnmpClient::TPending Pending = TKinletSnmpClient::TPending::pdWaiting;
    ASSERT_TRUE(Meterix::Testing::WaitFor([&] {
      Pending = Client.EndGet();
      return Pending != TKinletSnmpClient::TPending::pdWaiting;
    }));
    ASSERT_EQ(Pending, TKinletSnmpClient::TPending::pdAnswered) << Client.OutcomeText();
    Same("in two halves");
    // v1 has no exception values: the agent says noSuchName for the lot.
    EXPECT_EQ(TextStatus, Case.Version == TKinletSnmpVersion::snmpV1 ? 2 : 0);
  }

  struct TRefusal {
    const char* Name;
    std::string User;
    std::string AuthPass;
    TKinletSnmpOutcome Outcome;
    std::string Text;
  };
  const std::vector<TRefusal> Refusals = {
      {"unknown user", "nobody", "authpass123", TKinletSnmpOutcome::soUnknownUser,
       "agent reported unknown user name (1.3.6.1.6.3.15.1.1.3.0)"},
      {"wrong passphrase", "a1p2", "not-the-pass", TKinletSnmpOutcome::soWrongDigest,
       "agent reported wrong authentication digest (1.3.6.1.6.3.15.1.1.5.0)"},
  };
  for (const TRefusal& Case : Refusals) {
    SCOPED_TRACE(Case.Name);
    TKinletSnmpClient Client;
    User(Client, 1, 2);
    Client.UserName = Case.User;
    Client.AuthPass = Case.AuthPass;
    EXPECT_FALSE(Client.Get(List));
    EXPECT_EQ(Client.Outcome(), Case.Outcome);
    EXPECT_EQ(Client.OutcomeText(), Case.Text);
    // Engine known now: the request in two halves meets the same report.
    ASSERT_TRUE(Client.BeginGet(List));
    TKinletSnmpClient::TPending Pending = TKinletSnmpClient::TPending::pdWaiting;
    ASSERT_TRUE(Meterix::Testing::WaitFor([&] {
      Pending = Client.EndGet();
      return Pending != TKinletSnmpClient::TPending::pdWaiting;
    }));
    EXPECT_EQ(Pending, TKinletSnmpClient::TPending::pdFailed);
    EXPECT_EQ(Client.Outcome(), Case.Outcome);
    EXPECT_EQ(Client.ReportOid(), Case.Text.substr(Case.Text.find('(') + 1, Case.Text.size() - Case.Text.find('(') - 2));
  }
}

TEST_F(SnmpAgentTest, V1WalkEndsWithNoSuchNameInALimitedView) {
  TKinletSnmpClient Client;
  Target(Client);
  Client.Version = TKinletSnmpVersion::snmpV1;
  Client.Community = "pub1";
  int32_t Count = 0;
  // The view ends with the system group: the walk runs into noSuchName.
  EXPECT_EQ(Client.Walk({SystemGroup}, [&](int32_t, const TKinletSnmpVarBind&) { return ++Count, true; }), -1);
  EXPECT_GT(Count, 5);
  EXPECT_EQ(Client.Outcome(), TKinletSnmpOutcome::soErrorStatus);
  EXPECT_EQ(Client.OutcomeText(), "agent returned noSuchName");
  // A root that finishes before the end of the view is a whole walk.
  EXPECT_EQ(Client.Walk({"1.3.6.1.2.1.1.1"}, [](int32_t, const TKinletSnmpVarBind&) { return true; }), 1);
  EXPECT_EQ(Client.Outcome(), TKinletSnmpOutcome::soOk);
  // A handler that stops the walk at once.
  EXPECT_EQ(Client.Walk({SystemGroup}, [](int32_t, const TKinletSnmpVarBind&) { return false; }), 1);
}

std::string AsToolText(const TKinletSnmpVarBind& V) {
  if (V.Tag == SnmpTag::OctetString) return "STRING: \"" + VarBindAsString(V) + "\"";
  if (V.Tag == SnmpTag::Integer) return "INTEGER: " + std::to_string(VarBindAsInt64(V, 0));
  return "?";
}

TEST_F(SnmpAgentTest, TwoColumnWalkEqualsTheReferenceTool) {
  TKinletSnmpClient Client;
  Target(Client);
  Client.Community = "pub2";
  const TKinletSnmpTextArray Roots = {"1.3.6.1.2.1.2.2.1.2", "1.3.6.1.2.1.2.2.1.3"};
  std::string Ours[2];
  const int32_t Count = Client.Walk(Roots, [&](int32_t Root, const TKinletSnmpVarBind& V) {
    Ours[Root] += "." + V.Oid + " = " + AsToolText(V) + "\n";
    return true;
  });
  ASSERT_GT(Count, 1) << Client.OutcomeText();
  for (int Root = 0; Root < 2; ++Root) {
    const std::string Theirs = Agent->Run("snmpbulkwalk -m '' -On -v2c -c pub2 127.0.0.1:" +
                                          std::to_string(Agent->Port) + " " + Roots[static_cast<size_t>(Root)]);
    EXPECT_EQ(Ours[Root], Theirs);
  }
}

TEST_F(SnmpAgentTest, CommunityOverIPv6AndAWrongCommunity) {
  TKinletSnmpClient Client;
  Target(Client, "::1");
  Client.Community = "pub2";
  ASSERT_TRUE(Client.Get({SysUpTime, "1.3.6.1.2.1.1.5.0"})) << Client.OutcomeText();
  ASSERT_EQ(Client.Results().size(), 2u);
  EXPECT_EQ(Client.Results()[1].Tag, SnmpTag::OctetString);

  TKinletSnmpClient Silent;
  Target(Silent);
  Silent.Community = "wrong";
  Silent.Timeout = 300;
  EXPECT_FALSE(Silent.Get({SysUpTime}));
  EXPECT_EQ(Silent.Outcome(), TKinletSnmpOutcome::soTimeout);
  EXPECT_EQ(Silent.OutcomeText(), "no response");

  // A missing instance is an exception value in an answer, not a failure.
  ASSERT_TRUE(Client.Get({"1.3.6.1.2.1.1.3.1"}));
  EXPECT_TRUE(IsSnmpExceptionValue(Client.Results()[0]));
}

TEST_F(SnmpAgentTest, CredentialProbeFindsEachPair) {
  for (size_t AuthIndex = 0; AuthIndex < 6; ++AuthIndex) {
    for (size_t PrivIndex = 0; PrivIndex < 7; ++PrivIndex) {
      TKinletSnmpClient Client;
      User(Client, AuthIndex, PrivIndex);
      Client.AuthType = A::satNone;
      Client.PrivType = P::sptNone;
      Client.ProbePause = 0;
      Client.ProbeLevel = PrivIndex ? 2 : 1;
      // A wrong privacy key makes snmpd drop the request unanswered.
      Client.Timeout = 200;
      Client.Attempts = 1;
      TKinletSnmpProbeResult Result;
      ASSERT_TRUE(Client.ProbeCredentials(Result)) << Client.UserName << ": " << Client.OutcomeText();
      EXPECT_TRUE(Result.Found);
      EXPECT_EQ(Result.Auth, AuthOf[AuthIndex]) << Client.UserName;
      // When the localised key is already as long as the cipher key, both
      // ways of extending it leave it as it is, and the probe cannot tell
      // AES-192 from AES-192-C (nor the 256 pair): the first one tried wins.
      P Expected = PrivOf[PrivIndex];
      const size_t HashLength = UsmPasswordToKeyFor(AuthOf[AuthIndex], "x").size();
      if (HashLength >= static_cast<size_t>(UsmPrivKeyLength(Expected))) {
        if (Expected == P::sptAes192) Expected = P::sptAes192Cisco;
        if (Expected == P::sptAes256) Expected = P::sptAes256Cisco;
      }
      EXPECT_EQ(Result.Priv, Expected) << Client.UserName;
      EXPECT_EQ(Client.AuthType, AuthOf[AuthIndex]);
      EXPECT_EQ(Client.PrivType, Expected);
      EXPECT_TRUE(Client.Get({SysUpTime}));
    }
  }
}

TEST_F(SnmpAgentTest, CredentialProbeWithoutPrivacyPassphraseAndCancelled) {
  TKinletSnmpClient Client;
  User(Client, 3, 2);  // SHA-256 with AES
  Client.AuthType = A::satNone;
  Client.PrivType = P::sptNone;
  Client.PrivPass.clear();
  Client.ProbeLevel = 2;
  Client.ProbePause = 0;
  TKinletSnmpProbeResult Result;
  EXPECT_FALSE(Client.ProbeCredentials(Result));
  EXPECT_EQ(Client.OutcomeText(),
            "authentication is SHA-256, but no privacy passphrase was given to find the privacy algorithm with");
  EXPECT_EQ(Result.Auth, A::satSha256);
  EXPECT_EQ(Client.AuthType, A::satNone);

  TKinletSnmpClient Cancelled;
  User(Cancelled, 0, 1);  // MD5 with DES: SHA-256 and SHA-512 are tried first
  Cancelled.AuthType = A::satNone;
  Cancelled.PrivType = P::sptNone;
  Cancelled.ProbeLevel = 2;
  std::vector<int32_t> Attempts;
  Cancelled.OnProbe = [&](A, P, int32_t Attempt, bool& Cancel) {
    Attempts.push_back(Attempt);
    Cancel = Attempt == 3;
  };
  TKinletSnmpProbeResult Stopped;
  EXPECT_FALSE(Cancelled.ProbeCredentials(Stopped));
  EXPECT_TRUE(Stopped.Cancelled);
  EXPECT_FALSE(Stopped.Found);
  EXPECT_EQ(Stopped.Tries, 2);
  EXPECT_EQ(Attempts, (std::vector<int32_t>{1, 2, 3}));
  EXPECT_EQ(Cancelled.AuthType, A::satNone);
  EXPECT_EQ(Cancelled.PrivType, P::sptNone);

  TKinletSnmpClient V2;
  EXPECT_THROW(V2.ProbeCredentials(Result), EKinletException);
}

// Its own agent: this test restarts it.
TEST(SnmpAgentLife, RestartAndNewEngineIdAreFollowed) {
  TSnmpdAgent Agent;
  ASSERT_TRUE(Agent.Start("engineID meterixone"));
  TKinletSnmpClient Client;
  Client.SetTarget("127.0.0.1");
  Client.Port = Agent.Port;
  Client.Version = TKinletSnmpVersion::snmpV3;
  Client.UserName = "a3p3";
  Client.AuthType = A::satSha256;
  Client.AuthPass = "authpass123";
  Client.PrivType = P::sptAes192;
  Client.PrivPass = "privpass123";
  ASSERT_TRUE(Client.Get({SysUpTime})) << Client.OutcomeText();
  const TSnmpBytes FirstEngine = Client.EngineID();
  const int32_t FirstBoots = Client.EngineBoots();
  // The keyed HMAC and cipher are made once for the engine's keys.
  ASSERT_TRUE(Client.Get({SysUpTime})) << Client.OutcomeText();
  EXPECT_EQ(Client.EngineSetups(), 1);

  // Same folder, same engine: boots + 1, and the old boots are out of the
  // time window.  The authenticated report brings the new ones.
  Agent.Stop();
  ASSERT_TRUE(Agent.Start("engineID meterixone"));
  ASSERT_TRUE(Client.Get({SysUpTime})) << Client.OutcomeText();
  EXPECT_EQ(Client.EngineBoots(), FirstBoots + 1);
  EXPECT_EQ(Client.EngineID(), FirstEngine);
  EXPECT_EQ(Client.MasterKeyDerivations(), 2);
  EXPECT_EQ(Client.EngineSetups(), 1) << "the same engine keeps its keys";

  // A new engine ID: unknownEngineID, discovery, success.
  Agent.Stop();
  ASSERT_TRUE(Agent.Start("engineID meterixtwo"));
  ASSERT_TRUE(Client.Get({SysUpTime})) << Client.OutcomeText();
  EXPECT_NE(Client.EngineID(), FirstEngine);
  EXPECT_EQ(Client.Outcome(), TKinletSnmpOutcome::soOk);
  // Only localisation is redone for a new engine, never the passphrase hashing.
  EXPECT_EQ(Client.MasterKeyDerivations(), 2);
  // New keys, new engines: the old ones would give MACs the agent refuses.
  EXPECT_EQ(Client.EngineSetups(), 2);
}

}  // namespace
}  // namespace Kinlet
