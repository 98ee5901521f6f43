// The settings window beside the real main form, loop and services: each
// option whose effect lives outside the window is changed through its
// control, Apply pressed, and the effect looked for where it shows, at the
// next tick and without a restart.  The process gets a network namespace
// of its own (root), so the peer-sync port and the update check's address
// are its own.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QSpinBox>
#include <QTest>
#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <string>

#include "core/formats/date_time.h"
#include "core/settings/language.h"
#include "core/settings/settings.h"
#include "core/storage/meterix_db.h"
#include "platform/os/locale_info.h"
#include "services/peer_wire.h"
#include "services/peer_sync_service.h"
#include "services/services.h"
#include "shell/adapter_list_ex.h"
#include "shell/main_view.h"
#include "shell/tray_click_popup.h"
#include "shell/update_checker.h"
#include "traffic/adapter_list.h"
#include "traffic/multi_sync.h"
#include "traffic/notify_handler.h"
#include "traffic/tests/fake_uplink.h"
#include "traffic/traffic_monitor.h"
#include "windows/hour_display.h"
#include "windows/online_update_checker.h"
#include "windows/settings_advanced_page.h"
#include "windows/settings_dialog.h"
#include "windows/settings_main_page.h"
#include "windows/settings_notifications_page.h"
#include "windows/tests/dialog_test_fixture.h"

