#include "traffic/traffic_monitor.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <cstring>
#include <thread>

#include "core/settings/language.h"
#include "core/settings/quota.h"
#include "core/settings/settings.h"
#include "core/storage/meterix_db.h"
#include "core/system/os_util.h"
#include "platform/os/locale_info.h"
#include "tests/support/run_as_user.h"
#include "tests/support/sqlite_lock_holder.h"
#include "tests/support/temp_data_folder.h"
#include "tests/support/tmpfs_mount.h"
#include "traffic/tests/fake_uplink.h"
#include "traffic/adapter_list.h"
#include "traffic/hand_over.h"
#include "traffic/multi_sync.h"
#include "traffic/net_selection.h"
#include "traffic/notify_handler.h"
#include "traffic/process_device.h"
#include "traffic/process_track.h"
#include "traffic/uptime.h"

namespace Meterix {
namespace {

using Testing::ReadFile;
using Testing::Sqlite3;

constexpr uint64_t GiB = 1024ULL * 1024 * 1024;

using TFakeSystem = Testing::TFakeUplink;
using TFakeIfList = Testing::TFakeUplinkList;

// Waits for this process's instance to take the lock, as it does within its
// first tries once the lock is free.
bool CollectingSoon() {
  const auto End = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!MultiSync().Active() && std::chrono::steady_clock::now() < End)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return MultiSync().Active();
}

// The loop as the program runs it, without a window: the process-wide
// database, settings and adapter list in a private data folder, the
// adapters of a fake system, and a pinned clock.
class TrafficMonitorTest : public Testing::TempDataFolderTest {
 protected:
  void SetUp() override {
    Platform::SetUserLocaleName("en_US.UTF-8");
    Language().SetLanguage("English");
    Clock = ComposeDateTime(EncodeDate(2024, 3, 9), EncodeTime(9, 0, 0));
    SetClockForTests([this] { return Clock; });
    ASSERT_TRUE(CollectingSoon());
    ASSERT_FALSE(Database().IsFallback()) << Database().FallbackReason();
    Sqlite3(DataFolder.File("Meterix.db3"),
            "INSERT INTO ADAPTER (NAME, KIND, DESC, ACTIVE) VALUES ('eth9', 0, 'Test uplink', 1)");
    Settings().Load();
    // The uptime monitor may be switched on, but never probes anything.
    Settings().Hidden().UptimeTargets = "none";
    AdapterList().CreateIfList = [this] { return std::make_unique<TFakeIfList>(System); };
    AdapterList().Load(Database());
    AdapterList().UpdateCounters(Database());  // the first reading, as at the start of monitoring
    TTrafficMonitor& M = TrafficMonitor();
    M.OnError = [this](const std::string& Message) { Errors.push_back(Message); };
    M.OnStateChange = [this] { ++StateChanges; };
  }
  void TearDown() override {
    FreeTrafficMonitor();
    FreeUptime();
    NotifyHandler().OnShowMessage = nullptr;
    Settings().NotificationEnabled = false;
    FreeAdapterList();
    FreeKnownNetworks();
    FreeMultiSync();
    FreeDatabase();
    SetClockForTests(nullptr);
    Platform::SetUserLocaleName("");
  }
  void Ticks(int N) {
    for (int I = 0; I < N; ++I) {
      Clock += 1.0 / SecsPerDay;
      TrafficMonitor().Tick();
    }
  }
  std::string Usage() {
    return Sqlite3(DataFolder.File("Meterix.db3"), "SELECT HOUR, DATA_IN, DATA_OUT FROM USAGE ORDER BY ID");
  }

