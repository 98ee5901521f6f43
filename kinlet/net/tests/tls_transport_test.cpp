// The TLS transport against real servers on loopback: openssl s_server in
// each suite, group and leaf kind, asking for a client certificate or
// insisting on one, sending KeyUpdates and tickets; gnutls-serv echoing a
// mebibyte; a python server that cuts the connection without close_notify;
// and small scripted servers for what no real server can be steered into
// (a close in the middle of the handshake, silence).  Servers are trusted
// through the test root as extra CA file; one test trusts a pin instead.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <functional>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "kinlet/net/socket/errors.h"
#include "kinlet/net/http/https_client.h"
#include "kinlet/net/socket/socket_transport.h"
#include "kinlet/net/tls/tls_transport.h"
#include "kinlet/net/tests/tls_test_pins.h"
#include "tests/support/peer_process.h"
#include "tests/support/temp_data_folder.h"
#include "tests/support/tls_test_server.h"

using namespace Kinlet;
using Meterix::Testing::PinnedPolicy;
using Meterix::Testing::TestRootPolicy;
using Meterix::Testing::TestPkiFile;
using Meterix::Testing::TPeerOptions;
using Meterix::Testing::TPeerProcess;
using Meterix::Testing::TTlsTestServer;

namespace {

std::unique_ptr<TKinletTlsTransport> Connect(uint16_t Port,
                                             std::shared_ptr<const TKinletTlsPolicy> Policy = TestRootPolicy(),
                                             const std::string& Name = "localhost") {
  auto Socket = std::make_unique<TKinletTcpSocket>();
  Socket->SetConnectTimeout(5000);
  Socket->ConnectHost("127.0.0.1", Port);
  auto Transport = std::make_unique<TKinletTlsTransport>(std::move(Socket), Name, std::move(Policy));
  Transport->SetTimeout(10000);
  return Transport;
}

// Everything until the end of the stream.
std::string ReadToEnd(TKinletStreamTransport& Transport) {
  std::string Out;
  char Buffer[4096];
  for (;;) {
    const size_t Got = Transport.Read(Buffer, sizeof Buffer);
    if (Got == 0) return Out;
    Out.append(Buffer, Got);
  }
}

// Reads until Text has arrived (or the stream ends).
std::string ReadUntil(TKinletStreamTransport& Transport, const std::string& Text) {
  std::string Out;
  char Buffer[4096];
  while (Out.find(Text) == std::string::npos) {
    const size_t Got = Transport.Read(Buffer, sizeof Buffer);
    if (Got == 0) break;
    Out.append(Buffer, Got);
  }
  return Out;
}

void WriteText(TKinletStreamTransport& Transport, const std::string& Text) { Transport.Write(Text.data(), Text.size()); }

std::string ExceptionText(const std::function<void()>& Body) {
  try {
    Body();
  } catch (const std::exception& E) {
    return E.what();
  }
  return "";
}

}  // namespace

