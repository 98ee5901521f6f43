/*
 * Checks how option numbers map to power actions and how an action is carried out through
 * systemctl. The tests compare the result of RunPowerAction with the traces a run leaves on disk,
 * the argument record and the journal. Both outlive a run, so a test that makes several runs has
 * to clear them in between.
 */
#include "platform/os/power_actions.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <stdexcept>

#include "platform/os/tests/fake_program.h"

namespace Meterix::Platform {
namespace {

using Testing::ReadFile;
using Testing::RecordedArgs;
using Testing::TScopedEnv;
using Testing::TTempDataFolder;
using Testing::WriteFakeProgram;
using Args = std::vector<std::string>;

// A stand-in systemctl is the whole PATH: the real one can never be
// reached.  The stand-in and the save callback both append to one journal,
// which shows the order in which they ran.
class PowerActions : public ::testing::Test {
 protected:
  // The order of these members matters: Bin and Journal are built from Temp, and Path from Bin.
  // Destruction runs backwards, so PATH is restored before Temp goes.
  TTempDataFolder Temp;
  std::string Bin = Temp.Path() + "/bin";
  std::string Journal = Temp.File("journal");
  TScopedEnv Path{"PATH", Bin};
  void SetUp() override { ASSERT_EQ(mkdir(Bin.c_str(), 0700), 0); }
  // The journal line is written after the arguments are recorded and before the exit, so a failing
  // ExitCode still leaves both. echo is built into the shell and needs no PATH.
  void FakeSystemctl(int ExitCode) {
    WriteFakeProgram(Bin, "systemctl", {}, ExitCode, "echo systemctl >> '" + Journal + "'\n");
  }
  // The callback holds this, so it must not outlive the fixture.
  std::function<void()> SaveUsage() {
    return [this] {
      EXPECT_FALSE(Testing::FileExists(Bin + "/systemctl.args")) << "systemctl ran before the usage was saved";
      Testing::WriteFile(Journal, ReadFile(Journal) + "save\n");
    };
  }
};

TEST_F(PowerActions, SavesUsageThenAsksSystemdWithFixedArguments) {
  const struct {
    int Option;
    Args Expected;
    bool EndsProgram;
  } Cases[] = {
      {0, {"poweroff"}, true},
      {1, {"hibernate"}, false},
      {2, {"suspend"}, false},
      {3, {"reboot"}, true},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Option);
    FakeSystemctl(0);
    Testing::WriteFile(Journal, "");
    const auto Action = PowerActionFromOption(C.Option);
    ASSERT_TRUE(Action);
    EXPECT_EQ(RunPowerAction(*Action, false, SaveUsage()), TPowerActionResult::Accepted);
    EXPECT_EQ(ReadFile(Journal), "save\nsystemctl\n");
    EXPECT_EQ(RecordedArgs(Bin, "systemctl"), C.Expected);
    EXPECT_EQ(PowerActionEndsProgram(*Action), C.EndsProgram);
    // A record left here would make the next case's save callback report that systemctl had
    // already run, and RecordedArgs could return the old arguments.
    ASSERT_EQ(unlink((Bin + "/systemctl.args").c_str()), 0);
  }
}

TEST_F(PowerActions, ACancelledCountdownRunsNothing) {
  FakeSystemctl(0);
  bool Saved = false;
  EXPECT_EQ(RunPowerAction(TPowerAction::PowerOff, true, [&] { Saved = true; }), TPowerActionResult::Cancelled);
  EXPECT_FALSE(Saved);
  // Absence can only be shown by waiting: a program started by mistake gets 300 ms to leave its
  // record.
  EXPECT_FALSE(RecordedArgs(Bin, "systemctl", std::chrono::milliseconds(300)));
  EXPECT_FALSE(Testing::FileExists(Journal));
}

TEST_F(PowerActions, ARefusedOrImpossibleRequestIsReportedAsRefused) {
  // No systemctl at all.
  int Saves = 0;
  // Bin is still empty, so the search finds nothing. The save is made all the same and counts
  // toward the three expected below.
  EXPECT_EQ(RunPowerAction(TPowerAction::Restart, false, [&] { ++Saves; }), TPowerActionResult::Refused);
  // systemctl says no (an inhibitor, or not allowed).
  FakeSystemctl(1);
  EXPECT_EQ(RunPowerAction(TPowerAction::Restart, false, [&] { ++Saves; }), TPowerActionResult::Refused);
  EXPECT_EQ(RecordedArgs(Bin, "systemctl"), Args{"reboot"});
  // systemctl hangs.
  ASSERT_EQ(unlink((Bin + "/systemctl.args").c_str()), 0);
  // exec puts sleep in the place of the shell, so the hanging program is a single process without
  // a child.
  WriteFakeProgram(Bin, "systemctl", {}, 0, "exec sleep 30\n");
  TScopedEnv SleepToo("PATH", Bin + ":/bin:/usr/bin");
  EXPECT_EQ(RunPowerAction(TPowerAction::PowerOff, false, [&] { ++Saves; }, 300), TPowerActionResult::Refused);
  EXPECT_EQ(Saves, 3);
}

TEST_F(PowerActions, AFailedSaveLeavesTheMachineAlone) {
  FakeSystemctl(0);
  // The exception must reach the caller unchanged and not be turned into a result such as Refused.
  EXPECT_THROW(RunPowerAction(TPowerAction::PowerOff, false, [] { throw std::runtime_error("disk full"); }),
               std::runtime_error);
  EXPECT_FALSE(RecordedArgs(Bin, "systemctl", std::chrono::milliseconds(300)));
}

TEST(PowerActionOption, ValuesOutsideTheFourNameNoAction) {
  EXPECT_FALSE(PowerActionFromOption(-1));
  EXPECT_FALSE(PowerActionFromOption(4));
}

}  // namespace
}  // namespace Meterix::Platform
