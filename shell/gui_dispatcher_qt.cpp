/*
 * Runs calls on the GUI thread by posting them to the application object's event loop, with or
 * without waiting for the result.
 */
#include "shell/gui_dispatcher_qt.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>
#include <exception>
#include <stdexcept>

#include "platform/ui/run_guarded.h"

namespace Meterix {

namespace {

bool OnGuiThread() {
  QCoreApplication* App = QCoreApplication::instance();
  return App && QThread::currentThread() == App->thread();
}

}  // namespace

TQtGuiDispatcher::TQtGuiDispatcher() {
  if (!QCoreApplication::instance()) throw std::logic_error("The GUI dispatcher needs the application object");
  SetGuiDispatcher(this);
}

TQtGuiDispatcher::~TQtGuiDispatcher() { SetGuiDispatcher(nullptr); }

void TQtGuiDispatcher::Queue(std::function<void()> Call) {
  // Queued even from the GUI thread itself, so Call never runs inside Queue.
  QMetaObject::invokeMethod(
      QCoreApplication::instance(), [Call = std::move(Call)] { Platform::RunGuarded(Call); }, Qt::QueuedConnection);
}

void TQtGuiDispatcher::Synchronize(std::function<void()> Call) {
  // A blocking queued call to the caller's own thread would deadlock.
  if (OnGuiThread()) {
    Call();
    return;
  }
  // Carries an exception past Qt's event loop to the waiting caller; the blocking wait keeps these
  // by-reference captures alive.
  std::exception_ptr Failure;
  QMetaObject::invokeMethod(
      QCoreApplication::instance(),
      [&] {
        try {
          Call();
        } catch (...) {
          Failure = std::current_exception();
        }
      },
      Qt::BlockingQueuedConnection);
  if (Failure) std::rethrow_exception(Failure);
}

}  // namespace Meterix
