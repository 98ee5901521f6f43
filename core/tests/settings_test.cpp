/*
 * Exercises the settings object against a real database file, a private mail password file, the
 * user's locale and the command line. Two visitors are passed to VisitOptions, one to read all
 * options as text and one to change them, so that save-and-load tests need no hand-written list of
 * options. The fixture opens the database through TMeterixDB, while tests plant and inspect rows
 * in the same file through Sqlite3, which shows what was really stored and not just what the
 * object reports. Environment, locale, language, clock and command line are shared by the whole
 * process, so what a test changes has to be put back before the next one runs.
 */
#include "core/settings/settings.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fcntl.h>
#include <pwd.h>
#include <unistd.h>

#include <functional>
#include <map>

#include "core/system/command_line.h"
#include "core/formats/date_format.h"
#include "core/settings/language.h"
#include "core/storage/meterix_db.h"
#include "core/settings/password_hash.h"
#include "core/settings/secret_file.h"
#include "core/settings/settings_options.h"
#include "platform/os/locale_info.h"
#include "tests/support/run_as_user.h"
#include "tests/support/temp_data_folder.h"

namespace Meterix {
namespace {

using Testing::FileExists;
using Testing::RunProgram;
using Testing::Sqlite3;

// Records every option as text, keyed by its stored name.
struct TSnapshot {
  std::map<std::string, std::string> Values;
  // The language is left out of the map, so tests compare it through Language().CurrentLanguage()
  // instead.
  void Language(const char*) {}
  void TaskBarRead(TOption<bool>&) {}
  template <typename T, typename D>
  void Put(const char* Key, const TOption<T>& O, D) {
    // A uint8_t is promoted to int by std::to_string, so 3 becomes "3" and not a control
    // character; a bool becomes "1" or "0".
    Values[Key] = std::to_string(O.Get());
  }
  template <typename D>
  void Bool(const char* K, TOption<bool>& O, D Def) { Put(K, O, Def); }
  template <typename D>
  void Int(const char* K, TOption<int32_t>& O, D Def) { Put(K, O, Def); }
  template <typename D>
  void Byte(const char* K, TOption<uint8_t>& O, D Def) { Put(K, O, Def); }
  template <typename D>
  void Word(const char* K, TOption<uint16_t>& O, D Def) { Put(K, O, Def); }
  template <typename D>
  void Unsigned(const char* K, TOption<uint32_t>& O, D Def) { Put(K, O, Def); }
  template <typename D>
  void Color(const char* K, TOption<TColor>& O, D Def) { Put(K, O, Def); }
  template <typename D>
  void Date(const char* K, TOption<TDateTime>& O, D Def) { Put(K, O, Def); }
  template <typename D>
  void Text(const char* K, TTextOption& O, D) { Values[K] = O.Get(); }
  void Password(const char* K, TTextOption& O) { Values[K] = O.Get(); }
  void Secret(const char* K, TTextOption& O, std::string (*)()) { Values[K] = O.Get(); }
};

// Gives every option a value different from any default, a different one
// per option, with texts that SQLite's numeric affinity would mangle.
struct TMutator {
  // Shared by all kinds of options, so two options of the same kind get different numbers.
  // Password and Secret below do not advance it.
  int N = 0;
  void Language(const char*) {}
  void TaskBarRead(TOption<bool>&) {}
  // A flag has just two values, so it can differ only from its current one. The settings must be
  // loaded first for this to mean "not the default".
  template <typename D>
  void Bool(const char*, TOption<bool>& O, D) { O = !O.Get(); ++N; }
  template <typename D>
  void Int(const char*, TOption<int32_t>& O, D) { O = 1000 + ++N; }
  // The sum fits a byte while N is at most 155; beyond that the cast wraps around and values could
  // repeat or meet a default.
  template <typename D>
  void Byte(const char*, TOption<uint8_t>& O, D) { O = static_cast<uint8_t>(100 + ++N); }
  template <typename D>
  void Word(const char*, TOption<uint16_t>& O, D) { O = static_cast<uint16_t>(0x4000 + ++N); }
  // The base lies above 2147483647, the largest signed 32-bit number, so a value squeezed through
  // a signed int on its way to or from the database would not come back.
  template <typename D>
  void Unsigned(const char*, TOption<uint32_t>& O, D) { O = 4000000000u + static_cast<uint32_t>(++N); }
  template <typename D>
  void Color(const char*, TOption<TColor>& O, D) { O = 0x102030u + static_cast<TColor>(++N); }
  template <typename D>
  void Date(const char*, TOption<TDateTime>& O, D) {
    // N is raised first, so N = 3 gives the pure date 2021-02-04 and N = 4 gives 2022-03-04
    // 05:06:04. The day stays within 1 to 28, valid in February. A counted option added ahead of a
    // date flips the form that date gets, and the save-and-load test expects CustomDateFrom to
    // come out as a pure date.
    ++N;
    // Alternate pure dates and date-times: both forms must come back.
    O = N % 2 ? EncodeDate(2021, 2, N % 28 + 1) : ComposeDateTime(EncodeDate(2022, 3, 4), EncodeTime(5, 6, N % 60));
  }
  // N = 7 gives "07.50 O'Brien". The apostrophe would end an SQL string early if the value were
  // pasted into a statement unescaped.
  template <typename D>
  void Text(const char*, TTextOption& O, D) { O = std::string("0") + std::to_string(++N) + ".50 O'Brien"; }
  // Has to be a well-formed hash: Load treats other text as a clear or damaged password, hashing
  // the one and reporting the other.
  void Password(const char*, TTextOption& O) { O = HashPassword("opensesame", 1000); }
  // The save-and-load test looks for this same text in the mail password file, so both must change
  // together.
  void Secret(const char*, TTextOption& O, std::string (*)()) { O = "mail secret 007"; }
};

// Gives each test its own settings object to fill from a database in the data folder, with the
// surroundings fixed so that defaults are predictable. Tests construct TSettings themselves, often
// twice, to tell what is held in memory from what was stored.
class SettingsStore : public Testing::TempDataFolderTest {
 protected:
  void SetUp() override {
    // Puts the configuration folder, and with it the mail password file, inside the data folder
    // instead of the real user's home.
    setenv("XDG_CONFIG_HOME", DataFolder.File("config").c_str(), 1);
    // A dark theme in the environment would change the default colour scheme.
    unsetenv("GTK_THEME");
    // The default first day of the week depends on the locale; the expected defaults are those of
    // en_US.
    Platform::SetUserLocaleName("en_US.UTF-8");
    SetCommandLine(std::vector<std::string>{});
    Db = TMeterixDB::Open(DataFolder.File(TMeterixDB::FileBaseName));
    // The tests read the database file directly, so a fallback database would make their checks
    // meaningless.
    ASSERT_FALSE(Db->IsFallback());
  }
  // Undoes the process-wide changes for the tests that follow, including those outside this
  // fixture. The clock and GTK_THEME are not handled here: a test that sets either must clear it
  // itself.
  void TearDown() override {
    Platform::SetUserLocaleName("");
    SetCommandLine(std::vector<std::string>{});
    unsetenv("XDG_CONFIG_HOME");
    Language().SetLanguage("English");
  }
  std::map<std::string, std::string> Snapshot(TSettings& S) {
    TSnapshot Snap;
    S.VisitOptions(Snap);
    return Snap.Values;
  }
  std::string DbFile() { return DataFolder.File(TMeterixDB::FileBaseName); }
  // Stays open while Sqlite3 works on the same file. As a member of the derived class it is
  // destroyed before the base class part of the fixture.
  std::unique_ptr<TMeterixDB> Db;
};

// The taskbar widget keeps its frame while no option changed: a new value
// of any kind of option counts, the same value written again does not.
TEST(OptionChanges, CountNewValuesOnly) {
  TOption<bool> Flag{false};
  TOption<uint8_t> Small{3};
  TOption<double> Real{0.5};
  TTextOption Text;
  Text = "Sans";
  // Taken after the setup writes, because the counter covers all options in the process and
  // setting Text has already moved it. Only differences from this point mean anything.
  uint64_t Before = OptionChanges();
  Flag = false;
  Small = 3;
  Real = 0.5;
  Text = "Sans";
  EXPECT_EQ(OptionChanges(), Before) << "an unchanged value counted";
  // One write per option type, each with a value that differs from the present one, so each must
  // raise the counter by exactly one.
  const std::function<void()> Writes[] = {[&] { Flag = true; }, [&] { Small = 4; }, [&] { Real = 0.25; },
                                          [&] { Text = "Serif"; }};
  for (const auto& Write : Writes) {
    Write();
    EXPECT_EQ(OptionChanges(), Before + 1);
    // Read again instead of adding one, so a write that miscounts does not make the following ones
    // fail as well.
    Before = OptionChanges();
  }
}

TEST_F(SettingsStore, FreshDatabaseGivesEveryDefault) {
  // UpdateLastAutoCheck and CustomDateFrom default to the current day. The noon time shows that
  // the time part is dropped: both are expected to equal plain 2024-03-09.
  SetClockForTests([] { return ComposeDateTime(EncodeDate(2024, 3, 9), EncodeTime(12, 0, 0)); });
  TSettings S;
  S.Load(*Db);
  // The defaults were worked out during Load, so the clock can be released before the values are
  // compared.
  SetClockForTests(nullptr);
  const auto V = Snapshot(S);
  const std::map<std::string, std::string> Expected = {
      {"TaskBar", "1"},          {"TaskWidth", "180"},       {"TaskHeight", "100"},     {"TaskAnchor", "2"},
      {"IgnoreColor", std::to_string(RGBToColor(180, 180, 220))},
      {"OnPeakColor", std::to_string(RGBToColor(250, 220, 110))},
      {"GraphOpacity", "50"},    {"LineType", "4"},          {"FixedScaleUnit", "3"},   {"DisplayUnit", "1"},
      {"FontName", "default"},   {"ColorScheme", "Citrus"},  {"BackColor", std::to_string(0x808080)},
      {"RecvColor", std::to_string(0x00A5FF)},               {"SendColor", std::to_string(0x32CD9A)},
      {"GradientColor", std::to_string(CompanionColor(0x808080))},
      {"WeekStartsOn", "7"},     {"MonthStartsOn", "1"},     {"GeneralRightPane", "5"},
      {"SlidingWindowHours", "24"},                          {"DisplayFormat", "2"},    {"AutoSpeedTestMinutes", "60"},
      {"UpdateLastAutoCheck", std::to_string(static_cast<int>(EncodeDate(2024, 3, 9)))},
      {"CustomDateFrom", std::to_string(EncodeDate(2024, 3, 9))},
      {"QuotaNotifyThreshold", "75"},                        {"QuotaReminderType", "1"}, {"NotifyHours", "2"},
      {"SmtpAuto", "0"},         {"SmtpPass", ""},           {"UserPass", ""},          {"ThousandSeparator", "1"},
      {"MeanSamples", "5"},      {"GraphDataPeriod", "1"},   {"QuotaKind", "0"},        {"QuotaOnPeakAllowance", "0"},
      {"UptimeTargets", DefaultUptimeTargets},
      {"SmtpCertPin", ""},       {"MailServiceUrl", ""},     {"MailServiceSender", ""},
      {"TlsCaFile", ""},         {"TlsMinVersion", "12"},    {"WebSearchUrl", ""},
      {"GeoDatabaseUrl", ""},
      {"ReportAllowHttp", "0"},
      {"SpeedTestUrl", ""},      {"SpeedTestPingTarget", "1.1.1.1"},                    {"AutoSpeedTestMaxMiB", "0"},
      {"UpdateVersionUrl", ""},  {"UpdateDownloadUrl", ""}, {"HelpUrl", ""},
  };
  // A key that is absent makes at() throw, which fails the test instead of passing unnoticed.
  for (const auto& [Key, Value] : Expected) EXPECT_EQ(V.at(Key), Value) << Key;
  // Expected names a selection of the options, so this count is what catches one added or dropped
  // elsewhere. It includes UserPass and SmtpPass, though both are empty here.
  EXPECT_EQ(V.size(), 118u);  // every stored option but the language
  EXPECT_EQ(Language().CurrentLanguage(), "English");

  // The first object was loaded but not saved, so there is still no WeekStartsOn row and the
  // default is taken from the locale again: 7 (Sunday) before, 1 (Monday) now.
  Platform::SetUserLocaleName("de_DE.UTF-8");
  TSettings German;
  German.Load(*Db);
  EXPECT_EQ(German.WeekStartsOn, 1);
}

TEST_F(SettingsStore, EveryOptionSurvivesASaveAndALoad) {
  TSettings A;
  // Loading first gives the mutator the defaults to move away from, which matters for the flags it
  // flips.
  A.Load(*Db);
  TMutator M;
  A.VisitOptions(M);
  // The one option whose load refuses values it does not know: a value it
  // keeps, not the default.
  A.NetSelection = 1;
  // The mutator leaves the language alone, so it is changed by hand.
  Language().SetLanguage("German");
  A.Save(*Db);
  const auto Saved = Snapshot(A);

  // Switched back before loading, so that "German" at the end can only have come from the
  // database.
  Language().SetLanguage("English");
  TSettings B;
  B.Load(*Db);
  const auto Loaded = Snapshot(B);
  for (const auto& [Key, Value] : Saved) EXPECT_EQ(Loaded.at(Key), Value) << Key;
  EXPECT_EQ(Language().CurrentLanguage(), "German");
  // Texts keep their leading zeros and trailing decimals.
  EXPECT_EQ(B.FontName.Get().substr(0, 1), "0");
  EXPECT_NE(B.FontName.Get().find(".50"), std::string::npos);
  // A pure date is stored in its 10-character form.
  EXPECT_EQ(Sqlite3(DbFile(), "SELECT PARAM_VALUE FROM CONFIG WHERE PARAM_NAME = 'CustomDateFrom'").size(), 11u);
  // The mail password is in the private file, never in the database.
  EXPECT_EQ(Sqlite3(DbFile(), "SELECT COUNT(*) FROM CONFIG WHERE PARAM_NAME = 'SmtpPass'"), "0\n");
  EXPECT_EQ(ReadSecretFile(MailPasswordFileName()), "mail secret 007");
  struct stat St;
  ASSERT_EQ(stat(MailPasswordFileName().c_str(), &St), 0);
  EXPECT_EQ(St.st_mode & 0777, 0600u);
  // The total matches the 118 options of a snapshot by coincidence of two differences: SmtpPass
  // has no row, while the language has one.
  EXPECT_EQ(Sqlite3(DbFile(), "SELECT COUNT(*) FROM CONFIG"), "118\n");
}

TEST_F(SettingsStore, NowidgetTurnsTheWidgetOffForTheRun) {
  TSettings S;
  S.Load(*Db);
  // Writes a TaskBar row of 1, so the checks below can tell a change in memory from a change in
  // the database.
  S.Save(*Db);
  SetCommandLine(std::vector<std::string>{"/NOWIDGET", "nowidget"});
  S.Load(*Db);
  EXPECT_TRUE(S.TaskBar) << "neither a capitalised switch nor a bare word counts";
  SetCommandLine(std::vector<std::string>{"-auto", "-nowidget"});
  // The switch overrides the value just read in this object alone; the row still holds 1.
  S.Load(*Db);
  EXPECT_FALSE(S.TaskBar);
  EXPECT_EQ(Sqlite3(DbFile(), "SELECT PARAM_VALUE FROM CONFIG WHERE PARAM_NAME = 'TaskBar'"), "1\n");
  // An explicit save writes the option as it now stands, so this is the step that turns the row to
  // 0.
  S.Save(*Db);
  EXPECT_EQ(Sqlite3(DbFile(), "SELECT PARAM_VALUE FROM CONFIG WHERE PARAM_NAME = 'TaskBar'"), "0\n");
}

TEST_F(SettingsStore, OldClearSecretsAreMovedOutOfTheDatabase) {
  Sqlite3(DbFile(), "INSERT INTO CONFIG VALUES ('UserPass', 'letmein'), ('SmtpPass', 'hunter2')");
  TSettings S;
  // Load alone does the move: the UserPass row becomes a hash and the SmtpPass row disappears
  // without a call to Save.
  S.Load(*Db);
  EXPECT_TRUE(S.HasUserPassword());
  EXPECT_TRUE(S.CheckUserPassword("letmein"));
  EXPECT_FALSE(S.CheckUserPassword("letmeout"));
  const std::string Stored = Sqlite3(DbFile(), "SELECT PARAM_VALUE FROM CONFIG WHERE PARAM_NAME = 'UserPass'");
  // rfind with start position 0 can match only at the beginning, so this is a test for the prefix.
  EXPECT_EQ(Stored.rfind("pbkdf2-sha256$", 0), 0u) << Stored;
  EXPECT_EQ(Stored.find("letmein"), std::string::npos);
  EXPECT_EQ(Sqlite3(DbFile(), "SELECT COUNT(*) FROM CONFIG WHERE PARAM_NAME = 'SmtpPass'"), "0\n");
  EXPECT_EQ(S.SmtpPass.Get(), "hunter2");
  EXPECT_EQ(ReadSecretFile(MailPasswordFileName()), "hunter2");

  // An empty password means that none is set. Checking an empty text afterwards must still fail,
  // since there is nothing to match.
  S.SetUserPassword("");
  EXPECT_FALSE(S.HasUserPassword());
  EXPECT_FALSE(S.CheckUserPassword(""));
  // An emptied mail password removes its file on the next save, rather than leaving an empty one
  // behind.
  S.SmtpPass = "";
  S.Save(*Db);
  EXPECT_FALSE(FileExists(MailPasswordFileName()));
}

TEST_F(SettingsStore, UnknownSchemeNameFallsBackToTheDefaultColours) {
  // Scheme names are matched with regard to case, so "citrus" is unknown although "Citrus" exists.
  // The stored name is kept as it is and only the colours fall back.
  Sqlite3(DbFile(), "INSERT INTO CONFIG VALUES ('ColorScheme', 'citrus')");
  TSettings S;
  EXPECT_NO_THROW(S.Load(*Db));
  EXPECT_EQ(S.ColorScheme.Get(), "citrus");
  EXPECT_EQ(S.BackColor, 0x808080u);
  EXPECT_EQ(S.RecvColor, 0x00A5FFu);
}

TEST_F(SettingsStore, DarkThemePicksTheDarkScheme) {
  // The theme is consulted during Load, and with no ColorScheme row it decides the default scheme.
  // The variable is removed straight afterwards because TearDown does not do it.
  setenv("GTK_THEME", "Adwaita:dark", 1);
  TSettings S;
  S.Load(*Db);
  unsetenv("GTK_THEME");
  EXPECT_TRUE(S.DarkMode);
  EXPECT_EQ(S.ColorScheme.Get(), "Sunset");
  EXPECT_EQ(S.BackColor, 0x000000u);
  EXPECT_EQ(S.RecvColor, 0x006FFFu);
  EXPECT_EQ(S.SendColor, 0x00F6FFu);
}

// The mail password file as another program (or a careless copy) may leave
// it: readable by everyone.
void WriteWorldReadable(const std::string& File, const std::string& Value) {
  const std::string Folder = File.substr(0, File.find_last_of('/'));
  // An ASSERT that fails here returns from this helper only; the calling test goes on.
  ASSERT_EQ(RunProgram({"/bin/mkdir", "-p", Folder}), 0);
  Testing::WriteFile(File, Value);
  // Set explicitly so that the mode does not depend on the umask of the process running the tests.
  ASSERT_EQ(chmod(File.c_str(), 0644), 0);
}

// Puts the queued problems into a failure message, one per line, when their number is not the
// expected one.
std::string Joined(const std::vector<std::string>& Texts) {
  std::string All;
  for (const std::string& T : Texts) All += T + "\n";
  return All;
}

TEST_F(SettingsStore, AMailPasswordFileOthersCanReadIsReportedOnceAndLeftAlone) {
  const std::string File = MailPasswordFileName();
  WriteWorldReadable(File, "hunter2");
  // Options stored after the mail password must still be loaded.
  Sqlite3(DbFile(), "INSERT INTO CONFIG VALUES ('SmtpAuto', 0), ('SmtpConn', 2), ('CustomRanges', '10.0.0.0/8'), "
                    "('UptimeTargets', '192.0.2.1'), ('TlsCaFile', '/etc/meterix/private-ca.pem')");
  TSettings S;
  int Woken = 0;
  // Must be set before Load, which is where the unreadable file is noticed and the callback is
  // made.
  S.OnProblems = [&Woken] { ++Woken; };
  ASSERT_NO_THROW(S.Load(*Db));
  EXPECT_FALSE(S.SmtpAuto);
  EXPECT_EQ(S.SmtpConn, 2);
  EXPECT_EQ(S.Hidden().CustomRanges.Get(), "10.0.0.0/8");
  EXPECT_EQ(S.Hidden().UptimeTargets.Get(), "192.0.2.1");
  EXPECT_EQ(S.Hidden().TlsCaFile.Get(), "/etc/meterix/private-ca.pem");
  EXPECT_EQ(S.SmtpPass.Get(), "");
  // Taking the problems also empties the queue, so the later calls show just what was added since.
  std::vector<std::string> Problems = S.TakeProblems();
  ASSERT_EQ(Problems.size(), 1u) << Joined(Problems);
  EXPECT_NE(Problems[0].find(File), std::string::npos) << Problems[0];
  EXPECT_EQ(Woken, 1);

  // Once per run: loading again queues nothing new.
  S.Load(*Db);
  EXPECT_TRUE(S.TakeProblems().empty());
  EXPECT_EQ(Woken, 1);

  // Saving the other options leaves the unreadable file as it was ...
  S.FontName = "Sans";
  // SmtpPass is empty here, and an empty password otherwise deletes the file on saving. Save
  // therefore has to tell "could not be read" from "cleared by the user", or it would destroy a
  // password it has not seen.
  S.Save(*Db);
  EXPECT_EQ(Testing::ReadFile(File), "hunter2");
  struct stat St;
  ASSERT_EQ(stat(File.c_str(), &St), 0);
  EXPECT_EQ(St.st_mode & 0777, 0644u);
  // ... until a new password is entered: then it becomes private.
  S.SmtpPass = "correct horse";
  S.Save(*Db);
  ASSERT_EQ(stat(File.c_str(), &St), 0);
  EXPECT_EQ(St.st_mode & 0777, 0600u);
  EXPECT_EQ(ReadSecretFile(File), "correct horse");
  EXPECT_TRUE(S.TakeProblems().empty());
}

TEST_F(SettingsStore, AFailedMailPasswordWriteLosesNoOption) {
  TSettings S;
  S.Load(*Db);
  // The configuration folder cannot be made: a file stands in its way.
  const std::string Blocker = DataFolder.File("config/Larkfield");
  ASSERT_EQ(RunProgram({"/bin/mkdir", "-p", DataFolder.File("config")}), 0);
  // A plain file in the folder's place stops mkdir even for root, whom missing write permission
  // would not stop.
  Testing::WriteFile(Blocker, "not a folder");
  S.FontName = "Sans";
  S.SmtpPass = "hunter2";
  // The failure to write the password file is queued as a problem and not thrown, so the other
  // options are still stored.
  ASSERT_NO_THROW(S.Save(*Db));
  EXPECT_EQ(Sqlite3(DbFile(), "SELECT PARAM_VALUE FROM CONFIG WHERE PARAM_NAME = 'FontName'"), "Sans\n");
  const std::vector<std::string> Problems = S.TakeProblems();
  ASSERT_EQ(Problems.size(), 1u) << Joined(Problems);
  EXPECT_NE(Problems[0].find("mail password"), std::string::npos) << Problems[0];
  // The database must not become a substitute: a password that cannot be written to its file gets
  // no row either.
  EXPECT_EQ(Sqlite3(DbFile(), "SELECT COUNT(*) FROM CONFIG WHERE PARAM_NAME = 'SmtpPass'"), "0\n");

  // Once the way is clear the next save writes it.
  ASSERT_EQ(unlink(Blocker.c_str()), 0);
  // The password is still held in the object as unsaved, so a later save tries the file again
  // without its being entered anew.
  S.Save(*Db);
  EXPECT_EQ(ReadSecretFile(MailPasswordFileName()), "hunter2");
}

// An older version's row is the only copy of the mail password until the
// file holds it: a file that cannot be written leaves the row in place.
TEST_F(SettingsStore, AnOldMailPasswordRowStaysUntilTheFileHoldsIt) {
  Sqlite3(DbFile(), "INSERT INTO CONFIG VALUES ('SmtpPass', 'hunter2')");
  const std::string Blocker = DataFolder.File("config/Larkfield");
  ASSERT_EQ(RunProgram({"/bin/mkdir", "-p", DataFolder.File("config")}), 0);
  Testing::WriteFile(Blocker, "not a folder");
  TSettings S;
  // The password is usable from the row even though moving it to the file fails.
  ASSERT_NO_THROW(S.Load(*Db));
  EXPECT_EQ(S.SmtpPass.Get(), "hunter2");
  const std::vector<std::string> Problems = S.TakeProblems();
  ASSERT_EQ(Problems.size(), 1u) << Joined(Problems);
  EXPECT_NE(Problems[0].find("mail password"), std::string::npos) << Problems[0];
  // Saving tries the move again and fails again. Unlike a newly entered password, which gets no
  // row, one that already has a row must keep it here, or it would be lost when the program ends.
  S.Save(*Db);
  EXPECT_EQ(Sqlite3(DbFile(), "SELECT PARAM_VALUE FROM CONFIG WHERE PARAM_NAME = 'SmtpPass'"), "hunter2\n");

  ASSERT_EQ(unlink(Blocker.c_str()), 0);
  // With the folder free, the same call writes the file and drops the row.
  S.Save(*Db);
  EXPECT_EQ(ReadSecretFile(MailPasswordFileName()), "hunter2");
  EXPECT_EQ(Sqlite3(DbFile(), "SELECT COUNT(*) FROM CONFIG WHERE PARAM_NAME = 'SmtpPass'"), "0\n");
}

TEST_F(SettingsStore, TheMailPasswordFileChangesOnlyWithACommittedSave) {
  TSettings S;
  S.Load(*Db);
  // Puts a known password in the file and a FontName row of "default" in the database, the state a
  // failed save must leave behind.
  S.SmtpPass = "old secret";
  S.Save(*Db);
  ASSERT_EQ(ReadSecretFile(MailPasswordFileName()), "old secret");
  // A constraint that SQLite checks only at COMMIT makes the next save fail
  // after every row was written.
  Sqlite3(DbFile(),
          "CREATE TABLE P (ID INTEGER PRIMARY KEY); "
          "CREATE TABLE C (PID INTEGER REFERENCES P (ID) DEFERRABLE INITIALLY DEFERRED); "
          "CREATE TRIGGER FAIL_AT_COMMIT AFTER INSERT ON CONFIG WHEN NEW.PARAM_NAME = 'FontName' "
          "BEGIN INSERT INTO C VALUES (42); END;");
  // Storing this row fires the trigger, whose 42 has no parent in the empty table P, so COMMIT is
  // refused. This relies on two things: the program's connection has foreign keys enforced, and
  // Save writes the row by an INSERT, since an update would not fire the trigger.
  S.FontName = "Sans";
  S.SmtpPass = "new secret";
  EXPECT_ANY_THROW(S.Save(*Db));
  // A file written before the commit would now hold the new password while the database had gone
  // back to the old options.
  EXPECT_EQ(ReadSecretFile(MailPasswordFileName()), "old secret");
  EXPECT_EQ(Sqlite3(DbFile(), "SELECT PARAM_VALUE FROM CONFIG WHERE PARAM_NAME = 'FontName'"), "default\n");
}

// A stored UserPass that is no valid hash: only what an older version kept
// as typed (text, or a number by the column's affinity) is taken as a clear
// password; anything else is a damaged hash and stays as it is.
TEST_F(SettingsStore, ADamagedPasswordHashIsKeptAndReportedNeverHashedAgain) {
  const std::string Good = HashPassword("opensesame", 1000);
  std::string BadDigit = Good;
  // The letter g is no hexadecimal digit, so the length stays right and a single character is
  // wrong.
  BadDigit.back() = 'g';
  // The damaged-beginning case replaces the 6 of "pbkdf2-sha256", its 13th character, by X and
  // keeps the rest from offset 13. In the case with invalid UTF-8 the literal is split after \xff
  // because c is itself a hexadecimal digit and would be read as part of the escape.
  struct TCase {
    const char* What;
    std::string Sql;     // the stored value, as an SQL expression
    std::string Typed;   // what the user types
    bool Clear;          // taken as an older version's clear password
  } Cases[] = {
      {"a hash cut short", "CAST('" + Good.substr(0, Good.size() - 5) + "' AS BLOB)", "opensesame", false},
      {"a hash with a bad digit", "CAST('" + BadDigit + "' AS BLOB)", "opensesame", false},
      {"a hash with a damaged beginning", "CAST('" + ("pbkdf2-sha25X" + Good.substr(13)) + "' AS BLOB)", "opensesame",
       false},
      {"a hash stored as text, cut short", "'" + Good.substr(0, 40) + "'", "opensesame", false},
      {"bytes that are no UTF-8", "CAST(X'6162FF63' AS TEXT)", "ab\xff" "c", false},
      {"a text with a line break", "'two' || char(10) || 'lines'", "two\nlines", false},
      {"an older version's typed password", "'Geheim 123 äöü'", "Geheim 123 äöü", true},
      {"an older version's digits, stored as a number", "1234", "1234", true},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.What);
    Sqlite3(DbFile(), "INSERT OR REPLACE INTO CONFIG VALUES ('UserPass', " + C.Sql + ")");
    // Compares both bytes and storage class, so a value rewritten with the same characters but as
    // another type is noticed too. The two columns are separated by a vertical bar, which the last
    // check uses to cut out the first.
    const std::string Before =
        Sqlite3(DbFile(), "SELECT hex(PARAM_VALUE), typeof(PARAM_VALUE) FROM CONFIG WHERE PARAM_NAME = 'UserPass'");
    TSettings S;
    S.Load(*Db);
    const std::string After =
        Sqlite3(DbFile(), "SELECT hex(PARAM_VALUE), typeof(PARAM_VALUE) FROM CONFIG WHERE PARAM_NAME = 'UserPass'");
    const std::vector<std::string> Problems = S.TakeProblems();
    // Holds for damaged hashes as well: they must count as a password that nothing matches, not as
    // no password, or damage would leave the program open.
    EXPECT_TRUE(S.HasUserPassword());
    if (C.Clear) {
      EXPECT_TRUE(S.CheckUserPassword(C.Typed));
      // A clear password is replaced by its hash during Load, so the stored bytes have to differ.
      EXPECT_NE(After, Before);
      EXPECT_TRUE(Problems.empty()) << Joined(Problems);
    } else {
      EXPECT_EQ(After, Before) << "the stored value must stay as it is";
      EXPECT_FALSE(S.CheckUserPassword(C.Typed));
      // The hashes were made from this password, so even the right one is refused once the stored
      // value is damaged.
      EXPECT_FALSE(S.CheckUserPassword("opensesame"));
      ASSERT_EQ(Problems.size(), 1u) << Joined(Problems);
      EXPECT_NE(Problems[0].find("damaged"), std::string::npos) << Problems[0];
      // Saving keeps it too.
      S.Save(*Db);
      // Only the bytes are compared after saving; the storage class may change.
      EXPECT_EQ(Sqlite3(DbFile(), "SELECT hex(PARAM_VALUE) FROM CONFIG WHERE PARAM_NAME = 'UserPass'"),
                Before.substr(0, Before.find('|')) + "\n");
    }
  }
}

// The first argument of GetPeriod selects the period: 0 is today, 1 yesterday, 2 the week, 3 the
// month and 4 the year around the given date. Today and yesterday go by the clock and ignore that
// date.
TEST(SettingsPeriod, WeeksMonthsAndYears) {
  Platform::SetUserLocaleName("en_US.UTF-8");
  TSettings S;
  TDateTime First, Last;
  std::string Caption;
  // 7 stands for Sunday. 2024-03-09 is a Saturday, the last day of its week, and the 10th opens
  // the next one, so the two calls test both sides of the boundary.
  S.WeekStartsOn = 7;
  S.GetPeriod(2, EncodeDate(2024, 3, 9), First, Last, Caption);
  EXPECT_EQ(First, EncodeDate(2024, 3, 3));
  EXPECT_EQ(Last, EncodeDate(2024, 3, 9));
  EXPECT_EQ(Caption, "March, 03 2024 - March, 09 2024");
  S.GetPeriod(2, EncodeDate(2024, 3, 10), First, Last, Caption);
  EXPECT_EQ(First, EncodeDate(2024, 3, 10));
  EXPECT_EQ(Last, EncodeDate(2024, 3, 16));

  // April 10 lies before the 15th, so it belongs to the period that began on March 15 and is named
  // after March. April 20 falls in the next one.
  S.MonthStartsOn = 15;
  S.GetPeriod(3, EncodeDate(2024, 4, 10), First, Last, Caption);
  EXPECT_EQ(First, EncodeDate(2024, 3, 15));
  EXPECT_EQ(Last, EncodeDate(2024, 4, 14));
  EXPECT_EQ(Caption, "March 2024");
  S.GetPeriod(3, EncodeDate(2024, 4, 20), First, Last, Caption);
  EXPECT_EQ(First, EncodeDate(2024, 4, 15));
  EXPECT_EQ(Last, EncodeDate(2024, 5, 14));

  // A start day the month does not have is moved to its last day: February begins its period on
  // the 29th, and it ends on March 30, the day before the March 31 start. Both dates tried
  // therefore give the same period.
  S.MonthStartsOn = 31;
  for (TDateTime D : {EncodeDate(2024, 2, 29), EncodeDate(2024, 3, 1)}) {
    S.GetPeriod(3, D, First, Last, Caption);
    EXPECT_EQ(First, EncodeDate(2024, 2, 29));
    EXPECT_EQ(Last, EncodeDate(2024, 3, 30));
  }
  S.MonthStartsOn = 1;
  S.GetPeriod(3, EncodeDate(2024, 12, 31), First, Last, Caption);
  EXPECT_EQ(First, EncodeDate(2024, 12, 1));
  EXPECT_EQ(Last, EncodeDate(2024, 12, 31));

  S.GetPeriod(4, EncodeDate(2024, 6, 1), First, Last, Caption);
  EXPECT_EQ(First, EncodeDate(2024, 1, 1));
  // The end of a year includes its last millisecond, whereas the week and month ends above equal a
  // plain date.
  EXPECT_EQ(FormatSQLDate(Last, true), "2024-12-31 23:59:59");
  EXPECT_EQ(DecodeTime(Last).MSec, 999);
  EXPECT_EQ(Caption, "2024");

  SetClockForTests([] { return ComposeDateTime(EncodeDate(2024, 3, 9), EncodeTime(8, 0, 0)); });
  // The date from 2020 is passed to show that it has no influence: the result is the day before
  // the test clock's.
  S.GetPeriod(1, EncodeDate(2020, 1, 1), First, Last, Caption);
  EXPECT_EQ(First, EncodeDate(2024, 3, 8));
  EXPECT_EQ(Caption, "03/08/2024");
  S.GetPeriod(0, 0, First, Last, Caption);
  EXPECT_EQ(First, EncodeDate(2024, 3, 9));
  SetClockForTests(nullptr);

  // Marker values, so that it shows what an unknown period number does: First is reset to 0 and
  // the caption is left untouched.
  First = Last = 5;
  Caption = "kept";
  S.GetPeriod(9, EncodeDate(2024, 3, 9), First, Last, Caption);
  EXPECT_EQ(First, 0);
  EXPECT_EQ(Caption, "kept");
  Platform::SetUserLocaleName("");
}

// Day names come from the locale, Monday to Sunday (which the locale counts
// first); "d" and "dd" stay the day of the month.
TEST(SettingsPeriod, DayNamesFollowTheLocale) {
  struct TCase {
    const char* Locale;
    const char* Pattern;
    // March 30, 2031 is a Sunday and the 31st a Monday, the point where the week wraps and a day
    // index shifted by one would show.
    TDateTime Date;
    const char* Expected;
  } Cases[] = {
      {"en_US.UTF-8", "dddd, d mmmm", EncodeDate(2031, 3, 31), "Monday, 31 March"},
      {"en_US.UTF-8", "ddd dd", EncodeDate(2031, 3, 30), "Sun 30"},
      {"de_DE.UTF-8", "dddd", EncodeDate(2031, 3, 30), "Sonntag"},
      {"de_DE.UTF-8", "ddd", EncodeDate(2031, 3, 29), "Sa"},
      {"de_DE.UTF-8", "ddd", EncodeDate(2031, 3, 31), "Mo"},
  };
  for (const TCase& C : Cases) {
    Platform::SetUserLocaleName(C.Locale);
    EXPECT_EQ(FormatDateTime(C.Pattern, C.Date), C.Expected) << C.Locale << " " << C.Pattern;
  }
  Platform::SetUserLocaleName("");
}

// Languages that inflect month names use the nominative for a month on its
// own ("Март 2024") and the genitive next to a day ("5 марта 2024").
TEST(SettingsPeriod, MonthNamesStandAloneUnlessADayIsNextToThem) {
  // The quoted "day" in one pattern is literal text: its d is not a day field, so the month keeps
  // its nominative form. English has one form for both uses and must come out the same either way.
  struct TCase {
    const char* Locale;
    const char* Pattern;
    TDateTime Date;
    const char* Expected;
  } Cases[] = {
      {"ru_RU.UTF-8", "mmmm yyyy", EncodeDate(2024, 3, 10), "Март 2024"},
      {"ru_RU.UTF-8", "d mmmm yyyy", EncodeDate(2024, 3, 5), "5 марта 2024"},
      {"ru_RU.UTF-8", "mmm yyyy", EncodeDate(2024, 5, 1), "май 2024"},
      {"ru_RU.UTF-8", "mmm dd", EncodeDate(2024, 5, 1), "мая 01"},
      {"ru_RU.UTF-8", "mmmm \"day\" yyyy", EncodeDate(2024, 3, 5), "Март day 2024"},
      {"pl_PL.UTF-8", "mmmm yyyy", EncodeDate(2024, 3, 10), "marzec 2024"},
      {"pl_PL.UTF-8", "d mmmm yyyy", EncodeDate(2024, 3, 5), "5 marca 2024"},
      {"cs_CZ.UTF-8", "mmmm yyyy", EncodeDate(2024, 5, 10), "květen 2024"},
      {"cs_CZ.UTF-8", "d. mmmm yyyy", EncodeDate(2024, 5, 5), "5. května 2024"},
      {"en_US.UTF-8", "mmmm yyyy", EncodeDate(2024, 3, 10), "March 2024"},
      {"en_US.UTF-8", "mmmm, dd yyyy", EncodeDate(2024, 3, 10), "March, 10 2024"},
  };
  for (const TCase& C : Cases) {
    Platform::SetUserLocaleName(C.Locale);
    EXPECT_EQ(FormatDateTime(C.Pattern, C.Date), C.Expected) << C.Locale << " " << C.Pattern;
  }

  // The same rule seen through GetPeriod: the month caption has the name alone, while the week
  // caption puts a day next to it and so needs the genitive.
  Platform::SetUserLocaleName("ru_RU.UTF-8");
  TSettings S;
  TDateTime First, Last;
  std::string Caption;
  S.MonthStartsOn = 1;
  S.GetPeriod(3, EncodeDate(2024, 3, 20), First, Last, Caption);
  EXPECT_EQ(Caption, "Март 2024");
  S.WeekStartsOn = 7;
  S.GetPeriod(2, EncodeDate(2024, 3, 9), First, Last, Caption);
  EXPECT_EQ(Caption, "марта, 03 2024 - марта, 09 2024");
  Platform::SetUserLocaleName("");
}

TEST(SettingsDerived, EmailRecordAndGraphScale) {
  TSettings S;
  S.SmtpAuto = false;
  // The port is part of the host option and is split off when the mail record is built.
  S.SmtpHost = "mail.example.org:587";
  S.SmtpConn = 1;
  S.SmtpUser = "me";
  S.SmtpPass = "pw";
  S.Hidden().SmtpCertPin = "ab12";
  S.Hidden().MailServiceUrl = "https://mail.example.org/send";
  S.Hidden().MailServiceSender = "meter@example.org";
  const TEmailSettings E = S.GetEmailSettings();
  EXPECT_EQ(E.CertPin, "ab12");
  EXPECT_EQ(E.ServiceUrl, "https://mail.example.org/send");
  EXPECT_EQ(E.ServiceSender, "meter@example.org");
  EXPECT_FALSE(E.BuiltInService);
  EXPECT_EQ(E.Host, "mail.example.org");
  EXPECT_EQ(E.Port, 587);
  EXPECT_EQ(E.Connection, scStartTLS);
  EXPECT_EQ(E.Password, "pw");
  TEmailSettings F;
  F.Port = 25;
  // A server without a port leaves the port as it was, 25 here, while a port that is no number
  // gives 0 and not the earlier value.
  F.SetServer("host.only");
  EXPECT_EQ(F.Port, 25);
  F.SetServer("h:x1");
  EXPECT_EQ(F.Port, 0);

  // Unit counts in 1024 bytes (0), 1048576 bytes (1), 1000 bits (2) or 1000000 bits (3); Display
  // shows bytes (0) or bits (1). Scale is in the displayed unit, Bytes is in bytes regardless. For
  // {0, 1} a value of 10 is 10240 bytes, shown as 81920 bits; for {2, 0} it is 10000 bits, or 1250
  // bytes.
  struct Case {
    uint8_t Unit, Display;
    int64_t Scale, Bytes;
  } Cases[] = {
      {0, 0, 10 * 1024, 10 * 1024},       {0, 1, 10 * 1024 * 8, 10 * 1024},
      {1, 1, 10 * 1048576LL * 8, 10 * 1048576LL}, {2, 0, 10 * 1000 / 8, 10 * 125},
      {3, 1, 10 * 1000000LL, 10 * 125000LL},      {3, 0, 10 * 1000000LL / 8, 10 * 125000LL},
  };
  S.FixedScaleValue = 10;
  for (const auto& C : Cases) {
    S.FixedScaleUnit = C.Unit;
    S.DisplayUnit = C.Display;
    S.FixedScale = false;
    // A scale of 0 means that no fixed scale applies, whatever value and unit are set.
    EXPECT_EQ(S.GetGraphScale(), 0);
    S.FixedScale = true;
    // The casts to int are for the message: a uint8_t would be streamed as a character.
    EXPECT_EQ(S.GetGraphScale(), C.Scale) << int(C.Unit) << "/" << int(C.Display);
    EXPECT_EQ(S.GetGraphScaleBytes(), C.Bytes);
  }
}

TEST(SecretFileNoHome, NoFolderIsMadeAtTheRoot) {
  if (!Testing::CanRunAsOtherUser()) GTEST_SKIP() << "needs root to take a user id without an entry";
  constexpr uid_t Homeless = 54321;
  if (getpwuid(Homeless)) GTEST_SKIP() << "user id " << Homeless << " has an entry on this machine";
  // The function run as the other user reports what happened as one text, with parts separated by
  // " | ", and the checks are made on that text afterwards.
  const std::string Seen = Testing::RunAsUser(Homeless, Homeless, [] {
    // With both variables gone the folder could only come from the user's account entry, which
    // this user id does not have.
    unsetenv("HOME");
    unsetenv("XDG_CONFIG_HOME");
    std::string Result;
    try {
      Result = "folder " + UserConfigFolder();
    } catch (const std::runtime_error& E) {
      Result = std::string("refused: ") + E.what();
    }
    // The settings still load (on the database in memory) and say why the
    // password cannot be kept.
    try {
      Settings().Load();
      Settings().SmtpPass = "hunter2";
      Settings().Save();
      for (const std::string& P : Settings().TakeProblems()) Result += " | " + P;
    } catch (const std::exception& E) {
      Result += std::string(" | raised: ") + E.what();
    }
    return Result;
  });
  // Looks at the part before the first separator, which is the outcome of UserConfigFolder alone.
  EXPECT_EQ(Seen.substr(0, Seen.find(" | ")), "refused: The user has no home folder for the program's secret files");
  EXPECT_EQ(Seen.find("raised"), std::string::npos) << Seen;
  EXPECT_NE(Seen.find("The mail password cannot be saved (The user has no home folder"), std::string::npos) << Seen;
}

}  // namespace
}  // namespace Meterix