// Every suite, group and leaf kind completes and carries a page both ways;
// s_server's -www page names the suite it used, so both sides agree.
TEST(TlsTransport, SuitesGroupsAndLeavesAgainstSServer) {
  struct TCase {
    const char* Name;
    std::string Leaf;
    std::vector<std::string> Args;
    uint16_t Suite;  // 0: any
    uint16_t Group;
  };
  const TCase Cases[] = {
      {"AES-128-GCM", "rsa2048", {"-tls1_3", "-ciphersuites", "TLS_AES_128_GCM_SHA256"}, 0x1301, 29},
      {"AES-256-GCM", "rsa2048", {"-tls1_3", "-ciphersuites", "TLS_AES_256_GCM_SHA384"}, 0x1302, 29},
      {"ChaCha20", "rsa2048", {"-tls1_3", "-ciphersuites", "TLS_CHACHA20_POLY1305_SHA256"}, 0x1303, 29},
      {"X25519", "p256", {"-tls1_3", "-groups", "X25519"}, 0, 29},
      {"P-256", "p256", {"-tls1_3", "-groups", "P-256"}, 0, 23},
      {"secp384r1", "p384", {"-tls1_3", "-groups", "secp384r1"}, 0, 24},
      {"RSA-4096 leaf", "rsa4096", {"-tls1_3"}, 0, 29},
      {"P-521 leaf", "p521", {"-tls1_3"}, 0, 29},
      {"client certificate asked", "rsa2048", {"-tls1_3", "-verify", "1"}, 0, 29},
      {"three tickets", "rsa2048", {"-tls1_3", "-num_tickets", "3"}, 0, 29},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    TTlsTestServer Server;
    ASSERT_TRUE(Server.StartOpenSsl(Case.Leaf, Case.Args));
    auto Transport = Connect(Server.Port());
    EXPECT_FALSE(Transport->IsSecure());
    Transport->Handshake();
    EXPECT_TRUE(Transport->IsSecure());
    EXPECT_TRUE(Transport->Connected());
    EXPECT_EQ(Transport->Engine().Version(), TKinletTlsVersion::tvTls13);
    if (Case.Suite != 0) {
      EXPECT_EQ(Transport->Engine().CipherSuite(), Case.Suite);
    }
    EXPECT_EQ(Transport->Engine().KeyShareGroup(), Case.Group);
    // The leaf first, then the intermediate, as s_server sent them.
    ASSERT_EQ(Transport->PeerCertificateCount(), 2);
    EXPECT_EQ(Transport->PeerCertificate(0), Meterix::Testing::PemCertificateDer(TestPkiFile(Case.Leaf + ".pem")));
    EXPECT_THROW(Transport->PeerCertificate(2), std::out_of_range);
    WriteText(*Transport, "GET / HTTP/1.0\r\n\r\n");
    const std::string Page = ReadToEnd(*Transport);
    EXPECT_EQ(Page.rfind("HTTP/1.0 200 ok", 0), 0u) << Page;
    EXPECT_NE(Page.find("TLSv1.3"), std::string::npos);
    // After the server's close_notify a read is the end, again and again.
    char Byte;
    EXPECT_EQ(Transport->Read(&Byte, 1), 0u);
    EXPECT_TRUE(Transport->Engine().PeerClosed());
  }
}

// -Verify 1 insists on a certificate we do not have: our empty one ends the
// session with the server's alert 116 (certificate_required), reported as
// such on the next read.
TEST(TlsTransport, AServerThatRequiresAClientCertificate) {
  TTlsTestServer Server;
  ASSERT_TRUE(Server.StartOpenSsl("rsa2048", {"-tls1_3", "-Verify", "1"}));
  auto Transport = Connect(Server.Port());
  const std::string Text = ExceptionText([&] {
    Transport->Handshake();
    WriteText(*Transport, "GET / HTTP/1.0\r\n\r\n");
    ReadToEnd(*Transport);
  });
  EXPECT_EQ(Text, "TLS: the server sent alert 116 (certificate_required)");
  // A failed session stays failed.
  EXPECT_EQ(ExceptionText([&] { WriteText(*Transport, "x"); }), Text);
}

