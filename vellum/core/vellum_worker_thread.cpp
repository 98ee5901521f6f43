#include "vellum/core/vellum_worker_thread.h"

#include <algorithm>
#include <system_error>

#include "vellum/core/vellum_error.h"
#include "vellum/core/vellum_tree.h"

namespace Vellum {

namespace {
// Trees may be made and destroyed on more than one thread in tests; the
// creation lock keeps the count and the pointer together.
std::mutex CreationLock;
std::unique_ptr<TWorkerThread> Worker;
}  // namespace

void TWorkerThread::AddThreadReference() {
  std::lock_guard Guard(CreationLock);
  if (!Worker) {
    auto Made = std::make_unique<TWorkerThread>();
    try {
      Made->Start();
    } catch (const std::system_error&) {
      throw EVellumTreeError("Creating the event of the tree's worker thread failed.");
    }
    Worker = std::move(Made);
  }
  ++Worker->FReferences;
}

void TWorkerThread::ReleaseThreadReference(TBaseVellumTree* Tree) {
  std::unique_ptr<TWorkerThread> Ending;
  {
    std::lock_guard Guard(CreationLock);
    if (!Worker) return;
    Worker->RemoveTree(Tree);
    if (--Worker->FReferences == 0) Ending = std::move(Worker);
  }
  // Stopping joins the thread; its last pass may still be reporting for
  // another tree, which needs no lock of ours.
  if (Ending) Ending->Stop();
}

TWorkerThread* TWorkerThread::Instance() {
  std::lock_guard Guard(CreationLock);
  return Worker.get();
}

TWorkerThread::~TWorkerThread() { Stop(); }

void TWorkerThread::AddTree(TBaseVellumTree* Tree, uint32_t Generation, std::shared_ptr<TValidationToken> Token) {
  {
    std::lock_guard Guard(FListLock);
    auto It = std::find_if(FWaiting.begin(), FWaiting.end(), [Tree](const TRequest& R) { return R.Tree == Tree; });
    if (It == FWaiting.end())
      FWaiting.push_back({Tree, Generation, std::move(Token)});
    else
      It->Generation = Generation;
  }
  Signal.Set();
}

bool TWorkerThread::RemoveTree(TBaseVellumTree* Tree) {
  std::unique_lock Guard(FListLock);
  const auto Before = FWaiting.size();
  std::erase_if(FWaiting, [Tree](const TRequest& R) { return R.Tree == Tree; });
  const bool WasWaiting = FWaiting.size() != Before;
  const bool WasCurrent = FCurrent == Tree;
  // The worker tests the tree's stop flag before every step, so this wait
  // is short; it needs nothing from this thread to end.
  FLeftTree.wait(Guard, [this, Tree] { return FCurrent != Tree; });
  return WasWaiting || WasCurrent;
}

void TWorkerThread::DoExecute() {
  while (!Terminated()) {
    Signal.WaitFor(Meterix::TAutoResetEvent::Infinite);
    if (Terminated()) break;
    TRequest Request{nullptr, 0, nullptr};
    {
      std::lock_guard Guard(FListLock);
      if (!FWaiting.empty()) {
        Request = std::move(FWaiting.front());
        FWaiting.pop_front();
        FCurrent = Request.Tree;
        // More trees waiting: the next round must not sleep.
        if (!FWaiting.empty()) Signal.Set();
      }
    }
    if (!Request.Tree) continue;
    Request.Tree->RunValidationPass(Request.Generation, Request.Token);
    {
      std::lock_guard Guard(FListLock);
      FCurrent = nullptr;
    }
    FLeftTree.notify_all();
  }
}

}  // namespace Vellum
