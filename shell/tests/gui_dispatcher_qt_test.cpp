/*
 * Checks that calls handed over by a worker thread run on the GUI thread while it pumps events,
 * and that their exceptions surface: at the caller for Synchronize, in the application error
 * handler for Queue.
 */
#include "shell/gui_dispatcher_qt.h"
#include "platform/ui/run_guarded.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <atomic>
#include <stdexcept>
#include <thread>

namespace Meterix {
namespace {

// Gives up silently after 10 seconds, so callers must check the outcome themselves.
void PumpUntil(const std::function<bool()>& Done) {
  QElapsedTimer T;
  T.start();
  while (!Done() && T.elapsed() < 10000) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

TEST(QtGuiDispatcher, WorkerCallsRunOnTheGuiThread) {
  TQtGuiDispatcher Dispatcher;
  QThread* Gui = QThread::currentThread();
  std::atomic<int> Value{0};
  std::atomic<bool> SyncOnGui{false}, QueuedOnGui{false}, Done{false};
  std::thread Worker([&] {
    GuiDispatcher().Queue([&] {
      QueuedOnGui = QThread::currentThread() == Gui;
      Value += 1;
    });
    GuiDispatcher().Synchronize([&] {
      SyncOnGui = QThread::currentThread() == Gui;
      Value += 10;
    });
    // 1 from the queued call plus 10 from the synchronous one: both had run before Synchronize
    // returned.
    EXPECT_EQ(Value, 11);
    EXPECT_THROW(GuiDispatcher().Synchronize([] { throw std::runtime_error("boom"); }), std::runtime_error);
    Done = true;
  });
  // Pump before joining: the worker waits in Synchronize for this thread, so joining first would
  // deadlock.
  PumpUntil([&] { return Done.load(); });
  Worker.join();
  EXPECT_TRUE(QueuedOnGui);
  EXPECT_TRUE(SyncOnGui);
}

TEST(QtGuiDispatcher, ExceptionsOfQueuedCallsReachTheErrorHandler) {
  TQtGuiDispatcher Dispatcher;
  std::string Shown;
  Platform::SetApplicationErrorHandler([&](const std::string& M) { Shown = M; });
  GuiDispatcher().Queue([] { throw std::runtime_error("Disk full"); });
  bool After = false;
  GuiDispatcher().Queue([&] { After = true; });
  PumpUntil([&] { return After; });
  EXPECT_EQ(Shown, "Disk full");
  EXPECT_TRUE(After) << "the loop stopped after a failing call";
  // The handler holds a reference to the local Shown, so it must not outlive this test.
  Platform::SetApplicationErrorHandler(nullptr);
}

}  // namespace
}  // namespace Meterix