// s_server's interactive mode: "K" sends a KeyUpdate asking for ours, "k"
// one that does not.  Data goes both ways afterwards, so the server reads
// what we protect under the keys we switched to, and we read what it
// protects under its new ones.  The record sequence numbers show which
// side's keys changed: a new key generation starts again at 0.
TEST(TlsTransport, KeyUpdatesFromTheServer) {
  struct TCase {
    const char* Command;
    uint64_t WriteSequence;  // after "one" and "two" went out
  };
  const TCase Cases[] = {{"K", 1}, {"k", 2}};
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Command);
    Meterix::Testing::TTempDataFolder Folder;
    const std::string Fifo = Folder.Path() + "/stdin";
    ASSERT_EQ(mkfifo(Fifo.c_str(), 0600), 0);
    // Held open for reading and writing, so neither end waits for the other.
    const int Commands = open(Fifo.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(Commands, 0);
    TTlsTestServer Server;
    ASSERT_TRUE(Server.StartOpenSslMode("rsa2048", {"-tls1_3", "-num_tickets", "0"}, "", Fifo));
    auto Transport = Connect(Server.Port());
    Transport->Handshake();
    WriteText(*Transport, "one\n");
    auto Send = [&](const std::string& Line) { ASSERT_EQ(write(Commands, Line.data(), Line.size()), ssize_t(Line.size())); };
    Send("before\n");
    EXPECT_NE(ReadUntil(*Transport, "before\n").find("before\n"), std::string::npos);
    const uint64_t ReadBefore = Transport->Engine().ReadProtection()->Sequence();
    EXPECT_EQ(ReadBefore, 1u);
    Send(std::string(Case.Command) + "\n");
    // s_server takes a command only as a line of its own read.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    Send("after\n");
    EXPECT_NE(ReadUntil(*Transport, "after\n").find("after\n"), std::string::npos);
    // The KeyUpdate came under the old keys; "after" is the new keys' first.
    EXPECT_EQ(Transport->Engine().ReadProtection()->Sequence(), 1u);
    WriteText(*Transport, "two\n");
    EXPECT_EQ(Transport->Engine().WriteProtection()->Sequence(), Case.WriteSequence);
    // The server decrypted "two": it shows in its output.
    bool Seen = false;
    for (int I = 0; I < 200 && !Seen; ++I) {
      Seen = Server.Log().find("two") != std::string::npos;
      if (!Seen) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_TRUE(Seen) << Server.Log();
    Transport->Close();
    close(Commands);
  }
}

// -WWW serves files; a 300 KiB one arrives whole and ends with close_notify.
TEST(TlsTransport, AFileFromSServerWwwEndsWithCloseNotify) {
  TTlsTestServer Server;
  ASSERT_TRUE(Server.StartOpenSslMode("p256", {"-tls1_3"}, "-WWW"));
  std::mt19937 Rng(7);
  std::string File(300 * 1024, '\0');
  for (char& C : File) C = static_cast<char>('a' + Rng() % 26);
  std::ofstream(Server.Folder() + "/file.txt", std::ios::binary) << File;
  auto Transport = Connect(Server.Port());
  WriteText(*Transport, "GET /file.txt HTTP/1.0\r\n\r\n");
  const std::string Reply = ReadToEnd(*Transport);
  const size_t HeadEnd = Reply.find("\r\n\r\n");
  ASSERT_NE(HeadEnd, std::string::npos) << Reply.substr(0, 200);
  EXPECT_EQ(Reply.rfind("HTTP/1.0 200 ok", 0), 0u);
  EXPECT_TRUE(Reply.substr(HeadEnd + 4) == File);
  EXPECT_TRUE(Transport->Engine().PeerClosed());
  EXPECT_EQ(Transport->Engine().State(), TKinletTlsState::tsClosed);
}

// gnutls-serv echoes; 1 MiB in writes of 200,000 bytes comes back equal.
TEST(TlsTransport, AMebibyteEchoedByGnutls) {
  TTlsTestServer Server;
  ASSERT_TRUE(Server.StartGnutls("rsa2048", "NORMAL:-VERS-ALL:+VERS-TLS1.3", {"--crlf"}));
  auto Transport = Connect(Server.Port());
  std::mt19937 Rng(3);
  std::string Data;
  while (Data.size() < 1024 * 1024) {
    std::string Line(98, '\0');
    for (char& C : Line) C = static_cast<char>('!' + Rng() % 90);
    Data += Line + "\r\n";
  }
  Data.resize(1024 * 1024 - 2);
  Data += "\r\n";
  std::string Echo;
  char Buffer[65536];
  for (size_t Sent = 0; Sent < Data.size();) {
    const size_t Piece = std::min<size_t>(200000, Data.size() - Sent);
    // Cut at a line end, so the echo of what was sent is complete.
    size_t End = Data.rfind("\r\n", Sent + Piece - 1);
    End = (End == std::string::npos || End < Sent) ? Sent + Piece : End + 2;
    Transport->Write(Data.data() + Sent, End - Sent);
    Sent = End;
    while (Echo.size() < Sent) {
      const size_t Got = Transport->Read(Buffer, sizeof Buffer);
      ASSERT_GT(Got, 0u);
      Echo.append(Buffer, Got);
    }
  }
  EXPECT_EQ(Echo.size(), Data.size());
  EXPECT_TRUE(Echo == Data);
}

