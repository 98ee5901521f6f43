// The manager against a scripted agent (kinlet/net/tests/snmp_scripted_agent.py)
// for what a real agent will not do: answers forged by other senders, a
// stale request id, silence for large GETBULKs after one answer, tooBig and
// genErr, garbage, and an agent that never answers.  The agent logs every
// request it receives, so the tests count datagrams and read the ids and
// repetition counts the client sent.
#include <gtest/gtest.h>

#include <regex>
#include <sstream>

#include "kinlet/net/socket/errors.h"
#include "kinlet/net/snmp/snmp_client.h"
#include "kinlet/net/socket/socket_platform.h"
#include "tests/support/peer_process.h"
#include "tests/support/wait_for.h"

namespace Kinlet {
namespace {

struct TRequestSeen {
  std::string Kind;
  int64_t RequestId;
  int32_t MaxRepetitions;
};

class TScriptedAgent {
 public:
  explicit TScriptedAgent(const std::string& Mode) {
    Meterix::Testing::TPeerOptions Options;
    Options.Args = {"/usr/bin/python3", METERIX_SOURCE_DIR "/kinlet/net/tests/snmp_scripted_agent.py", Mode};
    Options.ReadyPattern = "READY (\\d+)";
    Started = Peer.Start(Options);
    if (Started) Port = static_cast<uint16_t>(std::stoi(Peer.ReadyGroups()[1]));
  }
  std::vector<TRequestSeen> Requests() const {
    std::vector<TRequestSeen> Out;
    std::istringstream Lines(Peer.Log());
    std::string Word;
    while (Lines >> Word) {
      if (Word != "REQ") continue;
      TRequestSeen R;
      Lines >> R.Kind >> R.RequestId >> R.MaxRepetitions;
      Out.push_back(R);
    }
    return Out;
  }
  void Aim(TKinletSnmpClient& Client, int32_t Timeout, int32_t Attempts) const {
    Client.SetTarget("127.0.0.1");
    Client.Port = Port;
    Client.Timeout = Timeout;
    Client.Attempts = Attempts;
  }
  Meterix::Testing::TPeerProcess Peer;
  bool Started = false;
  uint16_t Port = 0;
};

const char* const Row = "1.3.6.1.4.1.99999.1.1";
const char* const Table = "1.3.6.1.4.1.99999.1";

TEST(SnmpScriptedAgent, ForgedRepliesFromOtherSendersAreIgnored) {
  TScriptedAgent Agent("forge");
  ASSERT_TRUE(Agent.Started);
  // The forgeries arrive first and carry the right request id; only the
  // agent's own address and port may answer, within the same attempt.  An
  // IPv4-mapped target is the same IPv4 address.
  const std::vector<std::string> Targets = {"127.0.0.1", "::ffff:127.0.0.1"};
  for (const auto& Target : Targets) {
    TKinletSnmpClient Client;
    Agent.Aim(Client, 2000, 1);
    Client.SetTarget(Target);
    ASSERT_TRUE(Client.Get({Row})) << Target << ": " << Client.OutcomeText();
    ASSERT_EQ(Client.Results().size(), 1u);
    EXPECT_EQ(VarBindAsString(Client.Results()[0]), "real") << Target;
  }
  EXPECT_EQ(Agent.Requests().size(), Targets.size());
}

// The GET in two halves keeps its socket connected to the target: a port
// where nobody listens is told by the next EndGet (the system's refusal)
// instead of the time-out, another port gets a socket of its own, and
// forged answers from other senders never count.
TEST(SnmpScriptedAgent, TheGetInTwoHalvesFollowsItsTargetAndIgnoresForgeries) {
  TScriptedAgent Agent("forge");
  ASSERT_TRUE(Agent.Started);
  const uint16_t Closed = Meterix::Testing::FreeLoopbackPort();
  ASSERT_NE(Closed, 0);
  ASSERT_NE(Closed, Agent.Port);
  const TKinletSnmpGetList List({Row});
  TKinletSnmpClient Client;
  Agent.Aim(Client, 60000, 1);
  auto Ended = [&] {
    TKinletSnmpClient::TPending Pending = TKinletSnmpClient::TPending::pdWaiting;
    EXPECT_TRUE(Meterix::Testing::WaitFor([&] {
      Pending = Client.EndGet();
      return Pending != TKinletSnmpClient::TPending::pdWaiting;
    }));
    return Pending;
  };
  struct TStep {
    const char* Name;
    uint16_t Port;
    TKinletSnmpClient::TPending Ends;
    TKinletSnmpOutcome Outcome;
  };
  const TStep Steps[] = {
      {"nobody listens", Closed, TKinletSnmpClient::TPending::pdFailed, TKinletSnmpOutcome::soTransportError},
      {"the agent", Agent.Port, TKinletSnmpClient::TPending::pdAnswered, TKinletSnmpOutcome::soOk},
      {"nobody again", Closed, TKinletSnmpClient::TPending::pdFailed, TKinletSnmpOutcome::soTransportError},
      {"the agent again", Agent.Port, TKinletSnmpClient::TPending::pdAnswered, TKinletSnmpOutcome::soOk},
  };
  for (const TStep& Step : Steps) {
    SCOPED_TRACE(Step.Name);
    Client.Port = Step.Port;
    ASSERT_TRUE(Client.BeginGet(List)) << Client.OutcomeText();
    ASSERT_EQ(Ended(), Step.Ends) << Client.OutcomeText();
    EXPECT_EQ(Client.Outcome(), Step.Outcome) << Client.OutcomeText();
    if (Step.Ends != TKinletSnmpClient::TPending::pdAnswered) continue;
    const TKinletSnmpMessage& R = Client.Response();
    ASSERT_EQ(R.RawVarBinds.size(), 1u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(R.RawValue(R.RawVarBinds[0])), R.RawVarBinds[0].ValueSize),
              "real");
  }
  EXPECT_EQ(Agent.Requests().size(), 2u);
}

TEST(SnmpScriptedAgent, StaleIdConsumesTheAttemptAndTheResendKeepsTheId) {
  {
    TScriptedAgent Agent("stale");
    ASSERT_TRUE(Agent.Started);
    TKinletSnmpClient Client;
    Agent.Aim(Client, 2000, 2);
    ASSERT_TRUE(Client.Get({Row})) << Client.OutcomeText();
    EXPECT_EQ(VarBindAsString(Client.Results()[0]), "real");
    const auto Seen = Agent.Requests();
    ASSERT_EQ(Seen.size(), 2u);
    EXPECT_EQ(Seen[0].RequestId, Seen[1].RequestId);
  }
  {
    TScriptedAgent Agent("stale");
    ASSERT_TRUE(Agent.Started);
    TKinletSnmpClient Client;
    Agent.Aim(Client, 2000, 1);
    EXPECT_FALSE(Client.Get({Row}));
    EXPECT_EQ(Client.Outcome(), TKinletSnmpOutcome::soTimeout);
    EXPECT_EQ(Agent.Requests().size(), 1u);
  }
}

TEST(SnmpScriptedAgent, GarbageIsAMalformedReplyAndTheNextAttemptMaySucceed) {
  for (int32_t Attempts : {1, 2}) {
    TScriptedAgent Agent("garbage");
    ASSERT_TRUE(Agent.Started);
    TKinletSnmpClient Client;
    Agent.Aim(Client, 1000, Attempts);
    const bool Ok = Client.Get({Row});
    EXPECT_EQ(Ok, Attempts == 2);
    if (!Ok) {
      EXPECT_EQ(Client.Outcome(), TKinletSnmpOutcome::soMalformed);
      EXPECT_EQ(Client.OutcomeText(), "malformed reply: SNMP version 7 is not supported");
    }
  }
}

TEST(SnmpScriptedAgent, OneAttemptSendsExactlyOneDatagram) {
  TScriptedAgent Agent("silent");
  ASSERT_TRUE(Agent.Started);
  TKinletSnmpClient Client;
  Agent.Aim(Client, 1000, 1);
  EXPECT_FALSE(Client.Get({Row}));
  EXPECT_EQ(Client.Outcome(), TKinletSnmpOutcome::soTimeout);
  EXPECT_EQ(Client.OutcomeText(), "no response");
  EXPECT_EQ(Agent.Requests().size(), 1u);
  // A walk against silence fails without having reached the agent once.
  EXPECT_EQ(Client.Walk({Table}, [](int32_t, const TKinletSnmpVarBind&) { return true; }), -1);
  EXPECT_EQ(Agent.Requests().size(), 2u);
  EXPECT_EQ(Client.CurrentMaxRepetitions(), 25);
}

std::vector<std::string> Steps(const std::vector<TRequestSeen>& Seen) {
  std::vector<std::string> Out;
  for (const auto& R : Seen) Out.push_back(R.Kind == "BULK" ? "BULK " + std::to_string(R.MaxRepetitions) : R.Kind);
  return Out;
}

TEST(SnmpScriptedAgent, SilenceForLargeBulksShrinksThemThenFallsBackToGetNext) {
  TScriptedAgent Agent("bulkdrop");
  ASSERT_TRUE(Agent.Started);
  TKinletSnmpClient Client;
  Agent.Aim(Client, 300, 1);
  std::vector<std::string> Oids;
  const int32_t Count = Client.Walk({Table}, [&](int32_t, const TKinletSnmpVarBind& V) {
    Oids.push_back(V.Oid);
    return true;
  });
  ASSERT_EQ(Count, 40) << Client.OutcomeText();
  EXPECT_EQ(Oids.back(), "1.3.6.1.4.1.99999.1.40");
  EXPECT_TRUE(Client.BulkDisabled());
  EXPECT_EQ(Client.CurrentMaxRepetitions(), 5);
  const auto Seen = Steps(Agent.Requests());
  // 25 answered, then 25, 12 and 6 unanswered, then GETNEXT for the other
  // 15 rows and one more that leaves the table.
  std::vector<std::string> Expected = {"BULK 25", "BULK 25", "BULK 12", "BULK 6"};
  for (int I = 0; I < 16; ++I) Expected.push_back("NEXT");
  EXPECT_EQ(Seen, Expected);
}

TEST(SnmpScriptedAgent, TooBigAndGenErrShrinkTheBulk) {
  TScriptedAgent Agent("errors");
  ASSERT_TRUE(Agent.Started);
  TKinletSnmpClient Client;
  Agent.Aim(Client, 1000, 1);
  const int32_t Count = Client.Walk({Table}, [](int32_t, const TKinletSnmpVarBind&) { return true; });
  EXPECT_EQ(Count, 40) << Client.OutcomeText();
  EXPECT_FALSE(Client.BulkDisabled());
  const auto Seen = Steps(Agent.Requests());
  ASSERT_GE(Seen.size(), 3u);
  EXPECT_EQ(std::vector<std::string>(Seen.begin(), Seen.begin() + 3),
            (std::vector<std::string>{"BULK 25", "BULK 15", "BULK 5"}));
  for (size_t I = 3; I < Seen.size(); ++I) EXPECT_EQ(Seen[I], "BULK 5");
}

// Every answer of a walk moves it on or ends it.  An agent that answers
// only the first varbind keeps answering for the first root it is asked
// about, so a finished root must not be asked about again; an answer
// without varbinds moves nothing and ends the walk as an error.
TEST(SnmpScriptedAgent, EveryAnswerOfAWalkMakesProgressOrEndsIt) {
  struct TCase {
    const char* Mode;
    int32_t Count;
    std::vector<int32_t> PerRoot;
    TKinletSnmpOutcome Outcome;
  };
  const TCase Cases[] = {
      {"onebind", 45, {40, 5}, TKinletSnmpOutcome::soOk},
      {"empty", -1, {0, 0}, TKinletSnmpOutcome::soMalformed},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Mode);
    TScriptedAgent Agent(Case.Mode);
    ASSERT_TRUE(Agent.Started);
    TKinletSnmpClient Client;
    Agent.Aim(Client, 1000, 1);
    std::vector<int32_t> PerRoot(2, 0);
    const int32_t Count = Client.Walk({Table, "1.3.6.1.4.1.99999.2"}, [&](int32_t Root, const TKinletSnmpVarBind&) {
      ++PerRoot.at(size_t(Root));
      return true;
    });
    EXPECT_EQ(Count, Case.Count) << Client.OutcomeText();
    EXPECT_EQ(PerRoot, Case.PerRoot);
    EXPECT_EQ(Client.Outcome(), Case.Outcome) << Client.OutcomeText();
    // Each request moved the walk on: one per row, one per finished root.
    EXPECT_LE(Agent.Requests().size(), size_t(std::max(Count, 0) + 2));
  }
}

