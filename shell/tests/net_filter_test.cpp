#include "shell/program_options.h"

#include <gtest/gtest.h>

#include "core/system/command_line.h"

namespace Meterix {
namespace {

TEST(CommandLine, DriverSwitchesEndTheProgramOnlyWhenWrittenAsSwitches) {
  struct Case {
    std::vector<std::string> Args;
    bool Continue;
    const char* Says;  // a word of the message, when one is shown
  } Cases[] = {
      {{}, true, ""},
      {{"install"}, true, ""},            // no switch character: no switch
      {{"-INSTALL"}, true, ""},           // letter case matters
      {{"/auto", "-nowidget"}, true, ""},
      // No helper lies beside the test program: each switch says so.
      {{"-install"}, false, "Install driver error: 2"},
      {{"/uninstall"}, false, "Uninstall driver error: 2"},
      {{"-uninstall", "/install"}, false, "Install driver error"},  // both: only the installation runs
  };
  for (const auto& C : Cases) {
    SetCommandLine(C.Args);
    std::string Message;
    int ExitCode = -1;
    EXPECT_EQ(ProcessCommandLine(Message, ExitCode), C.Continue) << ::testing::PrintToString(C.Args);
    EXPECT_EQ(ExitCode, C.Continue ? 0 : 1) << ::testing::PrintToString(C.Args);
    EXPECT_NE(Message.find(C.Says), std::string::npos) << Message;
    if (C.Continue) {
      EXPECT_TRUE(Message.empty());
    }
  }
  SetCommandLine(std::vector<std::string>{});
}

// Help and version end the program with exit code 0 before the driver
// switches are looked at; the words Qt left over are checked apart.
TEST(CommandLine, HelpAndVersionAnswerAndUnknownWordsAreRefusedWithTheUsage) {
  struct Case {
    std::vector<std::string> Args;
    const char* Says;
  } Cases[] = {
      {{"--help"}, "Usage: meterix [-auto] [-nowidget]"},
      {{"-h", "-install"}, "--version    Show the version, then exit."},
      {{"/help"}, "meterix(1)"},
      {{"--version"}, "Meterix "},
      {{"-version", "-uninstall"}, "version 3 or later"},
  };
  for (const auto& C : Cases) {
    SetCommandLine(C.Args);
    std::string Message;
    int ExitCode = -1;
    EXPECT_FALSE(ProcessCommandLine(Message, ExitCode)) << ::testing::PrintToString(C.Args);
    EXPECT_EQ(ExitCode, 0) << ::testing::PrintToString(C.Args);
    EXPECT_NE(Message.find(C.Says), std::string::npos) << Message;
    EXPECT_EQ(Message.find("driver error"), std::string::npos) << Message;
  }
  SetCommandLine(std::vector<std::string>{});

  struct Left {
    std::vector<std::string> Args;
    const char* Refusal;  // empty: accepted
  } Lefts[] = {
      {{}, ""},
      {{"-auto", "/nowidget"}, ""},
      {{"/auto", "--help", "-h", "-version"}, ""},
      {{"-auto", "--verbose"}, "meterix: Unknown option: --verbose\n"},
      {{"-Auto"}, "meterix: Unknown option: -Auto\n"},
      {{"/tmp/file"}, "meterix: Unknown option: /tmp/file\n"},
      {{"install"}, "meterix: Unexpected argument: install\n"},
      {{"%s%n"}, "meterix: Unexpected argument: %s%n\n"},
  };
  for (const auto& L : Lefts) {
    std::string Message;
    const bool Accepted = CheckArgumentsLeft(L.Args, Message);
    EXPECT_EQ(Accepted, *L.Refusal == 0) << ::testing::PrintToString(L.Args);
    if (Accepted) {
      EXPECT_TRUE(Message.empty()) << Message;
    } else {
      EXPECT_EQ(Message.rfind(L.Refusal, 0), 0u) << Message;
      EXPECT_NE(Message.find("Usage: meterix"), std::string::npos) << Message;
    }
  }
}

TEST(CommandLine, TheToolkitsOwnOptionsAndTheirValuesAreSetAsideBeforeTheCheck) {
  using TArgs = std::vector<std::string>;
  const struct {
    TArgs Args, Left;
  } Cases[] = {
      {{"-platform", "offscreen", "-auto"}, {"-auto"}},
      {{"--display", ":1", "-session", "x", "-reverse", "--nograb"}, {}},
      {{"-style=fusion", "-qmljsdebugger=port:1", "-stylesheet", "a.qss", "-bogus"}, {"-bogus"}},
      // An option of the toolkit's without its value is left for the check.
      {{"-auto", "-platform"}, {"-auto", "-platform"}},
      {{"platform", "offscreen"}, {"platform", "offscreen"}},
  };
  for (const auto& C : Cases) EXPECT_EQ(WithoutToolkitOptions(C.Args), C.Left) << ::testing::PrintToString(C.Args);
}

}  // namespace
}  // namespace Meterix
