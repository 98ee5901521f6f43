// The e-mail front end: the hourly limit on a pinned clock, sends from
// several threads at once, the SMTP sender against aiosmtpd (plain,
// STARTTLS required, TLS from the start, a pinned self-signed leaf), the
// HTTPS sender against a recording service stand-in, and quitting with a
// send in flight (under AddressSanitizer: nothing freed is read).
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <sstream>
#include <thread>

#include "core/formats/json_document.h"
#include "core/formats/date_format.h"
#include "core/formats/date_time.h"
#include "core/system/gui_dispatcher.h"
#include "kinlet/net/socket/base64.h"
#include "kinlet/net/tls/tls_policy.h"
#include "transfer/email_sender.h"
#include "transfer/http_email_sender.h"
#include "transfer/smtp_email_sender.h"
#include "kinlet/net/tests/tls_test_pins.h"
#include "tests/support/greeting_peer.h"
#include "tests/support/peer_process.h"
#include "tests/support/smtp_peer.h"
#include "tests/support/tls_test_server.h"

namespace Meterix {
namespace {

const char* const User = "meter@example.org";
const char* const Password = "front-pa\xC3\x9F";

std::string Hex(const std::vector<uint8_t>& Bytes) {
  std::string Out;
  for (uint8_t B : Bytes) Out += "0123456789abcdef"[B >> 4], Out += "0123456789abcdef"[B & 15];
  return Out;
}

// A settings record that fails at once without a network: the service is
// chosen and not configured.
TEmailSettings Unconfigured() {
  TEmailSettings S;
  S.BuiltInService = true;
  return S;
}

class EmailFrontEnd : public ::testing::Test {
 protected:
  void SetUp() override { SetClockForTests([this] { return Clock; }); }
  void TearDown() override { SetClockForTests(nullptr); }
  TDateTime Clock = ComposeDateTime(EncodeDate(2024, 3, 9), EncodeTime(9, 0, 0));
};

TEST_F(EmailFrontEnd, TheHourlyLimitCountsClockHoursWithTheirDate) {
  const std::string Unset = "The mail service is not configured";
  const std::string Over = "Too many emails sent per hour (2 max)";
  struct TStep {
    TDateTime At;
    std::string Error;
  };
  const TDateTime Day = EncodeDate(2024, 3, 9), Next = EncodeDate(2024, 3, 10);
  const TStep Steps[] = {
      {ComposeDateTime(Day, EncodeTime(9, 0, 0)), Unset},
      {ComposeDateTime(Day, EncodeTime(9, 30, 0)), Unset},
      {ComposeDateTime(Day, EncodeTime(9, 59, 59)), Over},  // the third in one hour
      {ComposeDateTime(Day, EncodeTime(9, 59, 59)), Over},  // refused ones count too
      {ComposeDateTime(Day, EncodeTime(10, 0, 0)), Unset},  // a new hour
      {ComposeDateTime(Day, EncodeTime(10, 5, 0)), Unset},
      // The same hour of the next day is a new window, not the old one.
      {ComposeDateTime(Next, EncodeTime(10, 0, 0)), Unset},
      {ComposeDateTime(Next, EncodeTime(10, 1, 0)), Unset},
      {ComposeDateTime(Next, EncodeTime(10, 2, 0)), Over},
  };
  TEmailSender Sender;
  Sender.SetMaxPerHour(2);
  for (const TStep& S : Steps) {
    Clock = S.At;
    TEmailMessage M;
    std::string Error;
    EXPECT_FALSE(Sender.Send(Unconfigured(), M, Error));
    EXPECT_EQ(Error, S.Error) << FormatDateTime("yyyy-mm-dd hh:nn:ss", S.At);
  }
  // 0 is no limit at all.
  TEmailSender Unlimited;
  Unlimited.SetMaxPerHour(0);
  for (int I = 0; I < 100; ++I) {
    TEmailMessage M;
    std::string Error;
    Unlimited.Send(Unconfigured(), M, Error);
    ASSERT_EQ(Error, Unset) << I;
  }
}

TEST_F(EmailFrontEnd, SendsFromManyThreadsAtOnceShareOneCount) {
  TEmailSender Sender;
  Sender.SetMaxPerHour(20);
  std::atomic<int> Refused{0}, Passed{0};
  std::vector<std::thread> Threads;
  for (int T = 0; T < 8; ++T)
    Threads.emplace_back([&] {
      for (int I = 0; I < 5; ++I) {
        TEmailMessage M;
        std::string Error;
        Sender.Send(Unconfigured(), M, Error);
        (Error.rfind("Too many", 0) == 0 ? Refused : Passed)++;
      }
    });
  for (auto& T : Threads) T.join();
  EXPECT_EQ(Passed.load(), 20);
  EXPECT_EQ(Refused.load(), 20);
}

TEST(EmailMessage, TheTextBodyAttachment) {
  struct TCase {
    std::vector<std::pair<std::string, std::string>> Attachments;  // type, data
    bool Text;
  };
  const TCase Cases[] = {
      {{{"text/html", "<p>hi</p>"}}, true},
      {{{"TEXT/Plain", "hi"}}, true},
      {{{"text/html", ""}}, false},  // empty
      {{{"text/csv", "a,b"}}, false},
      {{{"text/html", "<p>"}, {"text/plain", "x"}}, false},  // not exactly one
      {{}, false},
  };
  for (const TCase& C : Cases) {
    TEmailMessage M;
    for (const auto& [Type, Data] : C.Attachments) M.Attachments.Add("f", Type, Data);
    const TEmailAttachment* A = nullptr;
    EXPECT_EQ(M.GetTextBody(A), C.Text) << C.Attachments.size();
    EXPECT_EQ(A != nullptr, C.Text);
    // A copy owns copies of the attachments.
    TEmailMessage Copy = M;
    for (int32_t I = 0; I < M.Attachments.Count(); ++I) EXPECT_NE(&Copy.Attachments[I], &M.Attachments[I]);
  }
  std::istringstream Stream("stream bytes");
  Stream.get();
  EXPECT_EQ(TEmailAttachment("a.txt", "text/plain", Stream).Data, "stream bytes");
}

// The SMTP sender as the settings drive it.
class SmtpSenderPeers : public ::testing::Test {
 protected:
  static TEmailSettings Account(uint16_t Port, TSmtpConnection Connection) {
    TEmailSettings S;
    S.Host = "127.0.0.1";
    S.Port = Port;
    S.Connection = Connection;
    S.UserName = User;
    S.Password = Password;
    S.CertPin = Hex(Testing::LeafPin("rsa2048"));
    return S;
  }
  static TEmailMessage Message(const std::string& Recipients) {
    TEmailMessage M;
    M.Subject = "Usage";
    M.Body = "Body text\r\n";
    M.SenderName = "Meterix";
    M.Recipients = Recipients;
    return M;
  }
  static Testing::TSmtpPeerOptions Options(const std::string& Leaf, bool Implicit) {
    Testing::TSmtpPeerOptions O;
    O.User = User;
    O.Password = Password;
    O.TlsLeaf = Leaf;
    O.ImplicitTls = Implicit;
    return O;
  }
};

TEST_F(SmtpSenderPeers, EachConnectionSettingReachesItsServerAndNoOther) {
  Testing::TSmtpPeer Plain, StartTls, Implicit;
  ASSERT_TRUE(Plain.Start(Options("", false)));
  ASSERT_TRUE(StartTls.Start(Options("rsa2048", false)));
  ASSERT_TRUE(Implicit.Start(Options("rsa2048", true)));
  struct TCase {
    const char* Name;
    Testing::TSmtpPeer* Peer;
    TSmtpConnection Connection;
    std::string Pin;
    std::string Error;  // empty: delivered
  };
  const std::string WrongPin = Hex(Testing::LeafPin("p256"));
  const TCase Cases[] = {
      {"none to a plain server", &Plain, scNone, "", ""},
      {"STARTTLS to a server without it", &Plain, scStartTLS, "", "SMTP server does not advertise required STARTTLS"},
      {"STARTTLS", &StartTls, scStartTLS, Hex(Testing::LeafPin("rsa2048")), ""},
      {"SSL", &Implicit, scSSL, Hex(Testing::LeafPin("rsa2048")), ""},
      {"STARTTLS, another leaf pinned", &StartTls, scStartTLS, WrongPin, "TLS:"},
      {"SSL, nothing pinned", &Implicit, scSSL, "", "TLS:"},
      {"a pin that is no fingerprint", &Implicit, scSSL, "abc",
       "Invalid SMTP certificate fingerprint: 64 hexadecimal digits expected"},
  };
  for (const TCase& C : Cases) {
    TEmailSettings S = Account(C.Peer->Port(), C.Connection);
    S.CertPin = C.Pin;
    const size_t Before = C.Peer->Saved().size();
    TEmailMessage M = Message("ann@example.org");
    std::string Error;
    EXPECT_EQ(TSmtpEmailSender().Send(S, M, Error), C.Error.empty()) << C.Name << ": " << Error;
    EXPECT_EQ(Error.rfind(C.Error, 0), 0u) << C.Name << ": " << Error;
    EXPECT_EQ(Error.find(Password), std::string::npos);
    const auto Saved = C.Peer->Saved();
    ASSERT_EQ(Saved.size(), Before + (C.Error.empty() ? 1 : 0)) << C.Name;
    if (C.Error.empty()) {
      EXPECT_EQ(Saved.back().AuthLogin, User) << C.Name;
      EXPECT_EQ(Saved.back().Tls, C.Connection != scNone) << C.Name;
    }
  }
  // No credential ever went to the server that could not encrypt.
  EXPECT_EQ(Plain.LogLines("AUTH").size(), 1u);
}

TEST_F(SmtpSenderPeers, AddressesBodiesAndPorts) {
  Testing::TSmtpPeer Peer;
  ASSERT_TRUE(Peer.Start(Options("rsa2048", false)));
  // No user name: the first recipient is the sender; ";" separates too.
  TEmailSettings S = Account(Peer.Port(), scStartTLS);
  S.UserName = "";
  S.Password = "";
  TEmailMessage M = Message(" bob@example.org ; ann@example.org");
  M.Attachments.Add("page.html", "text/html", "<p>\xC3\xA4</p>");
  std::string Error;
  ASSERT_TRUE(TSmtpEmailSender().Send(S, M, Error)) << Error;
  auto Saved = Peer.Saved();
  ASSERT_EQ(Saved.size(), 1u);
  EXPECT_EQ(Saved[0].From, "bob@example.org");
  EXPECT_EQ(Saved[0].To, (std::vector<std::string>{"bob@example.org", "ann@example.org"}));
  EXPECT_TRUE(Saved[0].AuthLogin.empty()) << "no credentials, no AUTH";
  EXPECT_NE(Saved[0].Content.find("Content-Type: text/html; charset=UTF-8"), std::string::npos) << Saved[0].Content;
  EXPECT_EQ(Saved[0].Content.find("multipart"), std::string::npos) << "the text attachment is the body";
  // An attachment that is not the body, and an empty one that is left out.
  TEmailMessage Two = Message("ann@example.org");
  Two.Attachments.Add("usage.csv", "text/csv", "a;b\r\n1;2\r\n");
  Two.Attachments.Add("empty.bin", "application/octet-stream", "");
  ASSERT_TRUE(TSmtpEmailSender().Send(Account(Peer.Port(), scStartTLS), Two, Error)) << Error;
  Saved = Peer.Saved();
  ASSERT_EQ(Saved.size(), 2u);
  EXPECT_NE(Saved[1].Content.find("usage.csv"), std::string::npos);
  EXPECT_EQ(Saved[1].Content.find("empty.bin"), std::string::npos);
  for (int32_t Port : {-1, 65536, 70000}) {
    TEmailMessage Any = Message("ann@example.org");
    TEmailSettings Bad = Account(0, scNone);
    Bad.Port = Port;
    EXPECT_FALSE(TSmtpEmailSender().Send(Bad, Any, Error));
    EXPECT_EQ(Error, "Invalid SMTP port: " + std::to_string(Port));
  }
}

// Quitting while a send waits on a server that never greets: Shutdown
// gives up after its wait, no report is queued, and the thread ends later
// on the block it shares, which AddressSanitizer watches.
TEST_F(EmailFrontEnd, QuittingWithASendInFlightWaitsBrieflyAndReadsNothingFreed) {
  const int Listener = socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(Listener, 0);
  sockaddr_in Address{};
  Address.sin_family = AF_INET;
  Address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(Listener, reinterpret_cast<sockaddr*>(&Address), sizeof(Address)), 0);
  ASSERT_EQ(listen(Listener, 4), 0);  // never accepted: the greeting never comes
  socklen_t Length = sizeof(Address);
  getsockname(Listener, reinterpret_cast<sockaddr*>(&Address), &Length);
  TManualDispatcher Gui;
  SetGuiDispatcher(&Gui);
  std::weak_ptr<const void> Block;
  bool Reported = false;
  {
    TEmailSender Sender;
    // Longer than the destructor's wait of three seconds.
    Sender.SetSmtpTimeout(4500);
    Block = Sender.SharedBlock();
    TEmailSettings S;
    S.Host = "127.0.0.1";
    S.Port = ntohs(Address.sin_port);
    auto M = std::make_unique<TEmailMessage>();
    M->Recipients = "ann@example.org";
    Sender.SendAsync(S, std::move(M), [&](bool, const std::string&) { Reported = true; });
    EXPECT_EQ(Sender.SendsInFlight(), 1);
    EXPECT_FALSE(Sender.Shutdown(100)) << "the send cannot have finished yet";
    // And a send asked for after the shutdown never starts.
    Sender.SendAsync(S, std::make_unique<TEmailMessage>(), [&](bool, const std::string&) { Reported = true; });
    EXPECT_EQ(Sender.SendsInFlight(), 1);
  }
  EXPECT_FALSE(Block.expired()) << "the send thread still holds the shared block";
  for (int I = 0; I < 1000 && !Block.expired(); ++I) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_TRUE(Block.expired()) << "the send thread never ended";
  EXPECT_EQ(Gui.Drain(), 0);
  EXPECT_FALSE(Reported);
  SetGuiDispatcher(nullptr);
  close(Listener);
}

// A server's refusal reaches the user with the password blanked out, and
// blanking ends however the password reads: asterisks are not brought back
// by their own mask, occurrences side by side become one mask.
TEST(SmtpSenderRefusals, ThePasswordIsBlankedOutOfTheServersText) {
  struct TCase {
    const char* Greeting;
    const char* Password;
    const char* Error;
  };
  const TCase Cases[] = {
      {"554 * service refused", "*", "SMTP 554: *** service refused"},
      {"554 ** refused", "**", "SMTP 554: *** refused"},
      {"554 *** refused for ***", "***", "SMTP 554: *** refused for ***"},
      {"554 hunter2hunter2 refused", "hunter2", "SMTP 554: *** refused"},
      {"554 5.7.0 refused", "hunter2", "SMTP 554: 5.7.0 refused"},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Greeting);
    Testing::TGreetingPeer Peer(C.Greeting);
    ASSERT_NE(Peer.Port(), 0);
    TEmailSettings S;
    S.Host = "127.0.0.1";
    S.Port = Peer.Port();
    S.Connection = scNone;
    S.UserName = User;
    S.Password = C.Password;
    TEmailMessage M;
    M.Recipients = "ann@example.org";
    std::string Error;
    EXPECT_FALSE(TSmtpEmailSender().Send(S, M, Error));
    EXPECT_EQ(Error, C.Error);
  }
}

