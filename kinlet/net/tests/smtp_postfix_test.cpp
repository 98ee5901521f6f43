// The SMTP client against Postfix, a real mail server of its own instance
// on loopback.  Postfix offers PIPELINING, so the same message goes out
// once pipelined and once step by step; every delivered copy must hold
// exactly the bytes we built.  Needs root (skipped otherwise).
#include <gtest/gtest.h>

#include <set>

#include "kinlet/net/smtp/smtp_client.h"
#include "kinlet/net/tests/tls_test_pins.h"
#include "tests/support/postfix_peer.h"

namespace Kinlet {
namespace {

using Meterix::Testing::TPostfixPeer;

// A delivered Maildir file from our first header on, line ends as built.
std::string FromOurHeaders(const std::string& File) {
  const size_t Start = File.find("\nDate: ");
  if (Start == std::string::npos) return "<no Date header>";
  std::string Out;
  for (size_t I = Start + 1; I < File.size(); ++I) {
    if (File[I] == '\n') Out += '\r';
    Out += File[I];
  }
  return Out;
}

// Postfix offers PIPELINING with and without TLS; over STARTTLS (required
// by the server, pinned leaf on our side) its Received header must name
// the encrypted protocol, so a client that stayed in plain text cannot pass.
TEST(SmtpWithPostfix, PipelinedAndStepwiseSendsArriveByteIdenticalInPlainAndOverStartTls) {
  if (const std::string Why = TPostfixPeer::WhyUnavailable(); !Why.empty()) GTEST_SKIP() << Why;
  struct TCase {
    const char* Name;
    std::string TlsLeaf;
    TKinletSmtpSecurity Security;
  };
  const TCase Cases[] = {
      {"plain", "", TKinletSmtpSecurity::ssNone},
      {"STARTTLS", "rsa2048", TKinletSmtpSecurity::ssStartTlsRequired},
  };
  for (const TCase& Case : Cases) {
    TPostfixPeer Postfix;
    const std::string Failure = Postfix.Start(Case.TlsLeaf);
    ASSERT_TRUE(Failure.empty()) << Failure;

    TKinletMailMessage Msg;
    Msg.From.Address = "meter@example.org";
    Msg.From.DisplayName = "Meterix";
    Msg.To.SetText("Ann <ann@example.org>, \"Doe, Jo\" <jo@example.org>");
    Msg.Subject = std::string("Monatsverbrauch \xC3\xBC" "berschritten ") + std::string(1100, 'x');
    Msg.Body = ".\r\nA line with a dot after it\r\n.\r\n..\r\nEnd\r\n";
    Msg.Date = 46371.5;
    Msg.MessageId = "<same@example.org>";
    Msg.Boundary = "fixed-boundary";
    TKinletMailAttachment& A = Msg.Attachments.Add();
    A.FileName = "usage.bin";
    for (int I = 0; I < 20000; ++I) A.Data += char(I * 31);
    const std::string Built = Msg.Build();

    for (bool Pipelined : {true, false}) {
      TKinletSmtpClient C;
      C.Host = "127.0.0.1";
      C.Port = Postfix.Port();
      C.HeloName = "client.test";
      C.Security = Case.Security;
      if (!Case.TlsLeaf.empty()) C.TlsPolicy = Meterix::Testing::PinnedPolicy(Case.TlsLeaf);
      C.UsePipelining = Pipelined;
      C.Connect();
      C.Send(&Msg);
      EXPECT_TRUE(C.Capabilities().Has("PIPELINING")) << Case.Name;
      EXPECT_EQ(C.IsSecure(), !Case.TlsLeaf.empty()) << Case.Name;
      EXPECT_EQ(C.LastReplyCode(), 250) << Case.Name;
      C.Quit();
    }
    // One copy per recipient and send.
    const std::vector<std::string> Files = Postfix.Delivered(4);
    ASSERT_EQ(Files.size(), 4u) << Case.Name << "\n" << Postfix.Log();
    std::set<std::string> QueueIds;
    for (const std::string& F : Files) {
      EXPECT_EQ(FromOurHeaders(F), Built) << Case.Name;
      const size_t Id = F.find(") with ESMTP");
      ASSERT_NE(Id, std::string::npos) << F.substr(0, 400);
      const size_t IdStart = F.find(" id ", Id) + 4;
      QueueIds.insert(F.substr(IdStart, F.find_first_of("\r\n;", IdStart) - IdStart));
      // Postfix names the protocol in its Received header: ESMTPS only for
      // a session it saw encrypted.
      EXPECT_EQ(F.find(") with ESMTPS id ") != std::string::npos, !Case.TlsLeaf.empty()) << F.substr(0, 600);
    }
    EXPECT_EQ(QueueIds.size(), 2u) << Case.Name << ": two transactions, two recipients each";
  }
}

}  // namespace
}  // namespace Kinlet
