// Sockets on loopback: real listeners, real connects, real signals.  What
// is checked here is what a worker thread of the program meets: refused
// and timed-out connects, peers that close or reset, signals that land on
// the thread in the middle of a call, descriptors a started program must
// not inherit, and both address families on one socket.
#include <arpa/inet.h>
#include <netdb.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "kinlet/net/socket/tcp_socket.h"
#include "kinlet/net/socket/udp_socket.h"
#include "tests/support/peer_process.h"
#include "tests/support/temp_data_folder.h"

namespace Kinlet {
namespace {

using Meterix::Testing::FreeLoopbackPort;

uint16_t LocalPort(int Fd) {
  sockaddr_storage S{};
  socklen_t Length = sizeof S;
  EXPECT_EQ(getsockname(Fd, reinterpret_cast<sockaddr*>(&S), &Length), 0);
  return ntohs(S.ss_family == AF_INET6 ? reinterpret_cast<sockaddr_in6*>(&S)->sin6_port
                                       : reinterpret_cast<sockaddr_in*>(&S)->sin_port);
}

std::string LocalHost(int Fd) {
  sockaddr_storage S{};
  socklen_t Length = sizeof S;
  EXPECT_EQ(getsockname(Fd, reinterpret_cast<sockaddr*>(&S), &Length), 0);
  char Text[64] = {};
  if (S.ss_family == AF_INET6)
    inet_ntop(AF_INET6, &reinterpret_cast<sockaddr_in6*>(&S)->sin6_addr, Text, sizeof Text);
  else
    inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(&S)->sin_addr, Text, sizeof Text);
  return Text;
}

std::string ErrnoText(int Code) { return " [" + std::to_string(Code) + "]: " + std::strerror(Code); }

TEndpoint Loopback(uint16_t Port) { return TEndpoint{false, "127.0.0.1", Port, 0}; }

// A listener on 127.0.0.1 with a port the system chose.
struct TListener {
  TKinletTcpSocket Socket;
  uint16_t Port = 0;
  explicit TListener(int Backlog = 8) {
    Socket.Bind("127.0.0.1", 0);
    Socket.Listen(Backlog);
    Port = LocalPort(Socket.Handle());
  }
};

template <class TError, class TBody>
std::string Raised(TBody Body, int32_t* Code = nullptr) {
  try {
    Body();
  } catch (const TError& E) {
    if (Code) *Code = E.Code;
    return E.what();
  } catch (const std::exception& E) {
    return std::string("wrong exception: ") + E.what();
  }
  return "no exception";
}

TEST(Sockets, ARefusedConnectIsAConnectError) {
  const uint16_t Dead = FreeLoopbackPort();
  for (int32_t ConnectTimeout : {0, 2000}) {
    TKinletTcpSocket S;
    S.SetConnectTimeout(ConnectTimeout);
    int32_t Code = 0;
    EXPECT_EQ(Raised<EKinletConnectError>([&] { S.Connect(Loopback(Dead)); }, &Code),
              "connect 127.0.0.1:" + std::to_string(Dead) + ErrnoText(ECONNREFUSED))
        << "connect time-out " << ConnectTimeout;
    EXPECT_EQ(Code, ECONNREFUSED);
    EXPECT_FALSE(S.IsOpen());
    EXPECT_FALSE(S.Connected());
  }
}

TEST(Sockets, ANameInAnEndpointIsRefusedWithEinval) {
  TKinletTcpSocket S;
  int32_t Code = 0;
  Raised<EKinletConnectError>([&] { S.Connect(TEndpoint{false, "localhost", 80, 0}); }, &Code);
  EXPECT_EQ(Code, EINVAL);
}

// A listener with backlog 0 and one connection waiting in its queue drops
// further SYNs, so a connect to it really runs out of time.
TEST(Sockets, AConnectTimeOutHasNoCode) {
  TListener L(0);
  std::vector<std::unique_ptr<TKinletTcpSocket>> Waiting;
  for (int I = 0; I < 3; ++I) {
    Waiting.push_back(std::make_unique<TKinletTcpSocket>());
    Waiting.back()->SetConnectTimeout(300);
    try {
      Waiting.back()->Connect(Loopback(L.Port));
    } catch (const EKinletTimeoutError&) {
      break;  // the queue is already full
    }
  }
  TKinletTcpSocket S;
  S.SetConnectTimeout(400);
  int32_t Code = -1;
  EXPECT_EQ(Raised<EKinletTimeoutError>([&] { S.Connect(Loopback(L.Port)); }, &Code),
            "connect 127.0.0.1:" + std::to_string(L.Port) + " timed out");
  EXPECT_EQ(Code, 0);
  EXPECT_FALSE(S.IsOpen());
}

TEST(Sockets, ReceiveExactSaysHowFarItGot) {
  TListener L;
  std::thread Server([&] {
    auto A = L.Socket.Accept();
    A->SendAll("abcd", 4);
    A->Close();
  });
  TKinletTcpSocket C;
  C.Connect(Loopback(L.Port));
  char Buffer[10];
  EXPECT_EQ(Raised<EKinletDisconnected>([&] { C.ReceiveExact(Buffer, 10); }), "peer closed after 4 of 10 bytes");
  EXPECT_FALSE(C.Connected());
  EXPECT_EQ(std::string(Buffer, 4), "abcd");
  Server.join();
}

TEST(Sockets, AnExpiredReceiveTimeOutIsATimeOutWithItsCode) {
  TListener L;
  TKinletTcpSocket C;
  C.SetTimeout(300);
  C.Connect(Loopback(L.Port));
  auto A = L.Socket.Accept();
  TKinletUdpSocket U;
  U.SetTimeout(300);
  U.Bind("127.0.0.1", 0);
  char Buffer[16];
  TEndpoint From;
  struct TCase {
    const char* Operation;
    std::function<void()> Body;
  };
  const TCase Cases[] = {
      {"recv", [&] { C.Receive(Buffer, sizeof Buffer); }},
      {"recvfrom", [&] { U.ReceiveFrom(From, Buffer, sizeof Buffer); }},
  };
  for (const TCase& Case : Cases) {
    int32_t Code = 0;
    EXPECT_EQ(Raised<EKinletTimeoutError>(Case.Body, &Code), std::string(Case.Operation) + " timed out" +
                                                                  ErrnoText(ETIMEDOUT));
    EXPECT_EQ(Code, ETIMEDOUT);
  }
}

// Runs in a child process: with the default SIGPIPE action a send to a
// reset connection would end it by the signal instead of an exception.
void SendToAResetPeerAndExit() {
  signal(SIGPIPE, SIG_DFL);
  TListener L;
  TKinletTcpSocket C;
  C.Connect(Loopback(L.Port));
  auto A = L.Socket.Accept();
  const linger Reset{1, 0};
  setsockopt(A->Handle(), SOL_SOCKET, SO_LINGER, &Reset, sizeof Reset);
  A->Close();
  std::vector<char> Block(65536, 'x');
  // The first send after the reset may report ECONNRESET; the ones after it
  // meet a dead pipe (EPIPE), which is where the signal would come.
  int Raised = 0;
  for (int I = 0; I < 64 && Raised < 4; ++I) {
    try {
      C.SendAll(Block.data(), Block.size());
    } catch (const EKinletDisconnected&) {
      ++Raised;
    } catch (...) {
      _exit(4);
    }
  }
  _exit(Raised == 4 ? 0 : 3);
}

TEST(SocketsDeathTest, ASendToAResetPeerRaisesInsteadOfKillingTheProcess) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(SendToAResetPeerAndExit(), ::testing::ExitedWithCode(0), "");
}

