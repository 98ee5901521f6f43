// Drives the tree's real worker thread from a test: the test's thread is the
// GUI thread, and the worker's reports wait in a manual dispatcher until the
// test drains them, so a test can hold them back exactly where it wants.
#pragma once

#include <chrono>
#include <cstdlib>
#include <dirent.h>
#include <functional>
#include <set>
#include <thread>

#include "core/system/gui_dispatcher.h"
#include "vellum/core/vellum_tree.h"

namespace Vellum::Testing {

// Installs a manual dispatcher for the lifetime of the object; trees that
// report through it must be gone before it is.
class TWorkerHarness {
 public:
  TWorkerHarness() { Meterix::SetGuiDispatcher(&Dispatcher); }
  ~TWorkerHarness() { Meterix::SetGuiDispatcher(nullptr); }

  // Waits up to 20 s until at least Count reports wait; false on time-out.
  bool WaitForPending(size_t Count) {
    const auto Deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (Dispatcher.Pending() < Count) {
      if (std::chrono::steady_clock::now() > Deadline) return false;
      Dispatcher.WaitForCall(10);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
  }

  // Runs reports as they come until Done holds; false after 20 s.
  bool DrainUntil(const std::function<bool()>& Done) {
    const auto Deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (;;) {
      Dispatcher.Drain();
      if (Done()) return true;
      if (std::chrono::steady_clock::now() > Deadline) return false;
      Dispatcher.WaitForCall(10);
    }
  }

  bool DrainUntilCacheUsable(const TBaseVellumTree& Tree) {
    return DrainUntil([&Tree] { return Tree.TreeStates().Contains(tsUseCache); });
  }

  Meterix::TManualDispatcher Dispatcher;
};

// Threads of this process by id, from the kernel's own list.
inline std::set<int> ThreadIds() {
  std::set<int> Ids;
  if (DIR* Dir = opendir("/proc/self/task")) {
    while (dirent* Entry = readdir(Dir))
      if (Entry->d_name[0] != '.') Ids.insert(std::atoi(Entry->d_name));
    closedir(Dir);
  }
  return Ids;
}

// The threads started since Earlier was read.  A thread that ended before
// may still be listed then and gone now; it is not one of them.
inline std::set<int> ThreadsStartedSince(const std::set<int>& Earlier) {
  std::set<int> Started;
  for (int Id : ThreadIds())
    if (!Earlier.count(Id)) Started.insert(Id);
  return Started;
}

// Waits until thread Id has left the kernel's list; false after 20 s.  A
// joined thread has run its last instruction of ours, but the kernel lists
// it until it has finished tearing the task down, a moment later and
// longer on a busy machine.
inline bool WaitUntilThreadGone(int Id) {
  const auto Deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (ThreadIds().count(Id)) {
    if (std::chrono::steady_clock::now() > Deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

}  // namespace Vellum::Testing
