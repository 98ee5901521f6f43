// Reads the connection table off the GUI thread: a refresh of the table
// (the kernel's dumps and the walk over /proc) takes long enough at
// thousands of sockets to stall the window's clicks.  One read runs at a
// time; its rows reach the owner's thread through the owner's event queue,
// and never once the owner is gone.
#pragma once

#include <QObject>
#include <atomic>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "traffic/net_stat.h"

namespace Meterix {

class TNetStatReader {
 public:
  using TRows = std::vector<TNetStatItem>;
  // Table: the list read at every refresh, with its filters set.
  explicit TNetStatReader(std::unique_ptr<TNetStat> Table);
  ~TNetStatReader();  // waits for a running read
  TNetStatReader(const TNetStatReader&) = delete;
  TNetStatReader& operator=(const TNetStatReader&) = delete;

  // Starts a read unless one runs; Done runs on Receiver's thread with the
  // rows in table order.  Receiver must outlive this reader.  False when a
  // read was still running.
  bool Start(QObject* Receiver, std::function<void(TRows)> Done);
  bool Busy() const { return FBusy.load(); }

 private:
  std::unique_ptr<TNetStat> FTable;
  std::thread FThread;
  std::atomic<bool> FBusy{false};
};

}  // namespace Meterix