namespace {

// A socket stream that records the size of every write to it.
class TWriteSizeSpy : public TKinletSocketTransport {
 public:
  using TKinletSocketTransport::TKinletSocketTransport;
  void Write(const void* Buffer, size_t Count) override {
    Sizes.push_back(Count);
    TKinletSocketTransport::Write(Buffer, Count);
  }
  std::vector<size_t> Sizes;
};

}  // namespace

// A large Write goes to the engine in plaintext chunks of 64 KiB, each
// flushed before the next is taken: the stream sees each chunk's records
// (16 KiB of data plus 22 bytes each) in writes of at most 32 KiB.
TEST(TlsTransport, ALargeWriteGoesOutChunkByChunk) {
  TTlsTestServer Server;
  ASSERT_TRUE(Server.StartGnutls("rsa2048", "NORMAL:-VERS-ALL:+VERS-TLS1.3", {"--crlf"}));
  auto Socket = std::make_unique<TKinletTcpSocket>();
  Socket->ConnectHost("127.0.0.1", Server.Port());
  auto Spy = std::make_unique<TWriteSizeSpy>(std::move(Socket));
  TWriteSizeSpy* Sizes = Spy.get();
  TKinletTlsTransport Transport(std::move(Spy), "localhost", TestRootPolicy());
  Transport.SetTimeout(10000);
  Transport.Handshake();
  Sizes->Sizes.clear();
  std::string Data(200000, 'a');
  for (size_t At = 99; At < Data.size(); At += 100) Data[At] = '\n';
  Transport.Write(Data.data(), Data.size());
  std::vector<size_t> Expected;
  for (size_t Chunk : {size_t(65536), size_t(65536), size_t(65536), size_t(200000 - 3 * 65536)}) {
    size_t Bytes = Chunk + (Chunk + 16383) / 16384 * 22;
    for (; Bytes > 32768; Bytes -= 32768) Expected.push_back(32768);
    Expected.push_back(Bytes);
  }
  EXPECT_EQ(Sizes->Sizes, Expected);
  // And the data arrived whole: the echo brings it back.
  std::string Echo;
  char Buffer[65536];
  while (Echo.size() < Data.size()) {
    const size_t Got = Transport.Read(Buffer, sizeof Buffer);
    ASSERT_GT(Got, 0u);
    Echo.append(Buffer, Got);
  }
  EXPECT_TRUE(Echo.substr(0, Data.size()) == Data);
}

// The python server closes without close_notify in the middle of a body:
// the transport reports the cut, and the HTTP client fails the body
// instead of returning half of it as complete.
TEST(TlsTransport, AConnectionCutWithoutCloseNotify) {
  TPeerProcess Server;
  TPeerOptions Options;
  Options.Args = {"/usr/bin/python3", "-u", std::string(METERIX_SOURCE_DIR) + "/kinlet/net/tests/tls_truncating_server.py",
                  TestPkiFile("rsa2048-chain.pem"), TestPkiFile("rsa2048.key")};
  Options.ReadyPattern = R"(READY (\d+))";
  ASSERT_TRUE(Server.Start(Options));
  const auto Port = static_cast<uint16_t>(std::stoi(Server.ReadyGroups()[1]));

  auto Transport = Connect(Port);
  WriteText(*Transport, "GET / HTTP/1.1\r\nHost: x\r\n\r\n");
  std::string Received;
  try {
    ReadToEnd(*Transport);
    ADD_FAILURE() << "the cut read as an end";
  } catch (const EKinletDisconnected& E) {
    EXPECT_STREQ(E.what(), "TLS: the connection was closed without close_notify");
  }

  TKinletHttpsClient Client;
  Client.Policy = TestRootPolicy();
  Client.ReadTimeout = 5000;
  EXPECT_FALSE(Client.Execute("GET", "https://127.0.0.1:" + std::to_string(Port) + "/"));
  EXPECT_EQ(Client.LastError, "TLS: the connection was closed without close_notify");
  EXPECT_NE(Server.Log().find("ANSWERED"), std::string::npos) << Server.Log();
}

