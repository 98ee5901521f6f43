// Built without sanitizers: theirs is another allocator, which ignores the
// bounds.  Each case runs in a child of its own, so that what the test
// program allocated before does not move glibc's own bounds.
#include "platform/os/heap_reuse.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

namespace Meterix::Platform {
namespace {

long MinorFaults() {
  rusage Usage{};
  getrusage(RUSAGE_SELF, &Usage);
  return Usage.ru_minflt;
}

// Through a pointer the compiler cannot see through, so that it keeps
// blocks nobody reads.
void* (*volatile Allocate)(size_t) = std::malloc;

// A refresh's worth of rows: three megabytes in small blocks, all freed.
void BuildAndDropRows() {
  std::vector<void*> Rows;
  Rows.reserve(24000);
  for (int I = 0; I < 24000; ++I) {
    auto* Row = static_cast<char*>(Allocate(128));
    Row[0] = char(I);
    Rows.push_back(Row);
  }
  for (void* Row : Rows) std::free(Row);
}

// The page faults of the second of two refreshes, in a child that first
// keeps the freed heap or not.
long FaultsOfASecondRefresh(bool Keep) {
  int Pipe[2];
  if (pipe(Pipe) != 0) return -1;
  const pid_t Child = fork();
  if (Child == 0) {
    long Faults = -1;
    if (!Keep || KeepFreedHeapForReuse()) {
      BuildAndDropRows();
      const long Before = MinorFaults();
      BuildAndDropRows();
      Faults = MinorFaults() - Before;
    }
    [[maybe_unused]] ssize_t N = write(Pipe[1], &Faults, sizeof Faults);
    _exit(0);
  }
  close(Pipe[1]);
  long Faults = -1;
  if (read(Pipe[0], &Faults, sizeof Faults) != sizeof Faults) Faults = -1;
  close(Pipe[0]);
  waitpid(Child, nullptr, 0);
  return Faults;
}

TEST(HeapReuse, ASecondRefreshReusesTheFirstOnesMemory) {
  const long Given = FaultsOfASecondRefresh(false), Kept = FaultsOfASecondRefresh(true);
  ASSERT_GE(Given, 0);
  ASSERT_GE(Kept, 0) << "the allocator refused the bounds";
  // Three megabytes are some 750 pages: given back, most fault again.
  EXPECT_GT(Given, 400) << "glibc's default gave nothing back: the case shows nothing";
  EXPECT_LT(Kept, 20);
}

}  // namespace
}  // namespace Meterix::Platform