// A signal handler without SA_RESTART: the kernel ends the blocked call with
// EINTR, as it does for any socket call with a time-out even with SA_RESTART.
std::atomic<int> SignalsSeen{0};
void CountSignal(int) { SignalsSeen.fetch_add(1); }

struct TSignalHandler {
  struct sigaction Old {};
  TSignalHandler() {
    struct sigaction A {};
    A.sa_handler = CountSignal;
    sigemptyset(&A.sa_mask);
    A.sa_flags = 0;
    sigaction(SIGUSR1, &A, &Old);
  }
  ~TSignalHandler() { sigaction(SIGUSR1, &Old, nullptr); }
};

void Pause(int Ms) { std::this_thread::sleep_for(std::chrono::milliseconds(Ms)); }

TEST(Sockets, ASignalDuringABlockingCallIsNotAFailure) {
  TSignalHandler Handler;
  struct TCase {
    const char* Name;
    int32_t Timeout;
    bool Udp;
    bool Accept;
  };
  const TCase Cases[] = {
      {"recv without time-out", 0, false, false},
      {"recv with time-out", 5000, false, false},
      {"accept with time-out", 5000, false, true},
      {"recvfrom with time-out", 5000, true, false},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    SignalsSeen = 0;
    const pthread_t Me = pthread_self();
    TListener L;
    L.Socket.SetTimeout(Case.Timeout);
    TKinletTcpSocket C;
    C.SetTimeout(Case.Timeout);
    std::unique_ptr<TKinletTcpSocket> A;
    if (!Case.Accept && !Case.Udp) {
      C.Connect(Loopback(L.Port));
      A = L.Socket.Accept();
    }
    TKinletUdpSocket U;
    U.SetTimeout(Case.Timeout);
    U.Bind("127.0.0.1", 0);
    const uint16_t UdpPort = LocalPort(U.Handle());
    std::thread Helper([&] {
      Pause(200);
      pthread_kill(Me, SIGUSR1);
      Pause(200);
      if (Case.Udp) {
        TKinletUdpSocket Sender;
        Sender.SendTo(Loopback(UdpPort), "late", 4);
      } else if (Case.Accept) {
        C.Connect(Loopback(L.Port));
      } else {
        A->SendAll("late", 4);
      }
    });
    char Buffer[16] = {};
    std::string Got;
    try {
      if (Case.Udp) {
        TEndpoint From;
        Got.assign(Buffer, U.ReceiveFrom(From, Buffer, sizeof Buffer));
      } else if (Case.Accept) {
        Got = L.Socket.Accept()->Peer().Host;
      } else {
        Got.assign(Buffer, C.Receive(Buffer, sizeof Buffer));
      }
    } catch (const std::exception& E) {
      Got = std::string("exception: ") + E.what();
    }
    Helper.join();
    EXPECT_EQ(SignalsSeen.load(), 1);
    EXPECT_EQ(Got, Case.Accept ? "127.0.0.1" : "late");
  }
}

