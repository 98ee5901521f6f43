// Every way a send fails gets its kind, against real servers on loopback:
// aiosmtpd with its refusals, an old TLS 1.1 server, a leaf nobody here
// trusts, one made out for another name, a closed port, a listener that
// never greets, a greeting that refuses, a name that does not resolve.
#include "transfer/email_failure.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "kinlet/net/tests/tls_test_pins.h"
#include "kinlet/net/tls/tls_policy.h"
#include "tests/support/greeting_peer.h"
#include "tests/support/loopback_port.h"
#include "tests/support/smtp_peer.h"
#include "transfer/email_sender.h"

namespace Meterix {
namespace {

using Testing::TSmtpPeerOptions;

const char* const User = "meter@example.org";
// The escapes are a non-ASCII letter in UTF-8, so a login that succeeds also shows that such a
// password reaches the server intact.
const char* const Password = "fail-pa\xC3\x9F";

class EmailFailureKinds : public ::testing::Test {
 protected:
  // The installed policy belongs to the whole process. A default one is put back even when an
  // assertion ended the test early, so neither the test root nor a lowered minimum version carries
  // over into the next test.
  void TearDown() override { Kinlet::TKinletTlsPolicy::Install(std::make_shared<Kinlet::TKinletTlsPolicy>()); }

