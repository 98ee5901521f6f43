/*
 * Checks where UserHomeFolder looks: an absolute HOME wins, anything else falls back to the user's
 * password entry, and without either the result is empty. The expected entry is read through
 * getent, so that the function is not compared with itself.
 */
#include "platform/os/user_info.h"

#include <pwd.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/os/tests/fake_program.h"
#include "tests/support/run_as_user.h"

namespace Meterix::Platform {
namespace {

using Testing::TScopedEnv;

// The home folder of a user id as getent reads the password database.
std::string PasswdHome(uid_t Uid) {
  std::string Line;
  if (Testing::RunProgram({"getent", "passwd", std::to_string(Uid)}, &Line) != 0) return {};
  size_t Pos = 0;
  // Each pass moves behind the next colon, so five passes reach the sixth field, the home folder.
  // In "root:x:0:0:root:/root:/bin/sh" Pos ends at 16, and the text up to the next colon is
  // "/root".
  for (int Field = 0; Field < 5; ++Field) Pos = Line.find(':', Pos) + 1;
  return Line.substr(Pos, Line.find(':', Pos) - Pos);
}

TEST(UserHomeFolder, HomeFirstThenThePasswordDatabase) {
  const std::string Entry = PasswdHome(geteuid());
  ASSERT_FALSE(Entry.empty()) << "the test user has no password entry";
  const struct {
    std::optional<std::string> Home;
    std::string Expected;
  } Cases[] = {
      {"/srv/somewhere", "/srv/somewhere"},
      {"/", "/"},
      {std::nullopt, Entry},
      {"", Entry},
      {"relative/home", Entry},
      {"~", Entry},
  };
  for (const auto& C : Cases) {
    // Lives for one pass only, so every case starts from the original HOME.
    TScopedEnv Home("HOME", C.Home);
    EXPECT_EQ(UserHomeFolder(), C.Expected) << (C.Home ? "HOME=" + *C.Home : "HOME unset");
  }
}

TEST(UserHomeFolder, NoHomeAndNoEntryGiveNothing) {
  if (!Testing::CanRunAsOtherUser()) GTEST_SKIP() << "needs root to take a user id without an entry";
  constexpr uid_t Homeless = 54321;
  // An entry for this id would supply a home folder, and the empty result expected below would no
  // longer hold.
  if (getpwuid(Homeless)) GTEST_SKIP() << "user id " << Homeless << " has an entry on this machine";
  EXPECT_EQ(Testing::RunAsUser(Homeless, Homeless,
                               [] {
                                 unsetenv("HOME");
                                 return UserHomeFolder();
                               }),
            "");
  EXPECT_EQ(Testing::RunAsUser(Homeless, Homeless,
                               [] {
                                 // The id still has no entry, so this answer can only come from
                                 // HOME.
                                 setenv("HOME", "/srv/h", 1);
                                 return UserHomeFolder();
                               }),
            "/srv/h");
}

}  // namespace
}  // namespace Meterix::Platform
