// Lets a GUI test answer a modal dialog without a person: a timer polls,
// inside the dialog's own event loop, for the active modal widget of the
// wanted type and hands it to the test's answer.  Dialogs of other types
// are left alone, so answers for a dialog and for the box it opens can be
// queued together.  A dialog that never shows up fails the test; one that
// shows up but gets no answer is closed so that the test cannot hang.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>

namespace Meterix::Testing {

template <class TDialog>
void AnswerNextModal(std::function<void(TDialog&)> Answer, int TimeoutMs = 10000) {
  auto* Timer = new QTimer(qApp);
  auto Left = std::make_shared<int>(TimeoutMs / 10);
  QObject::connect(Timer, &QTimer::timeout, Timer, [Timer, Left, Answer = std::move(Answer)] {
    if (auto* Dialog = qobject_cast<TDialog*>(QApplication::activeModalWidget())) {
      Timer->stop();
      Timer->deleteLater();
      Answer(*Dialog);
      return;
    }
    if (--*Left <= 0) {
      Timer->stop();
      Timer->deleteLater();
      ADD_FAILURE() << "the expected modal dialog did not appear";
      if (QWidget* Other = QApplication::activeModalWidget()) Other->close();
    }
  });
  Timer->start(10);
}

}  // namespace Meterix::Testing
