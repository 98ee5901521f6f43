// End to end on real adapters: the list samples a veth in a private
// namespace once per (simulated) second while known traffic crosses it,
// saves at the minute, and the USAGE rows must equal the kernel's counter
// growth since the first reading to the byte.  Links that come and go in
// their thousands must not leave items behind.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/storage/meterix_db.h"
#include "tests/support/temp_data_folder.h"
#include "traffic/adapter_list.h"
#include "tests/support/netns_lab.h"

namespace Meterix {
namespace {

using Testing::TVethLab;


class AdapterListNetns : public Testing::TempDataFolderTest {};

TEST_F(AdapterListNetns, SavedUsageEqualsTheKernelsCounterGrowth) {
  METERIX_REQUIRE_NETNS();
  TVethLab Lab;
  constexpr uint16_t Port = 40405;
  auto Db = TMeterixDB::Open(DataFolder.File("Meterix.db3"));
  ASSERT_FALSE(Db->IsFallback());
  TDateTime Clock = ComposeDateTime(EncodeDate(2024, 3, 9), EncodeTime(9, 58, 0));
  SetClockForTests([&] { return Clock; });

  const int Receiver = Testing::OpenUdpReceiver(Lab.B, TVethLab::AddrB, Port);
  const int Sender = Testing::OpenUdpSender(Lab.A, TVethLab::AddrB, Port);
  int Sent = 0;
  auto Send = [&](int Count, size_t Size) {
    const std::string Bytes(Size, 'm');
    for (int I = 0; I < Count; ++I) ASSERT_EQ(::send(Sender, Bytes.data(), Size, 0), ssize_t(Size));
    Sent += Count;
  };
  Send(1, 100);  // so that the first reading is not zero

  TAdapterList List;
  Testing::TProcNetDev First, Last;
  Lab.A.Run([&] {
    List.Load(*Db);
    List.UpdateCounters(*Db);
    First = Testing::ReadProcNetDev(TVethLab::LinkA);
  });
  for (int Second = 1; Second <= 70; ++Second) {
    Send(Second % 7 + 1, 200 + 13 * static_cast<size_t>(Second));
    Clock += 1.0 / SecsPerDay;
    Lab.A.Run([&] {
      List.UpdateCounters(*Db);
      if (Second == 60) List.Save(*Db);
    });
  }
  Lab.A.Run([&] {
    Last = Testing::ReadProcNetDev(TVethLab::LinkA);
    List.Save(*Db);
  });
  SetClockForTests(nullptr);

  // Everything sent crossed the link.
  char Buffer[4096];
  for (int Got = 0; Got < Sent; ++Got) {
    pollfd P{Receiver, POLLIN, 0};
    ASSERT_EQ(::poll(&P, 1, 5000), 1);
    ASSERT_GT(::recv(Receiver, Buffer, sizeof Buffer, 0), 0);
  }
  ::close(Receiver);
  ::close(Sender);

  TSQLiteDBEx::TGuard G(*Db);
  Db->Prepare("SELECT HOUR, DATA_IN, DATA_OUT FROM USAGE JOIN ADAPTER A ON A.ID = ADAPTER_ID WHERE A.NAME = :N "
              "ORDER BY HOUR");
  Db->BindTextByName("N", TVethLab::LinkA);
  uint64_t In = 0, Out = 0;
  std::vector<int> Hours;
  while (Db->Step()) {
    Hours.push_back(Db->ColumnInt(0));
    In += static_cast<uint64_t>(Db->ColumnInt64(1));
    Out += static_cast<uint64_t>(Db->ColumnInt64(2));
  }
  Db->CloseQuery();
  // The saves run at 09:59:00 and 09:59:10: both book hour 9.
  EXPECT_EQ(Hours, std::vector<int>{9});
  EXPECT_EQ(Out, Last.TxBytes - First.TxBytes);
  EXPECT_EQ(In, Last.RxBytes - First.RxBytes);
  EXPECT_GT(Out, 60000u);
}

// Sum of the USAGE rows of one adapter.
Testing::TProcNetDev SavedUsage(TMeterixDB& Db, const std::string& Adapter) {
  TSQLiteDBEx::TGuard G(Db);
  Db.Prepare("SELECT COALESCE(SUM(DATA_IN), 0), COALESCE(SUM(DATA_OUT), 0) FROM USAGE JOIN ADAPTER A ON "
             "A.ID = ADAPTER_ID WHERE A.NAME = :N");
  Db.BindTextByName("N", Adapter);
  Testing::TProcNetDev Saved;
  if (Db.Step()) {
    Saved.RxBytes = static_cast<uint64_t>(Db.ColumnInt64(0));
    Saved.TxBytes = static_cast<uint64_t>(Db.ColumnInt64(1));
  }
  Db.CloseQuery();
  return Saved;
}

// A link the kernel has just made starts with its counters at zero; the
// list must count its traffic from the very first datagram.
TEST_F(AdapterListNetns, ALinkThatNeverCarriedAByteIsCountedFromItsFirstDatagram) {
  METERIX_REQUIRE_NETNS();
  TVethLab Lab;
  constexpr uint16_t Port = 40407;
  constexpr size_t Size = 1200;
  auto Db = TMeterixDB::Open(DataFolder.File("Meterix.db3"));
  ASSERT_FALSE(Db->IsFallback());
  TDateTime Clock = ComposeDateTime(EncodeDate(2024, 3, 9), EncodeTime(9, 30, 0));
  SetClockForTests([&] { return Clock; });
  const int Receiver = Testing::OpenUdpReceiver(Lab.B, TVethLab::AddrB, Port);
  const int Sender = Testing::OpenUdpSender(Lab.A, TVethLab::AddrB, Port);

  TAdapterList List;
  const Testing::TProcNetDev Silent = Lab.A.Run([&] {
    List.Load(*Db);
    List.UpdateCounters(*Db);
    return Testing::ReadProcNetDev(TVethLab::LinkA);
  });
  ASSERT_EQ(Silent.TxBytes + Silent.RxBytes, 0u) << "the link carried something before the first sample";

  const std::string Bytes(Size, 'f');
  char Buffer[4096];
  for (int Second = 1; Second <= 3; ++Second) {
    for (int I = 0; I < 1000; ++I) ASSERT_EQ(::send(Sender, Bytes.data(), Size, 0), ssize_t(Size));
    // Drained every second, so that no datagram is dropped for want of room.
    for (int Got = 0; Got < 1000; ++Got) {
      pollfd P{Receiver, POLLIN, 0};
      ASSERT_EQ(::poll(&P, 1, 5000), 1);
      ASSERT_EQ(::recv(Receiver, Buffer, sizeof Buffer, 0), ssize_t(Size));
    }
    Clock += 1.0 / SecsPerDay;
    Lab.A.Run([&] { List.UpdateCounters(*Db); });
  }
  const Testing::TProcNetDev Last = Lab.A.Run([&] {
    List.Save(*Db);
    return Testing::ReadProcNetDev(TVethLab::LinkA);
  });
  SetClockForTests(nullptr);
  ::close(Receiver);
  ::close(Sender);

  const Testing::TProcNetDev Saved = SavedUsage(*Db, TVethLab::LinkA);
  EXPECT_EQ(Last.TxPackets, 3000u) << "nothing but the test's datagrams crossed the link";
  EXPECT_EQ(Saved.TxBytes, Last.TxBytes);
  EXPECT_EQ(Saved.RxBytes, Last.RxBytes);
  EXPECT_GT(Saved.TxBytes, 3000u * Size);
}

// Links made and removed in their thousands (containers, test networks)
// leave no items behind: an inactive link that is gone is forgotten.
TEST_F(AdapterListNetns, ThousandsOfLinksComingAndGoingLeaveNoItemsBehind) {
  METERIX_REQUIRE_NETNS();
  Testing::TNetns Ns;
  // Without IPv6 the new links send nothing of their own.
  if (Ns.Run([] { return ::access("/proc/sys/net/ipv6", F_OK) == 0; })) {
    Ns.WriteNetSysctl("ipv6/conf/all/disable_ipv6", "1");
    Ns.WriteNetSysctl("ipv6/conf/default/disable_ipv6", "1");
  }
  // The dummy link type is a kernel module that not every kernel has;
  // veth pairs stand in where it is missing.
  const bool HaveDummy = Ns.Run(
      [] { return Testing::RunProgram({"sh", "-c", "ip link add mtxprobe type dummy 2>/dev/null"}) == 0; });
  if (HaveDummy) Ns.Ip({"link", "del", "mtxprobe"});
  auto Db = TMeterixDB::Open(DataFolder.File("Meterix.db3"));
  TAdapterList List;
  Ns.Run([&] {
    List.Load(*Db);
    List.UpdateCounters(*Db);
  });
  const int Baseline = List.Count();

  constexpr int Rounds = 100, LinksPerRound = 10;
  auto IpBatch = [&](const std::string& Commands) {
    const int Rc = Ns.Run([&] { return Testing::RunProgram({"ip", "-batch", "-"}, nullptr, Commands); });
    if (Rc != 0) throw std::runtime_error("ip -batch failed with " + std::to_string(Rc) + " on:\n" + Commands);
  };
  for (int Round = 0; Round < Rounds; ++Round) {
    std::vector<std::string> Links;
    std::string Create, Remove;
    for (int I = 0; I < LinksPerRound; I += 2) {
      const std::string A = std::string("r") + std::to_string(Round) + "l" + std::to_string(I);
      const std::string B = std::string("r") + std::to_string(Round) + "l" + std::to_string(I + 1);
      if (HaveDummy && I % 4 == 0) {
        Create += "link add " + A + " type dummy\nlink add " + B + " type dummy\n";
      } else {
        Create += "link add " + A + " type veth peer name " + B + "\n";
      }
      Create += "link set " + A + " up\nlink set " + B + " up\n";
      Remove += "link del " + A + "\n";
      if (HaveDummy && I % 4 == 0) Remove += "link del " + B + "\n";
      Links.push_back(A);
      Links.push_back(B);
    }
    IpBatch(Create);

    // Every new link is listed and gets its item (a carrier may take a
    // moment to be reported).
    const auto Deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    int Listed = 0;
    while (Listed < LinksPerRound && std::chrono::steady_clock::now() < Deadline) {
      Ns.Run([&] { List.UpdateCounters(*Db); });
      Listed = 0;
      for (int I = 0; I < List.Count(); ++I)
        for (const auto& L : Links) Listed += List[I].Name == L ? 1 : 0;
    }
    ASSERT_EQ(Listed, LinksPerRound) << "round " << Round;
    ASSERT_EQ(List.Count(), Baseline + LinksPerRound) << "round " << Round;

    IpBatch(Remove);
    Ns.Run([&] { List.UpdateCounters(*Db); });
    ASSERT_EQ(List.Count(), Baseline) << "round " << Round;
  }
}

// An IPv4 UDP datagram as it arrives on a tun link (no link header).
std::vector<uint8_t> UdpPacket(const char* From, const char* To, uint16_t Port, size_t Payload) {
  std::vector<uint8_t> P(28 + Payload, 0x5A);
  const uint16_t Total = uint16_t(P.size());
  const uint8_t Header[20] = {0x45, 0, uint8_t(Total >> 8), uint8_t(Total), 0, 0, 0x40, 0, 64, IPPROTO_UDP, 0, 0};
  std::memcpy(P.data(), Header, sizeof Header);
  ::inet_pton(AF_INET, From, P.data() + 12);
  ::inet_pton(AF_INET, To, P.data() + 16);
  uint32_t Sum = 0;
  for (int I = 0; I < 20; I += 2) Sum += uint32_t(P[I] << 8 | P[I + 1]);
  while (Sum >> 16) Sum = (Sum & 0xFFFF) + (Sum >> 16);
  P[10] = uint8_t(~Sum >> 8);
  P[11] = uint8_t(~Sum);
  const uint16_t UdpLength = uint16_t(8 + Payload);
  const uint8_t Udp[8] = {0, 9, uint8_t(Port >> 8), uint8_t(Port), uint8_t(UdpLength >> 8), uint8_t(UdpLength), 0, 0};
  std::memcpy(P.data() + 20, Udp, sizeof Udp);
  return P;
}

// A dial-up or VPN user: the only way out is a link without a hardware
// address that holds the default route.  It must become an active adapter,
// get its row, and have its traffic both ways saved to the byte.
TEST_F(AdapterListNetns, ATunLinkHoldingTheDefaultRouteIsActiveAndCounted) {
  METERIX_REQUIRE_NETNS();
  Testing::TNetns Ns;
  if (Ns.Run([] { return ::access("/proc/sys/net/ipv6", F_OK) == 0; })) {
    // Nothing but the test's own packets on the link.
    Ns.WriteNetSysctl("ipv6/conf/all/disable_ipv6", "1");
    Ns.WriteNetSysctl("ipv6/conf/default/disable_ipv6", "1");
  }
  Testing::TTunLink Tun(Ns, "mtxtun0");
  Ns.Ip({"addr", "add", "10.66.0.2", "peer", "10.66.0.1", "dev", "mtxtun0"});
  Ns.Ip({"route", "add", "default", "dev", "mtxtun0"});
  constexpr uint16_t Port = 40406;
  const int Receiver = Testing::OpenUdpReceiver(Ns, "10.66.0.2", Port);
  const int Sender = Testing::OpenUdpSender(Ns, "198.51.100.9", 9);

  char Buffer[4096];
  // Moves Count packets each way and waits until the far ends hold them.
  const auto Exchange = [&](int Count, size_t OutSize, size_t InSize) {
    const std::string Out(OutSize, 'o');
    const std::vector<uint8_t> In = UdpPacket("198.51.100.9", "10.66.0.2", Port, InSize);
    for (int I = 0; I < Count; ++I) {
      ASSERT_EQ(::send(Sender, Out.data(), Out.size(), 0), ssize_t(Out.size()));
      ASSERT_EQ(::write(Tun.Fd(), In.data(), In.size()), ssize_t(In.size()));
    }
    for (int I = 0; I < Count; ++I) {
      pollfd P[2] = {{Tun.Fd(), POLLIN, 0}, {Receiver, POLLIN, 0}};
      for (auto& One : P) {
        ASSERT_EQ(::poll(&One, 1, 5000), 1);
        ASSERT_GT(::read(One.fd, Buffer, sizeof Buffer), 0);
      }
    }
  };

  auto Db = TMeterixDB::Open(DataFolder.File("Meterix.db3"));
  TDateTime Clock = ComposeDateTime(EncodeDate(2024, 3, 9), EncodeTime(10, 15, 0));
  SetClockForTests([&] { return Clock; });
  TAdapterList List;
  Testing::TProcNetDev First, Last;
  Ns.Run([&] {
    List.Load(*Db);
    List.UpdateCounters(*Db);
    First = Testing::ReadProcNetDev("mtxtun0");
  });
  for (int Second = 1; Second <= 5; ++Second) {
    Exchange(4, 300 + 10 * size_t(Second), 700 + size_t(Second));
    Clock += 1.0 / SecsPerDay;
    Ns.Run([&] { List.UpdateCounters(*Db); });
  }
  Ns.Run([&] {
    Last = Testing::ReadProcNetDev("mtxtun0");
    List.Save(*Db);
  });
  SetClockForTests(nullptr);
  ::close(Receiver);
  ::close(Sender);

  TAdapterItem* Item = nullptr;
  for (int I = 0; I < List.Count(); ++I)
    if (List[I].Name == "mtxtun0") Item = &List[I];
  ASSERT_NE(Item, nullptr) << "the tun link never became an adapter item";
  EXPECT_TRUE(Item->Active()) << "it holds the default route";

  TSQLiteDBEx::TGuard G(*Db);
  Db->Prepare("SELECT A.ACTIVE, SUM(DATA_IN), SUM(DATA_OUT) FROM ADAPTER A JOIN USAGE U ON A.ID = U.ADAPTER_ID "
              "WHERE A.NAME = :N GROUP BY A.ID");
  Db->BindTextByName("N", "mtxtun0");
  ASSERT_TRUE(Db->Step()) << "no adapter row or no usage for the tun link";
  EXPECT_TRUE(Db->ColumnBool(0));
  const uint64_t In = uint64_t(Db->ColumnInt64(1)), Out = uint64_t(Db->ColumnInt64(2));
  Db->CloseQuery();
  EXPECT_EQ(In, Last.RxBytes - First.RxBytes);
  EXPECT_EQ(Out, Last.TxBytes - First.TxBytes);
  // 20 datagrams each way with their IPv4 and UDP headers.
  EXPECT_GE(In, 20u * 728);
  EXPECT_GE(Out, 20u * 338);
}

}  // namespace
}  // namespace Meterix
