// The router adapter as a home network has it: the computer asks snmpd on
// the router's LAN address, and a TCP download from the ISP crosses the
// router.  What the adapter books must be exactly what the router's kernel
// counted on its WAN link, also when a Counter32 wraps under 5 GiB of real
// traffic.  snmpd keeps its counters for a few seconds, so totals are
// compared once its answer has caught up with the kernel's.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/storage/meterix_db.h"
#include "services/snmp_device.h"
#include "services/tests/config_home.h"
#include "tests/support/snmp_agent.h"
#include "tests/support/temp_data_folder.h"
#include "traffic/adapter_item.h"
#include "tests/support/netns_lab.h"

namespace Meterix {
namespace {

using Testing::TRouterLab;

constexpr uint64_t GiB = 1ull << 30;

sockaddr_in Address(const char* Addr, uint16_t Port) {
  sockaddr_in A{};
  A.sin_family = AF_INET;
  A.sin_port = htons(Port);
  inet_pton(AF_INET, Addr, &A.sin_addr);
  return A;
}

// One TCP connection from the computer to the ISP, which sends what it is
// asked to; the computer reads it all.
class TDownload {
 public:
  TDownload(TRouterLab& Lab, uint16_t Port) {
    const int Listener = Lab.Isp.Run([&] {
      const int S = ::socket(AF_INET, SOCK_STREAM, 0);
      const int On = 1;
      ::setsockopt(S, SOL_SOCKET, SO_REUSEADDR, &On, sizeof On);
      const sockaddr_in A = Address(TRouterLab::IspAddr, Port);
      if (::bind(S, reinterpret_cast<const sockaddr*>(&A), sizeof A) != 0 || ::listen(S, 1) != 0) return -1;
      return S;
    });
    if (Listener < 0) throw std::runtime_error("the ISP cannot listen");
    FClient = Lab.Computer.Run([&] {
      const int S = ::socket(AF_INET, SOCK_STREAM, 0);
      const sockaddr_in A = Address(TRouterLab::IspAddr, Port);
      return ::connect(S, reinterpret_cast<const sockaddr*>(&A), sizeof A) == 0 ? S : -1;
    });
    FServer = ::accept(Listener, nullptr, nullptr);
    ::close(Listener);
    if (FClient < 0 || FServer < 0) throw std::runtime_error("no connection through the router");
  }
  ~TDownload() {
    ::close(FClient);
    ::close(FServer);
  }

  // Sends Bytes from the ISP and returns when the computer has them all.
  bool Transfer(uint64_t Bytes) {
    std::thread Sender([&] {
      const std::vector<char> Block(1 << 20, 'x');
      for (uint64_t Sent = 0; Sent < Bytes;) {
        const ssize_t N = ::send(FServer, Block.data(), std::min<uint64_t>(Block.size(), Bytes - Sent), 0);
        if (N <= 0) return;
        Sent += uint64_t(N);
      }
    });
    std::vector<char> Buffer(1 << 20);
    uint64_t Received = 0;
    while (Received < Bytes) {
      const ssize_t N = ::recv(FClient, Buffer.data(), Buffer.size(), 0);
      if (N <= 0) break;
      Received += uint64_t(N);
    }
    Sender.join();
    return Received == Bytes;
  }

