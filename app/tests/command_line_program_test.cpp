// The real program's command line from a terminal: `--help` and
// `--version` answer on standard output and exit 0 without a display,
// in the user's language; a word the program does not know is refused on
// standard error with the usage and exit code 2, after Qt has taken its
// own options out.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/temp_data_folder.h"

namespace Meterix {
namespace {

struct TRun {
  int Rc;
  std::string Out, Err;
};

// The program under `env` with the variables given, its two outputs apart.
TRun RunMeterix(const std::vector<std::string>& Environment, const std::vector<std::string>& Args) {
  Testing::TTempDataFolder Folder;
  const std::string ErrFile = Folder.File("stderr.txt");
  std::vector<std::string> Command = {"/bin/sh", "-c", "err=$1; shift; exec \"$@\" 2>\"$err\"", "sh", ErrFile,
                                      "/usr/bin/env", "-u", "DISPLAY", "-u", "WAYLAND_DISPLAY", "-u", "LANGUAGE",
                                      "-u", "QT_QPA_PLATFORM"};
  Command.insert(Command.end(), Environment.begin(), Environment.end());
  Command.push_back(METERIX_PROGRAM);
  Command.insert(Command.end(), Args.begin(), Args.end());
  TRun R;
  R.Rc = Testing::RunProgram(Command, &R.Out);
  R.Err = Testing::ReadFile(ErrFile);
  return R;
}

TEST(CommandLineProgram, HelpAndVersionAnswerWithoutADisplayInTheUsersLanguage) {
  const TRun Help = RunMeterix({"LC_ALL=C"}, {"--help"});
  EXPECT_EQ(Help.Rc, 0) << Help.Err;
  EXPECT_EQ(Help.Out.rfind("Usage: meterix [-auto] [-nowidget]\n", 0), 0u) << Help.Out;
  for (const char* Word : {"-install", "-uninstall", "--version", "--help, -h", "METERIX_DATA_DIR", "meterix(1)"})
    EXPECT_NE(Help.Out.find(Word), std::string::npos) << Word << "\n" << Help.Out;
  EXPECT_EQ(Help.Err, "");

  const TRun Short = RunMeterix({"LC_ALL=C"}, {"-h"});
  EXPECT_EQ(Short.Rc, 0);
  EXPECT_EQ(Short.Out, Help.Out);

  const TRun German = RunMeterix({"LC_ALL=de_DE.UTF-8"}, {"--help"});
  EXPECT_EQ(German.Rc, 0);
  EXPECT_EQ(German.Out.rfind("Aufruf: meterix", 0), 0u) << German.Out;

  // The lines under the first start under "meterix", also after wide letters.
  const TRun Japanese = RunMeterix({"LC_ALL=ja_JP.UTF-8"}, {"--help"});
  EXPECT_NE(Japanese.Out.find("使い方: meterix [-auto] [-nowidget]\n        meterix -install"), std::string::npos)
      << Japanese.Out;

  const TRun Version = RunMeterix({"LC_ALL=C"}, {"--version"});
  EXPECT_EQ(Version.Rc, 0) << Version.Err;
  EXPECT_EQ(Version.Out.rfind(std::string("Meterix ") + METERIX_VERSION_TEXT + "\n", 0), 0u) << Version.Out;
  EXPECT_NE(Version.Out.find("GNU General Public License, version 3 or later"), std::string::npos) << Version.Out;
  EXPECT_EQ(Version.Err, "");
}

TEST(CommandLineProgram, AnUnknownWordIsRefusedWithTheUsageAfterQtTookItsOwn) {
  // `-session` is Qt's (a session manager restores the program with it):
  // only the word that is nobody's is named.
  const TRun Unknown = RunMeterix({"LC_ALL=C", "QT_QPA_PLATFORM=offscreen"}, {"-session", "abc", "--verbose", "-auto"});
  EXPECT_EQ(Unknown.Rc, 2) << Unknown.Err;
  EXPECT_EQ(Unknown.Out, "");
  // Qt may have a word of its own to say first.
  EXPECT_NE(Unknown.Err.find("meterix: Unknown option: --verbose\nUsage: meterix"), std::string::npos) << Unknown.Err;
  EXPECT_EQ(Unknown.Err.find("-session"), std::string::npos) << Unknown.Err;

  const TRun Operand = RunMeterix({"LC_ALL=C", "QT_QPA_PLATFORM=offscreen"}, {"install"});
  EXPECT_EQ(Operand.Rc, 2) << Operand.Err;
  EXPECT_NE(Operand.Err.find("meterix: Unexpected argument: install\nUsage: meterix"), std::string::npos) << Operand.Err;
}

// Without any display the words are judged as with one, and a run that
// would need the display says so in words with exit code 1, instead of the
// toolkit's abort (exit 134 and a core).
TEST(CommandLineProgram, WithoutADisplayAWrongWordIsRefusedAndTheMissingDisplayTold) {
  struct TCase {
    std::vector<std::string> Environment, Args;
    int Rc;
    const char* Told;
  } Cases[] = {
      {{"LC_ALL=C"}, {"--bogus"}, 2, "meterix: Unknown option: --bogus\nUsage: meterix"},
      {{"LC_ALL=C"}, {"-session", "abc", "--verbose"}, 2, "meterix: Unknown option: --verbose\nUsage: meterix"},
      {{"LC_ALL=C"}, {"stray"}, 2, "meterix: Unexpected argument: stray\nUsage: meterix"},
      {{"LC_ALL=C"}, {}, 1, "meterix: No display can be opened (DISPLAY, WAYLAND_DISPLAY): Meterix needs a desktop"},
      {{"LC_ALL=C"}, {"-auto", "-session", "abc"}, 1, "meterix: No display can be opened"},
      {{"LC_ALL=C", "DISPLAY=:65000"}, {}, 1, "meterix: No display can be opened (DISPLAY=:65000)"},
      {{"LC_ALL=C"}, {"-display", ":65001"}, 1, "meterix: No display can be opened (DISPLAY=:65001)"},
      {{"LC_ALL=C", "XDG_RUNTIME_DIR=/nonexistent", "WAYLAND_DISPLAY=wayland-65000"}, {}, 1,
       "(WAYLAND_DISPLAY=wayland-65000)"},
      {{"LC_ALL=de_DE.UTF-8"}, {}, 1, "meterix: Keine Anzeige lässt sich öffnen"},
  };
  for (const TCase& C : Cases) {
    const TRun R = RunMeterix(C.Environment, C.Args);
    EXPECT_EQ(R.Rc, C.Rc) << ::testing::PrintToString(C.Args) << "\n" << R.Err;
    EXPECT_NE(R.Err.find(C.Told), std::string::npos) << ::testing::PrintToString(C.Args) << "\n" << R.Err;
    EXPECT_EQ(R.Out, "");
    // Nothing of the toolkit's plugin message: it was never started.
    EXPECT_EQ(R.Err.find("plugin"), std::string::npos) << R.Err;
  }
}

}  // namespace
}  // namespace Meterix