namespace {

// A loopback listener that runs one scripted connection on its own thread.
class TScriptedServer {
 public:
  explicit TScriptedServer(std::function<void(int)> Script) {
    FListener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in Address{};
    Address.sin_family = AF_INET;
    Address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(FListener, reinterpret_cast<sockaddr*>(&Address), sizeof Address);
    listen(FListener, 1);
    socklen_t Length = sizeof Address;
    getsockname(FListener, reinterpret_cast<sockaddr*>(&Address), &Length);
    FPort = ntohs(Address.sin_port);
    FThread = std::thread([this, Script] {
      const int Connection = accept(FListener, nullptr, nullptr);
      if (Connection >= 0) {
        Script(Connection);
        close(Connection);
      }
    });
  }
  ~TScriptedServer() {
    FThread.join();
    close(FListener);
  }
  uint16_t Port() const { return FPort; }

 private:
  int FListener = -1;
  uint16_t FPort = 0;
  std::thread FThread;
};

// A socket stream whose every read starts 150 ms late.
class TLateReader : public TKinletSocketTransport {
 public:
  using TKinletSocketTransport::TKinletSocketTransport;
  size_t Read(void* Buffer, size_t Count) override {
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    return TKinletSocketTransport::Read(Buffer, Count);
  }
};

}  // namespace

TEST(TlsTransport, ScriptedServersThatEndTheHandshakeEarly) {
  // Takes the ClientHello and closes.
  {
    TScriptedServer Server([](int Connection) {
      char Buffer[4096];
      (void)recv(Connection, Buffer, sizeof Buffer, 0);
    });
    auto Transport = Connect(Server.Port());
    EXPECT_EQ(ExceptionText([&] { Transport->Handshake(); }), "TLS: the peer closed during the handshake");
  }
  // Says nothing until the client hangs up (or a minute has passed): the
  // operation's deadline ends the wait, long before the minute however
  // loaded the machine is.
  {
    TScriptedServer Server([](int Connection) {
      char Buffer[4096];
      (void)recv(Connection, Buffer, sizeof Buffer, 0);
      pollfd Hangup{Connection, POLLIN, 0};
      (void)poll(&Hangup, 1, 60000);
    });
    auto Transport = Connect(Server.Port());
    Transport->SetTimeout(300);
    const auto Start = std::chrono::steady_clock::now();
    EXPECT_THROW(Transport->Handshake(), EKinletTimeoutError);
    EXPECT_LT(std::chrono::steady_clock::now() - Start, std::chrono::seconds(30));
  }
  // Answers one byte every 100 ms, read by a stream that first sleeps
  // 150 ms: each read finds a byte waiting and returns, and the deadline
  // runs out between two reads instead of inside one.  That is the same
  // timeout as the socket's, so it reads the same, code included (the HTTP
  // client shows the two alike).
  {
    TScriptedServer Server([](int Connection) {
      char Buffer[4096];
      (void)recv(Connection, Buffer, sizeof Buffer, 0);
      const char Record[] = {0x16, 0x03, 0x03, 0x00, 0x40, 0x02, 0x00, 0x00, 0x3c, 0x03};
      for (char Byte : Record) {
        if (send(Connection, &Byte, 1, MSG_NOSIGNAL) != 1) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
      }
    });
    auto Socket = std::make_unique<TKinletTcpSocket>();
    Socket->ConnectHost("127.0.0.1", Server.Port());
    TKinletTlsTransport Transport(std::make_unique<TLateReader>(std::move(Socket)), "localhost", TestRootPolicy());
    Transport.SetTimeout(250);
    try {
      Transport.Handshake();
      ADD_FAILURE() << "a trickling server finished the handshake";
    } catch (const EKinletTimeoutError& E) {
      EXPECT_EQ(E.Code, ETIMEDOUT) << E.what();
      EXPECT_EQ(std::string(E.what()).rfind("recv timed out", 0), 0u) << E.what();
    }
  }
  // SetTimeout(0) removes the deadline: the handshake waits for the server
  // and fails only when it closes.
  {
    TScriptedServer Server([](int Connection) {
      char Buffer[4096];
      (void)recv(Connection, Buffer, sizeof Buffer, 0);
      std::this_thread::sleep_for(std::chrono::milliseconds(800));
    });
    auto Transport = Connect(Server.Port());
    Transport->SetTimeout(300);
    Transport->SetTimeout(0);
    EXPECT_EQ(ExceptionText([&] { Transport->Handshake(); }), "TLS: the peer closed during the handshake");
  }
  EXPECT_THROW(TKinletTlsTransport(std::unique_ptr<TKinletStreamTransport>(), "x"), std::invalid_argument);
  EXPECT_THROW(TKinletTlsTransport(std::unique_ptr<TKinletTcpSocket>(), "x"), std::invalid_argument);
}

