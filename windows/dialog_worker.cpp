#include "windows/dialog_worker.h"

#include <QDialog>
#include <QPushButton>
#include <thread>

#include "core/system/gui_dispatcher.h"

namespace Meterix {

TDialogWorker::TDialogWorker(QWidget* Dialog, QPushButton* Cancel) : QObject(Dialog), FDialog(Dialog), FCancel(Cancel) {
  // A closed dialog takes no late answer, even when it is shown again.
  if (auto* D = qobject_cast<QDialog*>(Dialog)) connect(D, &QDialog::finished, this, [this] { Abandon(); });
}

TDialogWorker::~TDialogWorker() = default;

void TDialogWorker::Run(std::function<TFinish()> Work) {
  const uint64_t Generation = ++FGeneration;
  Begin();
  QPointer<TDialogWorker> Self(this);
  // Detached: a closed dialog does not wait for a router that never
  // answers; the thread owns everything it touches.
  std::thread([Self, Generation, Work = std::move(Work)] {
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
  }).detach();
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
