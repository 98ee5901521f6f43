// The autostart entry on a real file system under a private
// XDG_CONFIG_HOME: its exact text, its Exec quoting for awkward program
// paths (checked by desktop-file-validate, the desktop's own checker),
// and that enabling and disabling write and remove it.
#include "core/system/auto_start.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <stdexcept>
#include <system_error>

#include "tests/support/run_as_user.h"
#include "tests/support/temp_data_folder.h"

namespace Meterix {
namespace {

// Points XDG_CONFIG_HOME into the test's data folder, so entries are written there and not into
// the real user's configuration, and puts the variable back afterwards.
class AutoStartTest : public Testing::TempDataFolderTest {
 protected:
  void SetUp() override {
    if (const char* Old = getenv("XDG_CONFIG_HOME")) OldConfigHome = Old;
    setenv("XDG_CONFIG_HOME", DataFolder.File("config").c_str(), 1);
  }
  void TearDown() override {
    if (OldConfigHome)
      setenv("XDG_CONFIG_HOME", OldConfigHome->c_str(), 1);
    else
      unsetenv("XDG_CONFIG_HOME");
  }
  // The path is spelled out here, not asked of TAutoStart, so that EntryFileName() can be checked
  // against it.
  std::string Entry() const { return DataFolder.File("config/autostart/meterix.desktop"); }

  // desktop-file-validate's verdict: "" when valid, else what it said.
  static std::optional<std::string> Validate(const std::string& FileName) {
    // nullopt means the checker is not installed, which is not a verdict: a caller must test for
    // it before reading the text.
    if (access("/usr/bin/desktop-file-validate", X_OK) != 0) return std::nullopt;
    std::string Output;
    const int Rc = Testing::RunProgram({"/usr/bin/desktop-file-validate", FileName}, &Output);
    // Output counts as a failure even with exit code 0, so a mere warning fails the test too.
    return Rc == 0 && Output.empty() ? std::string() : "exit " + std::to_string(Rc) + ": " + Output;
  }

