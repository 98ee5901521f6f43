// The About box over real usage databases: the summary's lines from what
// the test wrote with the sqlite3 shell, the statistics group hidden when
// there is nothing to say, and the main form's About action reaching it.
#include "windows/about_window.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QGroupBox>
#include <QLabel>
#include <QLayout>
#include <QPointer>
#include <cstdint>
#include <string>
#include <vector>

#include "core/settings/formatter.h"
#include "core/settings/language.h"
#include "core/settings/text_format.h"
#include "core/storage/meterix_db.h"
#include "core/system/version.h"
#include "shell/window_openers.h"
#include "tests/support/temp_data_folder.h"
#include "windows/register_windows.h"
#include "windows/usage_summary.h"

namespace Meterix {
namespace {

using Testing::Sqlite3;

// Splits the summary back into its lines. Empty text gives an empty vector, not one empty string,
// so it compares equal to a case that expects no lines.
std::vector<std::string> Lines(const std::string& Text) {
  std::vector<std::string> Out;
  if (Text.empty()) return Out;
  const std::string Sep = UsageSummarySeparator;
  size_t From = 0;
  // From always stands just past the last separator found. The piece after the final separator has
  // none behind it, so it is added once the loop ends.
  for (size_t At; (At = Text.find(Sep, From)) != std::string::npos; From = At + Sep.size())
    Out.push_back(Text.substr(From, At - From));
  Out.push_back(Text.substr(From));
  return Out;
}

// Expected figures go through the program's own formatter, so the cases state plain byte counts
// and don't depend on its units or rounding.
std::string Bytes(uint64_t V) { return Formatter().FormatBytes(V); }
std::string Rate(uint64_t V) { return Formatter().FormatRate(V); }

class AboutBox : public Testing::TempDataFolderTest {
 protected:
  // The language is shared by the whole program, and some expected lines are plain English text,
  // so each test starts from English.
  void SetUp() override {
    Language().SetLanguage("English");
  }
  // Windows are closed before the database is freed. Each action's opener is replaced by an empty
  // one, so a test that wants to open a window by its action must register the openers itself.
  void TearDown() override {
    CloseSingleForms();
    for (TMainAction A : AllMainActions) RegisterWindowOpener(A, {});
    FreeDatabase();
  }
  // The rows go in with the database closed, by an outside writer.
  static void Fill(const Testing::TTempDataFolder& Folder, const std::string& SQL) {
    Database();  // the schema, before the fixture's rows
    FreeDatabase();
    // With no SQL the database keeps just its schema, which is the fresh database the cases
    // without statistics need.
    if (SQL.empty()) return;
    // The usage rows in this file name adapter 1 and user 1, so both parents are inserted ahead of
    // the caller's SQL.
    Sqlite3(Folder.File(TMeterixDB::FileBaseName),
            "INSERT INTO ADAPTER (ID, NAME, KIND, DESC, ACTIVE) VALUES (1, 'eth0', 0, 'Wired', 1);"
            "INSERT INTO USER (ID, NAME) VALUES (1, 'ann');" + SQL);
  }
};

// One database and the summary it must give. An empty Expected also means that the statistics
// group must be hidden.
struct TSummaryCase {
  const char* Name;
  std::string SQL;
  // What the lines must say, from the same figures the SQL wrote.
  std::vector<std::string> Expected;
};

TEST_F(AboutBox, SummaryLinesFollowTheDatabase) {
  auto Tr = [](const char* T) { return Language().Translate(T); };
  const uint64_t Half = uint64_t(1) << 62;  // two rows of it each way reach 2^64
  // In the first case 3000000 + 2000000 in and 40000 + 60000 out make 5100000 bytes. The days run
  // from the 7th to the 9th inclusive, so they count as 3 though just two have rows. The best
  // rates are taken separately: 1500000 down comes from one test, 700000 up from the other. 40
  // probes stand for 400 s, of which 30 s is 7.5 %. In the last case one probe covers 10 s against
  // 3600 s of downtime, and the share stops at 0.
  const std::vector<TSummaryCase> Cases = {
      {"four lines: usage over three days, applications, a speed test, uptime",
       "INSERT INTO USAGE (ID, ADAPTER_ID, USER_ID, DAY, HOUR, DATA_IN, DATA_OUT) VALUES"
       " (1, 1, 1, '2031-03-07', 10, 3000000, 40000), (2, 1, 1, '2031-03-09', 11, 2000000, 60000);"
       "INSERT INTO PROCESS (ID, FILE_NAME, FILE_BASE, FILE_DESC, EXCLUDED) VALUES"
       " (1, '/usr/bin/curl', 'curl', 'curl', 0), (2, '/usr/bin/wget', 'wget', 'wget', 0);"
       "INSERT INTO SPEEDTEST (TIMESTAMP, PING, AVG_IN, AVG_OUT, MAX_IN, MAX_OUT) VALUES"
       " ('2031-03-09 14:30:05', 12, 1, 1, 1500000, 300000), ('2031-03-10 01:00:00', 9, 1, 1, 900, 700000);"
       "INSERT INTO UPTIME (DAY, HOUR, BEST_PING, PING_TOTAL, PING_COUNT) VALUES ('2031-03-09', 5, 12, 30, 40);"
       "INSERT INTO DOWNTIME (DAY, STARTED, DURATION) VALUES ('2031-03-09', '07:15:00', 30);",
       {FormatText(Tr("📈 Monitored %s of network traffic over %d days"), {Bytes(5100000), int64_t(3)}),
        FormatText(Tr("💻 Tracked %d applications"), {int64_t(2)}),
        FormatText(Tr("🚀 Best speed test: %s ▼ / %s ▲"), {Rate(1500000), Rate(700000)}),
        // 30 s down of 40 probes 10 s apart: 92.5 %
        "🌐 Average connection uptime: " + FormatFixed(92.5, 1, false) + "%"}},
      {"two lines: one day without applications, speed tests or uptime",
       "INSERT INTO USAGE (ID, ADAPTER_ID, USER_ID, DAY, HOUR, DATA_IN, DATA_OUT) VALUES"
       " (1, 1, 1, '2031-03-09', 10, 7000, 500);",
       {FormatText(Tr("📈 Monitored %s of network traffic in one day"), {Bytes(7500)}),
        FormatText(Tr("▼ Downloaded: %s  ▲ Uploaded: %s"), {Bytes(7000), Bytes(500)})}},
      {"no lines: a fresh database", "", {}},
      {"no lines: usage rows that hold no bytes",
       "INSERT INTO USAGE (ID, ADAPTER_ID, USER_ID, DAY, HOUR, DATA_IN, DATA_OUT) VALUES"
       " (1, 1, 1, '2031-03-09', 10, 0, 0);",
       {}},
      {"sums near 2^64 stay at the top, downtime beyond the probes reads 0 %",
       "INSERT INTO USAGE (ID, ADAPTER_ID, USER_ID, DAY, HOUR, DATA_IN, DATA_OUT) VALUES"
       " (1, 1, 1, '2031-03-09', 10, " + std::to_string(Half) + ", " + std::to_string(Half) + "),"
       " (2, 1, 1, '2031-03-09', 11, " + std::to_string(Half) + ", " + std::to_string(Half) + ");"
       "INSERT INTO UPTIME (DAY, HOUR, BEST_PING, PING_TOTAL, PING_COUNT) VALUES ('2031-03-09', 5, 12, 30, 1);"
       "INSERT INTO DOWNTIME (DAY, STARTED, DURATION) VALUES ('2031-03-09', '07:15:00', 3600);",
       {FormatText(Tr("📈 Monitored %s of network traffic in one day"), {Bytes(UINT64_MAX)}),
        FormatText(Tr("▼ Downloaded: %s  ▲ Uploaded: %s"), {Bytes(Half * 2), Bytes(Half * 2)}),
        "🌐 Average connection uptime: " + FormatFixed(0, 1, false) + "%"}},
  };
  for (const TSummaryCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    // A new folder for each case keeps rows from adding up across cases, which reuse the same ids.
    Testing::TTempDataFolder Folder;
    Fill(Folder, C.SQL);
    const std::string Summary = BuildUsageSummary(Database());
    EXPECT_EQ(Lines(Summary), C.Expected);
    // The space before the 1 matters: it catches "over 1 days" without matching a count such as 21
    // days.
    EXPECT_EQ(Summary.find(" 1 days"), std::string::npos) << Summary;

    TfmAbout Box;
    Box.FillStatistics();
    auto* Group = Box.findChild<QGroupBox*>("gbStats");
    auto* Stats = Box.findChild<QLabel*>("lbStats");
    ASSERT_TRUE(Group && Stats);
    // The box isn't shown here, so isVisible() would be false in each case. isHidden() tells the
    // group's own state.
    EXPECT_EQ(Group->isHidden(), C.Expected.empty());
    if (!C.Expected.empty()) {
      EXPECT_EQ(Group->title().toStdString(), Tr("Since installation, Meterix has:"));
      // The label puts a line holding one space between entries. Expected[1] is read unchecked, so
      // a case that has lines needs at least two.
      EXPECT_EQ(Stats->text().toStdString(), C.Expected.front() + "\n \n" + C.Expected[1] +
                                                 (C.Expected.size() > 2 ? "\n \n" + C.Expected[2] : "") +
                                                 (C.Expected.size() > 3 ? "\n \n" + C.Expected[3] : ""));
    }
    // Closes this case's database while its folder still exists, so that the next Fill opens one
    // in its own folder.
    FreeDatabase();
  }
}

TEST_F(AboutBox, NamesTheProductAndVersionAndLinksOnlyAHomepageTheBuildNames) {
  TfmAbout Box;
  auto* Version = Box.findChild<QLabel*>("lbVersion");
  ASSERT_TRUE(Version);
  EXPECT_EQ(Version->text().toStdString(), std::string(ProductName) + " " + VersionText);
  EXPECT_TRUE(Version->font().bold());
  // The expected cursor follows Homepage(), so the test holds for a build with a homepage and for
  // one without.
  EXPECT_EQ(Version->cursor().shape(), TfmAbout::Homepage().empty() ? Qt::ArrowCursor : Qt::PointingHandCursor);
  EXPECT_EQ(Box.size(), QSize(TfmAbout::FormWidth, TfmAbout::FormHeight));
  EXPECT_EQ(Box.windowTitle().toStdString(), Language().Translate("About"));
}

// The licence is said under the version, in the user's language, inside
// the logo row in every language.
TEST_F(AboutBox, SaysTheLicenceUnderTheVersionInEveryLanguage) {
  // The English sentence is itself the key for the translation, so it must match the window's text
  // exactly.
  const std::string Key = "Free software under the GNU General Public License, version 3 or later.";
  for (const std::string& Name : Language().LanguageNames()) {
    SCOPED_TRACE(Name);
    Language().SetLanguage(Name);
    // The box is built after the language is set, and anew for each language, so its texts and
    // layout belong to that language.
    TfmAbout Box;
    Box.show();
    // Lets the pending layout work run, since the geometry checked below isn't settled until then.
    QCoreApplication::processEvents();
    auto* Licence = Box.findChild<QLabel*>("lbLicence");
    auto* Row = Box.findChild<QWidget*>("pnLogoName");
    ASSERT_TRUE(Licence && Row);
    EXPECT_EQ(Licence->text().toStdString(), Language().Translate(Key));
    EXPECT_TRUE(Licence->isVisible());
    EXPECT_LE(Licence->geometry().bottom(), Row->height()) << "the licence runs out of the logo row";
    // heightForWidth() gives the height the wrapped text needs at the label's present width. A
    // longer translation may wrap onto more lines, and a lower label would clip them.
    EXPECT_GE(Licence->height(), Licence->heightForWidth(Licence->width())) << "the licence is cut";
  }
  // The loop leaves the last language set for the whole program, so English is put back for
  // whatever runs next.
  Language().SetLanguage("English");
}

// With or without statistics the logo and version row is the first thing
// at the top, at its own height.
TEST_F(AboutBox, TheLogoRowStaysAtTheTopWithOrWithoutStatistics) {
  for (const bool WithUsage : {false, true}) {
    SCOPED_TRACE(WithUsage ? "with statistics" : "a database without statistics");
    Testing::TTempDataFolder Folder;
    Fill(Folder, WithUsage ? "INSERT INTO USAGE (ID, ADAPTER_ID, USER_ID, DAY, HOUR, DATA_IN, DATA_OUT) VALUES"
                             " (1, 1, 1, '2031-03-09', 10, 7000, 500);"
                           : "");
    TfmAbout Box;
    // Filled before it is shown, so the first layout already knows whether the group takes up
    // room.
    Box.FillStatistics();
    Box.show();
    QCoreApplication::processEvents();
    auto* Row = Box.findChild<QWidget*>("pnLogoName");
    auto* Group = Box.findChild<QGroupBox*>("gbStats");
    ASSERT_TRUE(Row && Group);
    EXPECT_EQ(Group->isHidden(), !WithUsage);
    // Read from the layout, so a changed margin doesn't break the test.
    const int Margin = Box.layout()->contentsMargins().top();
    EXPECT_EQ(Row->geometry().top(), Margin) << "the window is " << Box.height() << " high";
    // The exact height shows that the row isn't stretched into the space a hidden group leaves
    // free.
    EXPECT_EQ(Row->height(), 64);
    FreeDatabase();
  }
}

TEST_F(AboutBox, TheAboutActionOpensItWithTheStatistics) {
  Fill(DataFolder, "INSERT INTO USAGE (ID, ADAPTER_ID, USER_ID, DAY, HOUR, DATA_IN, DATA_OUT) VALUES"
       " (1, 1, 1, '2031-03-09', 10, 7000, 500);");
  RegisterWindows();
  ASSERT_TRUE(HasWindowOpener(TMainAction::About));
  // A QPointer turns null when its widget is deleted, which lets the end of the test see whether
  // the window was freed.
  QPointer<QWidget> W = ShowSingleForm(TMainAction::About);
  ASSERT_FALSE(W.isNull());
  ASSERT_NE(qobject_cast<TfmAbout*>(W.data()), nullptr);
  auto* Group = W->findChild<QGroupBox*>("gbStats");
  ASSERT_TRUE(Group);
  // The test doesn't call FillStatistics() itself, so a visible group proves that opening through
  // the action filled it.
  EXPECT_FALSE(Group->isHidden()) << "the action's window carries the database's figures";
  W->close();
  // Deletion on close is deferred to an event, and no event loop runs here, so that event is
  // delivered by hand before the pointer is checked.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(W.isNull()) << "freed on close";
}

}  // namespace
}  // namespace Meterix