// Without a pin or a trusted chain the server is refused inside the
// handshake, before any request goes out.
// A pin trusts exactly its own leaf, with nothing but the system store
// behind it: the pinned server completes, another is refused before the
// request as untrusted.
TEST(TlsTransport, APinnedLeafAndAnUnpinnedOne) {
  TTlsTestServer Server;
  ASSERT_TRUE(Server.StartOpenSsl("rsa2048", {"-tls1_3"}));
  auto Pinned = Connect(Server.Port(), PinnedPolicy("rsa2048"));
  Pinned->Handshake();
  EXPECT_TRUE(Pinned->IsSecure());
  Pinned.reset();
  auto Transport = Connect(Server.Port(), PinnedPolicy("p256"));  // the pin of another leaf
  const std::string Text = ExceptionText([&] { WriteText(*Transport, "GET / HTTP/1.0\r\n\r\n"); });
  EXPECT_EQ(Text, "TLS: the server certificate is not issued by a trusted authority");
  EXPECT_EQ(Transport->Engine().ErrorAlert(), 48);
  EXPECT_FALSE(Transport->IsSecure());
}

// A trust store that cannot be read fails the handshake with its own text.
TEST(TlsTransport, AnUnreadableTrustStoreFailsTheHandshake) {
  TTlsTestServer Server;
  ASSERT_TRUE(Server.StartOpenSsl("rsa2048", {"-tls1_3"}));
  Meterix::Testing::TTempDataFolder Folder;
  const std::string Missing = Folder.File("missing.pem");
  struct TCase {
    std::string Store, Extra, Text;
  };
  const TCase Cases[] = {
      {Missing, "", "TLS: the certificate store " + Missing + " cannot be read"},
      {"/etc/ssl/certs/ca-certificates.crt", Missing, "TLS: the extra CA file " + Missing + " cannot be read"},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Text);
    auto Policy = std::make_shared<TKinletTlsPolicy>();
    Policy->StorePath = Case.Store;
    Policy->ExtraCaFile = Case.Extra;
    auto Socket = std::make_unique<TKinletTcpSocket>();
    Socket->ConnectHost("127.0.0.1", Server.Port());
    TKinletTlsTransport Transport(std::move(Socket), "localhost", Policy);
    Transport.SetTimeout(10000);
    EXPECT_EQ(ExceptionText([&] { Transport.Handshake(); }), Case.Text);
    EXPECT_EQ(Transport.Engine().ErrorAlert(), 80);
  }
}

