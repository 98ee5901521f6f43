#include "tests/support/test_environment.h"

#include <cstdlib>
#include <ctime>

namespace Meterix::Testing {

void PrepareTestEnvironment() {
  setenv("TZ", "Europe/Berlin", 0);
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  tzset();
}

}  // namespace Meterix::Testing