TEST(Sockets, AnInterruptedReceiveKeepsOnlyTheTimeItHadLeft) {
  TSignalHandler Handler;
  SignalsSeen = 0;
  TListener L;
  TKinletTcpSocket C;
  C.SetTimeout(1500);
  C.Connect(Loopback(L.Port));
  auto A = L.Socket.Accept();
  const pthread_t Me = pthread_self();
  std::thread Helper([&] {
    Pause(1000);
    pthread_kill(Me, SIGUSR1);
  });
  const auto Start = std::chrono::steady_clock::now();
  char Buffer[4];
  int32_t Code = 0;
  EXPECT_EQ(Raised<EKinletTimeoutError>([&] { C.Receive(Buffer, sizeof Buffer); }, &Code),
            "recv timed out" + ErrnoText(ETIMEDOUT));
  const auto Ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - Start).count();
  Helper.join();
  EXPECT_EQ(SignalsSeen.load(), 1);
  // Starting the time-out afresh after the signal would take 2500 ms.
  EXPECT_LT(Ms, 2300);
}

// A listener whose accept queue is full: further SYNs are dropped until a
// waiting connection is taken.
struct TFullListener {
  TListener L{0};
  std::vector<std::unique_ptr<TKinletTcpSocket>> Waiting;
  TFullListener() {
    for (int I = 0; I < 3; ++I) {
      Waiting.push_back(std::make_unique<TKinletTcpSocket>());
      Waiting.back()->SetConnectTimeout(300);
      try {
        Waiting.back()->Connect(Loopback(L.Port));
      } catch (const EKinletTimeoutError&) {
        break;
      }
    }
  }
};

