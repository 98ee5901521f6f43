// The one background thread that builds the position caches of all trees in
// the process.  It is made with the first tree and ended with the last one.
//
// Protocol (who holds what):
//   - The waiting list and the current tree are guarded by the worker's list
//     lock; the current tree is set in the same locked step that takes it off
//     the list, so RemoveTree can never miss a tree in between.
//   - The worker never changes a tree's states and never waits for the GUI
//     thread: it reports through queued calls on the GUI-thread dispatcher,
//     because the GUI thread may be blocked in RemoveTree waiting for it.
//   - Every request carries the tree's validation generation and a liveness
//     token; the tree applies a report only when both still match (see
//     TBaseVellumTree::ApplyValidationStates), so a report that arrives after
//     the tree changed or died is dropped instead of publishing a cache of
//     freed nodes.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>

#include "core/system/signalled_thread.h"

namespace Vellum {

class TBaseVellumTree;
struct TVellumNode;

// The position cache keeps every CacheThreshold-th visible row with its top;
// trees with no more rows than that never build one.
inline constexpr uint32_t CacheThreshold = 2000;

// One entry of a tree's position cache: a visible row and its absolute top
// (pixels from the top of the whole tree, no scroll offset).
struct TCacheEntry {
  TVellumNode* Node = nullptr;
  uint32_t AbsoluteTop = 0;
};

// Lets a queued report find out on the GUI thread whether its tree still
// exists: the tree clears the pointer when it is destroyed.
struct TValidationToken {
  TBaseVellumTree* Tree = nullptr;
};

class TWorkerThread : public Meterix::TSignalledThread {
 public:
  // Every tree's constructor: the first one starts the thread.  Raises
  // EVellumTreeError when the thread cannot start.
  static void AddThreadReference();
  // Every tree's destructor: takes the tree off the worker and ends the
  // thread with the last reference.
  static void ReleaseThreadReference(TBaseVellumTree* Tree);
  // The worker, or nullptr while no tree exists.
  static TWorkerThread* Instance();

  ~TWorkerThread() override;

  // Queues a tree for a cache build (once); the build reports under
  // Generation.  The caller signals nothing: this wakes the worker.
  void AddTree(TBaseVellumTree* Tree, uint32_t Generation, std::shared_ptr<TValidationToken> Token);
  // Takes a tree off the list and waits until the worker is no longer on it.
  // Answers whether the tree was waiting or being worked on.
  bool RemoveTree(TBaseVellumTree* Tree);

 protected:
  void DoExecute() override;

 private:
  struct TRequest {
    TBaseVellumTree* Tree;
    uint32_t Generation;
    std::shared_ptr<TValidationToken> Token;
  };

  std::mutex FListLock;
  std::condition_variable FLeftTree;
  std::deque<TRequest> FWaiting;
  TBaseVellumTree* FCurrent = nullptr;
  uint32_t FReferences = 0;  // guarded by the process-wide creation lock
};

}  // namespace Vellum
