#include "shell/net_filter.h"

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

}  // namespace
}  // namespace Meterix
