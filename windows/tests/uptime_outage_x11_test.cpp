// Real outages seen by the connection monitor window on a real X server
// with openbox and a tint2 panel: the monitor pings a peer across a veth
// pair at a 250 ms round, the peer's end goes down for 8 s and then for
// 5 s, and the window's Downtime cell, the day window's rows and the CSV
// export must match the DOWNTIME rows and the times the test took.
// Screenshots of the window online and offline are kept under
// build/test-artifacts/.
//
// Needs root for the namespaces; ctest runs it under xvfb-run.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QScreen>
#include <QWindow>
#include <chrono>
#include <filesystem>
#include <thread>

#include "core/formats/date_format.h"
#include "core/formats/system_report_locale.h"
#include "core/settings/formatter.h"
#include "core/settings/settings.h"
#include "core/storage/meterix_db.h"
#include "core/storage/sqlite_db.h"
#include "core/system/gui_dispatcher.h"
#include "shell/gui_dispatcher_qt.h"
#include "tests/support/temp_data_folder.h"
#include "tests/support/tint2_panel.h"
#include "tests/support/x11_desktop.h"
#include "tests/support/x11_test_main.h"
#include "traffic/ping.h"
#include "tests/support/netns_lab.h"
#include "traffic/uptime.h"
#include "windows/downtime_form.h"
#include "windows/speed_test_form.h"
#include "core/storage/speed_test_store.h"
#include "core/settings/formatter.h"
#include "platform/ui/state_switch.h"
#include "services/auto_speed_test.h"
#include "windows/uptime_form.h"
#include "windows/uptime_status_strip.h"
#include "windows/usage_time_chart.h"

namespace Meterix::Testing {
namespace {

using Clock = std::chrono::steady_clock;

std::string Artifact(const std::string& Name) {
  std::filesystem::create_directories(METERIX_ARTIFACT_DIR);
  return std::string(METERIX_ARTIFACT_DIR) + "/" + Name;
}

// The platform pinger, run inside the namespace of this side of the veth.
class TNamespacePing : public TPing {
 public:
  explicit TNamespacePing(TNetns& Ns) : FNs(Ns) {}
  void EchoV4(uint32_t Address, uint32_t TimeoutMs, TPingReply& Reply) override {
    FNs.Run([&] { FInner->EchoV4(Address, TimeoutMs, Reply); });
  }
  void EchoV6(const TIn6_addr& Address, uint32_t Zone, uint32_t TimeoutMs, TPingReply& Reply) override {
    FNs.Run([&] { FInner->EchoV6(Address, Zone, TimeoutMs, Reply); });
  }
  bool GetNeighbourHWAddr(const TIPAddr& Address, THWAddr& HWAddr) override {
    return FNs.Run([&] { return FInner->GetNeighbourHWAddr(Address, HWAddr); });
  }
  int ResolveNextHop(const TIPAddr& Address, uint32_t TimeoutMs, THWAddr& HWAddr) override {
    return FNs.Run([&] { return FInner->ResolveNextHop(Address, TimeoutMs, HWAddr); });
  }