  TFakeSystem System;
  TDateTime Clock = 0;
  std::vector<std::string> Errors;
  int StateChanges = 0;
};

TEST_F(TrafficMonitorTest, SamplesEverySecondAndSavesEveryMinute) {
  System.StepIn = 1000;
  System.StepOut = 10;
  Ticks(59);
  EXPECT_EQ(AdapterList()[0].InHistory.GetSample(0), 1000u);
  EXPECT_EQ(Usage(), "");
  Ticks(1);  // tick 60
  EXPECT_EQ(Usage(), "9|60000|600\n");
  Ticks(60);
  EXPECT_EQ(Usage(), "9|120000|1200\n");
  EXPECT_EQ(TrafficMonitor().Ticks(), 120u);
  EXPECT_TRUE(Errors.empty()) << Errors.front();
}

// A link put in the journal's place while the program runs: SQLite would
// write the journal where it leads.  Each save is refused with that reason,
// told once, the counts wait, and the first save after the link is gone
// writes them all.
TEST_F(TrafficMonitorTest, AJournalLinkPutInPlaceLaterRefusesTheSavesWithItsReasonAndTheCountsWait) {
  System.StepIn = 1000;
  Ticks(60);
  ASSERT_EQ(Usage(), "9|60000|0\n");
  const std::string Journal = DataFolder.File("Meterix.db3-journal");
  const std::string Elsewhere = DataFolder.File("elsewhere");
  ASSERT_EQ(symlink(Elsewhere.c_str(), Journal.c_str()), 0);
  Ticks(120);
  EXPECT_EQ(Usage(), "9|60000|0\n");
  EXPECT_FALSE(Testing::FileExists(Elsewhere)) << "written through the link";
  ASSERT_EQ(Errors.size(), 1u) << "told once";
  EXPECT_NE(Errors[0].find(Journal + " is a symbolic link"), std::string::npos) << Errors[0];
  EXPECT_EQ(AdapterList().GetUnsavedTotals().DataIn, 120000u);
  ASSERT_EQ(unlink(Journal.c_str()), 0);
  Ticks(60);
  EXPECT_EQ(Usage(), "9|240000|0\n") << "the counts waited for the next save";
}

TEST_F(TrafficMonitorTest, SubscribersRunInTheLoopsOrder) {
  std::vector<std::string> Log;
  TTrafficMonitor& M = TrafficMonitor();
  M.SubscribeTick([&](const TTrafficMonitor::TTick& T) { Log.push_back("tick " + std::to_string(T.Number)); });
  M.SubscribeCounted([&](const TTrafficMonitor::TTick& T) {
    // The second's sample is in before the counted subscribers run.
    Log.push_back("counted " + std::to_string(T.Number) + " " +
                  std::to_string(AdapterList().TotalIn.GetSample(0)));
  });
  const int Late = M.SubscribeTick([&](const TTrafficMonitor::TTick&) { Log.push_back("late"); });
  System.StepIn = 7;
  Ticks(1);
  EXPECT_EQ(Log, (std::vector<std::string>{"counted 1 7", "tick 1", "late"}));
  M.Unsubscribe(Late);
  Log.clear();
  Settings().NetSelection = 1;  // no monitored network is present: paused
  Ticks(1);
  EXPECT_EQ(Log, (std::vector<std::string>{"tick 2"})) << "while paused only the tick subscribers run";
}

TEST_F(TrafficMonitorTest, FeedsTheNotificationsWithTheNewestSecond) {
  TSettings& S = Settings();
  S.NotificationEnabled = true;
  S.NotifyHours = 2;  // every hour
  S.NotifyActions = naShowMessage;
  S.NotifyCondition = 1;   // received
  S.NotifyComparison = 0;  // more than
  S.NotifySizeValue = 2;
  S.NotifySizeUnit = 0;  // KB
  S.NotifyTimeValue = 10;
  S.NotifyTimeUnit = 0;  // seconds
  int Messages = 0;
  NotifyHandler().OnShowMessage = [&](TNotifyHandler&) { ++Messages; };
  TrafficMonitor().ApplySettings();  // restarts the notification window
  System.StepIn = 1000;
  Ticks(2);
  EXPECT_EQ(Messages, 0) << "2000 bytes are not more than 2 KB";
  Ticks(1);
  EXPECT_EQ(Messages, 1) << "3000 bytes in the window are";
}

TEST_F(TrafficMonitorTest, RemindsOfTheQuotaAtTheMinuteWhenItsTimeHasCome) {
  Sqlite3(DataFolder.File("Meterix.db3"),
          "INSERT INTO USER (ID, NAME) VALUES (7, 'other');"
          "INSERT INTO USAGE (ADAPTER_ID, USER_ID, DAY, HOUR, DATA_IN, DATA_OUT) VALUES "
          "((SELECT ID FROM ADAPTER WHERE NAME = 'eth9'), 7, '2024-03-09', 8, " +
              std::to_string(8 * GiB) + ", 0)");
  TQuota& Q = Quota();
  Q.Kind = 0;
  Q.Hours = 0;
  Q.Traffic = 0;
  Q.Unit = 1;
  Q.OnPeakAllowance = 10;
  Settings().Hidden().VolumeMult = 0;
  Settings().QuotaNotifyThreshold = 75;
  Settings().QuotaNotifyEnabled = true;
  Settings().QuotaNextNotify = Clock + 1.0 / 24;  // not before ten o'clock
  std::vector<std::string> Reminders;
  TrafficMonitor().OnQuotaReminder = [&](const std::string& Percent) { Reminders.push_back(Percent); };
  Ticks(60);
  EXPECT_TRUE(Reminders.empty()) << "the next reminder is due later";
  Settings().QuotaNextNotify = Clock - 1.0 / 24;
  Ticks(59);
  EXPECT_TRUE(Reminders.empty()) << "only every sixtieth tick checks";
  Ticks(1);
  EXPECT_EQ(Reminders, (std::vector<std::string>{"80%"}));
  Settings().QuotaNotifyEnabled = false;
  Ticks(60);
  EXPECT_EQ(Reminders.size(), 1u);
}

TEST_F(TrafficMonitorTest, PausingAndResumingSwitchTheUptimeMonitorAndTheStatePicture) {
  Settings().EnableUptime = true;
  System.StepIn = 500;
  TrafficMonitor().ApplySettings();
  EXPECT_TRUE(Uptime().Enabled()) << "counting is active: the uptime monitor runs";
  Ticks(3);
  EXPECT_EQ(StateChanges, 0);

  Settings().NetSelection = 1;  // no monitored gateway is present
  Ticks(1);
  EXPECT_TRUE(TrafficMonitor().Paused());
  EXPECT_FALSE(Uptime().Enabled());
  EXPECT_EQ(StateChanges, 1) << "the icon turns grey";
  EXPECT_EQ(AdapterList()[0].UnsavedIn, 0u) << "the active adapters are reset";
  EXPECT_EQ(AdapterList()[0].InHistory.Count, 0);
  EXPECT_EQ(Usage(), "9|1500|0\n") << "the three seconds counted before the pause are saved, not dropped";
  Ticks(60);
  EXPECT_EQ(Usage(), "9|1500|0\n") << "nothing is saved while paused";

  Settings().NetSelection = 0;
  Ticks(1);
  EXPECT_FALSE(TrafficMonitor().Paused());
  EXPECT_TRUE(Uptime().Enabled());
  EXPECT_EQ(StateChanges, 2);
  EXPECT_EQ(AdapterList()[0].InHistory.GetSample(0), 0u) << "the first sample after resuming is a first reading";
  Ticks(1);
  EXPECT_EQ(AdapterList()[0].InHistory.GetSample(0), 500u);
}

TEST_F(TrafficMonitorTest, ApplyingSettingsRunsTheUptimeMonitorOnlyWhileCounting) {
  Settings().EnableUptime = true;
  Settings().NetSelection = 1;
  TrafficMonitor().ApplySettings();
  EXPECT_FALSE(Uptime().Enabled()) << "not counting here";
  Settings().NetSelection = 0;
  TrafficMonitor().ApplySettings();
  EXPECT_TRUE(Uptime().Enabled());
  Settings().EnableUptime = false;
  TrafficMonitor().ApplySettings();
  EXPECT_FALSE(Uptime().Enabled());
}

// The collecting role is taken on a worker and may come at any moment: here
// after the options were applied (nothing could run yet) and before the
// first tick.  That is no pause ending, and the first counted tick must
// still switch on what runs only while counting.
TEST_F(TrafficMonitorTest, TheCollectingRoleArrivingBeforeTheFirstTickStartsTheServices) {
  FreeMultiSync();
  const std::string Lock = DataFolder.File(TMultiSync::LockFileBaseName);
  const int Held = open(Lock.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(Held, 0);
  ASSERT_EQ(flock(Held, LOCK_EX | LOCK_NB), 0);
  ASSERT_FALSE(MultiSync().Active());
  std::vector<bool> PeerSync;
  TrafficMonitor().OnPeerSyncWanted = [&](bool Wanted) { PeerSync.push_back(Wanted); };
  Settings().EnableUptime = true;
  Settings().EnablePeerSync = true;
  TrafficMonitor().ApplySettings();
  EXPECT_FALSE(Uptime().Enabled()) << "not the collecting instance yet";
  EXPECT_EQ(PeerSync, std::vector<bool>{false});
  close(Held);
  ASSERT_TRUE(CollectingSoon());
  Ticks(1);
  EXPECT_FALSE(TrafficMonitor().Paused());
  EXPECT_TRUE(Uptime().Enabled()) << "the first counted tick starts the uptime monitor";
  EXPECT_EQ(PeerSync, (std::vector<bool>{false, true})) << "and peer sync";
  Ticks(3);
  EXPECT_EQ(PeerSync.size(), 2u) << "once, not at every tick";
  TrafficMonitor().OnPeerSyncWanted = nullptr;
}

TEST_F(TrafficMonitorTest, AFailingDeviceRedrawsTheStatePictureOnce) {
  // A router adapter whose device cannot poll: the badge appears.
  Sqlite3(DataFolder.File("Meterix.db3"),
          "INSERT INTO ADAPTER (NAME, KIND, DESC, ACTIVE) VALUES ('{\"host\":\"192.0.2.1\"}', 1, 'Router', 1)");
  AdapterList().Load(Database());
  for (int I = 0; I < 300 && !AdapterList()[1].IsDeviceFailed(); ++I) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_TRUE(AdapterList()[1].IsDeviceFailed());
  Ticks(1);
  EXPECT_TRUE(TrafficMonitor().DeviceError());
  EXPECT_EQ(StateChanges, 1);
  Ticks(3);
  EXPECT_EQ(StateChanges, 1) << "redrawn on the change only";
}

TEST_F(TrafficMonitorTest, TheTrafficLogGetsALineAtEachPeriod) {
  System.StepIn = 100;
  System.StepOut = 1;
  const std::string Log = DataFolder.File("traffic.log");
  Settings().Hidden().GraphDataFile = Log;
  Settings().Hidden().GraphDataPeriod = 5;
  Ticks(12);
  EXPECT_EQ(ReadFile(Log), "03/09/2024,09:00:05 AM,500,5\r\n03/09/2024,09:00:10 AM,500,5\r\n");
  struct stat St;
  ASSERT_EQ(stat(Log.c_str(), &St), 0);
  EXPECT_EQ(St.st_mode & 0777, 0600u);
  EXPECT_TRUE(Errors.empty()) << Errors.front();
}

// Applied options are tried again, but a failure that stays is news only
// once: the settings window's OK after the hidden settings stored the
// option does not tell it a second time.
TEST_F(TrafficMonitorTest, ALogThatIsALinkIsRefusedAndReportedOnceAlsoAfterTheOptionIsApplied) {
  const std::string Target = DataFolder.File("elsewhere");
  const std::string Log = DataFolder.File("traffic.log");
  ASSERT_EQ(symlink(Target.c_str(), Log.c_str()), 0);
  Settings().Hidden().GraphDataFile = Log;
  Ticks(10);
  ASSERT_EQ(Errors.size(), 1u);
  EXPECT_NE(Errors[0].find(Log), std::string::npos) << Errors[0];
  EXPECT_FALSE(Testing::FileExists(Target)) << "the log was written through the link";
  TrafficMonitor().ApplySettings();
  Ticks(3);
  EXPECT_EQ(Errors.size(), 1u) << "told again after the options were applied";
  EXPECT_FALSE(Testing::FileExists(Target));
  // Mended and applied: tried again, and written.
  ASSERT_EQ(unlink(Log.c_str()), 0);
  TrafficMonitor().ApplySettings();
  Ticks(1);
  EXPECT_TRUE(Testing::FileExists(Log));
  EXPECT_EQ(Errors.size(), 1u);
}

// A log in a folder that does not exist, set in the hidden settings (stored
// when that window closes, a tick before the settings window's OK applies
// the options): told once.  Another path that fails is news again.
TEST_F(TrafficMonitorTest, ALogInAMissingFolderIsToldOnceAcrossTheSettingsOK) {
  const std::string Log = DataFolder.File("no-such-folder/traffic.log");
  Settings().Hidden().GraphDataFile = Log;
  Ticks(1);
  ASSERT_EQ(Errors.size(), 1u);
  EXPECT_NE(Errors[0].find(Log), std::string::npos) << Errors[0];
  TrafficMonitor().SaveNow();  // the minute's save goes well meanwhile
  TrafficMonitor().ApplySettings();
  Ticks(5);
  EXPECT_EQ(Errors.size(), 1u) << Errors.back();
  const std::string Other = DataFolder.File("another-missing-folder/traffic.log");
  Settings().Hidden().GraphDataFile = Other;
  TrafficMonitor().ApplySettings();
  Ticks(2);
  ASSERT_EQ(Errors.size(), 2u);
  EXPECT_NE(Errors[1].find(Other), std::string::npos) << Errors[1];
}

TEST_F(TrafficMonitorTest, ALogFileOfAnotherUserIsNotWritten) {
  // The option comes from a database a group may share: another user's
  // file is not appended to, whatever its mode.
  const std::string Log = DataFolder.File("someone-elses.log");
  Testing::WriteFile(Log, "theirs\n");
  ASSERT_EQ(chmod(Log.c_str(), 0666), 0);
  if (!Testing::CanRunAsOtherUser()) GTEST_SKIP() << "only root may give a file away";
  ASSERT_EQ(chown(Log.c_str(), 65534, 65534), 0);
  Settings().Hidden().GraphDataFile = Log;
  Ticks(3);
  ASSERT_EQ(Errors.size(), 1u);
  EXPECT_NE(Errors[0].find(Log), std::string::npos) << Errors[0];
  EXPECT_EQ(ReadFile(Log), "theirs\n");
}

// The log's disk fills up: a line that does not fit whole is not left torn,
// the failure is told once with the system's reason, and once there is room
// again the log goes on by itself with whole lines.
TEST_F(TrafficMonitorTest, AFullDiskLeavesNoTornLogLineAndTheLogGoesOnOnceThereIsRoom) {
  Testing::TTmpfsMount Disk({}, "64k", 0700);
  if (!Disk.Mounted()) GTEST_SKIP() << "cannot mount a tmpfs here: " << Disk.Error();
  System.StepIn = 100;
  System.StepOut = 1;
  const std::string Log = Disk.File("traffic.log");
  Settings().Hidden().GraphDataFile = Log;
  Settings().Hidden().GraphDataPeriod = 1;
  Ticks(2);
  ASSERT_TRUE(Errors.empty()) << Errors.front();
  // Every free page taken but the rest of the log's own one, which is then
  // filled up to ten bytes: the next line fits only in part.
  {
    const int Fd = open(Disk.File("filler").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(Fd, 0);
    const std::string Block(4096, 'f');
    while (write(Fd, Block.data(), Block.size()) > 0) {
    }
    close(Fd);
    struct stat St;
    ASSERT_EQ(stat(Log.c_str(), &St), 0);
    const size_t Free = 4096 - static_cast<size_t>(St.st_size) % 4096;
    ASSERT_GT(Free, 12u);
    const std::string Pad = std::string(Free - 12, 'p') + "\r\n";
    const int L = open(Log.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    ASSERT_GE(L, 0);
    ASSERT_EQ(write(L, Pad.data(), Pad.size()), static_cast<ssize_t>(Pad.size()));
    close(L);
  }
  const std::string Full = ReadFile(Log);
  Ticks(5);
  EXPECT_EQ(ReadFile(Log), Full) << "a line that did not fit was left torn";
  ASSERT_EQ(Errors.size(), 1u) << "told once";
  EXPECT_NE(Errors[0].find(Log), std::string::npos) << Errors[0];
  EXPECT_NE(Errors[0].find(std::strerror(ENOSPC)), std::string::npos) << Errors[0];
  EXPECT_EQ(Errors[0].find(std::strerror(EIO)), std::string::npos) << Errors[0];

  ASSERT_EQ(unlink(Disk.File("filler").c_str()), 0);
  Ticks(2);
  const std::string After = ReadFile(Log);
  ASSERT_GT(After.size(), Full.size()) << "the log stayed off after the disk was freed";
  const std::string New = After.substr(Full.size());
  EXPECT_EQ(New, "03/09/2024,09:00:08 AM,100,1\r\n03/09/2024,09:00:09 AM,100,1\r\n");
  EXPECT_EQ(Errors.size(), 1u);
}

TEST_F(TrafficMonitorTest, ATickIsNotEnteredAgainFromInsideOne) {
  // A message box shown from a tick runs a nested event loop in which the
  // timer fires again: the inner tick must not run.
  uint32_t Inner = 0;
  TrafficMonitor().SubscribeTick([&](const TTrafficMonitor::TTick&) {
    const uint32_t Before = TrafficMonitor().Ticks();
    TrafficMonitor().Tick();
    Inner += TrafficMonitor().Ticks() - Before;
  });
  Ticks(2);
  EXPECT_EQ(TrafficMonitor().Ticks(), 2u);
  EXPECT_EQ(Inner, 0u);
}

TEST_F(TrafficMonitorTest, AnErrorEndsTheTickAndTheNextStartsAfresh) {
  int Counted = 0;
  bool Fail = true;
  TrafficMonitor().SubscribeCounted([&](const TTrafficMonitor::TTick&) {
    ++Counted;
    if (Fail) throw std::runtime_error("drawing failed");
  });
  Ticks(1);
  EXPECT_EQ(Errors, (std::vector<std::string>{"drawing failed"}));
  Fail = false;
  Ticks(1);
  EXPECT_EQ(Counted, 2);
  EXPECT_EQ(Errors.size(), 1u);
}

// A save that keeps failing (here a full disk, as the database reports it)
// is told once, not every minute; nothing counted meanwhile is lost, and
// once a save went through the next failure is told again.
TEST_F(TrafficMonitorTest, ARepeatedFailureIsToldOnceAndNothingIsLost) {
  const std::string Db = DataFolder.File("Meterix.db3");
  const std::string Full =
      "CREATE TRIGGER FULL BEFORE INSERT ON USAGE BEGIN SELECT RAISE(ABORT, 'database or disk is full'); END";
  Sqlite3(Db, Full);
  System.StepIn = 1000;
  Ticks(180);
  ASSERT_EQ(Errors.size(), 1u);
  EXPECT_NE(Errors[0].find("disk is full"), std::string::npos) << Errors[0];
  EXPECT_EQ(TrafficMonitor().Ticks(), 180u) << "the loop went on counting";
  Sqlite3(Db, "DROP TRIGGER FULL");
  Ticks(60);
  EXPECT_EQ(Usage(), "9|240000|0\n");
  Sqlite3(Db, Full);
  Clock += 1.0 / 24;  // a new hour: the save must insert again
  Ticks(60);
  EXPECT_EQ(Errors.size(), 2u) << "a failure after a good save is news";
}

// Another process holds the file's lock across a minute: the minute's save
// waits briefly and gives up, the loop goes on each second, and the next
// minute after the lock is gone writes everything.
TEST_F(TrafficMonitorTest, ALockHeldAtTheMinuteDoesNotStallTheLoopAndLosesNothing) {
  System.StepIn = 1000;
  Ticks(59);
  const int Usual = Database().UsualBusyTimeout();
  ASSERT_GT(Usual, 5000);
  {
    Testing::TSqliteLockHolder Holder(DataFolder.File("Meterix.db3"));
    const auto Start = std::chrono::steady_clock::now();
    Ticks(1);  // tick 60 tries to save
    // Far below the usual wait: a busy machine may stretch the short one,
    // never up to this.
    EXPECT_LT(std::chrono::steady_clock::now() - Start, std::chrono::milliseconds(Usual / 2));
    ASSERT_EQ(Errors.size(), 1u);
    EXPECT_NE(Errors[0].find("locked"), std::string::npos) << Errors[0];
    EXPECT_EQ(AdapterList().GetUnsavedTotals().DataIn, 60000u);
  }
  Ticks(60);
  EXPECT_EQ(Usage(), "9|120000|0\n");
}

// exit() on the GUI thread saves from the thread's own clean-up, which
// ends the thread's objects newest first.  The thread's link reader, first
// used only after the first tick (the ticks read an injected list, the
// window's save the system's), once ended before the save that reads
// through it: the sanitizer build (the tests' own) stops at that use of
// freed memory.  A thread of its own shows it: its end runs the same
// clean-up.
TEST_F(TrafficMonitorTest, TheSaveOnTheWayOutOutlivesNothingItReads) {
  FreeTrafficMonitor();
  std::thread Gui([&] {
    TrafficMonitor();  // this thread's, as the GUI thread's is
    Ticks(2);
    AdapterList().CreateIfList = nullptr;  // the system's adapters from here
    TrafficMonitor().SaveNow();
  });
  Gui.join();
}

// On the way out the part of a second since the last tick is read, then
// everything is written; a save that fails is tried again for a few
// seconds and what could not be written is said on standard error.
TEST_F(TrafficMonitorTest, TheExitSaveReadsLastAndRetriesWithinItsBound) {
  const std::string Db = DataFolder.File("Meterix.db3");
  System.StepIn = 1000;
  Ticks(30);
  Sqlite3(Db, "CREATE TRIGGER FULL BEFORE INSERT ON USAGE BEGIN SELECT RAISE(ABORT, 'database or disk is full'); END");
  // The disk gets space back while the exit save is retrying.
  std::thread Freed([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(1200));
    Sqlite3(Db, "DROP TRIGGER FULL");
  });
  EXPECT_TRUE(TrafficMonitor().SaveAtExit());
  Freed.join();
  EXPECT_EQ(Usage(), "9|31000|0\n") << "thirty ticks and the last reading";
  EXPECT_TRUE(TrafficMonitor().SaveAtExit()) << "runs once";
  EXPECT_EQ(Usage(), "9|31000|0\n");
  EXPECT_TRUE(Errors.empty());
}

TEST_F(TrafficMonitorTest, AnExitSaveThatNeverWorksGivesUpAndSaysWhatWasLost) {
  System.StepIn = 1000;
  Ticks(10);
  Sqlite3(DataFolder.File("Meterix.db3"),
          "CREATE TRIGGER FULL BEFORE INSERT ON USAGE BEGIN SELECT RAISE(ABORT, 'database or disk is full'); END");
  testing::internal::CaptureStderr();
  const auto Start = std::chrono::steady_clock::now();
  EXPECT_FALSE(TrafficMonitor().SaveAtExit());
  const auto Took = std::chrono::steady_clock::now() - Start;
  const std::string Said = testing::internal::GetCapturedStderr();
  // Retrying without end never returns; the bound leaves a loaded machine
  // room over the give-up time.
  EXPECT_LE(Took, std::chrono::seconds(2 * TTrafficMonitor::ExitSaveSeconds));
  EXPECT_NE(Said.find("11000 bytes received"), std::string::npos) << Said;
  EXPECT_NE(Said.find("disk is full"), std::string::npos) << Said;
}

// A usage row of the current hour without a count (a hand-edited or damaged
// file whose schema lost NOT NULL) would swallow every save: it is repaired
// with the first save, nothing counted is lost, and the user is told once.
TEST_F(TrafficMonitorTest, AUsageRowWithoutACountIsRepairedAndToldOnce) {
  const std::string Db = DataFolder.File("Meterix.db3");
  const int Version = std::stoi(Sqlite3(Db, "PRAGMA schema_version"));
  Sqlite3(Db, "PRAGMA writable_schema = ON; UPDATE sqlite_master SET sql = replace(sql, 'DATA_IN BIGINT NOT NULL', "
              "'DATA_IN BIGINT') WHERE name = 'USAGE'; PRAGMA writable_schema = OFF; PRAGMA schema_version = " +
                  std::to_string(Version + 1) + ";"
              "INSERT INTO USER (NAME) VALUES ('" + OSUtilities().GetUserName() + "');"
              "INSERT INTO USAGE (ADAPTER_ID, USER_ID, DAY, HOUR, DATA_IN, DATA_OUT) "
              "SELECT A.ID, U.ID, '2024-03-09', H.H, NULL, 5 FROM ADAPTER A, USER U, (SELECT 9 AS H UNION ALL "
              "SELECT 8) H WHERE A.NAME = 'eth9'");
  // The clock went back a minute: the first save writes hour 8's traffic
  // too, and that row is just as broken.
  Clock = ComposeDateTime(EncodeDate(2024, 3, 9), EncodeTime(8, 59, 0));
  System.StepIn = 1000;
  Ticks(60);
  EXPECT_EQ(Usage(), "9|1000|5\n8|59000|5\n");
  ASSERT_EQ(Errors.size(), 1u);
  EXPECT_NE(Errors[0].find("2 usage rows"), std::string::npos) << Errors[0];
  Ticks(60);
  EXPECT_EQ(Usage(), "9|61000|5\n8|59000|5\n");
  EXPECT_EQ(Errors.size(), 1u);
}

// An instance that ends cleanly hands its last readings to the one that
// takes over: the traffic between the two instances' readings is counted
// by the new holder.  Readings of another boot, stale ones and those of a
// link made again (another index) are not taken; they are taken once.
TEST_F(TrafficMonitorTest, TheNextCollectingInstanceCountsOnFromTheLastReadings) {
  struct TCase {
    const char* What;
    std::string Tamper;  // SQL run on the stored row before the takeover
    uint32_t NewIndex;
    uint64_t Counted;  // by the new instance's first reading
    bool ReadWhileWaiting = false;  // the new instance read the link before it held the file
    int64_t StartedMsAgo = 0;       // when the new instance started (0: just now)
  } Cases[] = {
      {"a clean hand-over", "", 9, 5000},
      // A waiting instance reads its links at start; its reading falls
      // anywhere in the old holder's last seconds, which that holder has
      // counted already or will: only the handed readings join the two.
      // (The fake link moves by a step at each reading, the waiting one too.)
      {"a reading taken while waiting", "", 9, 6000, true},
      {"another boot", "UPDATE CONFIG SET PARAM_VALUE = 'x' || PARAM_VALUE WHERE PARAM_NAME = 'HandOverReadings'", 9, 0},
      {"stale readings",
       "UPDATE CONFIG SET PARAM_VALUE = substr(PARAM_VALUE, 1, instr(PARAM_VALUE, ' ')) || '0' || "
       "substr(PARAM_VALUE, instr(PARAM_VALUE, char(10))) WHERE PARAM_NAME = 'HandOverReadings'",
       9, 0},
      {"the link was made again", "", 10, 0},
      // The old holder's exit took longer than the freshness limit (a
      // loaded machine) while this instance waited for the file: every
      // byte of those seconds is still handed on.
      {"a slow exit while this instance waited",
       "UPDATE CONFIG SET PARAM_VALUE = substr(PARAM_VALUE, 1, instr(PARAM_VALUE, ' ')) || "
       "(substr(PARAM_VALUE, instr(PARAM_VALUE, ' ') + 1, instr(PARAM_VALUE, char(10)) - instr(PARAM_VALUE, ' ') - 1) "
       "- 30000) || substr(PARAM_VALUE, instr(PARAM_VALUE, char(10))) WHERE PARAM_NAME = 'HandOverReadings'",
       9, 5000, false, 60000},
      // Readings as old, stored before this instance started: traffic
      // while no instance ran is not booked on the present hour.
      {"readings older than this instance",
       "UPDATE CONFIG SET PARAM_VALUE = substr(PARAM_VALUE, 1, instr(PARAM_VALUE, ' ')) || "
       "(substr(PARAM_VALUE, instr(PARAM_VALUE, ' ') + 1, instr(PARAM_VALUE, char(10)) - instr(PARAM_VALUE, ' ') - 1) "
       "- 30000) || substr(PARAM_VALUE, instr(PARAM_VALUE, char(10))) WHERE PARAM_NAME = 'HandOverReadings'",
       9, 0, false, 20000},
  };
  const std::string Db = DataFolder.File("Meterix.db3");
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.What);
    System.IfIndex = 9;
    System.StepIn = 1000;
    Ticks(3);
    ASSERT_TRUE(TrafficMonitor().SaveAtExit());
    ASSERT_EQ(Sqlite3(Db, "SELECT COUNT(*) FROM CONFIG WHERE PARAM_NAME = 'HandOverReadings'"), "1\n");
    if (!C.Tamper.empty()) Sqlite3(Db, C.Tamper);
    // The next instance: a new loop and adapter list over the same file.
    FreeTrafficMonitor();
    FreeAdapterList();
    AdapterList().CreateIfList = [this] { return std::make_unique<TFakeIfList>(System); };
    AdapterList().Load(Database());
    TrafficMonitor().OnError = [this](const std::string& Message) { Errors.push_back(Message); };
    if (C.StartedMsAgo) TrafficMonitor().WaitingSinceMs = BootTimeMs() - C.StartedMsAgo;
    // Five seconds of traffic between the two instances' readings.
    System.In += 2000;
    if (C.ReadWhileWaiting) AdapterList().UpdateCounters(Database());
    System.In += 2000;
    System.StepIn = 1000;
    System.IfIndex = C.NewIndex;
    Ticks(1);
    EXPECT_EQ(AdapterList()[0].InHistory.GetSample(0), C.Counted);
    EXPECT_EQ(Sqlite3(Db, "SELECT COUNT(*) FROM CONFIG WHERE PARAM_NAME = 'HandOverReadings'"), "0\n")
        << "taken once";
  }
  EXPECT_TRUE(Errors.empty());
}

// The snapshot's period totals are the stored usage read once, plus what is
// not saved yet; each save advances them by what it wrote, so the seconds in
// between run no statement at all.  A row written behind the loop's back
// shows only after a reload, and a new day starts from its own rows.
// The applications adapter of the process-wide list, switched on, and one
// connection's cumulative counters as the collector reads them.
TAdapterItem& ApplicationsOn() {
  for (int I = 0; I < AdapterList().Count(); ++I)
    if (AdapterList()[I].Kind == akApplications) {
      AdapterList()[I].SetActive(true);
      return AdapterList()[I];
    }
  throw std::runtime_error("no applications adapter");
}

void AppReading(uint32_t PID, uint64_t In, uint64_t Out) {
  ProcessTracker().AddConnection(PID, 1, {}, nullptr, [](uint32_t Id, std::string& Path, std::string& Desc) {
    Path = "/usr/bin/app" + std::to_string(Id);
    Desc = "App";
    return true;
  });
  TProcessTrack::TGuard G(ProcessTracker());
  G.Processes().at(PID)->Connections.at(1)->UpdateCounters(In, Out);
}

uint64_t TrackedIn(uint32_t PID) {
  TProcessTrack::TGuard G(ProcessTracker());
  auto P = G.Processes().find(PID);
  if (P == G.Processes().end()) return 0;
  uint64_t In = 0, Out = 0;
  P->second->GetTotals(In, Out);
  return In;
}

TEST_F(TrafficMonitorTest, SnapshotTotalsAreReadOnceAndAdvancedByEachSave) {
  const std::string File = DataFolder.File("Meterix.db3");
  auto Row = [&](const std::string& Day, int Hour, uint64_t In, uint64_t Out) {
    Sqlite3(File, "INSERT OR IGNORE INTO USER (NAME) VALUES ('tester');"
                  "INSERT INTO USAGE (ADAPTER_ID, USER_ID, DAY, HOUR, DATA_IN, DATA_OUT) VALUES ((SELECT ID FROM "
                  "ADAPTER WHERE NAME = 'eth9'), (SELECT ID FROM USER WHERE NAME = 'tester'), '" +
                      Day + "', " + std::to_string(Hour) + ", " + std::to_string(In) + ", " + std::to_string(Out) +
                      ")");
  };
  Row("2024-03-09", 8, 5000, 50);  // today
  Row("2024-03-01", 9, 7000, 70);  // this month, an earlier week
  Row("2024-02-28", 9, 9, 9);      // last month
  auto Stored = [&](const std::string& Where) {
    return std::stoull(Sqlite3(File, "SELECT IFNULL(SUM(DATA_IN), 0) FROM USAGE WHERE " + Where));
  };
  auto Unsaved = [] { return AdapterList().GetUnsavedTotals().DataIn; };
  System.StepIn = 1000;
  System.StepOut = 10;
  TTrafficMonitor& M = TrafficMonitor();
  Ticks(1);
  auto S = M.Snapshot();
  EXPECT_EQ(S->Tick, 1u);
  EXPECT_EQ(S->Day.DataIn, 5000 + Unsaved());
  EXPECT_EQ(S->Week.DataIn, 5000 + Unsaved());
  EXPECT_EQ(S->Month.DataIn, 12000 + Unsaved());
  ASSERT_NE(S->Find("eth9"), nullptr);
  EXPECT_EQ(S->Find("eth9")->Month.DataIn, 12000 + Unsaved());
  EXPECT_FALSE(S->DayCaption.empty());

  const uint64_t Quiet = Database().StatementsRun();
  Ticks(58);  // to tick 59
  EXPECT_EQ(Database().StatementsRun(), Quiet) << "a second ran a statement";
  EXPECT_EQ(M.Snapshot()->Day.DataIn, 5000 + Unsaved());
  Ticks(1);  // tick 60 saves
  EXPECT_GT(Database().StatementsRun(), Quiet);
  EXPECT_EQ(Stored("DAY = '2024-03-09'"), 65000u);
  EXPECT_EQ(M.Snapshot()->Day.DataIn, 65000 + Unsaved());
  EXPECT_EQ(M.Snapshot()->Month.DataIn, 72000 + Unsaved());
  EXPECT_EQ(M.Snapshot()->Find("eth9")->Day.DataIn, 65000 + Unsaved());

  Row("2024-03-09", 7, 100000, 0);
  Ticks(1);
  EXPECT_EQ(M.Snapshot()->Day.DataIn, 65000 + Unsaved()) << "stored totals are not queried each second";
  M.ReloadStoredTotals();
  Ticks(1);
  EXPECT_EQ(M.Snapshot()->Day.DataIn, Stored("DAY = '2024-03-09'") + Unsaved());

  Ticks(58);  // tick 120 saves
  Clock = ComposeDateTime(EncodeDate(2024, 3, 10), EncodeTime(0, 0, 30));
  Ticks(1);
  EXPECT_EQ(M.Snapshot()->Day.DataIn, Unsaved()) << "the new day starts from its own rows";
  EXPECT_EQ(M.Snapshot()->Month.DataIn, Stored("DAY BETWEEN '2024-03-01' AND '2024-03-31'") + Unsaved());
  EXPECT_TRUE(Errors.empty()) << Errors.front();
}

// A second instance waits while another one collects: the totals it shows
// follow the collecting one's saves once a minute, and when it takes over it
// starts from everything the one before it saved.
TEST_F(TrafficMonitorTest, AWaitingInstancesTotalsFollowTheCollectingOnesSaves) {
  const std::string File = DataFolder.File("Meterix.db3");
  auto Saved = [&](int Hour, uint64_t In) {
    Sqlite3(File, "INSERT OR IGNORE INTO USER (NAME) VALUES ('tester');"
                  "INSERT INTO USAGE (ADAPTER_ID, USER_ID, DAY, HOUR, DATA_IN, DATA_OUT) VALUES ((SELECT ID FROM "
                  "ADAPTER WHERE NAME = 'eth9'), (SELECT ID FROM USER WHERE NAME = 'tester'), '2024-03-09', " +
                      std::to_string(Hour) + ", " + std::to_string(In) + ", 0)");
  };
  // The collecting instance: another open file description holding the lock.
  FreeTrafficMonitor();
  FreeMultiSync();
  const int Holder = ::open(DefaultMultiSyncLockFile().c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(Holder, 0);
  ASSERT_EQ(::flock(Holder, LOCK_EX | LOCK_NB), 0);
  ASSERT_FALSE(MultiSync().Active());
  TTrafficMonitor& M = TrafficMonitor();
  M.OnError = [this](const std::string& Message) { Errors.push_back(Message); };
  System.StepIn = 1000;
  Ticks(1);
  EXPECT_TRUE(M.Paused()) << "a waiting instance does not count";
  EXPECT_EQ(M.Snapshot()->Day.DataIn, 0u);

  Saved(8, 5000);  // the collecting instance's minute
  Ticks(58);       // to tick 59
  EXPECT_EQ(M.Snapshot()->Day.DataIn, 0u) << "no query each second";
  Ticks(1);
  EXPECT_EQ(M.Snapshot()->Day.DataIn, 5000u) << "read again at the minute";

  Saved(9, 7000);  // its last save as it ends, releasing the lock
  ::close(Holder);
  ASSERT_TRUE(CollectingSoon());
  Ticks(1);
  EXPECT_FALSE(M.Paused());
  EXPECT_EQ(M.Snapshot()->Day.DataIn, 12000u + AdapterList().GetUnsavedTotals().DataIn)
      << "the instance taking over starts from the last saves";
  EXPECT_TRUE(Errors.empty()) << Errors.front();
}

// What the taskbar widget does every second: the tick's snapshot, read
// inside the tick.  Measures the longest tick, snapshot included.
struct TTickTimer {
  explicit TTickTimer(TTrafficMonitor& M) : Monitor(M) {
    Id = M.SubscribeTick([this](const TTrafficMonitor::TTick&) { Shown = Monitor.Snapshot(); });
  }
  ~TTickTimer() { Monitor.Unsubscribe(Id); }
  template <class F>
  void Time(F&& Tick) {
    const auto Start = std::chrono::steady_clock::now();
    Tick();
    Longest = std::max(Longest, std::chrono::steady_clock::now() - Start);
  }
  long long LongestMs() const { return std::chrono::duration_cast<std::chrono::milliseconds>(Longest).count(); }
  TTrafficMonitor& Monitor;
  int Id = 0;
  std::shared_ptr<const TTrafficSnapshot> Shown;
  std::chrono::steady_clock::duration Longest{};
};

// Another program holds the file's lock across midnight while the widget
// shows the day: the day's totals are due again, and neither that read nor
// the minute's save may hold the GUI thread longer than the loop's brief
// wait.  Until the read works the figures shown stay the last ones read;
// a few seconds after the lock is gone the new day is read, and every
// second is booked into its own hour.
TEST_F(TrafficMonitorTest, ALockHeldAcrossMidnightNeverStallsTheLoopAndTheNewDayIsReadOnceItIsFree) {
  const std::string File = DataFolder.File("Meterix.db3");
  Clock = ComposeDateTime(EncodeDate(2024, 3, 9), EncodeTime(23, 58, 30));
  System.StepIn = 1000;
  TTrafficMonitor& M = TrafficMonitor();
  auto Unsaved = [] { return AdapterList().GetUnsavedTotals().DataIn; };
  TTickTimer Timer(M);
  Ticks(60);  // 23:59:30 saves
  ASSERT_EQ(Sqlite3(File, "SELECT DAY, HOUR, DATA_IN FROM USAGE"), "2024-03-09|23|60000\n");
  ASSERT_EQ(Timer.Shown->Day.DataIn, 60000u);
  const int Usual = Database().UsualBusyTimeout();
  ASSERT_GT(Usual, 5000);
  {
    Testing::TSqliteLockHolder Holder(File);
    // Ticks 61 to 135, 23:59:31 to 0:00:45: the day changes at tick 90,
    // the minute's save at tick 120 is refused.
    for (int I = 0; I < 75; ++I) {
      Timer.Time([&] { Ticks(1); });
      // The tick whose save failed ends there, unpublished.
      if (Timer.Shown->Tick != M.Ticks()) continue;
      EXPECT_EQ(Timer.Shown->Day.DataIn, 60000 + Unsaved()) << "the last figures read, at tick " << M.Ticks();
    }
  }
  RecordProperty("LongestTickMs", std::to_string(Timer.LongestMs()));
  // Far below the usual wait: a busy machine may stretch the brief one,
  // never up to this.
  EXPECT_LT(Timer.LongestMs(), Usual / 2) << "a tick waited for the lock";
  ASSERT_EQ(Errors.size(), 1u) << "the refused save, told once";
  EXPECT_NE(Errors[0].find("locked"), std::string::npos) << Errors[0];
  // The read is tried again within its retry period.
  Ticks(int(TTrafficMonitor::StoredRetryTicks));
  EXPECT_EQ(Timer.Shown->Day.DataIn, Unsaved()) << "the new day's own rows: none saved yet";
  Ticks(int(180 - M.Ticks()));  // 0:01:30 saves
  EXPECT_EQ(Sqlite3(File, "SELECT DAY, HOUR, DATA_IN FROM USAGE ORDER BY DAY, HOUR"),
            "2024-03-09|23|89000\n2024-03-10|0|91000\n");
  EXPECT_EQ(Timer.Shown->Day.DataIn, 91000u);
  EXPECT_EQ(Errors.size(), 1u);
}

// A second instance shows what the collecting one saves and reads the
// stored totals again every minute.  With the file's lock held across
// minutes by another program, no tick waits for it longer than the brief
// wait, the figures shown stay the last ones read, and the first read after
// the lock is gone shows everything saved.
TEST_F(TrafficMonitorTest, AWaitingInstanceWithTheLockHeldAcrossMinutesNeverStallsAndReadsOnceItIsFree) {
  const std::string File = DataFolder.File("Meterix.db3");
  auto Saved = [&](int Hour, uint64_t In) {
    Sqlite3(File, "INSERT OR IGNORE INTO USER (NAME) VALUES ('tester');"
                  "INSERT INTO USAGE (ADAPTER_ID, USER_ID, DAY, HOUR, DATA_IN, DATA_OUT) VALUES ((SELECT ID FROM "
                  "ADAPTER WHERE NAME = 'eth9'), (SELECT ID FROM USER WHERE NAME = 'tester'), '2024-03-09', " +
                      std::to_string(Hour) + ", " + std::to_string(In) + ", 0)");
  };
  FreeTrafficMonitor();
  FreeMultiSync();
  const int Collector = ::open(DefaultMultiSyncLockFile().c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(Collector, 0);
  ASSERT_EQ(::flock(Collector, LOCK_EX | LOCK_NB), 0);
  ASSERT_FALSE(MultiSync().Active());
  TTrafficMonitor& M = TrafficMonitor();
  M.OnError = [this](const std::string& Message) { Errors.push_back(Message); };
  TTickTimer Timer(M);
  Saved(8, 5000);
  Ticks(1);
  ASSERT_TRUE(M.Paused());
  ASSERT_EQ(Timer.Shown->Day.DataIn, 5000u);
  const int Usual = Database().UsualBusyTimeout();
  {
    Testing::TSqliteLockHolder Holder(File);
    // Ticks 2 to 131: the minutes' reads at ticks 60 and 120 are refused.
    for (int I = 0; I < 130; ++I) {
      Timer.Time([&] { Ticks(1); });
      ASSERT_EQ(Timer.Shown->Tick, M.Ticks());
      EXPECT_EQ(Timer.Shown->Day.DataIn, 5000u) << "the last figures read, at tick " << M.Ticks();
    }
  }
  RecordProperty("LongestTickMs", std::to_string(Timer.LongestMs()));
  EXPECT_LT(Timer.LongestMs(), Usual / 2) << "a tick waited for the lock";
  Saved(9, 7000);  // the collecting instance's save once the file is free
  Ticks(int(TTrafficMonitor::StoredRetryTicks));
  EXPECT_EQ(Timer.Shown->Day.DataIn, 12000u) << "read again within the retry period";
  EXPECT_TRUE(Errors.empty()) << Errors.front();
  ::close(Collector);
}

// Another thread of the program (a report, the uptime monitor) may hold the
// database while it waits out the file's long lock: the loop, and whatever
// reads the database in its tick, waits for it no longer than for another
// process.
TEST_F(TrafficMonitorTest, AnotherThreadHoldingTheDatabaseDoesNotStallTheLoop) {
  System.StepIn = 1000;
  TTrafficMonitor& M = TrafficMonitor();
  TTickTimer Timer(M);
  // A subscriber of the tick that reads the database itself.
  M.SubscribeTick([](const TTrafficMonitor::TTick& T) {
    if (T.Number == 59) TSQLiteDBEx::TGuard Guard(Database());
  });
  Ticks(58);
  ASSERT_EQ(Timer.Shown->Day.DataIn, AdapterList().GetUnsavedTotals().DataIn);
  std::mutex Lock;
  std::condition_variable Changed;
  bool Holding = false, Done = false;
  std::thread Worker([&] {
    TSQLiteDBEx::TGuard Guard(Database());
    std::unique_lock<std::mutex> G(Lock);
    Holding = true;
    Changed.notify_all();
    // Bounded, so that a loop that waits for it still ends the test.
    Changed.wait_for(G, std::chrono::seconds(20), [&] { return Done; });
  });
  {
    std::unique_lock<std::mutex> G(Lock);
    Changed.wait(G, [&] { return Holding; });
  }
  Timer.Time([&] { Ticks(1); });  // tick 59: the subscriber's read
  M.ReloadStoredTotals();
  Timer.Time([&] { Ticks(1); });  // tick 60: the save and the read
  {
    std::lock_guard<std::mutex> G(Lock);
    Done = true;
  }
  Changed.notify_all();
  Worker.join();
  RecordProperty("LongestTickMs", std::to_string(Timer.LongestMs()));
  EXPECT_LT(Timer.LongestMs(), Database().UsualBusyTimeout() / 2);
  ASSERT_EQ(Errors.size(), 2u) << "the subscriber's read and the save";
  for (const std::string& E : Errors) EXPECT_NE(E.find("locked"), std::string::npos) << E;
  EXPECT_EQ(Sqlite3(DataFolder.File("Meterix.db3"), "SELECT COUNT(*) FROM USAGE"), "0\n");
  Ticks(60);
  EXPECT_EQ(Usage(), "9|120000|0\n") << "the next minute saves everything";
  EXPECT_EQ(Timer.Shown->Day.DataIn, 120000u);
}

// The whole program's hour is copied into a snapshot only while a view draws
// it; otherwise every snapshot shares the one empty history.
TEST_F(TrafficMonitorTest, TheTotalHistoriesAreCopiedOnlyWhileAViewDrawsThem) {
  System.StepIn = 1000;
  TTrafficMonitor& M = TrafficMonitor();
  Ticks(3);
  ASSERT_GT(AdapterList().TotalIn.Count, 0);
  EXPECT_EQ(M.Snapshot()->TotalIn.get(), TTrafficSnapshot::EmptyHistory().get()) << "nobody asked";
  EXPECT_EQ(M.Snapshot()->TotalOut.get(), TTrafficSnapshot::EmptyHistory().get());
  bool Wanted = true;
  M.TotalHistoriesWanted = [&] { return Wanted; };
  Ticks(1);
  auto Drawn = M.Snapshot();
  ASSERT_NE(Drawn->TotalIn.get(), TTrafficSnapshot::EmptyHistory().get());
  EXPECT_EQ(Drawn->TotalIn->Count, AdapterList().TotalIn.Count);
  EXPECT_EQ(Drawn->TotalIn->GetSample(0), AdapterList().TotalIn.GetSample(0));
  EXPECT_EQ(Drawn->TotalOut->TotalPushes, AdapterList().TotalOut.TotalPushes);
  System.StepIn = 5000;
  Ticks(1);
  EXPECT_EQ(M.Snapshot()->TotalIn->GetSample(0), 5000u);
  EXPECT_EQ(Drawn->TotalIn->GetSample(0), 1000u) << "a kept snapshot never changes";
  Wanted = false;
  Ticks(1);
  EXPECT_EQ(M.Snapshot()->TotalIn.get(), TTrafficSnapshot::EmptyHistory().get()) << "the view stopped drawing";
  M.TotalHistoriesWanted = nullptr;
}

// The widget reads the totals every second: a block nobody holds takes
// the new second alone, and is copied whole only when one second is not
// all that changed (the totals remade, seconds missed, a view holding the
// block).  Whatever the way, the snapshot holds the list's totals.
TEST_F(TrafficMonitorTest, TheTotalHistoriesTakeOnlyTheNewSecondWhileNobodyHoldsThem) {
  TTrafficMonitor& M = TrafficMonitor();
  M.TotalHistoriesWanted = [] { return true; };
  const TAdapterList& L = AdapterList();
  auto Same = [&](const TTrafficSnapshot& S) {
    return *S.TotalIn == L.TotalIn && *S.TotalOut == L.TotalOut && S.TotalIn->Head == L.TotalIn.Head;
  };
  uint64_t Step = 1000;
  auto Second = [&] {
    System.StepIn = Step;
    System.StepOut = Step / 10 + 3;
    Step += 777;
    Ticks(1);
  };
  Second();
  EXPECT_TRUE(Same(*M.Snapshot()));
  uint64_t Copies = M.HistoryCopies();
  for (int I = 0; I < 5; ++I) {
    Second();
    EXPECT_TRUE(Same(*M.Snapshot())) << "second " << I;
  }
  EXPECT_EQ(M.HistoryCopies(), Copies) << "the whole hour copied each second";

  struct TCase {
    const char* Name;
    std::function<void()> Between;
  };
  std::shared_ptr<const TTrafficSnapshot> Held;
  const TCase Cases[] = {
      {"a view holds the last snapshot", [&] { Held = M.Snapshot(); }},
      {"the totals were remade", [&] { AdapterList().UpdateTotals(); }},
      {"a second nobody read", [&] { Second(); }},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    M.Snapshot();
    Copies = M.HistoryCopies();
    C.Between();
    const TTrafficSnapshot Before = Held ? *Held : TTrafficSnapshot{};
    Second();
    EXPECT_TRUE(Same(*M.Snapshot()));
    EXPECT_EQ(M.HistoryCopies(), Copies + 2);
    if (Held) {
      EXPECT_EQ(Held->TotalIn->GetSample(0), Before.TotalIn->GetSample(0)) << "a kept snapshot changed";
      EXPECT_FALSE(*Held->TotalIn == L.TotalIn);
      Held.reset();
    }
  }
  M.TotalHistoriesWanted = nullptr;
}

// Most seconds nobody reads the snapshot: a tick only marks it due, and the
// first read builds it as it stood at that tick, whenever the read comes.
TEST_F(TrafficMonitorTest, TheSnapshotIsBuiltWhenReadAsItStoodAtItsTick) {
  System.StepIn = 1000;
  TTrafficMonitor& M = TrafficMonitor();
  int Builds = 0;  // the build asks whether a view draws the totals
  M.TotalHistoriesWanted = [&] {
    ++Builds;
    return false;
  };
  Ticks(5);
  EXPECT_EQ(Builds, 0) << "nobody read it";
  const TDateTime TickTime = Clock;
  Clock += 0.5 / SecsPerDay;  // the read comes half a second later
  const auto S = M.Snapshot();
  EXPECT_EQ(Builds, 1);
  EXPECT_EQ(S->Tick, 5u);
  EXPECT_EQ(S->Time, TickTime);
  EXPECT_EQ(S->Session.DataIn, 5000u);
  EXPECT_EQ(M.Snapshot(), S) << "built once per tick";
  EXPECT_EQ(Builds, 1);
  Ticks(1);
  EXPECT_EQ(M.Snapshot()->Session.DataIn, 6000u);
  EXPECT_EQ(S->Session.DataIn, 5000u) << "a kept snapshot never changes";
  // Publish builds at once, at the clock's time.
  EXPECT_EQ(M.Publish()->Time, Clock);
  EXPECT_EQ(Builds, 3);
  M.TotalHistoriesWanted = nullptr;
}

// Another process held the database file's lock when the program started
// (a backup tool, a second program): the program runs on the in-memory
// stand-in, which must store nothing, while the loop counts on and tries the
// file every minute.  Once it is free the stored adapters and settings are
// taken up and every hour's traffic is booked into that hour.
class TrafficMonitorBusyStart : public TrafficMonitorTest {
 protected:
  void SetUp() override {
    Platform::SetUserLocaleName("en_US.UTF-8");
    Language().SetLanguage("English");
    Clock = ComposeDateTime(EncodeDate(2024, 3, 9), EncodeTime(9, 58, 0));
    SetClockForTests([this] { return Clock; });
    File = DataFolder.File("Meterix.db3");
    { ASSERT_FALSE(TMeterixDB::Open(File)->IsFallback()); }
    Sqlite3(File, "INSERT INTO ADAPTER (NAME, KIND, DESC, ACTIVE) VALUES ('eth9', 0, 'Test uplink', 1); "
                  "INSERT INTO CONFIG VALUES ('GraphDataFile', '" + DataFolder.File("traffic.log") + "')");
    Holder = std::make_unique<Testing::TSqliteLockHolder>(File);
    ASSERT_TRUE(Holder->Held());
    ASSERT_TRUE(CollectingSoon());
    // Start-up as the form does it, on whatever the database gives.
    ASSERT_TRUE(Database().WaitingForFile()) << Database().FallbackReason();
    Settings().Load();
    Settings().Hidden().UptimeTargets = "none";
    // Without the stored choice the gateway rule would leave eth9 off.
    System.Gateway = false;
    AdapterList().CreateIfList = [this] { return std::make_unique<TFakeIfList>(System); };
    AdapterList().Load(Database());
    AdapterList().UpdateCounters(Database());
    TTrafficMonitor& M = TrafficMonitor();
    M.OnError = [this](const std::string& Message) { Errors.push_back(Message); };
    M.SubscribeDatabaseOpened([this] { ++Opened; });
    M.SubscribeMinute([this](const TTrafficMonitor::TTick&) { ++Minutes; });
    System.StepIn = 1000;
    System.StepOut = 10;
  }
  void TearDown() override {
    Holder.reset();
    TrafficMonitorTest::TearDown();
  }
  std::string File;
  std::unique_ptr<Testing::TSqliteLockHolder> Holder;
  int Opened = 0;
  int Minutes = 0;
};

TEST_F(TrafficMonitorBusyStart, CountsMeanwhileAndBooksEachHourOnceTheFileIsFree) {
  Ticks(60);  // 9:59:00, the first minute: the file is still locked
  EXPECT_TRUE(Database().WaitingForFile());
  EXPECT_EQ(Opened, 0);
  EXPECT_EQ(Minutes, 0) << "a minute whose save did not reach the file";
  {
    TSQLiteDBEx::TGuard G(Database());
    Database().GetTable("SELECT COUNT(*) FROM USAGE");
    EXPECT_EQ(Database().GetTableValue(1), "0") << "nothing is saved into the stand-in";
    Database().FreeTable();
  }
  Ticks(40);
  Holder->Release();
  Ticks(20);  // tick 120 at 10:00:00 opens the file, then saves
  EXPECT_FALSE(Database().WaitingForFile()) << Database().FallbackReason();
  EXPECT_EQ(Opened, 1);
  EXPECT_EQ(Minutes, 1) << "the minute whose save reached the file";
  EXPECT_EQ(Settings().Hidden().GraphDataFile.Get(), DataFolder.File("traffic.log")) << "stored settings in force";
  ASSERT_EQ(AdapterList().Count(), 2);
  const int Eth9 = AdapterList()[0].Name == "eth9" ? 0 : 1;
  ASSERT_EQ(AdapterList()[Eth9].Name, "eth9");
  EXPECT_TRUE(AdapterList()[Eth9].Active()) << "the stored choice, not the gateway rule";
  EXPECT_TRUE(AdapterList()[Eth9].HasRow);
  EXPECT_EQ(Sqlite3(File, "SELECT DAY, HOUR, DATA_IN, DATA_OUT FROM USAGE ORDER BY HOUR"),
            "2024-03-09|9|119000|1190\n2024-03-09|10|1000|10\n");
  Ticks(60);
  EXPECT_EQ(Sqlite3(File, "SELECT HOUR, DATA_IN FROM USAGE ORDER BY HOUR"), "9|119000\n10|61000\n");
  EXPECT_EQ(Opened, 1);
  EXPECT_EQ(Minutes, 2);
  EXPECT_TRUE(Errors.empty()) << Errors.front();
}

// A failure after the file opened but before what it stores was in force
// (here the view's own step) must not leave the stand-in's state for good:
// the next minute takes the file up again, whole.
TEST_F(TrafficMonitorBusyStart, ATakeUpThatFailsHalfWayIsDoneAgainAtTheNextMinute) {
  int Tries = 0;
  TrafficMonitor().SubscribeDatabaseOpened([&Tries] {
    if (++Tries == 1) throw std::runtime_error("the view could not apply the stored settings");
  });
  Ticks(100);
  Holder->Release();
  Ticks(20);  // tick 120 opens the file; the take-up fails at its last step
  EXPECT_FALSE(Database().WaitingForFile()) << Database().FallbackReason();
  EXPECT_EQ(Tries, 1);
  Ticks(60);
  EXPECT_EQ(Tries, 2) << "the take-up is tried again";
  Ticks(60);
  EXPECT_EQ(Tries, 2) << "and once done, not again";
  EXPECT_EQ(Sqlite3(File, "SELECT HOUR, DATA_IN FROM USAGE ORDER BY HOUR"), "9|119000\n10|121000\n");
}

// The program ends while the file is still busy: the exit save waits for it
// within its bound, and what it could not write is said.
TEST_F(TrafficMonitorBusyStart, TheExitSaveWaitsForTheFileWithinItsBound) {
  Ticks(30);
  std::thread Freed([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    Holder->Release();
  });
  EXPECT_TRUE(TrafficMonitor().SaveAtExit());
  Freed.join();
  EXPECT_EQ(Sqlite3(File, "SELECT HOUR, DATA_IN FROM USAGE"), "9|31000\n") << "thirty ticks and the last reading";
}

// A chart's Clear while the file is busy: its save waits for the file as
// the minute's does, nothing counted is lost, and the failure is told once.
TEST_F(TrafficMonitorBusyStart, AClearWhileTheFileIsBusyKeepsTheCountsAndTellsItOnce) {
  TAdapterItem* Eth9 = nullptr;
  for (int I = 0; I < AdapterList().Count(); ++I)
    if (AdapterList()[I].Name == "eth9") Eth9 = &AdapterList()[I];
  ASSERT_NE(Eth9, nullptr);
  Eth9->SetActive(true);
  Ticks(10);
  TTrafficMonitor& M = TrafficMonitor();
  M.ClearAdapter("eth9");
  EXPECT_EQ(Eth9->InHistory.Count, 0);
  EXPECT_EQ(Eth9->SessionIn, 0u);
  EXPECT_EQ(Eth9->AllUnsavedIn(), 11000u) << "ten ticks and the clear's own reading";
  ASSERT_NE(M.Snapshot()->Find("eth9"), nullptr);
  // Without a graph window nothing draws eth9's hour, so the snapshot
  // shares the empty history instead of copying it (the cleared chart of a
  // window is the main view's test).
  EXPECT_EQ(M.Snapshot()->Find("eth9")->InHistory, TTrafficSnapshot::EmptyHistory());
  M.ClearAdapter("eth9");
  EXPECT_EQ(Eth9->AllUnsavedIn(), 12000u);
  ASSERT_EQ(Errors.size(), 1u);
  EXPECT_NE(Errors[0].find("locked"), std::string::npos) << Errors[0];
  Holder->Release();
  EXPECT_TRUE(M.SaveNow());
  EXPECT_EQ(Sqlite3(File, "SELECT HOUR, DATA_IN FROM USAGE"), "9|13000\n");
  EXPECT_EQ(Errors.size(), 1u);
}

TEST_F(TrafficMonitorBusyStart, AnExitWhileTheFileStaysBusySaysWhatWasLost) {
  for (int I = 0; I < AdapterList().Count(); ++I)  // switched on, so its traffic was to be saved
    if (AdapterList()[I].Name == "eth9") AdapterList()[I].SetActive(true);
  Ticks(10);
  testing::internal::CaptureStderr();
  EXPECT_FALSE(TrafficMonitor().SaveAtExit());
  const std::string Said = testing::internal::GetCapturedStderr();
  EXPECT_NE(Said.find("11000 bytes received"), std::string::npos) << Said;
  EXPECT_NE(Said.find("locked"), std::string::npos) << Said;
  Holder->Release();
  EXPECT_EQ(Sqlite3(File, "SELECT COUNT(*) FROM USAGE"), "0\n");
}

// A database file the program must refuse: a link in its place, or a data
// folder others may write.  The refusal stands for the session: nothing is
// saved into the in-memory stand-in, the file is looked at every minute,
// and at the end what could not be written is said on standard error.  Once
// the user mends it, the next minute takes the file up with every count.
class TrafficMonitorRefusedStart : public TrafficMonitorTest, public testing::WithParamInterface<int> {
 protected:
  void SetUp() override {
    Platform::SetUserLocaleName("en_US.UTF-8");
    Language().SetLanguage("English");
    Clock = ComposeDateTime(EncodeDate(2024, 3, 9), EncodeTime(9, 0, 0));
    SetClockForTests([this] { return Clock; });
    File = DataFolder.File("Meterix.db3");
    Elsewhere = DataFolder.File("elsewhere.db3");
    // The instance's lock is taken before the folder is opened to others:
    // the database's own refusal is what is looked at here.
    ASSERT_TRUE(CollectingSoon());
    if (GetParam() == 0) {
      { ASSERT_FALSE(TMeterixDB::Open(Elsewhere)->IsFallback()); }
      ASSERT_EQ(symlink(Elsewhere.c_str(), File.c_str()), 0);
      Reason = "is a symbolic link";
      Mend = [this] { return ::unlink(File.c_str()) == 0 && ::rename(Elsewhere.c_str(), File.c_str()) == 0; };
    } else {
      { ASSERT_FALSE(TMeterixDB::Open(File)->IsFallback()); }
      ASSERT_EQ(chmod(DataFolder.Path().c_str(), 0777), 0);
      Reason = "is writable by other users";
      Mend = [this] { return chmod(DataFolder.Path().c_str(), 0700) == 0; };
    }
    ASSERT_TRUE(Database().IsFallback());
    Settings().Load();
    Settings().Hidden().UptimeTargets = "none";
    AdapterList().CreateIfList = [this] { return std::make_unique<TFakeIfList>(System); };
    AdapterList().Load(Database());
    AdapterList().UpdateCounters(Database());
    TTrafficMonitor& M = TrafficMonitor();
    M.OnError = [this](const std::string& Message) { Errors.push_back(Message); };
    M.SubscribeMinute([this](const TTrafficMonitor::TTick&) { ++Minutes; });
    System.StepIn = 1000;
    System.StepOut = 10;
  }
  void TearDown() override {
    chmod(DataFolder.Path().c_str(), 0700);
    TrafficMonitorTest::TearDown();
  }
  // The file the program should have written, wherever the link led.
  std::string Stored(const std::string& SQL) {
    return Sqlite3(Testing::FileExists(Elsewhere) ? Elsewhere : File, SQL);
  }
  std::string File, Elsewhere, Reason;
  std::function<bool()> Mend;
  int Minutes = 0;
};

TEST_P(TrafficMonitorRefusedStart, NothingIsSavedIntoMemoryAndTheExitSaysWhatWasLost) {
  EXPECT_TRUE(Database().WaitingForFile()) << "the refused file is not looked at again";
  Ticks(70);
  EXPECT_EQ(Minutes, 0) << "a minute whose save cannot have reached the file";
  {
    TSQLiteDBEx::TGuard G(Database());
    Database().GetTable("SELECT COUNT(*) FROM USAGE");
    EXPECT_EQ(Database().GetTableValue(1), "0") << "saved into the stand-in";
    Database().FreeTable();
  }
  testing::internal::CaptureStderr();
  EXPECT_FALSE(TrafficMonitor().SaveAtExit());
  const std::string Said = testing::internal::GetCapturedStderr();
  EXPECT_NE(Said.find("71000 bytes received and 710 bytes sent could not be saved"), std::string::npos) << Said;
  EXPECT_NE(Said.find(Reason), std::string::npos) << Said;
  EXPECT_EQ(Stored("SELECT COUNT(*) FROM USAGE"), "0\n");
}

TEST_P(TrafficMonitorRefusedStart, OnceMendedTheNextMinuteTakesTheFileUpWithEveryCount) {
  Ticks(70);
  ASSERT_TRUE(Mend());
  Ticks(50);  // tick 120 opens the file, then saves
  EXPECT_FALSE(Database().IsFallback()) << Database().FallbackReason();
  EXPECT_EQ(Minutes, 1);
  EXPECT_EQ(Sqlite3(File, "SELECT HOUR, DATA_IN, DATA_OUT FROM USAGE"), "9|120000|1200\n");
  EXPECT_TRUE(TrafficMonitor().SaveAtExit());
}

INSTANTIATE_TEST_SUITE_P(LinkOrOpenFolder, TrafficMonitorRefusedStart, testing::Values(0, 1),
                         [](const testing::TestParamInfo<int>& I) {
                           return std::string(I.param == 0 ? "ALinkInItsPlace" : "AFolderOthersMayWrite");
                         });

// The applications' counts live in the tracker until a save writes them: a
// chart's Clear whose save fails empties the chart, never the tracker.
TEST_F(TrafficMonitorBusyStart, ClearingTheApplicationsChartWhileTheFileIsBusyKeepsWhatTheyMoved) {
  // The program's device for the applications adapter, whose reset empties
  // the tracker.
  RegisterProcessDevice();
  ProcessTracker().Clear();
  TAdapterItem& Apps = ApplicationsOn();
  TTrafficMonitor& M = TrafficMonitor();
  Ticks(1);
  AppReading(4242, 0, 0);
  AppReading(4242, 7000, 70);
  Ticks(2);
  ASSERT_GT(Apps.InHistory.Count, 0);
  M.ClearAdapter(Apps.Name);
  EXPECT_EQ(Apps.InHistory.Count, 0) << "the chart starts again";
  EXPECT_EQ(Apps.SessionIn, 0u);
  EXPECT_EQ(TrackedIn(4242), 7000u) << "the tracker keeps what the failed save could not write";
  Holder->Release();
  EXPECT_TRUE(M.SaveNow());
  EXPECT_EQ(Sqlite3(File, "SELECT SUM(DATA_IN) FROM PROCESS_USAGE"), "7000\n");
  Apps.SetActive(false);
  ProcessTracker().Clear();
}

}  // namespace
}  // namespace Meterix

namespace Meterix {
namespace {

// Seconds left to a rest are booked later as the ticks they replace: each
// a zero second in the link's and the totals' histories, the tick count
// on, the hour rolled by the clock, and the minute's save at its own tick
// with every byte counted before the rest.
TEST_F(TrafficMonitorTest, QuietSecondsAreBookedAsTheTicksTheyReplace) {
  System.StepIn = 1000;
  System.StepOut = 10;
  Ticks(5);
  System.StepIn = System.StepOut = 0;
  Ticks(1);
  const TAdapterItem& Link = AdapterList()[0];
  const uint32_t Pushes = Link.InHistory.TotalPushes, TotalPushes = AdapterList().TotalIn.TotalPushes;
  Clock += 53.0 / SecsPerDay;
  TrafficMonitor().PassQuietSeconds(53);
  EXPECT_EQ(TrafficMonitor().Ticks(), 59u);
  EXPECT_EQ(Link.InHistory.TotalPushes, Pushes + 53);
  EXPECT_EQ(AdapterList().TotalIn.TotalPushes, TotalPushes + 53);
  EXPECT_EQ(Link.InHistory.GetSample(54), 1000u) << "the last second of traffic moved back by the quiet ones";
  EXPECT_EQ(AdapterList().TotalIn.Peak(54), 0u);
  EXPECT_EQ(Usage(), "");
  System.StepIn = 7;
  Ticks(1);  // tick 60
  EXPECT_EQ(Usage(), "9|5007|50\n");
  EXPECT_EQ(Link.InHistory.GetSample(0), 7u);
  EXPECT_EQ(AdapterList().TotalIn.TotalPushes, TotalPushes + 54);
  EXPECT_TRUE(Errors.empty()) << Errors.front();
}

// A rest may cover only ticks that would change nothing: the seconds the
// views draw (and the mean's) all zero, and never the tick of the
// minute's save, of the traffic log, of the alert's window or of a
// subscriber that needs one; routers and the applications are polled by
// the tick, so with one active there is no rest.
TEST_F(TrafficMonitorTest, ARestCoversOnlyTicksThatWouldChangeNothing) {
  TTrafficMonitor& M = TrafficMonitor();
  Settings().Hidden().MeanSamples = 3;
  System.StepIn = 1000;
  Ticks(5);
  System.StepIn = 0;
  Ticks(4);
  ASSERT_EQ(M.Ticks(), 9u);
  EXPECT_EQ(M.RestAllowance(5), 0u) << "the fifth newest second had traffic";
  EXPECT_EQ(M.RestAllowance(4), 50u) << "every tick up to the minute's 60th";
  Settings().Hidden().MeanSamples = 5;
  EXPECT_EQ(M.RestAllowance(0), 0u) << "the mean still reads the traffic";
  Settings().Hidden().MeanSamples = 3;

  Settings().Hidden().GraphDataFile = DataFolder.File("traffic.log");
  Settings().Hidden().GraphDataPeriod = 7;
  EXPECT_EQ(M.RestAllowance(4), 4u) << "the log's line at tick 14";
  Settings().Hidden().GraphDataFile = "";
  EXPECT_EQ(M.RestAllowance(4), 50u) << "no log without its file";

  TSettings& S = Settings();
  S.NotificationEnabled = true;
  S.NotifyHours = 2;
  S.NotifySizeValue = 2;
  S.NotifySizeUnit = 0;
  S.NotifyTimeValue = 20;
  S.NotifyTimeUnit = 0;
  NotifyHandler().WindowStart = Clock - 5.0 / SecsPerDay;
  EXPECT_EQ(M.RestAllowance(4), 14u) << "the window ends at its 20th second";
  S.NotificationEnabled = false;

  const int Limit = M.SubscribeRestLimit([](uint32_t Last) { return Last == 9 ? 2u : 0u; });
  EXPECT_EQ(M.RestAllowance(4), 2u);
  M.Unsubscribe(Limit);
  EXPECT_EQ(M.RestAllowance(4), 50u);

  TAdapterItem& Router = AdapterList().Add(std::make_unique<TAdapterItem>("router", "Router", akSNMPRouter));
  EXPECT_EQ(M.RestAllowance(4), 50u) << "an inactive router is not polled";
  Router.SetActive(true);
  EXPECT_EQ(M.RestAllowance(4), 0u);
  Router.SetActive(false);

  Ticks(50);  // tick 59
  EXPECT_EQ(M.RestAllowance(4), 0u) << "the next tick saves";
  Ticks(1);
  EXPECT_EQ(M.RestAllowance(4), 59u);
  EXPECT_TRUE(Errors.empty()) << Errors.front();
}

}  // namespace
}  // namespace Meterix