// The policy's minimum version reaches the engine: a TLS 1.0 server is
// refused at the default and reached once the policy allows TLS 1.0, with
// the version s_server reports in its status page.
TEST(TlsTransport, ThePolicysMinimumVersionDecidesAboutOldServers) {
  struct TCase {
    TKinletTlsVersion Minimum;
    std::string Expected;  // page text, or the error
  };
  const TCase Cases[] = {
      {TKinletTlsVersion::tvTls12, "TLS: the server sent alert 70 (protocol_version)"},
      {TKinletTlsVersion::tvTls11, "TLS: the server sent alert 70 (protocol_version)"},
      {TKinletTlsVersion::tvTls10, "Protocol  : TLSv1\n"},
  };
  TTlsTestServer Server;
  ASSERT_TRUE(Server.StartOpenSsl("rsa2048", {"-tls1", "-cipher", "DEFAULT@SECLEVEL=0"}));
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(VersionCode(Case.Minimum));
    auto Policy = std::make_shared<TKinletTlsPolicy>(*TestRootPolicy());
    Policy->MinVersion = Case.Minimum;
    auto Socket = std::make_unique<TKinletTcpSocket>();
    Socket->SetConnectTimeout(5000);
    Socket->ConnectHost("127.0.0.1", Server.Port());
    TKinletTlsTransport Transport(std::move(Socket), "localhost", Policy);
    Transport.SetTimeout(10000);
    const std::string Error = ExceptionText([&] { Transport.Handshake(); });
    if (Case.Expected.rfind("TLS: ", 0) == 0) {
      EXPECT_EQ(Error, Case.Expected);
      // The server's alert reaches the caller as its code as well.
      int32_t Alert = -1;
      try {
        Transport.Handshake();
      } catch (const EKinletTlsAlertError& E) {
        Alert = E.Alert;
      } catch (...) {
      }
      EXPECT_EQ(Alert, 70);
      continue;
    }
    ASSERT_EQ(Error, "");
    WriteText(Transport, "GET / HTTP/1.0\r\n\r\n");
    EXPECT_NE(ReadToEnd(Transport).find(Case.Expected), std::string::npos);
  }
}

TEST(TlsTransport, MinimumVersionSetting) {
  struct TCase {
    int32_t Value;
    TKinletTlsVersion Version;
  };
  const TCase Cases[] = {{10, TKinletTlsVersion::tvTls10}, {11, TKinletTlsVersion::tvTls11},
                         {12, TKinletTlsVersion::tvTls12}, {13, TKinletTlsVersion::tvTls13},
                         {0, TKinletTlsVersion::tvTls12},  {9, TKinletTlsVersion::tvTls12},
                         {14, TKinletTlsVersion::tvTls12}, {-12, TKinletTlsVersion::tvTls12}};
  for (const TCase& Case : Cases)
    EXPECT_EQ(TKinletTlsPolicy::MinVersionFromSetting(Case.Value), Case.Version) << Case.Value;
  EXPECT_EQ(TKinletTlsPolicy().MinVersion, TKinletTlsVersion::tvTls12);
}