 private:
  TNetns& FNs;
  std::unique_ptr<TPing> FInner = TPing::CreatePlatform();
};

struct TOutageRow {
  std::string Day, Started;
  int64_t Duration;
};

class UptimeWindowOutages : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const char* Why = XvfbSkipReason()) GTEST_SKIP() << Why;
    METERIX_REQUIRE_NETNS();
    ASSERT_TRUE(UseSharedOpenbox(true, std::chrono::seconds(20)));
    WriteFile(Folder.File("tint2rc"), Tint2Config("bottom center horizontal", false));
    Panel = StartTint2(Folder.File("tint2rc"), Folder.File("tint2.log"));
    InstallReportDefaults();
    SetGuiDispatcher(&Dispatcher);
    // The colours and options as the program starts with them.
    Settings().Load();
  }
  void TearDown() override {
    FreeAutoSpeedTest();
    FreeUptime();
    // Only now that the monitor's thread has ended: a round it began after
    // the namespaces were gone waited for ever on a namespace thread that
    // no longer ran, and the monitor's end waited for that round.
    Lab.reset();
    Settings().EnableUptime = false;
    Settings().Hidden().UptimeTargets = DefaultUptimeTargets;
    QCoreApplication::processEvents();
    SetGuiDispatcher(nullptr);
    FreeDatabase();
    Panel.reset();
  }
  std::vector<TOutageRow> Outages() const {
    std::vector<TOutageRow> Rows;
    std::istringstream In(Sqlite3(Folder.File("Meterix.db3"), "SELECT DAY, STARTED, DURATION FROM DOWNTIME ORDER BY DAY, STARTED"));
    for (std::string Line; std::getline(In, Line);) {
      const size_t A = Line.find('|'), B = Line.rfind('|');
      Rows.push_back({Line.substr(0, A), Line.substr(A + 1, B - A - 1), std::stoll(Line.substr(B + 1))});
    }
    return Rows;
  }
  // The peer's end down for Seconds; the wall-clock start and the measured
  // length.
  std::pair<TDateTime, double> Outage(int Seconds) {
    const TDateTime Began = Now();
    const auto From = Clock::now();
    Lab->B.Ip({"link", "set", TVethLab::LinkB, "down"});
    // The monitor must see it as down before the time counts on.
    EXPECT_TRUE(WaitUntil([] { return Uptime().Monitor()->State() == TUptimeMonitor::StateDown; },
                          std::chrono::seconds(30)));
    WaitUntil([&] { return Clock::now() - From >= std::chrono::seconds(Seconds); }, std::chrono::seconds(Seconds + 5));
    Lab->B.Ip({"link", "set", TVethLab::LinkB, "up"});
    const double Took = std::chrono::duration<double>(Clock::now() - From).count();
    EXPECT_TRUE(WaitUntil([] { return Uptime().Monitor()->State() == TUptimeMonitor::StateUp; },
                          std::chrono::seconds(30)));
    return {Began, Took};
  }
  QImage Shot(TfmUptime& W, const std::string& Name) {
    W.pbStatus->repaint();
    SyncWithX();
    QImage Image = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
    Image.save(QString::fromStdString(Artifact(Name)));
    return Image;
  }

  TTempDataFolder Folder;
  TQtGuiDispatcher Dispatcher;
  std::unique_ptr<TDesktopProgram> Panel;
  // The monitor pings through it from its own thread: it outlives the
  // monitor (see TearDown).
  std::unique_ptr<TVethLab> Lab;
};

TEST_F(UptimeWindowOutages, TwoRealOutagesShowWithTheirTimes) {
  Lab = std::make_unique<TVethLab>();
  Settings().Hidden().UptimeTargets = TVethLab::AddrB;
  Uptime().Options.RoundPeriodMs = 250;
  Uptime().Options.EchoTimeoutMs = 200;
  Uptime().Options.CreatePinger = [this] { return std::make_unique<TNamespacePing>(Lab->A); };

  TfmUptime W;
  W.show();
  ASSERT_TRUE(WaitUntil([&] { return W.windowHandle() && W.windowHandle()->isExposed(); }));
  // The check box, as a user clicks it.
  const QPoint Box = W.cbEnableUptime->mapToGlobal(QPoint(8, W.cbEnableUptime->height() / 2));
  ASSERT_EQ(RunProgram({"xdotool", "mousemove", std::to_string(Box.x()), std::to_string(Box.y()), "click", "1"}), 0);
  ASSERT_TRUE(WaitUntil([] { return Uptime().Monitor() && Uptime().Monitor()->State() == TUptimeMonitor::StateUp; },
                        std::chrono::seconds(30)));
  ASSERT_TRUE(WaitUntil([&] { return W.stUptime->RootNodeCount() == 1; }, std::chrono::seconds(30)))
      << "the listener brought today's row";

  const int Side = TUptimeStatusStrip::StripHeight;
  auto PictureColour = [&](const QImage& Image) {
    const QPoint P = W.pbStatus->mapToGlobal(QPoint(Side / 2, Side / 2 - 10));
    return QColor(Image.pixel(P));
  };
  const QColor Online = PictureColour(Shot(W, "uptime_window_x11_online.png"));
  EXPECT_GT(Online.green(), Online.red());

  const auto [FirstAt, FirstTook] = Outage(8);
  // While the second one lasts, the strip shows the outage.
  const TDateTime SecondAt = Now();
  const auto From = Clock::now();
  Lab->B.Ip({"link", "set", TVethLab::LinkB, "down"});
  ASSERT_TRUE(WaitUntil([] { return Uptime().Monitor()->State() == TUptimeMonitor::StateDown; }, std::chrono::seconds(30)));
  const QColor Offline = PictureColour(Shot(W, "uptime_window_x11_offline.png"));
  EXPECT_GT(Offline.red(), Offline.green());
  WaitUntil([&] { return Clock::now() - From >= std::chrono::seconds(5); }, std::chrono::seconds(10));
  Lab->B.Ip({"link", "set", TVethLab::LinkB, "up"});
  const double SecondTook = std::chrono::duration<double>(Clock::now() - From).count();
  ASSERT_TRUE(WaitUntil([] { return Uptime().Monitor()->State() == TUptimeMonitor::StateUp; }, std::chrono::seconds(30)));

  // Both outages stored, each within a round (and its echo time-out) of
  // what the test measured, starting when the link went down.
  ASSERT_TRUE(WaitUntil([&] { return Outages().size() == 2; }, std::chrono::seconds(30)));
  const std::vector<TOutageRow> Rows = Outages();
  const struct {
    TDateTime At;
    double Took;
  } Expected[] = {{FirstAt, FirstTook}, {SecondAt, SecondTook}};
  int64_t Sum = 0;
  for (size_t I = 0; I < 2; ++I) {
    SCOPED_TRACE(I);
    EXPECT_NEAR(double(Rows[I].Duration), Expected[I].Took, 1.5);
    const TDateTime Stored = ComposeDateTime(ParseSQLDateTime(Rows[I].Day), ParseSQLTime(Rows[I].Started));
    EXPECT_NEAR((Stored - Expected[I].At) * 86400, 0.5, 1.5) << Rows[I].Started;
    Sum += Rows[I].Duration;
  }

  // The list's cell, once the monitor's listener reloaded it.
  ASSERT_TRUE(WaitUntil([&] { return !W.Items().empty() && W.Items()[0].Downtime == Sum; }, std::chrono::seconds(30)));
  std::string Cell;
  W.stUptime->DoGetText(W.stUptime->GetFirst(), 1, Vellum::ttNormal, Cell);
  EXPECT_EQ(Cell, Formatter().FormatDuration(int32_t(Sum)));

  // The day window's rows.
  TfmDowntime Day(&W, W.Items()[0].Day, W.Items()[0].Key);
  ASSERT_EQ(Day.Items().size(), 2u);
  for (size_t I = 0; I < 2; ++I) {
    EXPECT_EQ(Day.Items()[I].Duration, Rows[I].Duration);
    EXPECT_EQ(FormatDateTime("hh:nn:ss", Day.Items()[I].Started), Rows[I].Started);
  }
  EXPECT_GE(Day.Chart->PointCount(), 1u);

  // The CSV export.
  const std::string Csv = Folder.File("outages.csv");
  W.ExportData(true, Csv);
  const std::string Written = ReadFile(Csv);
  for (const TOutageRow& R : Rows) {
    const std::string Line = R.Day + "," + R.Started + "," + std::to_string(R.Duration);
    EXPECT_NE(Written.find(Line), std::string::npos) << Line << " in\n" << Written;
  }
}