// A server that refuses our TLS with an alert: the text names the alert and
// the sender keeps its code for the dialog that explains it.
TEST_F(SmtpSenderPeers, AServersTlsAlertIsNamedAndItsCodeKept) {
  Testing::TTlsTestServer Server;
  ASSERT_TRUE(Server.StartOpenSsl("rsa2048", {"-tls1_1", "-cipher", "DEFAULT@SECLEVEL=0"}));
  TSmtpEmailSender Sender;
  std::string Error;
  EXPECT_FALSE(Sender.Send(Account(Server.Port(), scSSL), Message("ann@example.org"), Error));
  EXPECT_EQ(Error, "TLS: the server sent alert 70 (protocol_version)");
  EXPECT_EQ(Sender.TlsAlert, 70);
  // A failure without an alert leaves no code behind.
  Testing::TGreetingPeer Refusing("554 5.7.0 refused");
  EXPECT_FALSE(Sender.Send(Account(Refusing.Port(), scNone), Message("ann@example.org"), Error));
  EXPECT_EQ(Error, "SMTP 554: 5.7.0 refused");
  EXPECT_EQ(Sender.TlsAlert, -1);
}

// The HTTPS sender against a stand-in that records what it received.
class HttpSenderPeer : public ::testing::Test {
 protected:
  void SetUp() override {
    Kinlet::TKinletTlsPolicy::Install(Testing::PinnedPolicy("rsa2048"));
    Testing::TPeerOptions O;
    O.Args = {"/usr/bin/python3", "-u", std::string(METERIX_SOURCE_DIR) + "/tests/support/mail_service_peer.py",
              Testing::TestPkiFile("rsa2048-chain.pem"), Testing::TestPkiFile("rsa2048.key")};
    O.ReadyPattern = R"(READY (\d+))";
    ASSERT_TRUE(Service.Start(O));
    Base = "https://127.0.0.1:" + Service.ReadyGroups()[1];
  }
  void TearDown() override { Kinlet::TKinletTlsPolicy::Install(std::make_shared<Kinlet::TKinletTlsPolicy>()); }
  // The POSTs received: path, content type and body.
  struct TPost {
    std::string Path, Type, Body;
  };
  std::vector<TPost> Posts() {
    std::vector<TPost> Out;
    std::istringstream In(Service.Log());
    for (std::string L; std::getline(In, L);) {
      std::istringstream F(L);
      std::string Verb, Path, Type, HexBody;
      if (!(F >> Verb >> Path >> Type) || Verb != "POST") continue;
      F >> HexBody;
      std::string Body;
      for (size_t I = 0; I + 1 < HexBody.size(); I += 2) Body += char(std::stoi(HexBody.substr(I, 2), nullptr, 16));
      Out.push_back({Path, Type, Body});
    }
    return Out;
  }
  TEmailSettings Settings(const std::string& Path) {
    TEmailSettings S;
    S.BuiltInService = true;
    S.ServiceUrl = Base + Path;
    S.ServiceSender = "reports@example.org";
    return S;
  }
  Testing::TPeerProcess Service;
  std::string Base;
};

