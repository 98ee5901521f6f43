// The SMTP client's TLS against a real mail server: aiosmtpd with STARTTLS
// required (and AUTH refused before it) or with TLS from the first byte,
// both with certificates of the test PKI.  The server's own record says
// whether a message came over an encrypted stream and who logged in, so a
// client that quietly stayed in plain text, or sent credentials before the
// handshake, fails here.
#include <gtest/gtest.h>

#include "kinlet/net/socket/errors.h"
#include "kinlet/net/smtp/smtp_client.h"
#include "kinlet/net/tests/tls_test_pins.h"
#include "tests/support/smtp_peer.h"

namespace Kinlet {
namespace {

using Meterix::Testing::PinnedPolicy;
using Meterix::Testing::TSmtpPeer;
using Meterix::Testing::TSmtpPeerOptions;
using M = TKinletSmtpAuthMechanism;
using S = TKinletSmtpSecurity;

const char* const User = "meter@example.org";
const char* const Password = "tls-pa\xC3\x9F";

std::unique_ptr<TKinletSmtpClient> NewClient(uint16_t Port, S Security) {
  auto C = std::make_unique<TKinletSmtpClient>();
  C->Host = "127.0.0.1";
  C->Port = Port;
  C->Security = Security;
  C->HeloName = "client.test";
  C->Timeout = 5000;
  C->ConnectTimeout = 5000;
  C->User = User;
  C->Password = Password;
  return C;
}

TKinletMailMessage Message(const std::string& Body) {
  TKinletMailMessage Msg;
  Msg.From.Address = User;
  Msg.To.Add().Address = "ann@example.org";
  Msg.Subject = "Traffic notice";
  Msg.Body = Body;
  Msg.Date = 46371.5;
  Msg.MessageId = "<tls@test>";
  return Msg;
}

TSmtpPeerOptions TlsServer(bool Implicit) {
  TSmtpPeerOptions O;
  O.User = User;
  O.Password = Password;
  O.TlsLeaf = "rsa2048";
  O.ImplicitTls = Implicit;
  return O;
}

struct TForm {
  const char* Name;
  bool Implicit;
  S Security;
};
const TForm Forms[] = {
    {"STARTTLS required", false, S::ssStartTlsRequired},
    {"STARTTLS if offered", false, S::ssStartTlsIfOffered},
    {"implicit TLS", true, S::ssImplicitTls},
};

TEST(SmtpTls, EveryMechanismDeliversOverEachTlsForm) {
  for (const TForm& Form : Forms) {
    TSmtpPeer Peer;
    ASSERT_TRUE(Peer.Start(TlsServer(Form.Implicit))) << Form.Name;
    for (M Mech : {M::samPlain, M::samLogin, M::samCramMd5, M::samCramSha1, M::samXOAuth2}) {
      auto C = NewClient(Peer.Port(), Form.Security);
      C->TlsPolicy = PinnedPolicy("rsa2048");
      C->Mechanism = Mech;
      const TKinletMailMessage Msg = Message(std::string(Form.Name) + " " + MechanismName(Mech) + "\r\n");
      C->Connect();
      EXPECT_EQ(C->IsSecure(), Form.Implicit) << Form.Name;
      C->Send(&Msg);
      EXPECT_TRUE(C->IsSecure()) << Form.Name;
      C->Quit();
      const auto Saved = Peer.Saved();
      ASSERT_FALSE(Saved.empty()) << Form.Name << " " << MechanismName(Mech);
      EXPECT_TRUE(Saved.back().Tls) << Form.Name;
      EXPECT_EQ(Saved.back().AuthLogin, User) << Form.Name << " " << MechanismName(Mech);
      EXPECT_EQ(Saved.back().Content, Msg.Build()) << Form.Name;
    }
    EXPECT_EQ(Peer.LogLines("AUTH").size(), 5u) << Form.Name;
  }
}

// A certificate the client does not trust ends the session during the
// handshake: the server sees no AUTH and no message, whichever TLS form.
TEST(SmtpTls, AnUntrustedCertificateStopsTheSessionBeforeAnyCredential) {
  struct TTrust {
    const char* Name;
    std::shared_ptr<const TKinletTlsPolicy> Policy;
  };
  auto SystemOnly = std::make_shared<TKinletTlsPolicy>();  // the test root is in no system store
  const TTrust Trusts[] = {
      {"another leaf pinned", PinnedPolicy("p256")},
      {"system store only", SystemOnly},
  };
  for (const TForm& Form : Forms) {
    TSmtpPeer Peer;
    ASSERT_TRUE(Peer.Start(TlsServer(Form.Implicit))) << Form.Name;
    for (const TTrust& Trust : Trusts) {
      auto C = NewClient(Peer.Port(), Form.Security);
      C->TlsPolicy = Trust.Policy;
      const TKinletMailMessage Msg = Message("never\r\n");
      EXPECT_THROW(
          {
            C->Connect();
            C->Send(&Msg);
          },
          EKinletException)
          << Form.Name << ", " << Trust.Name;
      EXPECT_FALSE(C->IsConnected()) << Form.Name << ", " << Trust.Name;
    }
    EXPECT_TRUE(Peer.LogLines("AUTH").empty()) << Form.Name;
    EXPECT_TRUE(Peer.LogLines("MAIL").empty()) << Form.Name;
    EXPECT_TRUE(Peer.Saved().empty()) << Form.Name;
  }
}

// The policy travels with the client, not the process: two clients side
// by side, one pinned to the server's leaf and one to another, get opposite
// answers from the same server.
TEST(SmtpTls, EachClientCarriesItsOwnTrust) {
  TSmtpPeer Peer;
  ASSERT_TRUE(Peer.Start(TlsServer(true)));
  auto Trusting = NewClient(Peer.Port(), S::ssImplicitTls);
  Trusting->TlsPolicy = PinnedPolicy("rsa2048");
  auto Refusing = NewClient(Peer.Port(), S::ssImplicitTls);
  Refusing->TlsPolicy = PinnedPolicy("p384");
  Trusting->Connect();
  EXPECT_THROW(Refusing->Connect(), EKinletException);
  const TKinletMailMessage Msg = Message("pinned\r\n");
  Trusting->Send(&Msg);
  Trusting->Quit();
  ASSERT_EQ(Peer.Saved().size(), 1u);
  EXPECT_TRUE(Peer.Saved()[0].Tls);
}

}  // namespace
}  // namespace Kinlet
