// The connection table's reader behind the Netstat window: every read on
// the one worker it keeps (not a thread made per read), and a read that
// finds the table as it was sends the rows it sent before instead of a
// copy of them.
#include "windows/net_stat_reader.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <QObject>
#include <QTest>
#include <memory>
#include <mutex>
#include <vector>

#include "windows/tests/net_stat_feed.h"

namespace Meterix {
namespace {

using Testing::TFeed;
using Testing::TFedTable;
using Testing::Tcp;

// A fed table that notes the thread each read ran on.
class TThreadNotingTable : public TFedTable {
 public:
  TThreadNotingTable(std::shared_ptr<TFeed> Feed, std::shared_ptr<std::vector<pid_t>> Threads)
      : TFedTable(std::move(Feed)), FThreads(std::move(Threads)) {}

 protected:
  void Fill() override {
    FThreads->push_back(gettid());
    TFedTable::Fill();
  }

 private:
  std::shared_ptr<std::vector<pid_t>> FThreads;
};

class NetStatReader : public ::testing::Test {
 protected:
  std::shared_ptr<TFeed> Feed = std::make_shared<TFeed>();
  std::shared_ptr<std::vector<pid_t>> Threads = std::make_shared<std::vector<pid_t>>();
  QObject Receiver;
};

// The window reads once a second for as long as it is open: one thread
// made and joined per read would be a thread a second.
TEST_F(NetStatReader, EveryReadRunsOnTheOneWorker) {
  Feed->Set({Tcp(10, "a", "/usr/bin/a", "198.51.100.1", 20000, 443)});
  TNetStatReader Reader(std::make_unique<TThreadNotingTable>(Feed, Threads));
  int Reads = 0;
  for (int I = 0; I < 4; ++I) {
    ASSERT_TRUE(Reader.Start(&Receiver, [&](auto&&...) { ++Reads; }));
    ASSERT_TRUE(QTest::qWaitFor([&] { return Reads == I + 1; }, 60000));
  }
  ASSERT_EQ(Threads->size(), 4u);
  for (pid_t T : *Threads) {
    EXPECT_EQ(T, Threads->front()) << "a read on another thread";
    EXPECT_NE(T, gettid()) << "a read on the caller's thread";
  }
}

// Reads of the table as it was hand over the same rows, marked unchanged;
// any change (a new connection, one gone, another holder) brings new rows
// in table order.
TEST_F(NetStatReader, AnUnchangedTableSendsTheRowsItSentBefore) {
  TNetStatReader Reader(std::make_unique<TFedTable>(Feed));
  struct TGot {
    TNetStatReader::TSharedRows Rows;
    bool Changed;
  };
  std::vector<TGot> Got;
  auto Read = [&] {
    const size_t Before = Got.size();
    EXPECT_TRUE(Reader.Start(&Receiver, [&](TNetStatReader::TSharedRows Rows, bool Changed) {
      Got.push_back({std::move(Rows), Changed});
    }));
    EXPECT_TRUE(QTest::qWaitFor([&] { return Got.size() > Before; }, 60000));
    return Got.back();
  };
  const TNetStatItem A = Tcp(10, "a", "/usr/bin/a", "198.51.100.1", 20000, 443);
  const TNetStatItem B = Tcp(11, "b", "/usr/bin/b", "198.51.100.2", 20001, 443);
  const TNetStatItem C = Tcp(12, "c", "/usr/bin/c", "198.51.100.3", 20002, 443);
  Feed->Set({B, A});
  const TGot First = Read();
  ASSERT_TRUE(First.Changed);
  ASSERT_EQ(First.Rows->size(), 2u);
  EXPECT_TRUE((*First.Rows)[0].Equals(A)) << "sorted by process id";
  EXPECT_TRUE((*First.Rows)[1].Equals(B));
  EXPECT_EQ((*First.Rows)[0].ModulePath, "/usr/bin/a");

  const TGot Same = Read();
  EXPECT_FALSE(Same.Changed);
  EXPECT_EQ(Same.Rows.get(), First.Rows.get()) << "the rows sent before, not a copy";

  Feed->Set({A, B, C});
  const TGot Added = Read();
  EXPECT_TRUE(Added.Changed);
  ASSERT_EQ(Added.Rows->size(), 3u);
  EXPECT_TRUE((*Added.Rows)[2].Equals(C));
  EXPECT_EQ(First.Rows->size(), 2u) << "rows already sent never change under their receiver";

  TNetStatItem OtherHolder = C;
  OtherHolder.PID = 13;
  Feed->Set({A, B, OtherHolder});
  const TGot Moved = Read();
  EXPECT_TRUE(Moved.Changed) << "the same sockets, another holder";
  EXPECT_EQ((*Moved.Rows)[2].PID, 13u);

  Feed->Set({});
  const TGot Gone = Read();
  EXPECT_TRUE(Gone.Changed);
  EXPECT_TRUE(Gone.Rows->empty());
  EXPECT_FALSE(Read().Changed);
}

}  // namespace
}  // namespace Meterix
