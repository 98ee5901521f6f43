// Collector-style threads feed the tracker while the device thread shifts
// the histories and the GUI side lists, saves and cleans up, all at once.
// Built also with ThreadSanitizer (scripts/tsan).  The bytes booked must
// all arrive in the database exactly once.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "core/storage/meterix_db.h"
#include "tests/support/temp_data_folder.h"
#include "traffic/custom_ranges.h"
#include "traffic/ip_addr_text.h"
#include "traffic/process_rate_list.h"
#include "traffic/process_usage_writer.h"

namespace Meterix {
namespace {

class ProcessTrackStress : public Testing::TempDataFolderTest {};

TEST_F(ProcessTrackStress, FeedersListersAndSavesShareTheTracker) {
  auto Db = TMeterixDB::Open(DataFolder.File("Meterix.db3"));
  ASSERT_FALSE(Db->IsFallback());
  int64_t UsageId = 0;
  {
    TSQLiteDBEx::TGuard G(*Db);
    Db->Exec("INSERT INTO ADAPTER (NAME, DESC, KIND, ACTIVE, LAST_SEEN) VALUES ('apps', 'Applications', 3, 1, "
             "'2024-03-09 09:00:00')");
    Db->Exec("INSERT INTO USER (NAME) VALUES ('u')");
    Db->Exec("INSERT INTO USAGE (ADAPTER_ID, USER_ID, DAY, HOUR, DATA_IN, DATA_OUT) VALUES (1, 1, '2024-03-09', 9, "
             "0, 0)");
    UsageId = 1;
  }
  TProcessTrack Track;
  TProcessUsageWriter Writer(Track);
  CustomIPRanges().Parse("10.0.0.0/8", false);

  constexpr int Feeders = 4;
  constexpr int Rounds = 3000;
  std::atomic<bool> Stop{false};
  std::atomic<uint64_t> Booked{0};
  std::vector<std::thread> Threads;
  for (int F = 0; F < Feeders; ++F)
    Threads.emplace_back([&, F] {
      TIPAddr Local, Remote;
      StrToIPAddr("10.1.2.3", Local);
      StrToIPAddr(F % 2 ? "10.9.9.9" : "93.184.216.34", Remote);
      for (int R = 0; R < Rounds; ++R) {
        const uint32_t PID = 100 + static_cast<uint32_t>((F * 7 + R) % 13);
        const uint64_t Id = static_cast<uint64_t>(R % 5);
        // The range list's lock, then (not nested) the tracker's.
        if (!IsCountedConnection(Local, Remote, CustomIPRanges())) continue;
        Track.AddConnection(PID, Id, TConnectionInfo{Local, Remote, 1000, 443, 6}, nullptr,
                            [](uint32_t P, std::string& Path, std::string& Desc) {
                              Path = "/usr/bin/p" + std::to_string(P % 4);
                              Desc = 'P';
                              return true;
                            });
        TProcessTrack::TGuard G(Track);
        auto P = G.Processes().find(PID);
        if (P == G.Processes().end()) continue;
        auto C = P->second->Connections.find(Id);
        if (C == P->second->Connections.end()) continue;
        C->second->AddBytes(3, 1);
        Booked += 3;
      }
    });
  // The "Applications" device: shifts every history once in a while.
  Threads.emplace_back([&] {
    while (!Stop) {
      {
        TProcessTrack::TGuard G(Track);
        for (auto& [PID, P] : G.Processes())
          for (auto& [Id, C] : P->Connections) {
            uint64_t In, Out;
            C->Shift(In, Out);
          }
      }
      std::this_thread::yield();
    }
  });
  // Settings applied meanwhile: the ranges are replaced.
  Threads.emplace_back([&] {
    for (int I = 0; !Stop; ++I) CustomIPRanges().Parse(I % 2 ? "10.0.0.0/8" : "10.0.0.0/8, fd00::/8", false);
  });

  // The GUI thread: lists and saves, with a failed save now and then.
  TProcessRateList Rates;
  const auto Save = [&](bool Fail) {
    TSQLiteDBEx::TGuard G(*Db);  // the database lock before the tracker's
    Db->BeginTransaction();
    Writer.WriteUsage(*Db, UsageId);
    if (Fail) {
      Db->Rollback();
      Writer.RolledBack();
    } else {
      Db->Commit();
      Writer.Committed();
    }
  };
  for (int I = 0; I < 200; ++I) {
    Rates.Update(Track);
    Save(I % 7 == 3);
  }
  for (int F = 0; F < Feeders; ++F) Threads[size_t(F)].join();
  Stop = true;
  for (size_t T = Feeders; T < Threads.size(); ++T) Threads[T].join();
  Save(false);

  TSQLiteDBEx::TGuard G(*Db);
  Db->Prepare("SELECT SUM(DATA_IN), SUM(DATA_OUT) FROM PROCESS_USAGE");
  ASSERT_TRUE(Db->Step());
  EXPECT_EQ(static_cast<uint64_t>(Db->ColumnInt64(0)), Booked.load());
  EXPECT_EQ(static_cast<uint64_t>(Db->ColumnInt64(1)) * 3, Booked.load());
  Db->CloseQuery();
  EXPECT_GT(Booked.load(), 0u);
  CustomIPRanges().Parse("", false);
}

}  // namespace
}  // namespace Meterix