TEST_F(HttpSenderPeer, PostsTheMessageAsJsonAndReportsARefusal) {
  TEmailMessage M;
  M.SenderName = "Meterix \xE2\x80\x93 Caf\xC3\xA9";
  M.Subject = "Usage \"quoted\"";
  M.Body = "Line 1\nLine 2";
  M.Recipients = "ann@example.org, bob@example.org;carl@example.org,,";
  M.Attachments.Add("usage.csv", "text/csv", std::string("a\0b", 3));
  M.Attachments.Add("empty.bin", "application/octet-stream", "");
  std::string Error;
  ASSERT_TRUE(THttpEmailSender().Send(Settings("/common/sendmail"), M, Error)) << Error;
  const auto P = Posts();
  ASSERT_EQ(P.size(), 1u);
  EXPECT_EQ(P[0].Path, "/common/sendmail");
  EXPECT_EQ(P[0].Type, "application/json");
  const std::string Expected =
      "{\"from\":{\"email\":\"reports@example.org\",\"name\":\"Meterix \xE2\x80\x93 Caf\xC3\xA9\"},"
      "\"personalizations\":[{\"to\":[{\"email\":\"ann@example.org\"},{\"email\":\"bob@example.org;carl@example.org\"}],"
      "\"subject\":\"Usage \\\"quoted\\\"\"}],"
      "\"content\":[{\"type\":\"text/plain\",\"value\":\"Line 1\\nLine 2\"}],"
      "\"attachments\":[{\"content\":\"" + Kinlet::Base64Encode(std::string("a\0b", 3)) +
      "\",\"filename\":\"usage.csv\",\"type\":\"text/csv\",\"disposition\":\"attachment\"}]}";
  EXPECT_EQ(P[0].Body, Expected);

  // The service refuses: status, reason and its text.
  EXPECT_FALSE(THttpEmailSender().Send(Settings("/refuse"), M, Error));
  EXPECT_EQ(Error, "400 Bad Request: bad sender");
}

