/*
 * Carries calls from other threads to the GUI thread and keeps their exceptions out of the event
 * loop. Queue posts a call and returns, with RunGuarded sending a failure to the error handler;
 * Synchronize waits for the call and throws its failure again in the caller. The handler is shared
 * between threads under a mutex.
 */
#include "platform/ui/gui_dispatcher_qt.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>
#include <cstdio>
#include <exception>
#include <mutex>
#include <stdexcept>

namespace Meterix::Platform {

namespace {

std::mutex HandlerMutex;
TErrorHandler ErrorHandler;  // guarded by HandlerMutex

void ReportError(const std::string& Message) {
  TErrorHandler H;
  {
    std::lock_guard<std::mutex> Guard(HandlerMutex);
    // Copied under the lock and called outside it, so a handler may install another without a
    // deadlock.
    H = ErrorHandler;
  }
  if (H) {
    try {
      H(Message);
      return;
    } catch (...) {
      // The handler itself failed; fall through to standard error.
    }
  }
  std::fprintf(stderr, "Meterix: %s\n", Message.c_str());
}

bool OnGuiThread() {
  QCoreApplication* App = QCoreApplication::instance();
  return App && QThread::currentThread() == App->thread();
}

}  // namespace

void SetApplicationErrorHandler(TErrorHandler Handler) {
  std::lock_guard<std::mutex> Guard(HandlerMutex);
  ErrorHandler = std::move(Handler);
}

void RunGuarded(const std::function<void()>& Call) {
  try {
    Call();
  } catch (const std::exception& E) {
    ReportError(E.what());
  } catch (...) {
    ReportError("Unknown error");
  }
}

TQtGuiDispatcher::TQtGuiDispatcher() {
  if (!QCoreApplication::instance()) throw std::logic_error("The GUI dispatcher needs the application object");
  SetGuiDispatcher(this);
}

TQtGuiDispatcher::~TQtGuiDispatcher() { SetGuiDispatcher(nullptr); }

void TQtGuiDispatcher::Queue(std::function<void()> Call) {
  QMetaObject::invokeMethod(
      QCoreApplication::instance(), [Call = std::move(Call)] { RunGuarded(Call); }, Qt::QueuedConnection);
}

void TQtGuiDispatcher::Synchronize(std::function<void()> Call) {
  // A blocking queued call to the thread's own queue would wait for itself forever.
  if (OnGuiThread()) {
    Call();
    return;
  }
  std::exception_ptr Failure;
  QMetaObject::invokeMethod(
      QCoreApplication::instance(),
      [&] {
        try {
          Call();
        } catch (...) {
          // Held until the caller wakes; the captured locals outlive the call because the caller
          // is blocked.
          Failure = std::current_exception();
        }
      },
      Qt::BlockingQueuedConnection);
  if (Failure) std::rethrow_exception(Failure);
}

}  // namespace Meterix::Platform