// A blocking connect (no connect time-out) is bounded by the send time-out;
// the kernel reports that as "in progress", which is a time-out.
TEST(Sockets, ABlockingConnectCutByTheSendTimeOut) {
  TFullListener Full;
  TKinletTcpSocket S;
  S.SetTimeout(500);
  int32_t Code = 0;
  EXPECT_EQ(Raised<EKinletTimeoutError>([&] { S.Connect(Loopback(Full.L.Port)); }, &Code),
            "connect 127.0.0.1:" + std::to_string(Full.L.Port) + " timed out" + ErrnoText(ETIMEDOUT));
  EXPECT_EQ(Code, ETIMEDOUT);
}

// The signal ends the connect call, not the connection attempt: once the
// listener takes a waiting connection the kernel's next SYN gets through.
TEST(Sockets, AnInterruptedConnectStillConnects) {
  TSignalHandler Handler;
  SignalsSeen = 0;
  TFullListener Full;
  const pthread_t Me = pthread_self();
  std::thread Helper([&] {
    Pause(200);
    pthread_kill(Me, SIGUSR1);
    Pause(200);
    Full.L.Socket.Accept();
  });
  TKinletTcpSocket S;
  S.SetTimeout(8000);
  std::string Outcome = "connected";
  try {
    S.Connect(Loopback(Full.L.Port));
  } catch (const std::exception& E) {
    Outcome = E.what();
  }
  Helper.join();
  EXPECT_EQ(SignalsSeen.load(), 1);
  EXPECT_EQ(Outcome, "connected");
  EXPECT_TRUE(S.Connected());
}

TEST(Sockets, AnAcceptedSocketTakesTheListenersTimeOut) {
  TListener L;
  L.Socket.SetTimeout(1200);
  TKinletTcpSocket C;
  C.Connect(Loopback(L.Port));
  auto A = L.Socket.Accept();
  EXPECT_EQ(A->Timeout(), 1200);
  EXPECT_TRUE(A->Connected());
  EXPECT_EQ(A->Family(), TKinletSocketBase::FamilyIPv4);
  EXPECT_EQ(A->Peer().Port, LocalPort(C.Handle()));
  timeval T{};
  socklen_t Length = sizeof T;
  ASSERT_EQ(getsockopt(A->Handle(), SOL_SOCKET, SO_RCVTIMEO, &T, &Length), 0);
  EXPECT_EQ(T.tv_sec * 1000 + T.tv_usec / 1000, 1200);
}

TEST(Sockets, TheLocalHostNameIsTheSystems) {
  std::string Name;
  ASSERT_EQ(SysLocalHostName(Name), TKinletSocketResult::srOk);
  std::string Reference;
  ASSERT_EQ(Meterix::Testing::RunProgram({"hostname"}, &Reference), 0);
  while (!Reference.empty() && Reference.back() == '\n') Reference.pop_back();
  EXPECT_EQ(Name, Reference);
}

TEST(Sockets, NoSocketSurvivesAnExec) {
  TListener L;
  TKinletTcpSocket C;
  C.Connect(Loopback(L.Port));
  auto A = L.Socket.Accept();
  TKinletUdpSocket U;
  U.SendTo(Loopback(L.Port), "x", 1);
  struct TCase {
    const char* Name;
    int Fd;
  };
  const TCase Cases[] = {{"listener", L.Socket.Handle()},
                         {"connected", C.Handle()},
                         {"accepted", A->Handle()},
                         {"udp", U.Handle()}};
  for (const TCase& Case : Cases) {
    const int Flags = fcntl(Case.Fd, F_GETFD);
    ASSERT_GE(Flags, 0) << Case.Name;
    EXPECT_TRUE(Flags & FD_CLOEXEC) << Case.Name;
  }
}

TEST(Sockets, AWildcardBindServesIPv4Too) {
  TKinletTcpSocket L;
  L.Bind("", 0);
  ASSERT_EQ(L.Family(), TKinletSocketBase::FamilyIPv6);
  EXPECT_EQ(L.IPv6Only, 2);
  L.Listen(4);
  const uint16_t Port = LocalPort(L.Handle());
  EXPECT_EQ(LocalHost(L.Handle()), "::");
  TKinletTcpSocket C;
  C.Connect(Loopback(Port));
  auto A = L.Accept();
  EXPECT_EQ(A->Peer().Host, "::ffff:127.0.0.1");
  EXPECT_EQ(A->Peer().Port, LocalPort(C.Handle()));
  C.SendAll("v4", 2);
  char Buffer[2];
  A->ReceiveExact(Buffer, 2);
  EXPECT_EQ(std::string(Buffer, 2), "v4");
}

