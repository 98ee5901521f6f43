// 3DES privacy against an agent that is not ours: pysnmp's command
// responder (kinlet/net/tests/snmp_3des_agent.py) with MD5, SHA and SHA-256
// users.  Key extension, IV, padding and CBC all have to agree with it for
// a single answer to come back.
#include <gtest/gtest.h>

#include "kinlet/net/snmp/snmp_client.h"
#include "kinlet/net/snmp/snmp_oid.h"
#include "tests/support/peer_process.h"

namespace Kinlet {
namespace {

TEST(Snmp3DesAgent, GetAndWalkForEveryHash) {
  Meterix::Testing::TPeerProcess Peer;
  Meterix::Testing::TPeerOptions Options;
  Options.Args = {"/usr/bin/python3", METERIX_SOURCE_DIR "/kinlet/net/tests/snmp_3des_agent.py"};
  Options.ReadyPattern = "READY (\\d+)";
  ASSERT_TRUE(Peer.Start(Options));
  const auto Port = static_cast<uint16_t>(std::stoi(Peer.ReadyGroups()[1]));
  struct TCase {
    const char* User;
    TKinletSnmpAuthType Auth;
  };
  for (const TCase& Case : {TCase{"md5des3", TKinletSnmpAuthType::satMd5}, TCase{"shades3", TKinletSnmpAuthType::satSha1},
                            TCase{"sha256des3", TKinletSnmpAuthType::satSha256}}) {
    TKinletSnmpClient Client;
    Client.SetTarget("127.0.0.1");
    Client.Port = Port;
    Client.Timeout = 3000;
    Client.Version = TKinletSnmpVersion::snmpV3;
    Client.UserName = Case.User;
    Client.AuthType = Case.Auth;
    Client.AuthPass = "authpass123";
    Client.PrivType = TKinletSnmpPrivType::spt3Des;
    Client.PrivPass = "privpass123";
    ASSERT_TRUE(Client.Get({"1.3.6.1.2.1.1.1.0"})) << Case.User << ": " << Client.OutcomeText();
    ASSERT_EQ(Client.Results().size(), 1u);
    EXPECT_EQ(Client.Results()[0].Tag, SnmpTag::OctetString) << Case.User;
    EXPECT_FALSE(VarBindAsString(Client.Results()[0]).empty());
    int32_t Seen = 0;
    const int32_t Count = Client.Walk({"1.3.6.1.2.1.1"}, [&](int32_t, const TKinletSnmpVarBind& V) {
      EXPECT_TRUE(OidIsPrefix("1.3.6.1.2.1.1", V.Oid));
      return ++Seen, true;
    });
    EXPECT_GE(Count, 5) << Case.User << ": " << Client.OutcomeText();
    EXPECT_EQ(Count, Seen);
    // A wrong privacy passphrase: the agent cannot decrypt, no answer.
    TKinletSnmpClient Wrong;
    Wrong.SetTarget("127.0.0.1");
    Wrong.Port = Port;
    Wrong.Timeout = 500;
    Wrong.Attempts = 1;
    Wrong.Version = TKinletSnmpVersion::snmpV3;
    Wrong.UserName = Case.User;
    Wrong.AuthType = Case.Auth;
    Wrong.AuthPass = "authpass123";
    Wrong.PrivType = TKinletSnmpPrivType::spt3Des;
    Wrong.PrivPass = "wrongpass123";
    EXPECT_FALSE(Wrong.Get({"1.3.6.1.2.1.1.1.0"})) << Case.User;
  }
}

}  // namespace
}  // namespace Kinlet
