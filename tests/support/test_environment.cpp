#include "tests/support/test_environment.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace Meterix::Testing {

void PrepareTestEnvironment() {
  setenv("TZ", "Europe/Berlin", 0);
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  tzset();
  // Line by line into ctest's pipe: a test killed by its time-out still
  // shows the cases it ran and the failures it met.
  setvbuf(stdout, nullptr, _IOLBF, 0);
}

}  // namespace Meterix::Testing