  static TSmtpPeerOptions Server(const std::string& Leaf) {
    TSmtpPeerOptions O;
    O.User = User;
    O.Password = Password;
    O.TlsLeaf = Leaf;
    O.Reject = {"bad@example.org"};
    return O;
  }
  // Fills in the full login, so a case that needs a wrong one or none changes the account
  // afterwards.
  static TEmailSettings Account(const std::string& Host, uint16_t Port, TSmtpConnection Connection) {
    TEmailSettings S;
    S.Host = Host;
    S.Port = Port;
    S.Connection = Connection;
    S.UserName = User;
    S.Password = Password;
    return S;
  }
};

// Runs a table of accounts through TEmailSender and compares the result, the kind and a part of
// the error text. A row's Setup is called inside the loop, not while the table is built, so a
// server starts just before the send that needs it and is gone before the next row.
TEST_F(EmailFailureKinds, EachFailureHasItsKind) {
  struct TCase {
    const char* Name;
    // Starts what the account talks to and fills the account in.
    std::function<bool(TEmailSettings&)> Setup;
    bool TrustTestRoot;
    TEmailFailure Kind;
    const char* Text;  // a part of the library's text
  };
  // These live outside the Setup functions because a server must still be running when Send is
  // called, after Setup has returned. The lambdas hold references to them, so they must also
  // outlive the table.
  std::unique_ptr<Testing::TSmtpPeer> Peer;
  std::unique_ptr<Testing::TLoopbackPort> Socket;
  std::unique_ptr<Testing::TGreetingPeer> Greeting;
  const auto Smtp = [&](TSmtpPeerOptions O, TSmtpConnection Connection, std::string Host = "localhost") {
    // Peer is captured by reference so the server outlives this call. The options and the host are
    // captured by value, because the lambda runs long after the arguments of Smtp are gone.
    return [&Peer, O, Connection, Host](TEmailSettings& S) {
      Peer = std::make_unique<Testing::TSmtpPeer>();
      if (!Peer->Start(O)) return false;
      S = Account(Host, Peer->Port(), Connection);
      return true;
    };
  };
  // O is a copy, so a change made for one row does not touch another.
  const auto With = [](TSmtpPeerOptions O, const std::function<void(TSmtpPeerOptions&)>& Change) {
    Change(O);
    return O;
  };
  // With Listen false the connection is refused; with true it opens, but no greeting follows. A
  // port of 0 makes Setup report failure.
  const auto Port = [&](bool Listen) {
    return [&Socket, Listen](TEmailSettings& S) {
      Socket = std::make_unique<Testing::TLoopbackPort>(Listen);
      S = Account("127.0.0.1", Socket->Port(), scNone);
      return Socket->Port() != 0;
    };
  };
  const TCase Cases[] = {
      {"delivered", Smtp(Server("rsa2048"), scStartTLS), true, TEmailFailure::efNone, ""},
      {"a name that does not resolve",
       [](TEmailSettings& S) {
         // The .invalid domain is reserved and never resolves, so the case does not depend on a
         // real host's records.
         S = Account("mail.invalid", 25, scNone);
         return true;
       },
       true, TEmailFailure::efName, "cannot resolve mail.invalid"},
      {"a closed port", Port(false), true, TEmailFailure::efConnect, ""},
      {"a server that never greets", Port(true), true, TEmailFailure::efTimeout, "timed out"},
      {"an old server (TLS 1.0 and 1.1 only)",
       Smtp(With(Server("rsa2048"), [](TSmtpPeerOptions& O) { O.OldTls = true; }), scStartTLS), true,
       TEmailFailure::efTlsVersion, "protocol_version"},
      {"an untrusted authority", Smtp(Server("rsa2048"), scStartTLS), false, TEmailFailure::efCertificate,
       "not issued by a trusted authority"},
      {"a certificate for another name", Smtp(Server("wronghost"), scStartTLS), true, TEmailFailure::efHostName,
       "not valid for localhost"},
      {"TLS from the start to a plain server", Smtp(Server(""), scSSL), true, TEmailFailure::efTls, "TLS"},
      {"STARTTLS required, not offered", Smtp(Server(""), scStartTLS), true, TEmailFailure::efNoStartTls,
       "STARTTLS"},
      {"a wrong password",
       [&](TEmailSettings& S) {
         // Setup overwrites the whole account, so the password is changed only after it has run.
         // The server goes on expecting the right one.
         const bool Started = Smtp(Server("rsa2048"), scStartTLS)(S);
         S.Password = "wrong";
         return Started;
       },
       true, TEmailFailure::efCredentials, "535"},
      {"a refused recipient",
       [&](TEmailSettings& S) {
         const bool Started = Smtp(Server("rsa2048"), scStartTLS)(S);
         // Without a login the send goes on to the recipient with no authentication step, so the
         // refusal comes from the address alone.
         S.UserName = S.Password = "";
         return Started;
       },
       true, TEmailFailure::efRecipient, "550"},
      {"a refused sender", Smtp(With(Server("rsa2048"), [](TSmtpPeerOptions& O) { O.RefuseMail = true; }), scStartTLS),
       true, TEmailFailure::efServerReply, "553"},
      {"a refused message", Smtp(With(Server("rsa2048"), [](TSmtpPeerOptions& O) { O.RefuseAllData = true; }), scStartTLS),
       true, TEmailFailure::efServerReply, "SMTP 554: 5.6.0"},
      {"a refusing greeting",
       [&](TEmailSettings& S) {
         // The expected text below is built from this line: its code 554, then the start of its
         // message, 5.7.1.
         Greeting = std::make_unique<Testing::TGreetingPeer>("554 5.7.1 no service for you");
         S = Account("127.0.0.1", Greeting->Port(), scNone);
         return Greeting->Port() != 0;
       },
       true, TEmailFailure::efServerReply, "SMTP 554: 5.7.1"},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    // Set anew for each row, so trust does not carry over. The untrusted authority case uses the
    // same leaf as the delivered one; only the missing root makes it fail.
    Kinlet::TKinletTlsPolicy::Install(C.TrustTestRoot ? Testing::TestRootPolicy()
                                                      : std::make_shared<Kinlet::TKinletTlsPolicy>());
    TEmailSettings S;
    // A failed ASSERT leaves the test function, so a server that cannot start ends the remaining
    // rows too.
    ASSERT_TRUE(C.Setup(S));
    TEmailSender Sender;
    // Short only where the time-out is the case: a loaded machine stretches
    // an ASan build's TLS handshake past a second and a half.
    Sender.SetSmtpTimeout(C.Kind == TEmailFailure::efTimeout ? 1500 : 60000);
    TEmailMessage M;
    M.Subject = "Usage";
    M.Body = "Body\r\n";
    M.Recipients = C.Kind == TEmailFailure::efRecipient ? "bad@example.org" : "ann@example.org";
    std::string Error;
    // No row expects efOther, so a Send that forgets to set Kind fails the comparison below.
    TEmailFailure Kind = TEmailFailure::efOther;
    EXPECT_EQ(Sender.Send(S, M, Error, Kind), C.Kind == TEmailFailure::efNone) << Error;
    EXPECT_EQ(int(Kind), int(C.Kind)) << Error;
    EXPECT_NE(Error.find(C.Text), std::string::npos) << Error;
    EXPECT_EQ(Error.find(Password), std::string::npos) << Error;
    // Every kind but success and the rest has a sentence that explains it.
    EXPECT_EQ(std::string(EmailFailureCause(Kind)).empty(), C.Kind == TEmailFailure::efNone);
    Peer.reset();
    Socket.reset();
    Greeting.reset();
  }
}

// What the TLS version's sentence promises: lowering the minimum reaches
// the old server, over TLS 1.1 and with the credentials.
TEST_F(EmailFailureKinds, AnOldServerIsReachedOnceTheMinimumVersionIsLowered) {
  TSmtpPeerOptions O = Server("rsa2048");
  O.OldTls = true;
  Testing::TSmtpPeer Peer;
  ASSERT_TRUE(Peer.Start(O));
  // The order matters for the log checked at the end: 12 is tried first and must be refused, then
  // 11 must get through. Both use the same server, so the minimum version alone makes the
  // difference.
  for (int32_t Minimum : {12, 11}) {
    SCOPED_TRACE(Minimum);
    // Starts from the test root's policy so that the certificate is accepted and the version is
    // the only thing left to fail.
    auto Policy = std::make_shared<Kinlet::TKinletTlsPolicy>(*Testing::TestRootPolicy());
    Policy->MinVersion = Kinlet::TKinletTlsPolicy::MinVersionFromSetting(Minimum);
    Kinlet::TKinletTlsPolicy::Install(Policy);
    TEmailMessage M;
    M.Recipients = "ann@example.org";
    std::string Error;
    TEmailFailure Kind = TEmailFailure::efOther;
    EXPECT_EQ(TEmailSender().Send(Account("localhost", Peer.Port(), scStartTLS), M, Error, Kind), Minimum == 11)
        << Error;
    EXPECT_EQ(int(Kind), int(Minimum == 11 ? TEmailFailure::efNone : TEmailFailure::efTlsVersion)) << Error;
  }
  const auto Saved = Peer.Saved();
  // Two attempts but one saved mail: the attempt refused during the handshake must not have
  // delivered anything.
  ASSERT_EQ(Saved.size(), 1u);
  EXPECT_EQ(Saved[0].AuthLogin, User);
  EXPECT_EQ(Peer.LogLines("TLS"), (std::vector<std::string>{"TLS fail UNSUPPORTED_PROTOCOL", "TLS ok TLSv1.1"}));
}

// Both sends go through one Sender, whose count has to carry over from the first to the second.
TEST_F(EmailFailureKinds, TheHourlyLimitIsAKindOfItsOwn) {
  TEmailSender Sender;
  Sender.SetMaxPerHour(1);
  std::string Error;
  // Starts on efNone, which neither call may leave behind.
  TEmailFailure Kind = TEmailFailure::efNone;
  TEmailMessage M;
  // A refused port spends the hour's one send.
  Testing::TLoopbackPort Closed(false);
  EXPECT_FALSE(Sender.Send(Account("127.0.0.1", Closed.Port(), scNone), M, Error, Kind));
  EXPECT_EQ(int(Kind), int(TEmailFailure::efConnect)) << Error;
  // The same account on the same closed port: if the limit were checked only after connecting,
  // this would give efConnect again.
  EXPECT_FALSE(Sender.Send(Account("127.0.0.1", Closed.Port(), scNone), M, Error, Kind));
  EXPECT_EQ(int(Kind), int(TEmailFailure::efLimit)) << Error;
  EXPECT_EQ(Error, "Too many emails sent per hour (1 max)");
}

}  // namespace
}  // namespace Meterix