namespace Meterix {
namespace {

using Testing::Sqlite3;

// Whether this namespace has a socket on the sync port in the kernel's
// Table (read, not bound: a probing bind could take the port).
bool SyncPortIn(const char* Table) {
  std::ifstream In(Table);
  char Wanted[8];
  std::snprintf(Wanted, sizeof Wanted, ":%04X ", PeerSyncPort);
  for (std::string Line; std::getline(In, Line);) {
    const size_t Local = Line.find(':', Line.find(':') + 1);
    if (Local != std::string::npos && Line.compare(Local, 6, Wanted) == 0) return true;
  }
  return false;
}
bool SyncRuns() { return SyncPortIn("/proc/net/udp") && SyncPortIn("/proc/net/tcp"); }
bool SyncStopped() { return !SyncPortIn("/proc/net/udp") && !SyncPortIn("/proc/net/tcp"); }

// A TCP listener on loopback that notes whether anything connected: the
// update check's thread reaching its address.
struct TKnock {
  int Fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  uint16_t Port = 0;
  TKnock() {
    sockaddr_in A{};
    A.sin_family = AF_INET;
    A.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t Size = sizeof A;
    if (::bind(Fd, reinterpret_cast<sockaddr*>(&A), sizeof A) == 0 && ::listen(Fd, 4) == 0 &&
        ::getsockname(Fd, reinterpret_cast<sockaddr*>(&A), &Size) == 0)
      Port = ntohs(A.sin_port);
  }
  ~TKnock() { ::close(Fd); }
  // Taken and closed at once, so the check ends instead of waiting for
  // an answer.
  bool Knocked() {
    pollfd P{Fd, POLLIN, 0};
    if (::poll(&P, 1, 0) != 1) return false;
    if (const int C = ::accept4(Fd, nullptr, nullptr, SOCK_CLOEXEC); C >= 0) ::close(C);
    return true;
  }
};

class SettingsLive : public Testing::DialogTest {
 protected:
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "a network namespace of its own needs root";
    ASSERT_EQ(unshare(CLONE_NEWNET), 0);
    ASSERT_EQ(std::system("ip link set lo up"), 0);
    Platform::SetUserLocaleName("en_US.UTF-8");
    Language().SetLanguage("English");
    setenv("XDG_CONFIG_HOME", DataFolder.File("config").c_str(), 1);
    // Saturday 9 March 2024, 09:00.
    Clock = ComposeDateTime(EncodeDate(2024, 3, 9), EncodeTime(9, 0, 0));
    SetClockForTests([this] { return Clock; });
    SetAdapterList(std::make_unique<TAdapterListEx>());
    AdapterList().CreateIfList = [this] { return std::make_unique<Testing::TFakeUplinkList>(System); };
    DialogTest::SetUp();
    ASSERT_TRUE(Until([] { return MultiSync().Active(); }));
    // The adapter known already (no first run), and usage on days that
    // only some week and month starts take in: Sunday 3 March, and
    // 20 February; weeks from Sunday, months from the 1st; the last
    // update check long ago, so an automatic one is due.
    const std::string Db = DataFolder.File("Meterix.db3");
    Sqlite3(Db, "INSERT INTO ADAPTER (ID, NAME, KIND, DESC, ACTIVE) VALUES (1, 'eth9', 0, 'Test uplink', 1); "
                "INSERT INTO USER (ID, NAME) VALUES (50, 'someone'); "
                "INSERT INTO USAGE (ADAPTER_ID, USER_ID, DAY, HOUR, DATA_IN, DATA_OUT) VALUES "
                "(1, 50, '2024-03-03', 10, 3000000, 0), (1, 50, '2024-02-20', 10, 50000000, 0); "
                "INSERT INTO CONFIG VALUES ('EnablePeerSync', '0'), ('EnableUpdateAutoCheck', '0'), "
                "('WeekStartsOn', '7'), ('MonthStartsOn', '1'), ('UpdateLastAutoCheck', '" +
                    std::to_string(int(EncodeDate(2024, 1, 2))) + "');");
    Settings().Load(Database());
    RegisterUpdateChecker([] { return std::make_unique<TOnlineUpdateChecker>(); });
    System.StepIn = System.StepOut = 3000000;
    View = std::make_unique<TfmMainView>();
    ASSERT_TRUE(View->Started());
    StartServices({PeerSyncService()});
  }
  void TearDown() override {
    Dialog.reset();
    StopServices();
    View.reset();
    RegisterUpdateChecker({});
    FreeTrafficMonitor();
    FreeAdapterList();
    FreeMultiSync();
    DialogTest::TearDown();
    SetClockForTests(nullptr);
    unsetenv("XDG_CONFIG_HOME");
    Platform::SetUserLocaleName("");
  }
  void Tick() {
    Clock += 1.0 / SecsPerDay;
    TrafficMonitor().Tick();
  }
  // The text of a popup's line after the next tick.
  std::string NextTickLine(TfmTrayClickPopup& Popup, int Line) {
    Tick();
    return Popup.Info().Lines.at(size_t(Line)).Text;
  }
  Testing::TFakeUplink System;
  TDateTime Clock = 0;
  std::unique_ptr<TfmMainView> View;
  std::unique_ptr<TfmSettings> Dialog;
};

bool EndsWith(const std::string& Text, const std::string& End) {
  return Text.size() >= End.size() && Text.compare(Text.size() - End.size(), End.size(), End) == 0;
}

TEST_F(SettingsLive, EachOptionActsAtTheNextTickAfterApply) {
  Dialog = std::make_unique<TfmSettings>();
  TfmSettings& D = *Dialog;
  D.show();
  TfmTrayClickPopup& Today = ShowTrayClickPopup(2, "Today");
  TfmTrayClickPopup& Rates = ShowTrayClickPopup(0, "Rates");
  // Popups close at their eleventh tick: theirs are the first rows.
  for (int I = 0; I < 2; ++I) Tick();
  TKnock Update;
  ASSERT_NE(Update.Port, 0);
  Settings().Hidden().UpdateVersionUrl = "https://127.0.0.1:" + std::to_string(Update.Port) + "/version.xml";
  const auto Snapshot = [] { return TrafficMonitor().Snapshot(); };
  // Hour 9 of every day, one status on (Peak to Off-peak): the current
  // hour's cached status must be read again.
  const auto ClickHourNine = [&] {
    THourDisplay& Grid = *D.tsAdvanced->Hours;
    D.pcMain->setCurrentWidget(D.tsAdvanced);
    QCoreApplication::processEvents();
    for (int Row = 0; Row < 7; ++Row)
      QTest::mouseClick(&Grid, Qt::LeftButton, {}, Grid.CellRect(Row, 9).center());
  };
  // Stored usage of the period's other days: both sides carry today's and
  // the unsaved bytes alike.
  const auto WeekOthers = [&] { return Snapshot()->Week.DataIn - Snapshot()->Day.DataIn; };
  const auto MonthOthers = [&] { return Snapshot()->Month.DataIn - Snapshot()->Day.DataIn; };

  struct TRow {
    const char* Option;
    std::function<void()> Change;  // through the control
    std::function<bool()> Seen;    // after Apply and one tick
  };
  const TRow Rows[] = {
      {"VolumeUnit", [&] { D.tsMain->cmbVolumeUnit->setCurrentIndex(4); },  // Kilobyte
       [&] { return EndsWith(NextTickLine(Today, 2), " KB"); }},
      {"DisplayUnit", [&] { D.tsMain->cmbDisplayFormat->setCurrentIndex(1); },  // KB/s, from bits
       [&] { return EndsWith(NextTickLine(Rates, 0), " KB"); }},
      {"WeekStartsOn", [&] { D.tsAdvanced->cmbWeekStarts->setCurrentIndex(0); },  // Monday
       [&] {
         Tick();
         return Snapshot()->WeekCaption == "March, 04 2024 - March, 10 2024" && WeekOthers() == 0;
       }},
      {"MonthStartsOn", [&] { D.tsAdvanced->cmbMonthStarts->setCurrentIndex(9); },  // the 10th
       [&] {
         Tick();
         return Snapshot()->MonthCaption == "February 2024" && MonthOthers() == 53000000;
       }},
      {"HOUR", ClickHourNine, [&] { return Database().GetHourStatus() == hsOffPeakHour; }},
      {"NotifyEnabled", [&] {
         D.tsNotifications->cbEnableNotifications->setChecked(true);
         D.tsNotifications->seNotifyValue->setValue(900);
         D.tsNotifications->cmbNotifyUnit->setCurrentIndex(D.tsNotifications->cmbNotifyUnit->count() - 1);
         // A window of hours: it does not end at a tick.
         D.tsNotifications->seNotifyTimeValue->setValue(5);
         D.tsNotifications->cmbNotifyTimeUnit->setCurrentIndex(D.tsNotifications->cmbNotifyTimeUnit->count() - 1);
       },
       [&] {
         // The window counts from the Apply; ticks fill it.
         const bool Restarted = NotifyHandler().WindowStart == Clock && NotifyHandler().Received == 0;
         Tick();
         return Restarted && NotifyHandler().Received > 0;
       }},
      {"NotifyValue", [&] { D.tsNotifications->seNotifyValue->setValue(800); },
       [&] { return NotifyHandler().WindowStart == Clock && NotifyHandler().Received == 0; }},
      {"EnablePeerSync on", [&] { D.tsAdvanced->cbEnablePeerSync->setChecked(true); },
       [] { return Testing::WaitFor(SyncRuns); }},
      {"EnablePeerSync off", [&] { D.tsAdvanced->cbEnablePeerSync->setChecked(false); }, SyncStopped},
      {"EnableUpdateAutoCheck", [&] { D.tsMain->cbAutoCheck->setChecked(true); },
       [&] { return Testing::WaitFor([&] { return Update.Knocked(); }); }},
  };
  // The start's state: none of the effects is there yet.
  ASSERT_FALSE(EndsWith(Today.Info().Lines.at(2).Text, " KB")) << Today.Info().Lines.at(2).Text;
  ASSERT_FALSE(EndsWith(Rates.Info().Lines.at(0).Text, " KB")) << Rates.Info().Lines.at(0).Text;
  ASSERT_EQ(Snapshot()->WeekCaption, "March, 03 2024 - March, 09 2024");
  ASSERT_EQ(WeekOthers(), 3000000u);
  ASSERT_EQ(Snapshot()->MonthCaption, "March 2024");
  ASSERT_EQ(MonthOthers(), 3000000u);
  ASSERT_EQ(Database().GetHourStatus(), hsOnPeakHour);
  ASSERT_FALSE(Settings().NotificationEnabled);
  ASSERT_TRUE(SyncStopped());
  ASSERT_FALSE(Settings().EnableUpdateAutoCheck);
  ASSERT_FALSE(Update.Knocked());
  for (const TRow& Row : Rows) {
    SCOPED_TRACE(Row.Option);
    // Some ticks between rows: the notification window fills, and a
    // cached value would have been cached.
    for (int I = 0; I < 2; ++I) Tick();
    Row.Change();
    ASSERT_TRUE(D.btApplyClick());
    EXPECT_TRUE(Row.Seen());
  }
  EXPECT_EQ(Sqlite3(DataFolder.File("Meterix.db3"),
                    "SELECT PARAM_VALUE FROM CONFIG WHERE PARAM_NAME IN ('VolumeUnit', 'WeekStartsOn', 'MonthStartsOn', "
                    "'EnablePeerSync', 'EnableUpdateAutoCheck') ORDER BY PARAM_NAME"),
            "0\n1\n10\n3\n1\n");
}

}  // namespace
}  // namespace Meterix
