// The SMTP client against a real mail server (aiosmtpd, on loopback, with
// every AUTH mechanism) and against a hostile server of our own for what
// real servers never send.  What the servers received is read back from
// their own records: saved messages, envelopes and logged commands.
#include <gtest/gtest.h>

#include <functional>
#include <regex>
#include <sstream>
#include <thread>

#include "kinlet/net/socket/base64.h"
#include "kinlet/net/socket/errors.h"
#include "kinlet/net/smtp/smtp_client.h"
#include "kinlet/net/smtp/smtp_error.h"
#include "tests/support/peer_process.h"
#include "tests/support/smtp_peer.h"

namespace Kinlet {
namespace {

using Meterix::Testing::TPeerOptions;
using Meterix::Testing::TPeerProcess;
using Meterix::Testing::TSmtpPeer;
using Meterix::Testing::TSmtpPeerOptions;
using M = TKinletSmtpAuthMechanism;

// The SMTP refusal an action ends in; a test failure, and code 0, when it
// ends without one.
struct TSmtpRefusal {
  int32_t ReplyCode = 0;
  std::string Text;
  // A value built by default carries this step although nothing was refused, so Step means
  // something only when ReplyCode is not 0.
  TKinletSmtpStep Step = TKinletSmtpStep::spGreeting;
};
// Catches the SMTP refusal type alone. An error of another kind, such as a lost connection, leaves
// through here and fails the calling test with its own message.
TSmtpRefusal RefusalOf(const std::function<void()>& Action, const std::string& What) {
  try {
    Action();
  } catch (const EKinletSmtpError& E) {
    return {E.ReplyCode, E.what(), E.Step};
  }
  // ADD_FAILURE doesn't stop the test, so the caller goes on with code 0 and its own checks fail
  // as well.
  ADD_FAILURE() << What;
  return {};
}

const char* const User = "meter@example.org";
// The last two bytes are one non-ASCII letter in UTF-8, so the logins also cover a password that
// isn't plain ASCII.
const char* const Password = "s3cret-pa\xC3\x9F";

// Builds a client without credentials and without connecting. A test that wants a login sets User
// and Password itself, and a client left without them skips AUTH.
std::unique_ptr<TKinletSmtpClient> NewClient(uint16_t Port) {
  auto C = std::make_unique<TKinletSmtpClient>();
  C->Host = "127.0.0.1";
  C->Port = Port;
  C->HeloName = "client.test";
  // Milliseconds. The TLS starter test relies on this value as the upper bound of the time handed
  // to the starter.
  C->Timeout = 5000;
  C->ConnectTimeout = 5000;
  return C;
}

// The sender address equals the login name, so a test can compare both with User. Date, MessageId
// and Boundary stay unset; tests that compare the received bytes with a later Build() set what
// they need fixed.
TKinletMailMessage Message(const std::vector<std::string>& To, const std::string& Body = "Hello.\r\n") {
  TKinletMailMessage Msg;
  Msg.From.Address = User;
  Msg.From.DisplayName = "Meterix";
  for (const std::string& T : To) Msg.To.Add().Address = T;
  Msg.Subject = "Traffic notice";
  Msg.Body = Body;
  return Msg;
}


TEST(SmtpClient, DefaultsBoundEveryExchangeAndNeverConnectUnasked) {
  TKinletSmtpClient C;
  EXPECT_EQ(C.TotalTimeout, 120000);
  EXPECT_FALSE(C.IsConnected());
  EXPECT_EQ(C.LastReplyCode(), 0);
  // Neither Authenticate nor Send opens a connection by itself; both report that there is none.
  EXPECT_THROW(C.Authenticate(), EKinletDisconnected);
  const TKinletMailMessage Msg = Message({"a@b"});
  EXPECT_THROW(C.Send(&Msg), EKinletDisconnected);
  // The null check comes before the connection check: this client isn't connected either, yet the
  // error is about the argument.
  EXPECT_THROW(C.Send(nullptr), std::invalid_argument);
  // A host of blanks counts as empty, so Connect has to refuse it with its own message instead of
  // trying to resolve it.
  C.Host = "  ";
  try {
    C.Connect();
    ADD_FAILURE() << "connected without a host";
  } catch (const EKinletException& E) {
    EXPECT_STREQ(E.what(), "SMTP host name is empty");
  }
}

TEST(SmtpClient, DotStuffing) {
  // A line holding a single dot ends the message text in SMTP, so each line that starts with a dot
  // gets one more: "..b" becomes "...b". Text without a final line end, even empty text, gains
  // CRLF, so that the closing dot starts a line of its own. In the last case a bare LF also begins
  // a new line, but is itself left as it is.
  const std::pair<std::string, std::string> Cases[] = {
      {".\r\n", "..\r\n"},
      {"a\r\n.\r\n..b\r\n", "a\r\n..\r\n...b\r\n"},
      {"no end", "no end\r\n"},
      {"", "\r\n"},
      {"x\n.y", "x\n..y\r\n"},
  };
  for (const auto& [In, Out] : Cases) EXPECT_EQ(DotStuff(In), Out) << In;
}

// The peer is started by Start and not by SetUp, because the server's options differ from test to
// test. Tests that need one server per case create their own peers and leave this one alone.
class SmtpWithAiosmtpd : public ::testing::Test {
 protected:
  TSmtpPeer Peer;
  void Start(TSmtpPeerOptions Options = {}) {
    // Blank credentials are filled in, so a test names only the options it changes and still
    // matches what Client() logs in with.
    if (Options.User.empty()) Options.User = User;
    if (Options.Password.empty()) Options.Password = Password;
    // A failed ASSERT returns from Start only, not from the test, which is why callers wrap the
    // call in ASSERT_NO_FATAL_FAILURE.
    ASSERT_TRUE(Peer.Start(Options));
  }
  // Call it after Start: the port is read from the peer at this moment.
  std::unique_ptr<TKinletSmtpClient> Client() {
    auto C = NewClient(Peer.Port());
    C->User = User;
    C->Password = Password;
    return C;
  }
};

TEST_F(SmtpWithAiosmtpd, EveryMechanismDeliversAndTheServerSeesTheLogin) {
  ASSERT_NO_FATAL_FAILURE(Start());
  // The order matters: the expected log at the end of the test lists the logins in the same
  // sequence.
  const M Mechanisms[] = {M::samPlain, M::samLogin, M::samCramMd5, M::samCramSha1, M::samXOAuth2};
  for (M Mech : Mechanisms) {
    auto C = Client();
    C->Mechanism = Mech;
    TKinletMailMessage Msg = Message({"ann@example.org"}, "Sent with " + MechanismName(Mech) + "\r\n");
    // Date and MessageId are fixed so that Build(), called again after sending, gives the bytes
    // that were sent.
    Msg.Date = 46371.5;
    Msg.MessageId = "<" + MechanismName(Mech) + "@test>";
    C->Connect();
    EXPECT_FALSE(C->IsSecure());
    // Logs in ahead of Send. The log checked at the end holds one AUTH line for each mechanism,
    // which shows that Send doesn't log in a second time.
    EXPECT_TRUE(C->Authenticate());
    EXPECT_EQ(C->LastReplyCode(), 235) << MechanismName(Mech);
    C->Send(&Msg);
    EXPECT_EQ(C->LastReplyCode(), 250);
    C->Quit();
    EXPECT_FALSE(C->IsConnected());
    // The peer keeps the messages of earlier rounds, so the newest one is at the back.
    const auto Saved = Peer.Saved();
    ASSERT_FALSE(Saved.empty());
    // Compares the whole message byte for byte, so the dots added for transport and the closing
    // dot must have been removed again by the server.
    EXPECT_EQ(Saved.back().Content, Msg.Build()) << MechanismName(Mech);
    EXPECT_EQ(Saved.back().AuthLogin, User);
    EXPECT_EQ(Saved.back().From, User);
    EXPECT_EQ(Saved.back().To, std::vector<std::string>{"ann@example.org"});
  }
  const auto Auth = Peer.LogLines("AUTH");
  const std::vector<std::string> Expected = {
      std::string("AUTH PLAIN ok ") + User, std::string("AUTH LOGIN ok ") + User,
      std::string("AUTH CRAM-MD5 ok ") + User, std::string("AUTH CRAM-SHA1 ok ") + User,
      std::string("AUTH XOAUTH2 ok ") + User};
  EXPECT_EQ(Auth, Expected);
}

TEST_F(SmtpWithAiosmtpd, AutomaticChoiceTriesTheStrongestFirstAndStopsOnWrongCredentials) {
  struct TCase {
    const char* Name;
    const char* Broken;       // mechanisms that refuse whatever is sent
    const char* Offered;      // empty: all
    bool WrongPassword;
    std::vector<std::string> Tried;  // mechanism and outcome, in order
    // Besides 0, the value -1 marks an error the client raises itself, without a server reply to
    // take a code from.
    int32_t FailCode;                // 0: success
  };
  // The automatic order seen here is CRAM-SHA1, CRAM-MD5, LOGIN. A CRAM refusal moves on to the
  // next mechanism, since the server may merely be unable to check it; a refused LOGIN ends the
  // attempt with 535 and PLAIN isn't tried. In the last case nothing is sent at all, as XOAUTH2
  // has to be asked for by name.
  const TCase Cases[] = {
      {"all good", "", "", false, {"CRAM-SHA1 ok"}, 0},
      {"CRAM refused, LOGIN works", "CRAM-SHA1 CRAM-MD5", "", false,
       {"CRAM-SHA1 fail", "CRAM-MD5 fail", "LOGIN ok"}, 0},
      {"wrong password stops after LOGIN", "", "", true, {"CRAM-SHA1 fail", "CRAM-MD5 fail", "LOGIN fail"}, 535},
      {"only PLAIN offered", "", "PLAIN XOAUTH2", false, {"PLAIN ok"}, 0},
      {"XOAUTH2 never automatic", "", "XOAUTH2", false, {}, -1},
  };
  for (const TCase& Case : Cases) {
    // A fresh server for each case, because the mechanisms are fixed when it starts and its log
    // must hold only this case's attempts.
    TSmtpPeer P;
    TSmtpPeerOptions O;
    O.User = User;
    O.Password = Password;
    O.Broken = Case.Broken;
    O.Mechanisms = Case.Offered;
    ASSERT_TRUE(P.Start(O)) << Case.Name;
    auto C = NewClient(P.Port());
    C->User = User;
    C->Password = Case.WrongPassword ? "wrong" : Password;
    C->Connect();
    try {
      C->Authenticate();
      EXPECT_EQ(Case.FailCode, 0) << Case.Name;
    } catch (const EKinletSmtpError& E) {
      // The refusal type is caught ahead of the general one, so a server reply is compared by its
      // code and only the client's own errors reach the handler below.
      EXPECT_EQ(E.ReplyCode, Case.FailCode) << Case.Name << ": " << E.what();
    } catch (const EKinletException& E) {
      EXPECT_EQ(Case.FailCode, -1) << Case.Name << ": " << E.what();
      EXPECT_STREQ(E.what(), "SMTP server advertises no supported authentication mechanism");
    }
    std::vector<std::string> Tried;
    for (const std::string& L : P.LogLines("AUTH")) Tried.push_back(L.substr(5, L.rfind(' ') - 5));
    EXPECT_EQ(Tried, Case.Tried) << Case.Name;
  }
}

TEST_F(SmtpWithAiosmtpd, RefusedRecipientsFailTheSendUnlessPartialDeliveryIsAllowed) {
  TSmtpPeerOptions O;
  O.Reject = {"bad@example.org"};
  O.Pipelining = true;
  ASSERT_NO_FATAL_FAILURE(Start(O));
  // Both rounds use one server that offers PIPELINING, so UsePipelining alone decides how the
  // transaction goes out.
  for (bool Pipelined : {false, true}) {
    auto C = Client();
    C->UsePipelining = Pipelined;
    C->Connect();
    EXPECT_EQ(C->Capabilities().Has("PIPELINING"), true);
    const TKinletMailMessage Msg = Message({"ann@example.org", "bad@example.org", "carl@example.org"});
    // The server's store grows over both rounds, so deliveries are counted from here.
    const size_t Before = Peer.Saved().size();
    const TSmtpRefusal R = RefusalOf([&] { C->Send(&Msg); }, "delivered despite a refused recipient");
    EXPECT_EQ(R.ReplyCode, 550);
    EXPECT_NE(R.Text.find("bad@example.org: "), std::string::npos) << R.Text;
    // Two of the three recipients were acceptable, but without permission for partial delivery not
    // even they may get the message.
    EXPECT_EQ(Peer.Saved().size(), Before);
    ASSERT_EQ(C->RejectedRecipients.size(), 1u);
    // rfind with position 0 is a starts-with test. An entry is the address, "=", then the server's
    // reply, whose wording after the status code is left open.
    EXPECT_EQ(C->RejectedRecipients[0].rfind("bad@example.org=550 5.1.1", 0), 0u) << C->RejectedRecipients[0];
    // The failed transaction was reset (step by step) or the stream given up
    // (pipelined: the server was already reading text); either way the
    // client can carry the next message once connected.
    if (!C->IsConnected()) C->Connect();
    // The same message is sent again and must now reach the two accepted recipients only.
    C->AcceptPartialRecipients = true;
    C->Send(&Msg);
    const auto Saved = Peer.Saved();
    ASSERT_EQ(Saved.size(), Before + 1) << (Pipelined ? "pipelined" : "step by step");
    EXPECT_EQ(Saved.back().To, (std::vector<std::string>{"ann@example.org", "carl@example.org"}));
    // Still one entry after two sends that each had a refusal, so the list is started afresh for
    // each Send and doesn't grow.
    EXPECT_EQ(C->RejectedRecipients.size(), 1u);
    C->Quit();
  }
}

// A refusal says which step the server refused, however the transaction
// went out: the sender tells a wrong address from a refused message by it.
TEST_F(SmtpWithAiosmtpd, EachRefusalNamesTheStepItAnswered) {
  struct TCase {
    const char* Name;
    bool RefuseMail, RefuseData;
    const char* Recipient;
    int32_t Code;
    TKinletSmtpStep Step;
  };
  // Each case makes the server refuse at one step alone, with a code of its own, so that a refusal
  // blamed on the wrong step shows up in both checks.
  const TCase Cases[] = {
      {"MAIL", true, false, "ann@example.org", 553, TKinletSmtpStep::spMail},
      {"RCPT", false, false, "bad@example.org", 550, TKinletSmtpStep::spRecipient},
      {"DATA", false, true, "ann@example.org", 554, TKinletSmtpStep::spData},
  };
  for (const TCase& Case : Cases) {
    TSmtpPeer Server;
    TSmtpPeerOptions O;
    O.User = User;
    O.Password = Password;
    O.Reject = {"bad@example.org"};
    O.Pipelining = true;
    O.RefuseMail = Case.RefuseMail;
    O.RefuseAllData = Case.RefuseData;
    ASSERT_TRUE(Server.Start(O));
    for (bool Pipelined : {false, true}) {
      // Adds the case and the transaction kind to any failure below, since the checks themselves
      // print only the reply text.
      SCOPED_TRACE(std::string(Case.Name) + (Pipelined ? " pipelined" : " step by step"));
      auto C = NewClient(Server.Port());
      C->User = User;
      C->Password = Password;
      C->UsePipelining = Pipelined;
      C->Connect();
      // One recipient only: in the RCPT case nobody is left to deliver to, and the refusal of the
      // address must still be the one reported.
      const TKinletMailMessage Msg = Message({Case.Recipient});
      const TSmtpRefusal R = RefusalOf([&] { C->Send(&Msg); }, "delivered despite the refusal");
      EXPECT_EQ(R.ReplyCode, Case.Code) << R.Text;
      EXPECT_EQ(R.Step, Case.Step) << R.Text;
      C->Quit();
    }
    // Checked once after both transaction kinds: neither may have left a message behind.
    EXPECT_TRUE(Server.Saved().empty());
  }
  // Wrong credentials: the refusal is AUTH's.
  ASSERT_NO_FATAL_FAILURE(Start());
  auto C = Client();
  C->Password = "wrong";
  C->Connect();
  const TSmtpRefusal R = RefusalOf([&] { C->Authenticate(); }, "authenticated with a wrong password");
  EXPECT_EQ(R.ReplyCode, 535);
  EXPECT_EQ(R.Step, TKinletSmtpStep::spAuth);
}

TEST_F(SmtpWithAiosmtpd, DotsAndBinaryAttachmentsArriveUnchangedOverBothTransactionKinds) {
  TSmtpPeerOptions O;
  O.Pipelining = true;
  ASSERT_NO_FATAL_FAILURE(Start(O));
  for (bool Pipelined : {false, true}) {
    auto C = Client();
    C->UsePipelining = Pipelined;
    // Has dots wherever stuffing could go wrong: a lone dot as first line, a line starting with
    // two, a dot at a line's end, and a lone dot as the last line without CRLF.
    TKinletMailMessage Msg = Message({"ann@example.org"}, ".\r\n..two\r\n.\r\nlast line .\r\n.");
    TKinletMailAttachment& A = Msg.Attachments.Add();
    A.FileName = "dots.bin";
    // 7 and 256 share no factor, so I * 7 runs through all 256 byte values in each 256 steps; 5000
    // bytes hold every value at least 19 times.
    for (int I = 0; I < 5000; ++I) A.Data += char(I * 7);
    // A hidden recipient has to be named in the envelope, which the check of To below confirms.
    Msg.Bcc.Add().Address = "hidden@example.org";
    Msg.Date = 46371.25;
    Msg.MessageId = "<dots@test>";
    // With attachments the boundary is part of the text as well, so it is fixed along with Date
    // and MessageId to make Build() repeatable.
    Msg.Boundary = "fixed-boundary";
    C->Connect();
    // No Authenticate call before it: the first Send logs in by itself, as the AUTH count at the
    // end shows.
    C->Send(&Msg);
    C->Send(&Msg);  // a second message on the same connection, no second AUTH
    C->Quit();
    const auto Saved = Peer.Saved();
    ASSERT_GE(Saved.size(), 2u);
    const std::string Built = Msg.Build();
    // Guards the test itself: if Build() encoded the body, for instance as base64, no line would
    // start with a dot and the comparison below would prove nothing about stuffing.
    ASSERT_NE(Built.find("\r\n.\r\n..two\r\n.\r\n"), std::string::npos) << "the text needs lines of dots";
    // Each round sends two messages, so the last two entries are this round's; the size check
    // above keeps the subtraction from wrapping around.
    for (size_t I = Saved.size() - 2; I < Saved.size(); ++I) {
      EXPECT_EQ(Saved[I].Content, Built);
      EXPECT_EQ(Saved[I].To, (std::vector<std::string>{"ann@example.org", "hidden@example.org"}));
    }
  }
  // Four messages over two connections, hence two logins.
  EXPECT_EQ(Peer.LogLines("AUTH").size(), 2u) << "one AUTH per connection";
}

TEST_F(SmtpWithAiosmtpd, ExplicitMechanismMustBeOfferedAndAllowed) {
  TSmtpPeerOptions O;
  O.Mechanisms = "LOGIN";
  ASSERT_NO_FATAL_FAILURE(Start(O));
  // The first pair asks for a mechanism that is allowed but not offered, the second for one that
  // is offered but masked out of the allowed set; both must end in the same error. The cast gives
  // the masked value the set's own type, since the braced list needs pairs of one type.
  for (auto [Mech, Allowed] : {std::pair{M::samPlain, AllSmtpAuthMechanisms},
                               std::pair{M::samLogin, TKinletSmtpAuthMechanisms(AllSmtpAuthMechanisms & ~MechanismBit(M::samLogin))}}) {
    auto C = Client();
    C->Mechanism = Mech;
    C->AllowedMechanisms = Allowed;
    C->Connect();
    try {
      C->Authenticate();
      ADD_FAILURE() << "authenticated";
    } catch (const EKinletException& E) {
      EXPECT_STREQ(E.what(), "requested SMTP AUTH mechanism is not advertised");
    }
  }
  // The choice is refused by the client, before any AUTH command goes out.
  EXPECT_TRUE(Peer.LogLines("AUTH").empty());
}

TEST_F(SmtpWithAiosmtpd, ARefusedExplicitMechanismReportsTheServersReply) {
  ASSERT_NO_FATAL_FAILURE(Start());
  // XOAUTH2 refuses through a challenge first; the empty answer lets the
  // server end with its 535.
  for (M Mech : {M::samLogin, M::samXOAuth2, M::samCramSha1}) {
    auto C = Client();
    C->Mechanism = Mech;
    // For XOAUTH2 the password field carries the token, so one wrong value serves all three
    // mechanisms.
    C->Password = "wrong-token";
    C->Connect();
    const TSmtpRefusal R =
        RefusalOf([&] { C->Authenticate(); }, MechanismName(Mech) + ": authenticated with a wrong password");
    EXPECT_EQ(R.ReplyCode, 535);
    EXPECT_EQ(R.Text, "SMTP 535: 5.7.8 Authentication credentials invalid");
    EXPECT_TRUE(C->IsConnected()) << "a refusal is no reason to drop the session";
  }
  // One attempt for each client: a mechanism chosen by name isn't followed by another when it
  // fails.
  EXPECT_EQ(Peer.LogLines("AUTH"), (std::vector<std::string>{std::string("AUTH LOGIN fail ") + User,
                                                             std::string("AUTH XOAUTH2 fail ") + User,
                                                             std::string("AUTH CRAM-SHA1 fail ") + User}));
}

TEST_F(SmtpWithAiosmtpd, NoCredentialsMeansNoAuth) {
  TSmtpPeerOptions O;
  O.RequireAuth = true;
  ASSERT_NO_FATAL_FAILURE(Start(O));
  auto C = NewClient(Peer.Port());
  C->Connect();
  // Without a user there is nothing to log in with, and that counts as success. Whether the server
  // insists on a login shows only when the message is sent.
  EXPECT_TRUE(C->Authenticate());
  const TKinletMailMessage Msg = Message({"ann@example.org"});
  EXPECT_EQ(RefusalOf([&] { C->Send(&Msg); }, "sent without AUTH to a server that needs it").ReplyCode, 530);
  EXPECT_TRUE(Peer.LogLines("AUTH").empty());
  // RSET went out after the refusal: the connection still carries a message
  // once authenticated on a fresh one.
  EXPECT_TRUE(C->IsConnected());
  C->Quit();
  auto D = NewClient(Peer.Port());
  D->User = User;
  D->Password = Password;
  // Here credentials are present, but samNone switches the login off, so the server refuses the
  // message just as it did without them.
  D->Mechanism = M::samNone;
  D->Connect();
  EXPECT_THROW(D->Send(&Msg), EKinletSmtpError);
  EXPECT_TRUE(Peer.LogLines("AUTH").empty());
}

// The hostile server: one process, the behaviour chosen by the HELO name.
class SmtpWithHostileServer : public ::testing::Test {
 protected:
  void SetUp() override {
    TPeerOptions O;
    // -u keeps Python from buffering its output; otherwise the READY line and the log lines the
    // tests wait for could be held back.
    O.Args = {"/usr/bin/python3", "-u", std::string(METERIX_SOURCE_DIR) + "/tests/support/hostile_smtp_server.py",
              "0"};
    // The captured number is the port the server listens on, which goes into Port below.
    O.ReadyPattern = R"(READY (\d+))";
    ASSERT_TRUE(Server.Start(O));
    Port = uint16_t(std::stoi(Server.ReadyGroups().at(1)));
  }
  // Mode is sent as the EHLO name and selects how the server misbehaves on this connection, so one
  // process serves clients with different modes.
  std::unique_ptr<TKinletSmtpClient> Client(const std::string& Mode) {
    auto C = NewClient(Port);
    C->HeloName = Mode;
    return C;
  }
  // Commands the server received from every connection.
  std::vector<std::string> Commands() {
    std::vector<std::string> Out;
    static const std::regex Line(R"(^CMD \d+ (.*)$)");
    std::istringstream In(Server.Log());
    for (std::string L; std::getline(In, L);) {
      std::smatch Match;
      if (std::regex_match(L, Match, Line)) Out.push_back(Match[1]);
    }
    return Out;
  }
  // Compares the start of the command, so "AUTH" also finds "AUTH PLAIN ...", while "HELO" doesn't
  // match "EHLO".
  bool Received(const std::string& Verb) {
    for (const std::string& C : Commands())
      if (C.rfind(Verb, 0) == 0) return true;
    return false;
  }
  // Waits until the server has logged the end of Count connections.
  void WaitForEnds(size_t Count) {
    for (int I = 0; I < 200; ++I) {
      size_t Ends = 0;
      std::istringstream In(Server.Log());
      // The comparison adds 1 for a line that starts with "END " and 0 for any other.
      for (std::string L; std::getline(In, L);) Ends += L.rfind("END ", 0) == 0;
      if (Ends >= Count) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ADD_FAILURE() << "the server did not see the connection end";
  }
  TPeerProcess Server;
  uint16_t Port = 0;
};

TEST_F(SmtpWithHostileServer, RepliesBeyondTheLimitsOrCutShortFailTheConnect) {
  struct TCase {
    const char* Mode;
    const char* Error;
  };
  const TCase Cases[] = {
      {"longline", "SMTP reply line is too long"},
      {"manylines", "SMTP reply has too many lines"},
      {"bigreply", "SMTP reply exceeds its size limit"},
      {"cutreply", "SMTP server closed before completing its reply"},
  };
  for (const TCase& Case : Cases) {
    auto C = Client(Case.Mode);
    try {
      C->Connect();
      ADD_FAILURE() << Case.Mode << ": connected";
    } catch (const EKinletException& E) {
      EXPECT_STREQ(E.what(), Case.Error) << Case.Mode;
    }
    // A half-read reply leaves the stream at an unknown position, so the client has to drop the
    // connection and not only report the error.
    EXPECT_FALSE(C->IsConnected()) << Case.Mode;
  }
}

TEST_F(SmtpWithHostileServer, ADripFedReplyIsAssembledOrCutOffByTheTotalTimeout) {
  // Keeps the default total timeout of 120000 ms, so the slow reply has time to arrive and its
  // capabilities must come out whole.
  auto Patient = Client("drip");
  Patient->Connect();
  EXPECT_TRUE(Patient->Capabilities().Has("8BITMIME"));
  EXPECT_TRUE(Patient->Capabilities().Advertises(M::samLogin));
  auto Hurried = Client("drip");
  // Only the total limit is lowered. The limit for a single wait stays at 5000 ms, more than the
  // whole reply takes, so the total limit is the one that must end this.
  Hurried->TotalTimeout = 1000;
  try {
    Hurried->Connect();
    ADD_FAILURE() << "a reply of two seconds passed a total timeout of one";
  } catch (const EKinletTimeoutError& E) {
    EXPECT_STREQ(E.what(), "SMTP operation exceeded its total timeout");
    EXPECT_EQ(E.Code, 0);
  }
  EXPECT_FALSE(Hurried->IsConnected());
}

TEST_F(SmtpWithHostileServer, A421ClosesTheSessionAndNothingFollowsIt) {
  auto C = Client("close421");
  C->Connect();
  const TKinletMailMessage Msg = Message({"ann@example.org"});
  const TSmtpRefusal R = RefusalOf([&] { C->Send(&Msg); }, "sent");
  EXPECT_EQ(R.ReplyCode, 421);
  EXPECT_EQ(R.Text, "SMTP 421: 4.3.2 shutting down");
  EXPECT_FALSE(C->IsConnected());
  // On a session that is already closed, both calls must return without throwing and without
  // sending anything.
  C->ResetSession();
  C->Quit();
  WaitForEnds(1);
  // The full list: neither DATA nor RSET nor QUIT may follow the recipient that got the 421.
  const std::vector<std::string> Expected = {"EHLO close421", "MAIL FROM:<meter@example.org>",
                                             "RCPT TO:<ann@example.org>"};
  EXPECT_EQ(Commands(), Expected);
}

TEST_F(SmtpWithHostileServer, Ehlo500FallsBackToHeloWithoutCapabilities) {
  {
    auto C = Client("ehlo500");
    // With TLS wanted only if offered and no credentials to protect, the client may go on in plain
    // text and deliver.
    C->Security = TKinletSmtpSecurity::ssStartTlsIfOffered;
    C->Connect();
    EXPECT_TRUE(C->Capabilities().Lines().empty());
    EXPECT_TRUE(C->Authenticate());
    EXPECT_FALSE(C->IsSecure());
    const TKinletMailMessage Msg = Message({"ann@example.org"});
    C->Send(&Msg);
  }
  {
    auto C = Client("ehlo500");
    C->Security = TKinletSmtpSecurity::ssStartTlsRequired;
    // Connect succeeds even though TLS is required; the demand is enforced by Authenticate, which
    // then drops the session.
    C->Connect();
    try {
      C->Authenticate();
      ADD_FAILURE() << "went on without STARTTLS";
    } catch (const EKinletException& E) {
      EXPECT_STREQ(E.what(), "SMTP server does not advertise required STARTTLS");
    }
    EXPECT_FALSE(C->IsConnected());
  }
  {
    auto C = Client("ehlo500");
    // HELO brings no list of mechanisms, so with credentials set the client has none to choose
    // from and must not guess.
    C->User = User;
    C->Password = Password;
    C->Connect();
    try {
      C->Authenticate();
      ADD_FAILURE() << "authenticated without mechanisms";
    } catch (const EKinletException& E) {
      EXPECT_STREQ(E.what(), "SMTP server advertises no supported authentication mechanism");
    }
  }
  EXPECT_FALSE(Received("AUTH"));
  EXPECT_TRUE(Received("HELO ehlo500"));
}

// STARTTLS requested in either form, with credentials: whatever the server
// does, the credentials never go out on the plain stream.
TEST_F(SmtpWithHostileServer, CredentialsNeverTravelInTheClear) {
  struct TCase {
    const char* Mode;
    TKinletSmtpSecurity Security;
    const char* Error;
  };
  // The error depends on how the upgrade fails. With ssStartTlsRequired the missing offer or the
  // server's 454 is reported; with ssStartTlsIfOffered the client gets past that point and stops
  // at the login instead. Once the server has accepted STARTTLS, a failed handshake is an error in
  // both forms.
  const TCase Cases[] = {
      {"plain", TKinletSmtpSecurity::ssStartTlsRequired, "SMTP server does not advertise required STARTTLS"},
      {"plain", TKinletSmtpSecurity::ssStartTlsIfOffered,
       "SMTP server did not encrypt the connection; credentials are not sent in the clear"},
      {"inject", TKinletSmtpSecurity::ssStartTlsRequired, "SMTP server sent plaintext after accepting STARTTLS"},
      {"refusetls", TKinletSmtpSecurity::ssStartTlsRequired, "SMTP 454: 4.7.0 TLS not available"},
      {"refusetls", TKinletSmtpSecurity::ssStartTlsIfOffered,
       "SMTP server did not encrypt the connection; credentials are not sent in the clear"},
      // The server answers the handshake in plaintext: refused on the first
      // record header, not after waiting for a "length" spelled in text.
      {"starttls", TKinletSmtpSecurity::ssStartTlsRequired, "TLS: Unknown TLS record content type"},
      {"starttls", TKinletSmtpSecurity::ssStartTlsIfOffered, "TLS: Unknown TLS record content type"},
  };
  for (const TCase& Case : Cases) {
    auto C = Client(Case.Mode);
    C->Security = Case.Security;
    C->User = User;
    C->Password = Password;
    C->Connect();
    const TKinletMailMessage Msg = Message({"ann@example.org"});
    try {
      // Connect went through in each case; it is Send that brings on the upgrade and the login, so
      // the error has to come from here.
      C->Send(&Msg);
      ADD_FAILURE() << Case.Mode << ": sent";
    } catch (const EKinletException& E) {
      EXPECT_STREQ(E.what(), Case.Error) << Case.Mode;
    }
  }
  EXPECT_FALSE(Received("AUTH"));
  EXPECT_FALSE(Received("MAIL"));
  // Looks for the password in its base64 form in whatever command the server logged, in case it
  // went out under a verb other than AUTH.
  for (const std::string& C : Commands()) EXPECT_EQ(C.find(Base64Encode(Password)), std::string::npos) << C;
}

TEST_F(SmtpWithHostileServer, ImplicitTlsFailsBeforeAnythingIsRead) {
  // The server greets in plaintext where the TLS handshake should be.
  auto C = Client("plain");
  // The handshake comes first in this mode, so the plaintext greeting is read as a TLS record and
  // fails on its type.
  C->Security = TKinletSmtpSecurity::ssImplicitTls;
  try {
    C->Connect();
    ADD_FAILURE() << "connected";
  } catch (const EKinletException& E) {
    EXPECT_STREQ(E.what(), "TLS: Unknown TLS record content type");
  }
  EXPECT_FALSE(C->IsConnected());
  WaitForEnds(1);
  // Only the client's handshake bytes reached the server, no command.
  EXPECT_FALSE(Received("EHLO"));
  EXPECT_FALSE(Received("HELO"));
}

TEST_F(SmtpWithHostileServer, TheTlsStarterGetsTheUsedStreamAndTheHostName) {
  // A starter that records its call and fails the way a refused handshake
  // would: the session is dropped, nothing else is sent.
  std::string Seen;
  auto C = Client("starttls");
  C->Security = TKinletSmtpSecurity::ssStartTlsRequired;
  C->TlsStarter = [&](std::unique_ptr<TKinletStreamTransport> Inner, const std::string& Name,
                      int32_t TimeoutMs,
                      std::shared_ptr<const TKinletTlsPolicy>) -> std::unique_ptr<TKinletStreamTransport> {
    // Name must be the configured host, not the HELO name, and the timeout must lie in 1 to 5000,
    // the client's own limit. Inner has to arrive still connected, as the handshake continues on
    // the same stream.
    Seen = Name + " " + (Inner && Inner->Connected() ? "connected" : "gone") + " " +
           (TimeoutMs > 0 && TimeoutMs <= 5000 ? "bounded" : "unbounded");
    // The starter owns Inner by now, so throwing closes the stream along with it.
    throw EKinletException("handshake refused");
  };
  C->Connect();
  EXPECT_THROW(C->Authenticate(), EKinletException);
  EXPECT_EQ(Seen, "127.0.0.1 connected bounded");
  EXPECT_FALSE(C->IsConnected());
  WaitForEnds(1);
  // The list ends at STARTTLS: after a failed handshake not even QUIT is sent in plain text.
  EXPECT_EQ(Commands(), (std::vector<std::string>{"EHLO starttls", "STARTTLS"}));
}

TEST_F(SmtpWithHostileServer, ThePasswordNeverAppearsInAnErrorText) {
  for (M Mech : {M::samPlain, M::samLogin}) {
    auto C = Client("echoauth");
    // No TLS is asked for, so the login goes out in plain text and the server is able to quote it
    // in its refusal.
    C->Security = TKinletSmtpSecurity::ssNone;
    C->User = User;
    C->Password = Password;
    C->Mechanism = Mech;
    C->Connect();
    const TSmtpRefusal R = RefusalOf([&] { C->Authenticate(); }, "authenticated");
    const std::string& Text = R.Text;
    EXPECT_EQ(R.ReplyCode, 535);
    EXPECT_EQ(Text.find(Password), std::string::npos) << Text;
    EXPECT_EQ(Text.find(Base64Encode(Password)), std::string::npos) << Text;
    // The PLAIN answer is NUL, user, NUL, password, encoded as a whole, so the encoded password
    // alone wouldn't be found in it. The first NUL is built by count, because a string literal
    // starting with NUL would be taken as empty.
    EXPECT_EQ(Text.find(Base64Encode(std::string(1, '\0') + User + '\0' + Password)), std::string::npos) << Text;
    // Proves that the server's quoted text did reach the message; without it, the three checks
    // above would also pass on an empty text.
    EXPECT_NE(Text.find("rejected: AUTH " + MechanismName(Mech)), std::string::npos) << Text;
  }
}

TEST_F(SmtpWithHostileServer, ARefusedMessageIsResetAndTheConnectionCarriesTheNext) {
  auto C = Client("datafail");
  C->Connect();
  const TKinletMailMessage Msg = Message({"ann@example.org"});
  EXPECT_EQ(RefusalOf([&] { C->Send(&Msg); }, "sent").ReplyCode, 554);
  EXPECT_TRUE(C->IsConnected());
  C->Quit();
  WaitForEnds(1);
  const std::vector<std::string> Cmds = Commands();
  // Makes sure the index of the second last command below is valid.
  ASSERT_GE(Cmds.size(), 3u);
  // RSET directly before QUIT shows that the client cleared the refused transaction by itself, as
  // the test never calls ResetSession.
  EXPECT_EQ(Cmds[Cmds.size() - 2], "RSET");
  EXPECT_EQ(Cmds.back(), "QUIT");
}

}  // namespace
}  // namespace Kinlet
