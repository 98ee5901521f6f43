#include "windows/net_stat_reader.h"

#include <QMetaObject>

namespace Meterix {

TNetStatReader::TNetStatReader(std::unique_ptr<TNetStat> Table) : FTable(std::move(Table)) {}

TNetStatReader::~TNetStatReader() { FWorker.reset(); }

bool TNetStatReader::Start(QObject* Receiver, TDone Done) {
  if (FBusy.exchange(true)) return false;
  {
    std::lock_guard Guard(FLock);
    FReceiver = Receiver;
    FDone = std::move(Done);
  }
  if (!FWorker) {
    FWorker = std::make_unique<TWorker>(*this);
    FWorker->Start();
  }
  FWorker->Wake();
  return true;
}

void TNetStatReader::TWorker::DoExecute() {
  while (!Terminated()) {
    Signal.WaitFor(TAutoResetEvent::Infinite);
    if (Terminated()) return;
    FOwner.Read();
  }
}

void TNetStatReader::Read() {
  QObject* Receiver;
  TDone Done;
  {
    std::lock_guard Guard(FLock);
    Receiver = FReceiver;
    Done = std::move(FDone);
  }
  TSharedRows Rows;
  bool Changed = true;
  // The table never raises for the system's errors; anything else ends
  // this read empty rather than the program.
  try {
    // Rows the table kept are those of the read before, which FLast holds:
    // rows it gave away (below) are never kept.
    const bool Reread = FTable->Refresh();
    const auto& Items = FTable->Items();
    if (!FLast) {
      Changed = true;
    } else if (!Reread) {
      Changed = false;
    } else {
      Changed = FLast->size() != Items.size();
      for (size_t I = 0; !Changed && I < Items.size(); ++I) Changed = !Items[I]->Equals((*FLast)[I]);
    }
    if (Changed) {
      // The table's rows are refilled at the next refresh: taken, not copied.
      auto Fresh = std::make_shared<TRows>();
      Fresh->reserve(Items.size());
      for (const auto& Item : Items) Fresh->push_back(std::move(*Item));
      FTable->Clear();
      FLast = std::move(Fresh);
    }
    Rows = FLast;
  } catch (...) {
    FLast.reset();
    Rows = std::make_shared<TRows>();
    Changed = true;
  }
  FBusy.store(false);
  if (!Done) return;
  // Queued to the receiver, which outlives this object (its destructor
  // waits for this worker): a call still queued when the receiver goes is
  // dropped.
  QMetaObject::invokeMethod(
      Receiver, [Done = std::move(Done), Rows = std::move(Rows), Changed] { Done(Rows, Changed); },
      Qt::QueuedConnection);
}

}  // namespace Meterix
