#include "windows/dialog_worker.h"

#include <QDialog>
#include <QPushButton>

#include "core/settings/language.h"
#include "core/system/gui_dispatcher.h"
#include "platform/ui/action_list.h"
#include "shell/base_dialog.h"
#include "shell/modal_buttons.h"
#include "windows/dialog_form.h"
#include "windows/worker_threads.h"

namespace Meterix {

TDialogWorker::TDialogWorker(TfmBaseDialog* Dialog)
    : TDialogWorker(static_cast<QWidget*>(Dialog), Dialog->ModalControls()->btCancel) {
  FBaseDialog = Dialog;
}

TDialogWorker::TDialogWorker(QWidget* Dialog, QPushButton* Cancel) : QObject(Dialog), FDialog(Dialog), FCancel(Cancel) {
  // A closed dialog takes no late answer, even when it is shown again.
  if (auto* D = qobject_cast<QDialog*>(Dialog)) connect(D, &QDialog::finished, this, [this] { Abandon(); });
}

TDialogWorker::~TDialogWorker() = default;

Platform::TAction* TDialogWorker::AddAction(Platform::TActionList* Actions, const std::string& Key,
                                            std::function<bool()> Ready, std::function<void()> Execute) {
  Platform::TAction* Action = Actions->Add(Key);
  Action->setText(Tr(Key));
  Action->OnUpdate = [this, Ready = std::move(Ready)](Platform::TAction& A) { A.setEnabled(!FBusy && (!Ready || Ready())); };
  Action->OnExecute = [Execute = std::move(Execute)](Platform::TAction&) { Execute(); };
  return Action;
}

QPushButton* TDialogWorker::AddButton(const char* Name, const std::string& Caption, Platform::TAction* Action) {
  QPushButton* Button = FBaseDialog->AddButton(Language().Translate(Caption));
  Button->setObjectName(QString::fromLatin1(Name));
  BindButton(Button, Action);
  return Button;
}

void TDialogWorker::Run(std::function<TFinish()> Work) {
  const uint64_t Generation = ++FGeneration;
  Begin();
  QPointer<TDialogWorker> Self(this);
  // Not joined: a closed dialog does not wait for a router that never
  // answers; the job owns everything it touches.  A waiting thread takes
  // it, which starts at once where a new one would queue on a busy machine.
  DialogThreads().Post([Self, Generation, Work = std::move(Work)] {
    TFinish Finish;
    try {
      Finish = Work();
    } catch (...) {
      Finish = nullptr;
    }
    // A program that ended while a router kept silent has no GUI queue
    // left: the answer is dropped rather than queued on a freed dispatcher.
    TryQueueOnGui([Self, Generation, Finish = std::move(Finish)] {
      // QPointer is read on the GUI thread, where the dialog is freed.
      if (Self.isNull()) return;
      if (Self->FGeneration != Generation) {
        if (Self->OnDropped) Self->OnDropped();
        return;
      }
      Self->End();
      if (Finish) Finish();
    });
  });
}

void TDialogWorker::Abandon() {
  ++FGeneration;
  if (FBusy) End();
}

void TDialogWorker::Begin() {
  if (FBusy) return;
  FBusy = true;
  FFocus = FDialog->focusWidget();
  FDialog->setCursor(Qt::BusyCursor);
  for (QPushButton* B : FDialog->findChildren<QPushButton*>()) {
    if (B == FCancel || !B->isEnabled()) continue;
    B->setEnabled(false);
    FDisabled.emplace_back(B);
  }
}

void TDialogWorker::End() {
  FBusy = false;
  FDialog->unsetCursor();
  for (const QPointer<QPushButton>& B : FDisabled)
    if (B) B->setEnabled(true);
  FDisabled.clear();
  if (FFocus && FFocus->isEnabled()) FFocus->setFocus(Qt::OtherFocusReason);
}

}  // namespace Meterix
