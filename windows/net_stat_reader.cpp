#include "windows/net_stat_reader.h"

#include <QMetaObject>

namespace Meterix {

TNetStatReader::TNetStatReader(std::unique_ptr<TNetStat> Table) : FTable(std::move(Table)) {}

TNetStatReader::~TNetStatReader() {
  if (FThread.joinable()) FThread.join();
}

bool TNetStatReader::Start(QObject* Receiver, std::function<void(TRows)> Done) {
  if (FBusy.exchange(true)) return false;
  if (FThread.joinable()) FThread.join();  // the last read, finished
  FThread = std::thread([this, Receiver, Done = std::move(Done)] {
    TRows Rows;
    // The table never raises for the system's errors; anything else ends
    // this read empty rather than the program.
    try {
      FTable->Refresh();
      Rows.reserve(FTable->Count());
      for (const auto& Item : FTable->Items()) Rows.push_back(*Item);
    } catch (...) {
      Rows.clear();
    }
    FBusy.store(false);
    // Queued to the receiver, which outlives this object (its destructor
    // waits here): a call still queued when the receiver goes is dropped.
    QMetaObject::invokeMethod(Receiver, [Done, Rows = std::move(Rows)]() mutable { Done(std::move(Rows)); },
                              Qt::QueuedConnection);
  });
  return true;
}

}  // namespace Meterix