TEST(Sockets, AnIPv6DatagramSocketReachesIPv4ThroughTheMappedAddress) {
  TKinletUdpSocket Receiver;
  Receiver.Bind("127.0.0.1", 0);
  const uint16_t ReceiverPort = LocalPort(Receiver.Handle());
  TKinletUdpSocket Sender;
  Sender.Bind("", 0);
  ASSERT_EQ(Sender.Family(), TKinletSocketBase::FamilyIPv6);
  EXPECT_EQ(Sender.SendTo(Loopback(ReceiverPort), "ping", 4), 4u);
  char Buffer[8];
  TEndpoint From;
  EXPECT_EQ(std::string(Buffer, Receiver.ReceiveFrom(From, Buffer, sizeof Buffer)), "ping");
  EXPECT_EQ(From.Host, "127.0.0.1");
  EXPECT_EQ(From.Port, LocalPort(Sender.Handle()));
  EXPECT_EQ(Receiver.Peer().Port, From.Port);
  // The other way round there is no mapping.
  EXPECT_EQ(Raised<EKinletSocketError>([&] { Receiver.SendTo(TEndpoint{true, "::1", 9, 0}, "x", 1); }),
            "socket already open for a different address family");
}

// The sender of a datagram is written out by our own formatter: each
// octet's width (one, two and three digits, zeros inside and at the end)
// read back as inet_ntop writes it.  Every 127/8 address is this machine's.
TEST(Sockets, ADatagramsSenderReadsAsInetNtopWritesIt) {
  TKinletUdpSocket Receiver;
  Receiver.Bind("127.0.0.1", 0);
  const uint16_t ReceiverPort = LocalPort(Receiver.Handle());
  for (const char* Host : {"127.0.0.1", "127.0.10.0", "127.9.99.100", "127.255.200.250", "127.1.0.109"}) {
    SCOPED_TRACE(Host);
    TKinletUdpSocket Sender;
    Sender.Bind(Host, 0);
    ASSERT_EQ(Sender.SendTo(Loopback(ReceiverPort), "ping", 4), 4u);
    char Buffer[8];
    TEndpoint From{true, "stale text that is longer than any address", 1, 7};
    ASSERT_EQ(Receiver.ReceiveFrom(From, Buffer, sizeof Buffer), 4u);
    EXPECT_EQ(From.Host, LocalHost(Sender.Handle()));
    EXPECT_EQ(From.Host, Host);
    EXPECT_FALSE(From.IsIPv6);
    EXPECT_EQ(From.Port, LocalPort(Sender.Handle()));
    EXPECT_EQ(From.ScopeId, 0u);
  }
}

int RefuseIPv6(int Domain, int Type, int Protocol) {
  if (Domain == AF_INET6) {
    errno = EAFNOSUPPORT;
    return -1;
  }
  return socket(Domain, Type, Protocol);
}

TEST(Sockets, AWildcardBindWithoutIPv6FallsBackToIPv4) {
  SetSocketCreateFunction(RefuseIPv6);
  struct TRestore {
    ~TRestore() { SetSocketCreateFunction(nullptr); }
  } Restore;
  for (bool Udp : {false, true}) {
    SCOPED_TRACE(Udp ? "udp" : "tcp");
    std::unique_ptr<TKinletSocketBase> S;
    if (Udp) S = std::make_unique<TKinletUdpSocket>();
    else S = std::make_unique<TKinletTcpSocket>();
    S->Bind("", 0);
    EXPECT_EQ(S->Family(), TKinletSocketBase::FamilyIPv4);
    EXPECT_EQ(S->IPv6Only, 0);
    EXPECT_EQ(LocalHost(S->Handle()), "0.0.0.0");
  }
}

TEndpointArray ResolvedAddresses;
TKinletSocketResult FixedResolver(const std::string&, uint16_t, bool, TEndpointArray& Endpoints) {
  Endpoints = ResolvedAddresses;
  return TKinletSocketResult::srOk;
}

