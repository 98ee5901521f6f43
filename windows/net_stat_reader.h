// Reads the connection table off the GUI thread: a refresh of the table
// (the kernel's dumps and the walk over /proc) takes long enough at
// thousands of sockets to stall the window's clicks.  One read runs at a
// time, on one worker that lives as long as the reader and sleeps between
// reads (a thread made and joined every second costs more than the read of
// a quiet table).  Its rows reach the owner's thread through the owner's
// event queue, and never once the owner is gone.
//
// The rows of a read are one immutable vector shared with the worker,
// which keeps the last one it sent: a read that finds every row as before
// (the same connections, in the same order, by TNetStatItem::Equals) sends
// that same vector again, marked unchanged, and copies nothing; a changed
// read moves the table's rows into a new vector.
#pragma once

#include <QObject>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "core/system/signalled_thread.h"
#include "traffic/net_stat.h"

namespace Meterix {

class TNetStatReader {
 public:
  using TRows = std::vector<TNetStatItem>;
  using TSharedRows = std::shared_ptr<const TRows>;
  // Rows in table order; Changed false when they are the very vector the
  // read before sent.
  using TDone = std::function<void(TSharedRows Rows, bool Changed)>;

  // Table: the list read at every refresh, with its filters set.
  explicit TNetStatReader(std::unique_ptr<TNetStat> Table);
  ~TNetStatReader();  // waits for a running read
  TNetStatReader(const TNetStatReader&) = delete;
  TNetStatReader& operator=(const TNetStatReader&) = delete;

  // Starts a read unless one runs; Done runs on Receiver's thread.
  // Receiver must outlive this reader.  False when a read was still
  // running.
  bool Start(QObject* Receiver, TDone Done);
  bool Busy() const { return FBusy.load(); }

 private:
  class TWorker : public TSignalledThread {
   public:
    explicit TWorker(TNetStatReader& Owner) : FOwner(Owner) {}
    ~TWorker() override { Stop(); }
    void Wake() { Signal.Set(); }

   protected:
    void DoExecute() override;

   private:
    TNetStatReader& FOwner;
  };

  void Read();

  std::unique_ptr<TNetStat> FTable;
  TSharedRows FLast;  // worker only
  std::mutex FLock;   // the request below
  QObject* FReceiver = nullptr;
  TDone FDone;
  std::atomic<bool> FBusy{false};
  std::unique_ptr<TWorker> FWorker;  // last: goes first
};

}  // namespace Meterix