 private:
  int FClient = -1, FServer = -1;
};

class SnmpRouterLan : public Testing::TempDataFolderTest {
 protected:
  Testing::TConfigHome Home{DataFolder.File("config")};
};

TEST_F(SnmpRouterLan, TheAdapterBooksExactlyWhatCrossedTheRoutersWanLink) {
  METERIX_REQUIRE_NETNS();
  TRouterLab Lab;
  Kinlet::Testing::TSnmpdAgent Agent;
  Agent.Ipv6 = false;
  Agent.Address = TRouterLab::RouterLanAddr;
  Agent.ExtraLines =
      "rocommunity lan 10.78.0.0/24\n"
      "view noxtable included .1.3.6.1.2.1\n"
      "view noxtable excluded .1.3.6.1.2.1.31\n"
      "rocommunity lanv2 10.78.0.0/24 -V noxtable\n";
  ASSERT_TRUE(Lab.Router.Run([&] { return Agent.Start(); }));
  const uint16_t SnmpPort = Agent.Port;
  RegisterRemoteDevice(akSNMPRouter, [SnmpPort] {
    TSNMPDevice::TOptions Options;
    Options.Port = SnmpPort;
    return std::make_unique<TSNMPDevice>(Options);
  });
  auto Db = TMeterixDB::Open(DataFolder.File("Meterix.db3"));

  struct TCase {
    const char* What;
    const char* Config;
    uint64_t Volume;
    uint8_t Width;
  } Cases[] = {
      {"v2c, the 64-bit columns",
       R"({"wanifname":"wan0","target":"10.78.0.1","version":2,"community":"lan"})", 1 * GiB, 64},
      // More than 2^32 bytes received: the 32-bit column wraps.
      {"v2c without ifXTable, Counter32 across its wrap",
       R"({"wanifname":"wan0","target":"10.78.0.1","version":2,"community":"lanv2"})", 5 * GiB, 32},
      {"v1, Counter32", R"({"wanifname":"wan0","target":"10.78.0.1","version":1,"community":"lan"})", 1 * GiB, 32},
  };
  uint16_t DataPort = 40130;
  for (const TCase& C : Cases) {
    const auto Started = std::chrono::steady_clock::now();
    // The device's thread lives in the computer's namespace, and so does
    // the socket of the tick, which always runs there.
    std::unique_ptr<TAdapterItem> Item = Lab.Computer.Run([&] {
      auto I = std::make_unique<TAdapterItem>(C.Config, "Router", akSNMPRouter);
      I->SetActive(true);
      return I;
    });
    const uint64_t Mask = C.Width == 64 ? ~0ull : 0xFFFFFFFFull;
    // Ticks the adapter until its reading shows the router's count of its
    // WAN link, and returns that count.
    auto Settle = [&](Testing::TProcNetDev& Kernel) {
      const auto Deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
      for (;;) {
        Kernel = Lab.Router.Run([] { return Testing::ReadProcNetDev(TRouterLab::RouterWan); });
        Lab.Computer.Run([&] { Item->PollDevice(*Db); });
        if (Item->HasInReading && Item->LastInOctets == (Kernel.RxBytes & Mask) &&
            Item->LastOutOctets == (Kernel.TxBytes & Mask))
          return true;
        if (std::chrono::steady_clock::now() > Deadline) return false;
        // The pace of a tick that is in a hurry; snmpd answers in time.
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
    };
    Testing::TProcNetDev Base, Now;
    ASSERT_TRUE(Settle(Base)) << C.What << ": " << Item->Device()->LastError();
    const uint64_t BookedIn = Item->SessionIn, BookedOut = Item->SessionOut;
    TDownload Download(Lab, DataPort++);
    // In steps of 1 GiB, each read before the next: a 32-bit counter can
    // tell one wrap between two readings, never two.
    for (uint64_t Done = 0; Done < C.Volume; Done += GiB) {
      ASSERT_TRUE(Download.Transfer(GiB)) << C.What;
      ASSERT_TRUE(Settle(Now)) << C.What << ": snmpd never caught up; " << Item->Device()->LastError();
    }
    EXPECT_EQ(Item->Device()->Reading().Width, C.Width) << C.What;
    ASSERT_GE(Now.RxBytes - Base.RxBytes, C.Volume) << C.What;
    // Above 2^32 bytes, a 32-bit column can only come to this through its
    // wrap.
    EXPECT_EQ(Item->SessionIn - BookedIn, Now.RxBytes - Base.RxBytes) << C.What;
    EXPECT_EQ(Item->SessionOut - BookedOut, Now.TxBytes - Base.TxBytes) << C.What;
    EXPECT_FALSE(Item->IsDeviceFailed()) << C.What;
    Item->SetActive(false);
    std::printf("%s: %.1f s\n", C.What,
                std::chrono::duration<double>(std::chrono::steady_clock::now() - Started).count());
  }
  RegisterRemoteDevice(akSNMPRouter, nullptr);
}

}  // namespace
}  // namespace Meterix
