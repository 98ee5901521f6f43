// End to end on a real adapter: the list samples a veth in a private
// namespace once per (simulated) second while known traffic crosses it,
// saves at the minute, and the USAGE rows must equal the kernel's counter
// growth since the first reading to the byte.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>

#include "core/storage/meterix_db.h"
#include "tests/support/temp_data_folder.h"
#include "traffic/adapter_list.h"
#include "traffic/tests/netns_lab.h"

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

}  // namespace
}  // namespace Meterix
