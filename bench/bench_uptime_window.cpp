// The connection monitor and speed test windows (offscreen), each figure
// the best of a few runs, beside its reference from the same run:
//   LoadUptimeDays over three years of hourly UPTIME rows and 10,000
//   outages (it runs after every round of the monitor while the window is
//   open), beside the bare statement stepped with its four values read;
//   budget 1.5x and 50 ms;
//   LoadHistory of 10,000 SPEEDTEST rows plus a sort by download, beside
//   the bare query; budget 1.5x;
//   one paint of the status strip and of the gauge at twice the pixels;
//   budget 1 ms each.
#include <QApplication>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

#include "bench_best_of.h"
#include "bench_folder.h"
#include "core/formats/date_format.h"
#include "core/formats/date_time.h"
#include "core/settings/settings.h"
#include "core/storage/meterix_db.h"
#include "core/storage/sqlite_db.h"
#include "core/system/gui_dispatcher.h"
#include "services/auto_speed_test.h"
#include "services/speed_test.h"
#include "shell/gui_dispatcher_qt.h"
#include "traffic/uptime.h"
#include "windows/speed_gauge.h"
#include "windows/speed_test_form.h"
#include "windows/uptime_form.h"
#include "windows/uptime_status_strip.h"

namespace {

using namespace Meterix;
using Bench::Best;
using Bench::Ms;
using Bench::Row;
using Bench::TClock;

// Fills a scratch database with generated history, then times the two windows' loading against
// plain queries on the same rows, and two paint functions against a fixed budget. Everything goes
// through the program's own Database(), so the data folder has to be set before its first use and
// Fill has to run before the windows load. Each measurement sits in a block of its own, which
// destroys its window before the shared objects are freed at the end.
constexpr int Days = 3 * 365;
constexpr int OutageCount = 10000;
constexpr int SpeedTests = 10000;

void Fill(TMeterixDB& Db) {
  TSQLiteDBEx::TGuard Guard(Db);
  // One transaction holds all the inserts, about 46,000 rows, so the fill does not pay for a
  // commit per row.
  Db.BeginTransaction();
  // The days run from 1095 days ago up to yesterday; today has no UPTIME rows.
  const TDateTime First = Today() - Days;
  {
    TSQLiteDB::TStatement S(Db, "INSERT INTO UPTIME VALUES (:DAY, :HOUR, :BEST, :TOTAL, :COUNT)");
    for (int D = 0; D < Days; ++D)
      for (int H = 0; H < 24; ++H) {
        Db.BindDateByName("DAY", First + D);
        Db.BindIntByName("HOUR", H);
        Db.BindIntByName("BEST", 10 + (D + H) % 40);
        // The total is 360 times a mean between 20 and 79, so dividing by the count of 360 is
        // exact. Day 1, hour 2 has a mean of 20 + 9 = 29 and a total of 10440.
        Db.BindInt64ByName("TOTAL", 360 * (20 + (D * 7 + H) % 60));
        Db.BindInt64ByName("COUNT", 360);
        Db.ExecPrepared();
      }
    // Binding and stepping go through Db and not through S, so each statement is closed before the
    // next is prepared.
    S.Close();
  }
  {
    TSQLiteDB::TStatement S(Db, "INSERT INTO DOWNTIME VALUES (:DAY, :STARTED, :DURATION)");
    for (int I = 0; I < OutageCount; ++I) {
      // The outages go round the days: 10,000 over 1095 days gives the first 145 days ten each and
      // the others nine.
      Db.BindDateByName("DAY", First + I % Days);
      // The hour is the number of full rounds so far, so outages on one day never share a start. I
      // = 1100 falls on day 5 at 01:20:18.
      Db.BindTimeByName("STARTED", EncodeTime(I / Days % 24, I % 60, I / 60 % 60));
      Db.BindInt64ByName("DURATION", 10 + I % 900);
      Db.ExecPrepared();
    }
    S.Close();
  }
  {
    TSQLiteDB::TStatement S(Db,
                            "INSERT INTO SPEEDTEST (TIMESTAMP, PING, AVG_IN, AVG_OUT, MAX_IN, MAX_OUT, IP_ADDRESS, "
                            "LOCATION) VALUES (:T, :P, :AI, :AO, :MI, :MO, '192.0.2.7', 'Amsterdam')");
    for (int I = 0; I < SpeedTests; ++I) {
      // Ten tests a day, 2.4 hours apart, so 10,000 rows cover 1000 of the 1095 days.
      Db.BindDateTimeByName("T", First + I / 10.0);
      Db.BindIntByName("P", 5 + I % 80);
      // The remainder scatters the speeds, so the sort by download has real work to do: I = 2000
      // gives 1000000 + 3838000 = 4838000, while later rows can be slower. The product is taken in
      // 64 bits.
      Db.BindInt64ByName("AI", 1000000 + int64_t(I) * 7919 % 12000000);
      Db.BindInt64ByName("AO", 500000 + int64_t(I) * 104729 % 3000000);
      Db.BindInt64ByName("MI", 2000000 + int64_t(I) * 7919 % 12000000);
      Db.BindInt64ByName("MO", 900000 + int64_t(I) * 104729 % 3000000);
      Db.ExecPrepared();
    }
    S.Close();
  }
  Db.Commit();
}

}  // namespace