// The speed test window on the same desktop: a click on "Average Speed"
// changes what the rows show, and the stars and bars are drawn.
TEST_F(UptimeWindowOutages, SpeedTestWindowSwitchesToAverageOnAClick) {
  TSpeedTestItem Item;
  Item.Timestamp = Now() - 1;
  Item.Ping = 12;
  Item.AvgIn = 1250000;
  Item.MaxIn = 11875000;
  Item.AvgOut = 625000;
  Item.MaxOut = 3125000;
  AddSpeedTest(Database(), Item);
  TfmSpeedTest W;
  W.show();
  ASSERT_TRUE(WaitUntil([&] { return W.windowHandle() && W.windowHandle()->isExposed(); }));
  SyncWithX();
  auto Download = [&] {
    std::string T;
    W.stSpeedTest->DoGetText(W.stSpeedTest->GetFirst(), TfmSpeedTest::ColDownload, ttExportRaw, T);
    return T;
  };
  EXPECT_EQ(Download(), std::to_string(RateBits(Item.MaxIn)));
  QImage Before = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
  Before.save(QString::fromStdString(Artifact("speed_test_window_x11_maximum.png")));
  ASSERT_FALSE(W.SpeedSwitch->ItemRects().empty());
  const QPoint Average = W.SpeedSwitch->mapToGlobal(W.SpeedSwitch->ItemRects()[0].center());
  ASSERT_EQ(RunProgram({"xdotool", "mousemove", std::to_string(Average.x()), std::to_string(Average.y()), "click", "1"}),
            0);
  ASSERT_TRUE(WaitUntil([&] { return W.SpeedSwitch->ItemIndex() == 0; }));
  EXPECT_EQ(Download(), std::to_string(RateBits(Item.AvgIn)));
  SyncWithX();
  Pump(100);
  QImage After = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
  After.save(QString::fromStdString(Artifact("speed_test_window_x11_average.png")));
  // The list's rows were painted anew: its pixels differ.
  const QRect List(W.stSpeedTest->mapToGlobal(QPoint(0, 0)), W.stSpeedTest->size());
  EXPECT_NE(Before.copy(List), After.copy(List));
  W.close();
}

}  // namespace
}  // namespace Meterix::Testing