// The bad servers of the test PKI, each a real s_server trusted through the
// test root: the handshake is refused with the check's text and the alert
// reaches the server (its log names it) before any request could be
// written.  openssl verify judges each leaf too, with the same roots and
// the server purpose and host; where its default rules are laxer than ours
// (a common name standing in for the name, Ed25519, keyEncipherment alone)
// the table says so.
TEST(TlsTransport, BadServersAreRefusedWithTheirReason) {
  struct TCase {
    std::string Leaf;
    std::vector<std::string> Extra;
    std::string Text;
    int Alert;
    bool OpenSslAccepts;  // openssl verify's default rules let it pass
    std::string Trusted = "root.pem";
  };
  const std::string Untrusted = "the server certificate is not issued by a trusted authority";
  const std::vector<TCase> Cases = {
      {"expired", {}, "the server certificate expired on 2021-01-01", 45, false},
      {"notyetvalid", {}, "the server certificate is not valid before 2050-01-01", 45, false},
      {"wronghost", {}, "the server certificate is not valid for localhost", 42, false},
      {"cnonly", {}, "the server certificate is not valid for localhost: it has no subjectAltName", 42, true},
      {"untrusted", {"-cert_chain", TestPkiFile("untrusted-issuers.pem")}, Untrusted, 48, false},
      {"selfsigned", {}, "the server certificate is self-signed", 48, false},
      {"rsa1024", {"-cipher", "DEFAULT@SECLEVEL=0"},
       "the server certificate has a key that is not accepted: RSA key has fewer than 2048 bits", 43, false},
      {"notca", {"-cert_chain", TestPkiFile("notca-issuers.pem")},
       "the certificate \"Meterix Test Not An Authority\" in the server's chain is not a certificate authority", 42,
       false},
      {"nodigsig", {}, "the server certificate's key usage does not allow digital signatures", 43, true},
      {"clientauth", {}, "the server certificate is not meant for TLS servers (extendedKeyUsage)", 43, false},
      // We offer no Ed25519 signatures, so s_server gives up before it
      // shows its certificate (the check's own refusal of the key is in
      // the verifier's tables).
      {"ed25519", {}, "the server sent alert 40 (handshake_failure)", 40, true},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Leaf);
    std::vector<std::string> Verify = {"openssl", "verify", "-CAfile", TestPkiFile(Case.Trusted), "-purpose",
                                       "sslserver", "-verify_hostname", "localhost", "-auth_level", "2"};
    if (Case.Leaf != "selfsigned") {
      Verify.push_back("-untrusted");
      Verify.push_back(TestPkiFile(Case.Leaf + "-issuers.pem"));
    }
    Verify.push_back(TestPkiFile(Case.Leaf + ".pem"));
    std::string Output;
    EXPECT_EQ(Meterix::Testing::RunProgram(Verify, &Output) == 0, Case.OpenSslAccepts) << Output;

    TTlsTestServer Server;
    std::vector<std::string> Args = {"-tls1_3"};
    Args.insert(Args.end(), Case.Extra.begin(), Case.Extra.end());
    ASSERT_TRUE(Server.StartOpenSsl(Case.Leaf, Args));
    auto Transport = Connect(Server.Port());
    EXPECT_EQ(ExceptionText([&] { WriteText(*Transport, "GET / HTTP/1.0\r\n\r\n"); }), "TLS: " + Case.Text);
    EXPECT_EQ(Transport->Engine().ErrorAlert(), Case.Alert);
    EXPECT_FALSE(Transport->IsSecure());
    if (Case.Alert == 40) continue;  // the server's alert, not ours
    const std::string Seen = "SSL alert number " + std::to_string(Case.Alert);
    for (int Round = 0; Round < 100 && Server.Log().find(Seen) == std::string::npos; ++Round)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_NE(Server.Log().find(Seen), std::string::npos) << Server.Log();
  }
}

// A self-signed server is trusted once its certificate is in the extra CA
// file, or by its pin.
TEST(TlsTransport, ASelfSignedServerTrustedByTheUser) {
  TTlsTestServer Server;
  ASSERT_TRUE(Server.StartOpenSsl("selfsigned", {"-tls1_3"}));
  auto Policy = std::make_shared<TKinletTlsPolicy>();
  Policy->ExtraCaFile = TestPkiFile("selfsigned.pem");
  for (const auto& Trust : {std::shared_ptr<const TKinletTlsPolicy>(Policy), PinnedPolicy("selfsigned")}) {
    auto Transport = Connect(Server.Port(), Trust);
    WriteText(*Transport, "GET / HTTP/1.0\r\n\r\n");
    EXPECT_NE(ReadToEnd(*Transport).find("HTTP/1.0 200"), std::string::npos);
  }
}
