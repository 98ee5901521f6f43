// The usage report's reset and restore with the program's real loop: a
// builder file plus the uplink "eth9" of a fake system, ticks driven by
// the test (also while the reset's dialog is open), and the file, the
// monitor's snapshot and the window compared after each step.
#include <gtest/gtest.h>

#include <QAction>
#include <algorithm>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <chrono>
#include <filesystem>
#include <sstream>

#include "core/settings/formatter.h"
#include "core/settings/language.h"
#include "core/settings/settings.h"
#include "core/storage/meterix_db.h"
#include "platform/os/locale_info.h"
#include "platform/ui/run_guarded.h"
#include "platform/ui/tests/modal_answer.h"
#include "shell/pass_prompt.h"
#include "tests/support/sqlite_lock_holder.h"
#include "tests/support/temp_data_folder.h"
#include "tests/support/usage_db_builder.h"
#include "tests/support/wait_for.h"
#include "traffic/adapter_list.h"
#include "traffic/multi_sync.h"
#include "traffic/net_selection.h"
#include "traffic/tests/fake_uplink.h"
#include "traffic/traffic_monitor.h"
#include "traffic/uptime.h"
#include "windows/general_usage_frame.h"
#include "windows/reset_init.h"
#include "windows/usage_report.h"

namespace Meterix {
namespace {

using Testing::Sqlite3;

constexpr uint64_t MB = 1048576, KB = 1024;

class UsageReportReset : public Testing::TempDataFolderTest {
 protected:
  void SetUp() override {
    Testing::TUsageDbShape S;
    S.LastDay = EncodeDate(2024, 3, 31);
    S.Years = 1;
    S.Adapters = 1;
    S.Users = 3;
    S.QuotedNames = true;
    std::filesystem::copy_file(Testing::CachedUsageDb(::testing::TempDir() + "/usage_report_reset_cache", S), File());
    Sqlite3(File(), "INSERT INTO ADAPTER (NAME, KIND, DESC, ACTIVE) VALUES ('eth9', 0, 'Test uplink', 1)");
    // Half a minute into the hour: the test's ticks stay in it.
    Clock = ComposeDateTime(EncodeDate(2024, 3, 31), EncodeTime(12, 0, 30));
    SetClockForTests([this] { return Clock; });
    Platform::SetUserLocaleName("en_US.UTF-8");
    Language().SetLanguage("English");
    // This process's instance counts once it holds the collecting lock.
    ASSERT_TRUE(Testing::WaitFor([] { return MultiSync().Active(); }));
    ASSERT_FALSE(Database().IsFallback()) << Database().FallbackReason();
    Settings().Load();
    Settings().Hidden().UptimeTargets = "none";
    Settings().Hidden().VolumeMult = 0;
    Settings().GeneralLeftPane = 0;   // Today
    Settings().GeneralRightPane = 5;  // Since
    Settings().Save();  // in the file, so that a restored copy keeps the probe off too
    AdapterList().CreateIfList = [this] { return std::make_unique<Testing::TFakeUplinkList>(System); };
    AdapterList().Load(Database());
    AdapterList().UpdateCounters(Database());
    Platform::SetApplicationErrorHandler([this](const std::string& Message) { Errors.push_back(Message); });
    System.StepIn = 1000;
    System.StepOut = 10;
  }
  void TearDown() override {
    Report.reset();
    Platform::SetApplicationErrorHandler(nullptr);
    Settings().SetUserPassword("");
    FreeTrafficMonitor();
    FreeUptime();
    FreeAdapterList();
    FreeKnownNetworks();
    FreeMultiSync();
    FreeDatabase();
    SetClockForTests(nullptr);
    Platform::SetUserLocaleName("");
  }
  std::string File() const { return DataFolder.File("Meterix.db3"); }
  void Ticks(int N) {
    for (int I = 0; I < N; ++I) {
      Clock += 1.0 / SecsPerDay;
      TrafficMonitor().Tick();
    }
  }
  void Open() {
    TrafficMonitor().Publish();
    Report = std::make_unique<TfmUsageReport>();
    Report->show();
  }
  void ChooseUser(const std::string& Name) {
    for (QAction* A : Report->pmUsers->actions())
      if (A->text().toStdString() == Name) return A->trigger();
    FAIL() << "no user " << Name;
  }
  // The reset's dialog gets these amounts (in MB and KB); During runs while
  // it is open, before OK.
  void AnswerReset(const char* InMB, const char* OutKB, std::function<void()> During = {}) {
    Testing::AnswerNextModal<TfmResetInit>([=, this](TfmResetInit& D) {
      Asked = D.lbWarning->text().toStdString();
      D.leBytesIn->setText(QString::fromLatin1(InMB));
      D.cmbBytesUnitIn->setCurrentIndex(1);
      D.leBytesOut->setText(QString::fromLatin1(OutKB));
      D.cmbBytesUnitOut->setCurrentIndex(0);
      if (During) During();
      D.accept();
    });
  }
  int64_t Rows(std::string User) {
    for (size_t At = User.find('\''); At != std::string::npos; At = User.find('\'', At + 2)) User.insert(At, 1, '\'');
    return std::stoll(Sqlite3(File(), "SELECT COUNT(*) FROM USAGE WHERE USER_ID = (SELECT ID FROM USER WHERE NAME = '" +
                                          User + "')"));
  }
  uint64_t Eth9In() {
    return std::stoull(Sqlite3(File(), "SELECT TOTAL(DATA_IN) FROM USAGE U JOIN ADAPTER A ON A.ID = U.ADAPTER_ID "
                                       "WHERE A.NAME = 'eth9'"));
  }
  std::string Stored() { return Sqlite3(File(), "SELECT TOTAL(DATA_IN) || '|' || TOTAL(DATA_OUT) FROM USAGE"); }
  static std::string Pair(uint64_t In, uint64_t Out) {
    return std::to_string(In) + ".0|" + std::to_string(Out) + ".0\n";
  }