TEST(SnmpScriptedAgent, AnErrorStatusIsAnAnswer) {
  TScriptedAgent Agent("noaccess");
  ASSERT_TRUE(Agent.Started);
  TKinletSnmpClient Client;
  Agent.Aim(Client, 1000, 1);
  EXPECT_TRUE(Client.Get({Row}));
  EXPECT_EQ(Client.ErrorStatus(), 6);
  EXPECT_EQ(Client.Outcome(), TKinletSnmpOutcome::soErrorStatus);
  EXPECT_EQ(Client.OutcomeText(), "agent returned noAccess");
  // Not tooBig or genErr: the walk stops instead of shrinking.
  EXPECT_EQ(Client.Walk({Table}, [](int32_t, const TKinletSnmpVarBind&) { return true; }), -1);
  EXPECT_EQ(Agent.Requests().size(), 2u);
}

// With the tick, the counter and the address alone the first ids of a
// client could be computed by anyone who knows roughly when it was made.
TEST(SnmpClientIds, AreNotPredictableFromTickCounterAndAddress) {
  const uint64_t Before = KinletTickCount();
  auto Client = std::make_unique<TKinletSnmpClient>();
  const uint64_t After = KinletTickCount();
  const int32_t First = Client->NextRequestId();
  const int32_t Second = Client->NextRequestId();
  EXPECT_GT(First, 0);
  EXPECT_GT(Second, 0);
  const uint64_t K = 0x5851F42D4C957F2Dull;
  auto Draw = [&](uint64_t& X) {
    X ^= X >> 12;
    X ^= X << 25;
    X ^= X >> 27;
    return static_cast<int32_t>((X * K) >> 33);
  };
  int Predicted = 0;
  for (uint64_t Tick = Before; Tick <= After; ++Tick)
    for (uint64_t Counter = 0; Counter < 4096; ++Counter) {
      uint64_t X = Tick ^ (Counter * K) ^ (static_cast<uint64_t>(reinterpret_cast<uintptr_t>(Client.get())) << 16);
      if (X == 0) X = K;
      if (Draw(X) == First && Draw(X) == Second) ++Predicted;
    }
  EXPECT_EQ(Predicted, 0);
}