TEST_F(HttpSenderPeer, AnUnsetOrPlainServiceIsNeverContacted) {
  struct TCase {
    std::string Url, Sender, Error;
  };
  const TCase Cases[] = {
      {"", "reports@example.org", "The mail service is not configured"},
      {Base + "/x", "", "The mail service is not configured"},
      {"http://127.0.0.1:9/x", "reports@example.org", "The mail service URL must be an https URL"},
  };
  for (const TCase& C : Cases) {
    TEmailSettings S;
    S.BuiltInService = true;
    S.ServiceUrl = C.Url;
    S.ServiceSender = C.Sender;
    TEmailMessage M;
    M.Recipients = "ann@example.org";
    std::string Error;
    EXPECT_FALSE(THttpEmailSender().Send(S, M, Error));
    EXPECT_EQ(Error, C.Error) << C.Url;
  }
  // A service whose certificate nobody vouches for is refused.
  Kinlet::TKinletTlsPolicy::Install(std::make_shared<Kinlet::TKinletTlsPolicy>());
  TEmailMessage M;
  std::string Error;
  EXPECT_FALSE(THttpEmailSender().Send(Settings("/common/sendmail"), M, Error));
  EXPECT_TRUE(Posts().empty());
}

}  // namespace
}  // namespace Meterix
