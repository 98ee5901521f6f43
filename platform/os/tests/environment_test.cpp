/*
 * Checks ExpandEnvironmentText against variables that exist only while a test runs. TScopedEnv
 * puts the former value back when it goes out of scope, so each variable is declared before the
 * expansion and lives until the last comparison.
 */
#include "platform/os/environment.h"

#include <gtest/gtest.h>

#include "platform/os/tests/fake_program.h"

namespace Meterix::Platform {
namespace {

using Testing::TScopedEnv;

TEST(ExpandEnvironment, ExpandsBothNotationsAndLeavesUnknownReferencesAsWritten) {
  TScopedEnv Dir("MTX_DIR", "/srv/data");
  TScopedEnv Name("MTX_NAME", "log");
  // Set but empty differs from unset: the reference vanishes, so "a%MTX_EMPTY%b" gives "ab", while
  // an unset name stays as written.
  TScopedEnv Empty("MTX_EMPTY", "");
  TScopedEnv Shell("MTX_SHELL", "$(touch /tmp/x); `id`");
  // Removes the variable even where the surrounding environment has it, so its references are sure
  // to be unresolved.
  TScopedEnv Unset("MTX_UNSET", std::nullopt);
  struct Case {
    const char* In;
    const char* Out;
  } Cases[] = {
      {"", ""},
      {"plain text, no references", "plain text, no references"},
      {"%MTX_DIR%\\traffic.log", "/srv/data\\traffic.log"},
      {"$MTX_DIR/$MTX_NAME.txt", "/srv/data/log.txt"},
      {"${MTX_DIR}/${MTX_NAME}s", "/srv/data/logs"},
      {"$MTX_NAMEs", "$MTX_NAMEs"},  // the name runs to the last name character
      {"a%MTX_EMPTY%b$MTX_EMPTY${MTX_EMPTY}c", "abc"},
      {"%MTX_UNSET%/$MTX_UNSET/${MTX_UNSET}", "%MTX_UNSET%/$MTX_UNSET/${MTX_UNSET}"},
      {"%APPDATA%\\Meterix", "%APPDATA%\\Meterix"},
      // An unresolved %NAME gives its closing '%' to the next reference.
      {"%MTX_UNSET%MTX_DIR%", "%MTX_UNSET/srv/data"},
      {"100% sure", "100% sure"},
      {"50%% off %", "50%% off %"},
      {"cost $5 and $ alone and ${", "cost $5 and $ alone and ${"},
      {"${MTX DIR}", "${MTX DIR}"},
      {"%MTX_DIR=x%", "%MTX_DIR=x%"},
      // Values are inserted as text, never evaluated or expanded again.
      {"$MTX_SHELL", "$(touch /tmp/x); `id`"},
      {"%MTX_NAME%%MTX_NAME%", "loglog"},
  };
  for (const auto& C : Cases) EXPECT_EQ(ExpandEnvironmentText(C.In), C.Out) << C.In;
}

TEST(ExpandEnvironment, ResultsLongerThanTheOldBufferAreKept) {
  const std::string Long(300, 'x');
  TScopedEnv Var("MTX_LONG", Long);
  // The result has 3 + 300 + 2 = 305 characters; comparing it whole also shows that the text after
  // the value survives.
  EXPECT_EQ(ExpandEnvironmentText("/a/%MTX_LONG%/b"), "/a/" + Long + "/b");
}

}  // namespace
}  // namespace Meterix::Platform