  // Optional, because a variable that was unset must be unset again, not restored as an empty
  // string.
  std::optional<std::string> OldConfigHome;
};

TEST_F(AutoStartTest, EnablingWritesAValidEntryAndDisablingRemovesIt) {
  TAutoStart AutoStart("/usr/bin/meterix");
  EXPECT_EQ(TAutoStart::EntryFileName(), Entry());
  EXPECT_FALSE(AutoStart.Enabled());
  AutoStart.SetEnabled(true);
  EXPECT_TRUE(AutoStart.Enabled());
  EXPECT_EQ(Testing::ReadFile(Entry()),
            "[Desktop Entry]\n"
            "Type=Application\n"
            "Name=Meterix\n"
            "Comment=Network traffic meter\n"
            "Exec=\"/usr/bin/meterix\" /auto\n"
            "Terminal=false\n");
  struct stat St;
  // Neither config nor autostart exists when the test starts, so SetEnabled(true) had to create
  // both.
  ASSERT_EQ(stat(DataFolder.File("config/autostart").c_str(), &St), 0);
  EXPECT_EQ(St.st_mode & 0777, 0700u);  // folders we make are the user's own
  const auto Verdict = Validate(Entry());
  if (!Verdict) GTEST_SKIP() << "desktop-file-validate is not installed (package desktop-file-utils)";
  EXPECT_EQ(*Verdict, "");

  AutoStart.SetEnabled(false);
  EXPECT_FALSE(AutoStart.Enabled());
  EXPECT_FALSE(Testing::FileExists(Entry()));
  EXPECT_NO_THROW(AutoStart.Register(false));  // nothing to remove is no error
}

TEST_F(AutoStartTest, ProgramPathsAreQuotedSoTheDesktopStartsExactlyThem) {
  // The value is decoded twice: first as a desktop-file string, where two backslashes become one,
  // then as a quoted argument, where a backslash protects the next character. A double quote in
  // the path therefore takes two backslashes before it, and one backslash is written as four. A
  // percent sign is doubled because it would otherwise start a field code. The Exec texts are raw
  // literals, so they show the backslashes just as the file holds them.
  const struct {
    const char* Path;
    const char* Exec;
  } Cases[] = {
      {"/opt/Traffic Meter/meterix", R"(Exec="/opt/Traffic Meter/meterix" /auto)"},
      {"/opt/a\"b/meterix", R"(Exec="/opt/a\\"b/meterix" /auto)"},
      {"/opt/$HOME/`x`/meterix", R"(Exec="/opt/\\$HOME/\\`x\\`/meterix" /auto)"},
      {"/opt/back\\slash/meterix", R"(Exec="/opt/back\\\\slash/meterix" /auto)"},
      {"/opt/100%/meterix", R"(Exec="/opt/100%%/meterix" /auto)"},
      {"/opt/it's;&|<>*?#()~/meterix", R"(Exec="/opt/it's;&|<>*?#()~/meterix" /auto)"},
      {"/opt/Zähler/meterix", R"(Exec="/opt/Zähler/meterix" /auto)"},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Path);
    TAutoStart AutoStart(C.Path);
    // Register, not SetEnabled: the previous case's entry is still there, and SetEnabled(true)
    // leaves an existing entry as it is.
    AutoStart.Register(true);
    const std::string Text = Testing::ReadFile(Entry());
    // The newlines on both sides make this a match of the whole line, so anything extra before or
    // after it fails.
    EXPECT_NE(Text.find(std::string("\n") + C.Exec + "\n"), std::string::npos) << Text;
    if (const auto Verdict = Validate(Entry())) {
      EXPECT_EQ(*Verdict, "");
    }
  }
}

TEST_F(AutoStartTest, PathsNoEntryCanHoldAreRefusedAndNothingIsWritten) {
  // A newline, a tab, and the bytes FF FE, which cannot occur in valid UTF-8.
  for (const char* Path : {"/opt/new\nline/meterix", "/opt/tab\there", "/opt/\xff\xfe/meterix"}) {
    TAutoStart AutoStart(Path);
    EXPECT_THROW(AutoStart.SetEnabled(true), std::invalid_argument);
    // An entry counts as enabled even with foreign content, as the next test shows, so false here
    // means none was left behind.
    EXPECT_FALSE(AutoStart.Enabled());
  }
}

TEST_F(AutoStartTest, AnEntryWrittenByAnotherToolCountsAsEnabled) {
  // mkdir makes one level at a time, so the parent has to come first.
  ASSERT_EQ(mkdir(DataFolder.File("config").c_str(), 0700), 0);
  ASSERT_EQ(mkdir(DataFolder.File("config/autostart").c_str(), 0700), 0);
  Testing::WriteFile(Entry(), "[Desktop Entry]\nType=Application\nName=Other\nExec=other\n");
  TAutoStart AutoStart("/usr/bin/meterix");
  EXPECT_TRUE(AutoStart.Enabled());
  AutoStart.SetEnabled(true);  // already on: left as it is
  EXPECT_EQ(Testing::ReadFile(Entry()), "[Desktop Entry]\nType=Application\nName=Other\nExec=other\n");
  AutoStart.SetEnabled(false);
  EXPECT_FALSE(Testing::FileExists(Entry()));
}

TEST_F(AutoStartTest, TheDefaultProgramIsTheRunningExecutableAndARelativeConfigHomeIsIgnored) {
  char Self[4096] = {};
  // readlink writes no terminator; the zeroed buffer and the spared last byte keep Self a proper
  // string.
  ASSERT_GT(readlink("/proc/self/exe", Self, sizeof Self - 1), 0);
  EXPECT_EQ(TAutoStart().ProgramPath(), Self);
  const char* Home = getenv("HOME");
  // The XDG base directory rules accept absolute paths only, so the entry falls back to .config
  // below HOME. TearDown puts the variable back.
  setenv("XDG_CONFIG_HOME", "relative/config", 1);
  EXPECT_EQ(TAutoStart::EntryFileName(), std::string(Home ? Home : "") + "/.config/autostart/meterix.desktop");
}

// Without any home folder there is no place for the entry: it is neither
// looked for nor written below the root folder, and enabling says why.
TEST(AutoStartNoHome, ThereIsNoEntryAndEnablingSaysWhy) {
  if (!Testing::CanRunAsOtherUser()) GTEST_SKIP() << "needs root to take a user id without an entry";
  constexpr uid_t Homeless = 54321;
  // A passwd entry could supply a home folder, and the case under test would not arise.
  if (getpwuid(Homeless)) GTEST_SKIP() << "user id " << Homeless << " has an entry on this machine";
  const std::string Seen = Testing::RunAsUser(Homeless, Homeless, [] {
    unsetenv("HOME");
    unsetenv("XDG_CONFIG_HOME");
    TAutoStart AutoStart("/usr/bin/meterix");
    // The brackets make an empty file name visible in the result.
    std::string Result = std::string("[") + TAutoStart::EntryFileName() + "] " + (AutoStart.Enabled() ? "on" : "off");
    try {
      AutoStart.SetEnabled(true);
      Result += " written";
    } catch (const std::system_error& E) {
      Result += std::string(" refused: ") + E.what();
    }
    return Result;
  });
  // The tail after the last colon is the ENOENT text, which std::system_error appends to its
  // message.
  EXPECT_EQ(Seen, "[] off refused: The user has no home folder for the autostart entry: No such file or directory");
}

}  // namespace
}  // namespace Meterix
