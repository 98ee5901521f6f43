// Lets a GUI test answer a modal dialog without a person: a timer polls,
// inside the dialog's own event loop, for the active modal widget of the
// wanted type and hands it to the test's answer.  Dialogs of other types
// are left alone, so answers for a dialog and for the box it opens can be
// queued together.  A dialog that never shows up fails the test; one that
// shows up but gets no answer, or that the answer leaves open, is closed so
// that the test cannot hang.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>

namespace Meterix::Testing {

template <class TDialog>
void AnswerNextModal(std::function<void(TDialog&)> Answer, int TimeoutMs = 10000) {
  auto* Timer = new QTimer(qApp);
  const int Polls = TimeoutMs / 10;
  struct State {
    int Left;
    QPointer<TDialog> Answered;  // null again once that dialog is gone
    bool HasAnswered = false;
  };
  auto S = std::make_shared<State>(State{Polls});
  auto Finish = [Timer] {
    Timer->stop();
    Timer->deleteLater();
  };
  QObject::connect(Timer, &QTimer::timeout, Timer, [S, Polls, Finish, Answer = std::move(Answer)] {
    QWidget* Active = QApplication::activeModalWidget();
    if (S->HasAnswered) {
      // Watched until it closes.  While a box it opened is on top, or
      // another queued answer is about to act on it, it is not counted
      // against the answer.
      if (!S->Answered || !S->Answered->isVisible()) return Finish();
      if (Active != S->Answered.data()) return;
      if (--S->Left > 0) return;
      Finish();
      ADD_FAILURE() << "the answer left the dialog open";
      S->Answered->close();
      return;
    }
    if (auto* Dialog = qobject_cast<TDialog*>(Active)) {
      S->HasAnswered = true;
      S->Answered = Dialog;
      S->Left = Polls;
      Answer(*Dialog);
      return;
    }
    if (--S->Left <= 0) {
      Finish();
      ADD_FAILURE() << "the expected modal dialog did not appear";
      if (Active) Active->close();
    }
  });
  Timer->start(10);
}

// Puts a file name into a file dialog as a person chooses it: the dialog
// goes to the file's folder and drops what its list had selected (a file
// the caller preselected), then the name is typed into the name field.
// selectFile alone leaves that field as it was while it has the focus,
// which it gets as soon as the dialog is active, so an answer that only
// selects the file would lose its name whenever the dialog came up quickly.
inline void TypeFileName(QFileDialog& Dialog, const QString& Path) {
  Dialog.selectFile(Path);
  if (auto* Name = Dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))) Name->setText(Path);
}

}  // namespace Meterix::Testing
