// The device behind the "Applications" adapter: once a second it has the
// collector refresh the per-application tracker, re-reads which programs
// the user excluded, shifts every connection's minute history and adds the
// finished second of the programs that count to its two sums, which the
// adapter reads as its byte counters.
//
// Only the machine's collecting instance counts; on the others the thread
// sleeps until the tick sees this instance become the collecting one, so an
// idle instance does not wake every second for nothing.  The collector is made
// when the device is made, or at the first poll after this instance became
// the collecting one; when it cannot be made, every poll fails with
// "Operation aborted" and the adapter shows the failure; the collector's
// own reason is kept for the user.
//
// Lock order: the database lock, then the tracker's.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>

#include "traffic/process_track.h"
#include "traffic/remote_device.h"

namespace Meterix {

class TMeterixDB;

// The silent abort of a poll that has nothing to read.
class EOperationAborted : public std::runtime_error {
 public:
  EOperationAborted() : std::runtime_error("Operation aborted") {}
};

class TProcessDevice : public TRemoteDevice {
 public:
  struct TOptions {
    // Null: the program's own.
    TProcessTrack* Track = nullptr;
    std::function<TMeterixDB&()> Db;
    std::function<bool()> CollectingInstance;
    std::function<std::unique_ptr<TProcessCollector>()> CreateCollector;
    int64_t CycleMs = 1000;
  };
  TProcessDevice();
  explicit TProcessDevice(TOptions Options);
  // The thread stops first; then the collector goes and the tracker is
  // emptied.
  ~TProcessDevice() override;

  void ResetCounters() override;
  // Outside the collecting instance the thread sleeps without a time-out;
  // the tick, which runs anyway, wakes it once this instance collects.
  void Tick() override;

  // Why the collector cannot count, in its own words; empty while it
  // counts (or has not been made yet).  Any thread.
  std::string CollectorFailure() const;

  int64_t TotalReceived() const { return FTotalReceived.load(); }
  int64_t TotalSent() const { return FTotalSent.load(); }

 protected:
  void Poll() override;

 private:
  void CreateCollector();
  void SetCollectorFailure(const std::string& Why);

  TOptions FOptions;
  TProcessTrack& FTrack;
  std::unique_ptr<TProcessCollector> FCollector;
  bool FCollectorPending = false;
  std::atomic<int64_t> FTotalReceived{0}, FTotalSent{0};
  mutable std::mutex FFailureLock;
  std::string FCollectorFailure;
};

// Makes "Applications" adapters (kind 3) use this device.
void RegisterProcessDevice();

}  // namespace Meterix
