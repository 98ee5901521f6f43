// Drives the tree's real worker thread from a test: the test's thread is the
// GUI thread, and the worker's reports wait in a manual dispatcher until the
// test drains them, so a test can hold them back exactly where it wants.
#pragma once

#include <chrono>
#include <dirent.h>
#include <functional>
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

// Threads of this process, from the kernel's own list.
inline int CountThreads() {
  int Count = 0;
  if (DIR* Dir = opendir("/proc/self/task")) {
    while (dirent* Entry = readdir(Dir))
      if (Entry->d_name[0] != '.') ++Count;
    closedir(Dir);
  }
  return Count;
}

}  // namespace Vellum::Testing
