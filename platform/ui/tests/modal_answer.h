// Lets a GUI test answer a modal dialog without a person: a timer polls,
// inside the dialog's own event loop, for the active modal widget of the
// wanted type and hands it to the test's answer.  Dialogs of other types
// are left alone, so answers for a dialog and for the box it opens can be
// queued together.  A dialog that never shows up fails the test, and so
// does one that the answer leaves open: it is closed then, with any box
// it opened that no answer took, so that the test cannot hang.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>
#include <QVariant>
#include <QWidget>

#include <functional>
#include <memory>
#include <string>

namespace Meterix::Testing {

// How many answers a dialog was given, kept on the dialog itself: a watch
// sees from it that a later answer took the dialog over, and a box with
// none is one that nothing is going to answer.
inline constexpr const char* ModalAnswersProperty = "meterixModalAnswers";
// Set while an answer is queued or running: another answer for the same
// type then leaves that dialog alone instead of answering it twice.
inline constexpr const char* ModalAnswerRunningProperty = "meterixModalAnswerRunning";

inline std::string DescribeModal(const QWidget& W) {
  std::string Text = std::string(W.metaObject()->className()) + " \"" + W.windowTitle().toStdString() + "\"";
  if (const auto* Box = qobject_cast<const QMessageBox*>(&W)) Text += " saying \"" + Box->text().toStdString() + "\"";
  return Text;
}

inline void CloseModal(QWidget& W) {
  if (auto* Dialog = qobject_cast<QDialog*>(&W)) Dialog->reject();
  else W.close();
}

template <class TDialog>
void AnswerNextModal(std::function<void(TDialog&)> Answer, int TimeoutMs = 10000) {
  auto* Timer = new QTimer(qApp);
  const int Polls = TimeoutMs / 10;
  struct State {
    int Left;
    QPointer<TDialog> Answered;  // null again once that dialog is gone
    int Answers = 0;             // the dialog's count of answers, this one's included
    bool HasAnswered = false;
    bool Reported = false;
  };
  auto S = std::make_shared<State>(State{Polls});
  auto Finish = [Timer] {
    Timer->stop();
    Timer->deleteLater();
  };
  auto Shared = std::make_shared<std::function<void(TDialog&)>>(std::move(Answer));
  QObject::connect(Timer, &QTimer::timeout, Timer, [S, Polls, Finish, Shared] {
    QWidget* Active = QApplication::activeModalWidget();
    if (S->HasAnswered) {
      // Watched until it closes, or until a later answer takes it over.
      if (!S->Answered || !S->Answered->isVisible()) return Finish();
      if (S->Answered->property(ModalAnswersProperty).toInt() != S->Answers) return Finish();
      // A box it opened that another answer took is that answer's to
      // watch; time runs while the dialog itself, or a box that nothing
      // answers, is on top.
      QWidget* Top = Active && Active != S->Answered.data() ? Active : nullptr;
      if (!S->Reported) {
        if (!Active || (Top && Top->property(ModalAnswersProperty).isValid())) return;
        if (--S->Left > 0) return;
        S->Reported = true;
        ADD_FAILURE() << "the answer left the " << DescribeModal(*S->Answered) << " open"
                      << (Top ? " under " + DescribeModal(*Top) + ", which no answer took" : std::string());
      }
      // Top first: a box's own loop holds the dialog's until it ends.
      // Polled on until the dialog is gone.
      CloseModal(Top ? *Top : *S->Answered);
      return;
    }
    if (auto* Dialog = qobject_cast<TDialog*>(Active); Dialog && !Dialog->property(ModalAnswerRunningProperty).toBool()) {
      S->HasAnswered = true;
      S->Answered = Dialog;
      S->Answers = Dialog->property(ModalAnswersProperty).toInt() + 1;
      Dialog->setProperty(ModalAnswersProperty, S->Answers);
      Dialog->setProperty(ModalAnswerRunningProperty, true);
      S->Left = Polls;
      // From the event queue, not from this slot: Qt never calls a timer's
      // slot again while it runs, so an answer that opens a box (whose loop
      // runs inside the answer) would stop the watch above, and a box that
      // nothing answers would hang the test.
      QMetaObject::invokeMethod(
          Dialog,
          [Dialog, Shared] {
            QPointer<TDialog> Alive = Dialog;
            (*Shared)(*Dialog);
            if (Alive) Alive->setProperty(ModalAnswerRunningProperty, false);
          },
          Qt::QueuedConnection);
      return;
    }
    if (--S->Left <= 0) {
      Finish();
      // One that is open but never became the active modal window would
      // keep its loop, and the test, waiting: it is closed as well.
      TDialog* Unreached = nullptr;
      for (QWidget* W : QApplication::topLevelWidgets())
        if (auto* Dialog = qobject_cast<TDialog*>(W); Dialog && Dialog->isVisible() && Dialog != Active)
          Unreached = Dialog;
      ADD_FAILURE() << "the expected modal dialog did not appear"
                    << (Active ? "; on top: " + DescribeModal(*Active) : std::string())
                    << (Unreached ? "; open but never the active modal window: " + DescribeModal(*Unreached)
                                  : std::string());
      if (Active) CloseModal(*Active);
      if (Unreached) CloseModal(*Unreached);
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