namespace Meterix {
namespace {

// A network selection that means nothing would pause counting for good:
// every network counts instead, and the user is told once.
TEST_F(SettingsStore, AnUnknownNetworkSelectionCountsEveryNetworkAndIsTold) {
  // 0 and 1 are the known selections and load as they are. 2 is the first unknown number and 255
  // the largest a byte holds; both become 0 and are reported.
  struct TCase {
    int Stored;
    uint8_t Used;
    bool Told;
  } Cases[] = {{0, 0, false}, {1, 1, false}, {2, 0, true}, {255, 0, true}};
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Stored);
    Sqlite3(DbFile(), "INSERT OR REPLACE INTO CONFIG VALUES ('NetSelection', " + std::to_string(C.Stored) + ")");
    TSettings S;
    S.Load(*Db);
    EXPECT_EQ(S.NetSelection.Get(), C.Used);
    const std::vector<std::string> Problems = S.TakeProblems();
    // Stops here on a wrong count, because the next check reads the first element.
    ASSERT_EQ(Problems.size(), C.Told ? 1u : 0u) << Joined(Problems);
    if (C.Told) {
      // The message has to quote the number found in the database, not the 0 used in its place.
      EXPECT_NE(Problems[0].find("network selection (" + std::to_string(C.Stored) + ")"), std::string::npos);
    }
  }
}

}  // namespace
}  // namespace Meterix
