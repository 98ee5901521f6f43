// The environment the program sets for the toolkit before its application
// object is made (the event loop, the X picture transport) and takes back
// once it is made; a value the user set stays as it was, throughout.
#include "platform/ui/event_loop_choice.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <optional>
#include <string>

namespace Meterix::Platform {
namespace {

std::optional<std::string> Get(const char* Name) {
  const char* V = getenv(Name);
  return V ? std::optional<std::string>(V) : std::nullopt;
}

TEST(EventLoopChoice, SetsWhatTheUserLeftUnsetUntilTheApplicationIsMade) {
  const char* Names[] = {"QT_NO_GLIB", "QT_XCB_NO_MITSHM"};
  struct TCase {
    const char* Given;  // nullptr: not set
  };
  for (const TCase C : {TCase{nullptr}, TCase{""}, TCase{"0"}, TCase{"1"}}) {
    for (const char* Name : Names) {
      SCOPED_TRACE(std::string(Name) + "=" + (C.Given ? C.Given : "(not set)"));
      for (const char* N : Names) unsetenv(N);
      if (C.Given) setenv(Name, C.Given, 1);
      {
        TEventLoopChoice Choice;
        EXPECT_EQ(Get(Name), C.Given ? std::optional<std::string>(C.Given) : std::optional<std::string>("1"));
        Choice.Made();
        EXPECT_EQ(Get(Name), C.Given ? std::optional<std::string>(C.Given) : std::nullopt);
      }
      EXPECT_EQ(Get(Name), C.Given ? std::optional<std::string>(C.Given) : std::nullopt);
    }
  }
  for (const char* N : Names) unsetenv(N);
}

}  // namespace
}  // namespace Meterix::Platform
