// A dialog's slow call (a router query, a detection, a test send) runs on a
// thread of its own, so the one-second step, the tray and the graphs go on
// while it waits: the GUI thread drives them all.  While it runs the dialog
// keeps painting under the busy cursor with every button but Cancel
// disabled; its answer comes back through the GUI dispatcher and is dropped
// when the dialog has closed meanwhile or a newer call has started.  Focus
// returns to the control that had it.
//
// The work gets no pointer into the dialog: it takes copies of what it
// needs and hands back a call that runs on the GUI thread.
//
// The buttons that start such calls are wired here too, the same way in
// every dialog: an action enabled only while no call runs, bound to a
// button of the dialog's row.
#pragma once

#include <QObject>
#include <QPointer>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class QDialog;
class QPushButton;
class QWidget;

namespace Meterix {

namespace Platform {
class TAction;
class TActionList;
}  // namespace Platform

class TfmBaseDialog;

class TDialogWorker : public QObject {
  Q_OBJECT

 public:
  using TFinish = std::function<void()>;
  // The dialog's Cancel stays enabled while a call runs.
  explicit TDialogWorker(TfmBaseDialog* Dialog);
  // Dialog may also be a page inside one: its own buttons wait, Cancel
  // (if any) stays enabled, and its end drops the answer.  AddButton needs
  // the constructor above.
  TDialogWorker(QWidget* Dialog, QPushButton* Cancel);
  ~TDialogWorker() override;

  // Adds the action Key (its caption Key in the user's language) that runs
  // Execute, enabled while Ready holds (always when null) and no call runs.
  Platform::TAction* AddAction(Platform::TActionList* Actions, const std::string& Key, std::function<bool()> Ready,
                               std::function<void()> Execute);
  // Adds a button named Name, captioned Caption in the user's language, to
  // the dialog's row, bound to Action.
  QPushButton* AddButton(const char* Name, const std::string& Caption, Platform::TAction* Action);

  // Work runs on one of the dialogs' threads (worker_threads.h) and answers
  // with the call that takes its result on the GUI thread.
  void Run(std::function<TFinish()> Work);
  bool Busy() const { return FBusy; }
  // Forgets the running call: its answer will be dropped.
  void Abandon();
  // Runs on the GUI thread for each answer dropped (tests wait on it).
  std::function<void()> OnDropped;

 private:
  void Begin();
  void End();

  QWidget* FDialog;
  TfmBaseDialog* FBaseDialog = nullptr;
  QPointer<QPushButton> FCancel;
  QPointer<QWidget> FFocus;
  uint64_t FGeneration = 0;
  bool FBusy = false;
  // Buttons this worker disabled, to enable again.
  std::vector<QPointer<QPushButton>> FDisabled;
};

}  // namespace Meterix