  Testing::TFakeUplink System;
  TDateTime Clock = 0;
  std::vector<std::string> Errors;
  std::string Asked;
  std::unique_ptr<TfmUsageReport> Report;
};

// Counted before the reset, saved by a minute that runs while the dialog
// is open, or counted after it: the file, the monitor's totals and the
// window hold the credited amounts and what came after, each once.
TEST_F(UsageReportReset, AResetOfAllUsersLeavesExactlyTheCreditedAmountsAndWhatCameAfter) {
  Ticks(30);  // unsaved
  Open();
  AnswerReset("5", "3", [this] {
    Ticks(40);  // the minute's save falls in the dialog
    // Nothing moves at the moment of the reset: the fake link would add a
    // step at every reading, also at the loads' own.
    System.StepIn = System.StepOut = 0;
  });
  Report->acReset->trigger();
  System.StepIn = 1000;
  System.StepOut = 10;
  ASSERT_TRUE(Errors.empty()) << Errors.front();
  EXPECT_EQ(Asked, "Are you sure you want to reset all statistics for 'All Users Combined'?");
  const uint64_t In = 5 * MB, Out = 3 * KB;
  EXPECT_EQ(Stored(), Pair(In, Out));
  EXPECT_EQ(Sqlite3(File(), "SELECT COUNT(*), MIN(A.NAME), MIN(U.HOUR) FROM USAGE U JOIN ADAPTER A ON A.ID = "
                            "U.ADAPTER_ID"),
            "1|eth0|12\n")
      << "only the first active adapter is credited, in the current hour";
  EXPECT_EQ(PublishedSnapshot()->Day.DataIn, In);
  EXPECT_EQ(PublishedSnapshot()->Day.DataOut, Out);
  EXPECT_EQ(Report->lbLeftRecvValue->text().toStdString(), "\u25BC " + Formatter().FormatBytes(In));
  EXPECT_EQ(Report->lbRightSentValue->text().toStdString(), "\u25B2 " + Formatter().FormatBytes(Out));

  Ticks(10);
  EXPECT_EQ(PublishedSnapshot()->Day.DataIn, In + 10 * 1000) << "live: the credit and ten seconds";
  Ticks(40);  // the next minute's save
  EXPECT_EQ(Stored(), Pair(In + 50 * 1000, Out + 50 * 10));
  EXPECT_EQ(PublishedSnapshot()->Day.DataIn, In + 50 * 1000);
  Report->LoadActiveTab();
  EXPECT_EQ(Report->lbLeftRecvValue->text().toStdString(), "\u25BC " + Formatter().FormatBytes(In + 50 * 1000));
  EXPECT_TRUE(Errors.empty()) << Errors.front();
}

// The user filter's name is bound, apostrophe and all: exactly that user's
// rows go, behind the password.
TEST_F(UsageReportReset, AUserWithAnApostropheLosesExactlyTheirRowsBehindThePassword) {
  System.StepIn = System.StepOut = 0;  // the rows alone are compared
  Settings().SetUserPassword("Right one");
  Settings().Save();
  Open();
  ChooseUser("o'brien");
  const int64_t Others = Rows("x' OR '1'='1"), OBrien = Rows("o'brien");
  ASSERT_GT(OBrien, 0);
  const std::string Before = Stored();

  Testing::AnswerNextModal<TfmPassPrompt>([](TfmPassPrompt& D) {
    D.lePassword->setText(QStringLiteral("wrong"));
    D.accept();
  });
  Testing::AnswerNextModal<QMessageBox>([](QMessageBox& B) { B.accept(); });
  Report->acReset->trigger();
  EXPECT_EQ(Rows("o'brien"), OBrien) << "a wrong password changes nothing";
  EXPECT_EQ(Stored(), Before);

  Testing::AnswerNextModal<TfmPassPrompt>([](TfmPassPrompt& D) {
    D.lePassword->setText(QStringLiteral("Right one"));
    D.accept();
  });
  AnswerReset("0", "0");
  Report->acReset->trigger();
  ASSERT_TRUE(Errors.empty()) << Errors.front();
  EXPECT_EQ(Asked, "Are you sure you want to reset all statistics for 'o''brien'?");
  EXPECT_EQ(Rows("o'brien"), 0);
  EXPECT_EQ(Rows("x' OR '1'='1"), Others);
  EXPECT_EQ(Sqlite3(File(), "SELECT COUNT(*) FROM USER WHERE NAME = 'o''brien'"), "0\n");
  // The deleted user once stayed in the Users menu and the caption: the
  // report falls back to all users, and the menu lists only those stored.
  std::vector<std::string> Menu;
  for (QAction* A : Report->pmUsers->actions()) {
    Menu.push_back(A->text().toStdString());
    if (A->isChecked()) {
      EXPECT_EQ(Menu.back(), "All Users Combined");
    }
  }
  ASSERT_FALSE(Menu.empty());
  EXPECT_EQ(Menu.front(), "All Users Combined");
  EXPECT_EQ(std::count(Menu.begin(), Menu.end(), "o'brien"), 0);
  EXPECT_EQ(std::count(Menu.begin(), Menu.end(), "x' OR '1'='1"), 1);
  EXPECT_EQ(Report->windowTitle().toStdString().find("o'brien"), std::string::npos);
  EXPECT_EQ(Report->windowTitle().toStdString().rfind("Usage Report for All Users Combined", 0), 0u)
      << Report->windowTitle().toStdString();
}

// A delete that cannot run (another process holds the file) raises, says
// so, and leaves the rows and the counters: what was counted before is
// saved once the file is free.
TEST_F(UsageReportReset, AFailedDeleteSaysSoAndKeepsTheRowsAndTheCounts) {
  Open();
  Ticks(30);
  const std::string Before = Stored();
  const uint64_t Eth9Before = Eth9In();
  Database().SetBusyTimeout(50);
  {
    Testing::TSqliteLockHolder Lock(File());
    ASSERT_TRUE(Lock.Held());
    AnswerReset("5", "0");
    Report->acReset->trigger();
  }
  Database().SetBusyTimeout(Database().UsualBusyTimeout());
  ASSERT_EQ(Errors.size(), 1u);
  EXPECT_NE(Errors[0].find("locked"), std::string::npos) << Errors[0];
  EXPECT_EQ(Stored(), Before);
  Ticks(30);  // the minute
  EXPECT_EQ(Eth9In(), Eth9Before + 60 * 1000) << "the seconds before the failed reset were kept";
}

// A restored copy whose adapters differ: the monitor takes the copy's
// adapters and their choice of Active, so its next save neither brings
// back the old choice nor books an adapter the copy switched off.
TEST_F(UsageReportReset, ARestoreTakesUpTheCopysAdapters) {
  Open();
  const std::string Copy = DataFolder.File("copy.DB3");
  ASSERT_TRUE(Report->BackupTo(Copy));
  Sqlite3(Copy, "UPDATE ADAPTER SET ACTIVE = 0 WHERE NAME = 'eth9';"
                "INSERT INTO ADAPTER (NAME, KIND, DESC, ACTIVE) VALUES ('wlan7', 0, 'Restored radio', 1)");
  Testing::AnswerNextModal<QMessageBox>([](QMessageBox& B) { B.accept(); });
  ASSERT_TRUE(Report->RestoreFrom(Copy));
  const auto Snapshot = TrafficMonitor().Publish();
  const auto Find = [&](const std::string& Name) -> const TAdapterSnapshot* {
    for (const TAdapterSnapshot& A : Snapshot->Adapters)
      if (A.Name == Name) return &A;
    return nullptr;
  };
  ASSERT_NE(Find("wlan7"), nullptr) << "the copy's adapter is in the live list";
  EXPECT_TRUE(Find("wlan7")->Active);
  ASSERT_NE(Find("eth9"), nullptr);
  EXPECT_FALSE(Find("eth9")->Active);
  const std::string Eth9 = "SELECT COUNT(*) FROM USAGE U JOIN ADAPTER A ON A.ID = U.ADAPTER_ID WHERE A.NAME = 'eth9'";
  const std::string Before = Sqlite3(File(), Eth9);
  Ticks(60);
  EXPECT_EQ(Sqlite3(File(), "SELECT ACTIVE FROM ADAPTER WHERE NAME = 'eth9'"), "0\n");
  EXPECT_EQ(Sqlite3(File(), Eth9), Before) << "an adapter the copy switched off is not booked";
  EXPECT_TRUE(Errors.empty()) << Errors.front();
}

// A restored copy whose users and adapters differ: the Users menu offers
// the copy's users and the Display menu its active adapters at once, a
// user or adapter chosen before stays chosen only while the copy has it,
// and choosing one of the copy's users shows that user's rows.
TEST_F(UsageReportReset, ARestoreBuildsTheUsersAndAdaptersMenusOfTheCopy) {
  Open();
  const auto Texts = [](QMenu* Menu) {
    std::vector<std::string> Out;
    for (QAction* A : Menu->actions())
      if (!A->isSeparator()) Out.push_back(A->text().toStdString());
    return Out;
  };
  const std::vector<std::string> Users = Texts(Report->pmUsers);
  ASSERT_GE(Users.size(), 3u) << "all users and at least two of them";
  const std::string Kept = Users[1], Gone = Users[2];
  const std::string Copy = DataFolder.File("other_users.DB3");
  ASSERT_TRUE(Report->BackupTo(Copy));
  ASSERT_TRUE(Report->BackupTo(DataFolder.File("before.DB3")));
  // The copy: the second user renamed, a user of its own, the uplink
  // switched off and a radio of its own.
  std::string Quoted = Gone;
  for (size_t At = Quoted.find('\''); At != std::string::npos; At = Quoted.find('\'', At + 2)) Quoted.insert(At, 1, '\'');
  Sqlite3(Copy, "UPDATE USER SET NAME = 'restored_user' WHERE NAME = '" + Quoted + "';"
                "UPDATE ADAPTER SET ACTIVE = 0 WHERE NAME = 'eth9';"
                "INSERT INTO ADAPTER (NAME, KIND, DESC, ACTIVE) VALUES ('wlan7', 0, 'Restored radio', 1)");
  const std::vector<std::string> CopyUsers = [&] {
    std::vector<std::string> Out{"All Users Combined"};
    std::istringstream Lines(Sqlite3(Copy, "SELECT NAME FROM USER ORDER BY NAME"));
    for (std::string Line; std::getline(Lines, Line);) Out.push_back(Line);
    return Out;
  }();
  struct TCase {
    const char* Name;
    std::string Chosen;
    bool Stays;
  } const Cases[] = {{"a user the copy has", Kept, true}, {"a user the copy has not", Gone, false}};
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    ChooseUser(C.Chosen);
    Report->SelectTab(TfmUsageReport::tbPerYear);
    Testing::AnswerNextModal<QMessageBox>([](QMessageBox& B) { B.accept(); });
    ASSERT_TRUE(Report->RestoreFrom(Copy));
    EXPECT_EQ(Texts(Report->pmUsers), CopyUsers);
    QAction* Checked = nullptr;
    for (QAction* A : Report->pmUsers->actions())
      if (A->isChecked()) Checked = A;
    ASSERT_NE(Checked, nullptr);
    EXPECT_EQ(Checked->text().toStdString(), C.Stays ? C.Chosen : "All Users Combined");
    EXPECT_EQ(Report->GetFrameFilter().UserName, C.Stays ? C.Chosen : "");
    EXPECT_EQ(Report->windowTitle().toStdString(),
              "Usage Report for " + (C.Stays ? C.Chosen : std::string("All Users Combined")));
    // The restored copy's adapters in the Display menu.
    const std::vector<std::string> Display = Texts(Report->pmDisplay);
    EXPECT_NE(std::find(Display.begin(), Display.end(), "Restored radio"), Display.end());
    EXPECT_EQ(std::find(Display.begin(), Display.end(), "Test uplink"), Display.end());
    // A user of the copy shows its rows, as the file counts them.
    ChooseUser("restored_user");
    uint64_t Shown = 0;
    auto& Tree = Report->fmPerYear->Tree();
    for (auto N = Tree.GetFirstChild(nullptr); N; N = Tree.GetNextSibling(N))
      if (const auto* Item = Report->fmPerYear->ItemOf(N); Item && Item->IsTotal) Shown = Item->Totals.DataIn;
    const uint64_t Stored = std::stoull(Sqlite3(File(), "SELECT TOTAL(DATA_IN) FROM USAGE WHERE USER_ID = (SELECT ID "
                                                        "FROM USER WHERE NAME = 'restored_user')"));
    EXPECT_GT(Stored, 0u);
    EXPECT_EQ(Shown, Stored);
    // Back to the file the case started from.
    ChooseUser("All Users Combined");
    Testing::AnswerNextModal<QMessageBox>([](QMessageBox& B) { B.accept(); });
    ASSERT_TRUE(Report->RestoreFrom(DataFolder.File("before.DB3")));
  }
  EXPECT_TRUE(Errors.empty()) << Errors.front();
}

}  // namespace
}  // namespace Meterix
