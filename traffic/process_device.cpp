/*
 * Turns the bytes booked on single connections into two running sums and publishes them as 64-bit
 * counters. Poll runs the collector, refreshes each program's exclusion and shifts the histories,
 * in that order, so a finished second holds what the collector just booked. Poll raises
 * FTickDriven when this instance does not collect, and Tick lowers it and signals the thread once
 * it does.
 */
#include "traffic/process_device.h"

#include "core/storage/meterix_db.h"
#include "core/storage/process_store.h"
#include "traffic/multi_sync.h"

namespace Meterix {

TProcessDevice::TProcessDevice() : TProcessDevice(TOptions()) {}

TProcessDevice::TProcessDevice(TOptions Options)
    : FOptions(std::move(Options)), FTrack(FOptions.Track ? *FOptions.Track : ProcessTracker()) {
  if (!FOptions.Db) FOptions.Db = []() -> TMeterixDB& { return Database(); };
  if (!FOptions.CollectingInstance) FOptions.CollectingInstance = [] { return MultiSync().Active(); };
  if (!FOptions.CreateCollector) FOptions.CreateCollector = [] { return TProcessCollector::CreatePlatform(); };
  FCycleMs = FOptions.CycleMs;
  try {
    FTrack.Clear();
    if (FOptions.CollectingInstance())
      CreateCollector();
    else
      FCollectorPending = true;
  } catch (...) {
  }
}

TProcessDevice::~TProcessDevice() {
  // Poll uses both the collector and the tracker, so its thread must end before either is taken
  // away.
  Stop();
  FCollector.reset();
  FTrack.Clear();
}

void TProcessDevice::CreateCollector() {
  try {
    FCollector = FOptions.CreateCollector();
    SetCollectorFailure("");
  } catch (const std::exception& E) {
    // No second attempt: the polls report the failure.
    FCollector.reset();
    SetCollectorFailure(E.what());
  }
}

void TProcessDevice::SetCollectorFailure(const std::string& Why) {
  std::lock_guard<std::mutex> Lock(FFailureLock);
  FCollectorFailure = Why;
}

std::string TProcessDevice::CollectorFailure() const {
  std::lock_guard<std::mutex> Lock(FFailureLock);
  return FCollectorFailure;
}

void TProcessDevice::ResetCounters() {
  TRemoteDevice::ResetCounters();
  FTrack.Clear();
}

void TProcessDevice::Tick() {
  if (FTickDriven.load() && FOptions.CollectingInstance()) {
    // Lowered before the signal: the woken poll may raise the flag again, and clearing it
    // afterwards would lose that.
    FTickDriven = false;
    Signal.Set();
  }
}

void TProcessDevice::Poll() {
  if (!FOptions.CollectingInstance()) {
    // A tick that saw the change before this was set finds it set at the
    // next one.
    FTickDriven = true;
    return;
  }
  if (FCollectorPending) {
    FCollectorPending = false;
    CreateCollector();
  }
  if (!FCollector) throw EOperationAborted();
  try {
    FCollector->Collect();
  } catch (const std::exception& E) {
    // A helper that stopped counting is started again by the collector;
    // until then its reason stands.
    SetCollectorFailure(E.what());
    // Nothing has been shifted on this path, so bytes already booked stay in the running second
    // until a poll succeeds.
    throw;
  }
  SetCollectorFailure("");

  // The database's lock before the tracker's.
  TProcessExclusions Exclusions(FOptions.Db());
  {
    TProcessTrack::TGuard Guard(FTrack);
    int64_t Received = 0, Sent = 0;
    for (auto& [PID, Process] : Guard.Processes()) {
      if (!Process->ExePath.empty()) Process->Excluded = Exclusions.IsExcluded(Process->ExePath);
      for (auto& [Id, Connection] : Process->Connections) {
        uint64_t In = 0, Out = 0;
        // Excluded programs are shifted too, which keeps their per-second history moving; only the
        // sums leave them out.
        Connection->Shift(In, Out);
        if (!Process->Excluded) {
          Received += int64_t(In);
          Sent += int64_t(Out);
        }
      }
    }
    FTotalReceived += Received;
    FTotalSent += Sent;
  }
  Exclusions.Close();
  TDeviceReading R;
  R.InOctets = uint64_t(FTotalReceived.load());
  R.OutOctets = uint64_t(FTotalSent.load());
  R.Width = 64;
  R.Valid = true;
  Publish(R);
}

void RegisterProcessDevice() {
  RegisterRemoteDevice(3, [] { return std::make_unique<TProcessDevice>(); });
}

}  // namespace Meterix