TEST(Sockets, ConnectHostTriesTheNextAddressAfterADeadOne) {
  SetResolveFunction(FixedResolver);
  struct TRestore {
    ~TRestore() { SetResolveFunction(nullptr); }
  } Restore;
  TListener L;
  // Nothing listens on [::1] at this port: the first address is refused.
  ResolvedAddresses = {TEndpoint{true, "::1", L.Port, 0}, Loopback(L.Port)};
  for (int32_t ConnectTimeout : {0, 2000}) {
    TKinletTcpSocket C;
    C.SetConnectTimeout(ConnectTimeout);
    C.ConnectHost("dual.test", L.Port);
    EXPECT_TRUE(C.Connected());
    EXPECT_EQ(C.Peer().Host, "127.0.0.1");
    EXPECT_EQ(C.Family(), TKinletSocketBase::FamilyIPv4);
    L.Socket.Accept();
  }
  const uint16_t Dead = FreeLoopbackPort();
  ResolvedAddresses = {TEndpoint{true, "::1", Dead, 0}, Loopback(Dead)};
  TKinletTcpSocket C;
  EXPECT_EQ(Raised<EKinletConnectError>([&] { C.ConnectHost("dual.test", Dead); }),
            "connect dual.test:" + std::to_string(Dead) + ErrnoText(ECONNREFUSED));
  EXPECT_FALSE(C.IsOpen());
}

// A system lookup that does not end until the test lets it: it can be
// neither cancelled nor timed out, so the socket must stop waiting for it.
struct TStall {
  std::mutex Mutex;
  std::condition_variable Changed;
  int Entered = 0;
  bool Released = false;
  uint16_t Port = 0;
} Stall;

TKinletSocketResult StallingResolver(const std::string&, uint16_t, bool, TEndpointArray& Endpoints) {
  std::unique_lock<std::mutex> Lock(Stall.Mutex);
  ++Stall.Entered;
  Stall.Changed.notify_all();
  Stall.Changed.wait(Lock, [] { return Stall.Released; });
  Endpoints = {Loopback(Stall.Port)};
  return TKinletSocketResult::srOk;
}

TEST(Sockets, AStalledLookupIsLeftAtItsTimeOutAndAtACancel) {
  SetResolveFunction(StallingResolver);
  struct TRestore {
    ~TRestore() {
      {
        std::lock_guard<std::mutex> Lock(Stall.Mutex);
        Stall.Released = true;
      }
      Stall.Changed.notify_all();
      SetResolveFunction(nullptr);
    }
  } Restore;
  TListener L;
  Stall.Port = L.Port;
  {
    TKinletTcpSocket C;
    C.ResolveTimeout = 200;
    EXPECT_EQ(Raised<EKinletResolveError>([&] { C.ConnectHost("stall.test", L.Port); }),
              "cannot resolve stall.test: the lookup timed out");
  }
  auto Group = std::make_shared<TKinletCancelGroup>();
  TKinletTcpSocket C;
  C.CancelGroup = Group;
  std::thread Canceller([&] {
    std::unique_lock<std::mutex> Lock(Stall.Mutex);
    Stall.Changed.wait(Lock, [] { return Stall.Entered >= 2; });
    Lock.unlock();
    Group->Cancel();
  });
  EXPECT_EQ(Raised<EKinletResolveError>([&] { C.ConnectHost("stall.test", L.Port); }),
            "cannot resolve stall.test: cancelled");
  Canceller.join();
  // A cancelled group starts no lookup.
  EXPECT_EQ(Raised<EKinletResolveError>([&] { C.ConnectHost("other.test", L.Port); }),
            "cannot resolve other.test: cancelled");
  EXPECT_EQ(Stall.Entered, 2);
  // The lookups left behind end now; what they found goes nowhere.
  {
    std::lock_guard<std::mutex> Lock(Stall.Mutex);
    Stall.Released = true;
  }
  Stall.Changed.notify_all();
  Group->Reset();
  C.ConnectHost("stall.test", L.Port);
  EXPECT_TRUE(C.Connected());
  EXPECT_EQ(C.Peer().Host, "127.0.0.1");
}