int main(int argc, char** argv) {
  // Qt reads this when the application object is made, so it must be set first; no display is
  // needed then.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  Bench::TBenchFolder Folder("bench_uptime_window");
  // Set before Database() is called, so that the rows go into the scratch folder.
  setenv("METERIX_DATA_DIR", Folder.Path.c_str(), 1);
  QApplication App(argc, argv);
  TQtGuiDispatcher Dispatcher;
  SetGuiDispatcher(&Dispatcher);
  TMeterixDB& Db = Database();
  Settings().Load();
  Fill(Db);

  {
    TfmUptime W;
    const double Window = Best([&] { W.LoadUptimeDays(); });
    // The reference takes the lock, prepares, steps and closes within each timed run, so preparing
    // the statement counts too.
    const double Bare = Best([&] {
      TSQLiteDBEx::TGuard Guard(Db);
      TSQLiteDB::TStatement S(Db,
                              "SELECT DAY, MIN(BEST_PING) AS BEST_PING, AVG(PING_TOTAL / PING_COUNT) AS MEAN_PING, "
                              "(SELECT SUM(DURATION) FROM DOWNTIME D WHERE D.DAY = U.DAY) AS DOWNTIME FROM UPTIME U "
                              "GROUP BY DAY ORDER BY DAY DESC");
      int64_t Sum = 0;
      while (Db.Step()) {
        Sum += int64_t(Db.ColumnDate(0)) + Db.ColumnInt64(1) + Db.ColumnInt64(2) + Db.ColumnInt64(3);
      }
      S.Close();
      // Using the sum keeps the compiler from dropping the column reads; the comparison itself has
      // no meaning.
      if (Sum == 42) std::puts("");
    });
    std::printf("%zu days, %d outages\n", W.Items().size(), OutageCount);
    Row("LoadUptimeDays", Window, "bare statement", Bare, "1.5x, 50 ms");
  }
  {
    TfmSpeedTest W;
    const double Window = Best([&] {
      W.LoadHistory();
      // The sort is inside the timed part although the bare query only orders by time, so its cost
      // has to fit in the same budget.
      W.stSpeedTest->SortTree(TfmSpeedTest::ColDownload, Vellum::sdDescending);
    });
    const double Bare = Best([&] {
      TSQLiteDBEx::TGuard Guard(Db);
      TSQLiteDB::TStatement S(Db, "SELECT * FROM SPEEDTEST ORDER BY TIMESTAMP DESC");
      int64_t Sum = 0;
      // Every value is fetched by column name, and texts are added by their length so that they
      // are read too.
      while (Db.Step())
        Sum += int64_t(Db.ColumnDateTimeByName("TIMESTAMP")) + Db.ColumnIntByName("PING") +
               Db.ColumnInt64ByName("AVG_IN") + Db.ColumnInt64ByName("AVG_OUT") + Db.ColumnInt64ByName("MAX_IN") +
               Db.ColumnInt64ByName("MAX_OUT") + int64_t(Db.ColumnTextByName("IP_ADDRESS").size()) +
               int64_t(Db.ColumnTextByName("LOCATION").size());
      S.Close();
      if (Sum == 42) std::puts("");
    });
    Row("LoadHistory + sort, 10,000 rows", Window, "bare query", Bare, "1.5x");
  }
  {
    QFont Font;
    Font.setPixelSize(12);
    Platform::TBitmap32 B;
    const TDateTime At = Now();
    // Times are counted in days, so At - 0.01 lies 14 minutes and 24 seconds before At.
    const TUptimeStatus Status{true, TUptimeMonitor::StateUp, 23, At - 0.01, At, 0xFFFFFF, 0};
    // One paint is short, so 100 are timed together and the result is divided by 100. The same
    // bitmap is used throughout.
    const double Strip = Best([&] {
      for (int I = 0; I < 100; ++I) PaintUptimeStatus(B, 1500, 132, Status, 2.0, Font);
    }) / 100;
    // A source with constant answers, so that no speed test has to run for the gauge to be
    // painted.
    struct : TSpeedGaugeSource {
      uint8_t Phase() const override { return TSpeedTest::PhaseDownload; }
      uint64_t CurrentRate() const override { return 12500000; }
      uint64_t ElapsedSeconds() const override { return 12; }
    } Source;
    const double Gauge = Best([&] {
      for (int I = 0; I < 100; ++I) PaintSpeedGauge(B, 1440, 80, Source, uint32_t(I), 2.0, Font, TGaugeColors{});
    }) / 100;
    // There is no second implementation to compare with here: the reference value is the budget
    // itself, 1.0 ms.
    Row("status strip paint at 2x", Strip, "budget", 1.0, "1 ms");
    Row("gauge paint at 2x", Gauge, "budget", 1.0, "1 ms");
  }
  // The database is freed after the speed test and uptime objects. The dispatcher is unregistered
  // last, before the local object it points to is destroyed on return.
  FreeAutoSpeedTest();
  FreeUptime();
  FreeDatabase();
  SetGuiDispatcher(nullptr);
  return 0;
}
