// The polling thread behind a router or "Applications" adapter.
//
// Once a second the thread polls its device and publishes one reading: four
// cumulative counters with their width, how often the source's counters
// started over, and whether the reading may be used at all.  The adapter
// item takes the reading whole from the GUI thread, so two counters of one
// reading never meet counters of another.  A poll that raises publishes an
// invalid reading and sets the failed flag, which the tray shows as a badge.
//
// A router that stops answering raises nothing: its query only comes back
// empty.  Such a device names a silence limit, and when no reading came
// for that long it counts as failed too, with the reason it last gave; the
// counters stay as they were, and the next reading clears the failure.
//
// A device may hand its steady polling to the tick: the adapter calls Tick
// on the GUI thread once a second, and while the device says so its own
// thread sleeps until it is handed the work back.  A thread that wakes
// once a second costs more than the whole tick on some machines; the GUI
// thread wakes for the tick anyway.
//
// Kinds whose device is not built into this program yet get a device whose
// every poll fails with "not available yet": the adapter then records no
// traffic and the failure shows, instead of a device that pretends to work.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "core/system/signalled_thread.h"

namespace Meterix {

// One poll's counters.  Width 32: each counter is its source's low 32 bits
// and may wrap once between readings; width 64: it does not wrap.  A change
// of Discontinuities means the source's counters started over (a reboot, a
// re-created interface, other columns): the reading is a new baseline.
struct TDeviceReading {
  uint64_t InOctets = 0, OutOctets = 0, InPackets = 0, OutPackets = 0;
  uint8_t Width = 32;
  uint32_t Discontinuities = 0;
  bool Valid = false;
};

class TRemoteDevice : public TSignalledThread {
 public:
  TRemoteDevice() = default;
  ~TRemoteDevice() override;

  virtual void LoadConfig(const std::string& Config);
  virtual std::string SaveConfig() const;
  // Grows with every change of what SaveConfig returns: the adapter asks
  // for the text (a copy under a lock) only when this moved, not every
  // second.  A device that changes its configuration by itself, or
  // overrides LoadConfig, calls ConfigChanged after the change.
  uint32_t ConfigChanges() const { return FConfigChanges.load(std::memory_order_acquire); }
  virtual void ResetCounters();
  virtual std::string ToString() const;

  // Once a second on the GUI thread, before the reading is taken.
  virtual void Tick() {}

  // The last published reading, taken whole.
  TDeviceReading Reading() const;
  // Set by the device thread, and by tests that stand in for one.
  void Publish(const TDeviceReading& Value);
  std::atomic<bool> Failed{false};
  // The text of the last failed poll, or of the silence, for display.
  std::string LastError() const;
  // A message for the user, handed out once: the adapter raises it and
  // the loop tells it.
  std::string TakeNotice();
  // Called on the device thread after each pass, once its reading and
  // failed flag are set; set it before Start.  Lets a test wake on the
  // change instead of polling for it.
  std::function<void()> OnPass;

 protected:
  // One poll; raises on failure.
  virtual void Poll() = 0;
  void DoExecute() override;
  // Tests shorten the cycle; the device's own cycle is one second.
  int64_t FCycleMs = 1000;
  // 0: a poll that returns is a good one (the "Applications" device idles
  // on other instances).  Otherwise: how long without a reading makes the
  // device failed.
  int64_t FSilenceMs = 0;
  // Why the polls bring no reading, told when the silence limit is passed.
  virtual std::string SilenceReason() const { return "no reading"; }
  void SetNotice(const std::string& Text);
  void ConfigChanged() { FConfigChanges.fetch_add(1, std::memory_order_release); }
  // Set by Poll when nothing can change until the signal is set by whatever
  // the device watches: the thread then waits for it, or for the silence
  // limit when that is still to come, not for the next cycle.  The
  // device thread's own.
  bool FIdleUntilSignal = false;
  // True while Tick polls: the thread then waits until it is signalled.
  // Whoever sets it false hands the device's state back to the thread and
  // must set the signal after it.
  std::atomic<bool> FTickDriven{false};

  mutable std::mutex FConfigMutex;
  std::string FConfig;  // guarded by FConfigMutex

 private:
  void SetError(const std::string& Text);
  mutable std::mutex FErrorMutex;
  std::string FLastError;
  std::string FNotice;  // guarded by FErrorMutex
  std::atomic<uint32_t> FConfigChanges{0};
  mutable std::mutex FReadingMutex;
  TDeviceReading FReading;
  uint64_t FReadingCount = 0;  // readings published, guarded by FReadingMutex
};

// A device of a kind this program cannot read yet.
class TUnavailableDevice : public TRemoteDevice {
 public:
  explicit TUnavailableDevice(std::string What) : FWhat(std::move(What)) {}
  ~TUnavailableDevice() override { Stop(); }
  std::string ToString() const override { return FWhat; }

 protected:
  void Poll() override;

 private:
  std::string FWhat;
};

using TRemoteDeviceFactory = std::function<std::unique_ptr<TRemoteDevice>()>;

// The device for an adapter kind (1 SNMP, 2 UPnP, 3 applications); the
// modules that build a device register its factory at start-up (an empty
// one takes it back).
std::unique_ptr<TRemoteDevice> CreateRemoteDevice(uint8_t Kind);
void RegisterRemoteDevice(uint8_t Kind, TRemoteDeviceFactory Factory);

// The name a stored adapter row of Kind should have (Name itself when
// nothing is to change); the list renames the row when it loads it.  A
// module registers it beside its device's factory.
using TRowNameMender = std::function<std::string(const std::string& Name)>;
void RegisterRowNameMender(uint8_t Kind, TRowNameMender Mender);
std::string MendRowName(uint8_t Kind, const std::string& Name);

}  // namespace Meterix