// The resolver's answer is told in words, not as an invalid argument the
// system never reported: what a name of the reserved .invalid domain gets
// depends on the machine's resolver (no such name, or no answer offline),
// and either is named.
TEST(Sockets, ANameThatDoesNotResolveIsToldInWords) {
  TKinletTcpSocket C;
  try {
    C.ConnectHost("nosuch.invalid", 80);
    FAIL() << "a name of .invalid resolved";
  } catch (const EKinletResolveError& E) {
    EXPECT_NE(E.Failure, TKinletResolveFailure::rfOther);
    EXPECT_EQ(std::string(E.what()), "cannot resolve nosuch.invalid: " + ResolveFailureWords(E.Failure));
    EXPECT_EQ(E.Code, 0);
  }
}

// Every failure getaddrinfo reports has its kind, and every kind but the
// system's own its words.
TEST(Sockets, EachResolverFailureHasItsKindAndWords) {
  using F = TKinletResolveFailure;
  const std::pair<int, F> Cases[] = {
      {EAI_NONAME, F::rfNoSuchName},  {EAI_NODATA, F::rfNoAddress},     {EAI_ADDRFAMILY, F::rfNoAddress},
      {EAI_AGAIN, F::rfTryAgain},     {EAI_FAIL, F::rfServerFailed},    {EAI_MEMORY, F::rfNoMemory},
      {EAI_SYSTEM, F::rfSystem},      {EAI_BADFLAGS, F::rfBadRequest},  {EAI_FAMILY, F::rfBadRequest},
      {EAI_SOCKTYPE, F::rfBadRequest}, {EAI_SERVICE, F::rfBadRequest},  {EAI_OVERFLOW, F::rfBadRequest},
      {0, F::rfOther},
  };
  for (const auto& [Code, Kind] : Cases) {
    EXPECT_EQ(ResolveFailureOf(Code), Kind) << Code;
    EXPECT_EQ(ResolveFailureWords(Kind).empty(), Kind == F::rfSystem || Kind == F::rfOther) << Code;
  }
  EXPECT_EQ(ResolveFailureWords(F::rfNoSuchName), "the name does not exist");
  EXPECT_FALSE(ResolveFailureWords(F::rfNoUsableAddress).empty());
}

int32_t TimeoutOption(int Fd, int Option) {
  timeval T{};
  socklen_t Length = sizeof T;
  EXPECT_EQ(getsockopt(Fd, SOL_SOCKET, Option, &T, &Length), 0);
  return int32_t(T.tv_sec * 1000 + T.tv_usec / 1000);
}

TEST(Sockets, ANegativeTimeOutRemovesBoth) {
  TKinletUdpSocket S;
  S.SetTimeout(700);
  S.Bind("127.0.0.1", 0);
  EXPECT_EQ(TimeoutOption(S.Handle(), SO_RCVTIMEO), 700);
  EXPECT_EQ(TimeoutOption(S.Handle(), SO_SNDTIMEO), 700);
  S.SetTimeout(-5);
  EXPECT_EQ(S.Timeout(), 0);
  EXPECT_EQ(TimeoutOption(S.Handle(), SO_RCVTIMEO), 0);
  EXPECT_EQ(TimeoutOption(S.Handle(), SO_SNDTIMEO), 0);
}

TEST(Sockets, OperationsOnAClosedSocket) {
  TKinletTcpSocket S;
  char B[1];
  EXPECT_EQ(Raised<EKinletSocketError>([&] { S.Receive(B, 1); }), "socket is not open");
  EXPECT_EQ(Raised<EKinletSocketError>([&] { S.WaitReadable(0); }), "socket is not open");
  EXPECT_EQ(Raised<EKinletSocketError>([&] { S.Listen(1); }), "socket is not open");
}

TEST(Sockets, BindingAPortInUseIsABindError) {
  TListener L;
  TKinletTcpSocket S;
  int32_t Code = 0;
  EXPECT_EQ(Raised<EKinletBindError>([&] { S.Bind("127.0.0.1", L.Port); }, &Code),
            "bind 127.0.0.1:" + std::to_string(L.Port) + ErrnoText(EADDRINUSE));
  EXPECT_EQ(Code, EADDRINUSE);
}

}  // namespace
}  // namespace Kinlet
