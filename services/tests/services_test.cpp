// The services' start and stop point: order, a failing start that leaves
// the others running, and stops that run once, last started first.
#include "services/services.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace Meterix {
namespace {

class Services : public ::testing::Test {
 protected:
  void TearDown() override { StopServices(); }
  // A service that writes "+Name" into the journal when it starts and
  // "-Name" when it stops; a start with a reason fails with it.
  TService Recorded(const std::string& Name, const std::string& FailWith = "") {
    return {Name,
            [this, Name, FailWith] {
              if (!FailWith.empty()) throw std::runtime_error(FailWith);
              Journal.push_back("+" + Name);
            },
            [this, Name] { Journal.push_back("-" + Name); }};
  }
  std::vector<std::string> Journal;
};

TEST_F(Services, StartInOrderAndStopLastFirstOnce) {
  StartServices({Recorded("router"), Recorded("peers"), Recorded("reports")});
  EXPECT_EQ(RunningServices(), (std::vector<std::string>{"router", "peers", "reports"}));
  StopServices();
  EXPECT_EQ(Journal, (std::vector<std::string>{"+router", "+peers", "+reports", "-reports", "-peers", "-router"}));
  EXPECT_TRUE(RunningServices().empty());
  StopServices();
  EXPECT_EQ(Journal.size(), 6u) << "a second stop finds nothing running";
}

TEST_F(Services, AServiceAlreadyRunningIsNotStartedTwice) {
  StartServices({Recorded("router")});
  StartServices({Recorded("router"), Recorded("peers")});
  EXPECT_EQ(Journal, (std::vector<std::string>{"+router", "+peers"}));
  StopServices();
  EXPECT_EQ(Journal, (std::vector<std::string>{"+router", "+peers", "-peers", "-router"}));
}

TEST_F(Services, AFailedStartIsToldAfterTheOthersStartedAndIsNeverStopped) {
  try {
    StartServices({Recorded("router", "no answer from 192.0.2.1"), Recorded("peers"),
                   Recorded("update check", "no update server is set")});
    FAIL() << "the failures were not told";
  } catch (const std::runtime_error& E) {
    EXPECT_STREQ(E.what(), "router: no answer from 192.0.2.1\n\nupdate check: no update server is set");
  }
  EXPECT_EQ(RunningServices(), std::vector<std::string>{"peers"});
  StopServices();
  EXPECT_EQ(Journal, (std::vector<std::string>{"+peers", "-peers"}));
  // A failed service may be started again later.
  StartServices({Recorded("router")});
  EXPECT_EQ(RunningServices(), std::vector<std::string>{"router"});
}

TEST_F(Services, AFailingStopKeepsTheOthersStopping) {
  TService Broken = Recorded("peers");
  Broken.Stop = [] { throw std::runtime_error("socket already closed"); };
  StartServices({Recorded("router"), Broken, Recorded("reports")});
  testing::internal::CaptureStderr();
  EXPECT_NO_THROW(StopServices());
  const std::string Told = testing::internal::GetCapturedStderr();
  EXPECT_EQ(Journal, (std::vector<std::string>{"+router", "+peers", "+reports", "-reports", "-router"}));
  EXPECT_NE(Told.find("peers: socket already closed"), std::string::npos) << Told;
}

}  // namespace
}  // namespace Meterix