TEST(SnmpClientSettings, RefusalsRaise) {
  TKinletSnmpClient Client;
  EXPECT_THROW(Client.Get({Row}), EKinletException);  // no host
  Client.SetTarget("no-such-host.invalid");
  try {
    Client.Get({Row});
    FAIL() << "an unresolvable host was accepted";
  } catch (const EKinletResolveError& E) {
    EXPECT_STREQ(E.what(), "cannot resolve SNMP target \"no-such-host.invalid\"");
  }
  Client.SetTarget("127.0.0.1");
  Client.Timeout = 0;
  try {
    Client.Get({Row});
    FAIL() << "a zero time-out was accepted";
  } catch (const EKinletException& E) {
    EXPECT_STREQ(E.what(), "SNMP timeout must be positive; 0 does not mean \"wait forever\" here");
  }
  Client.Timeout = 100;
  EXPECT_THROW(Client.Walk({}, [](int32_t, const TKinletSnmpVarBind&) { return true; }), EKinletException);
  EXPECT_THROW(Client.Walk({Row}, nullptr), EKinletException);
  Client.Version = TKinletSnmpVersion::snmpV3;
  Client.PrivType = TKinletSnmpPrivType::sptAes128;
  EXPECT_THROW(Client.Get({Row}), EKinletException);
}

}  // namespace
}  // namespace Kinlet
