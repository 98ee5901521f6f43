// The polling thread behind a router or "Applications" adapter.
//
// Once a second the thread polls its device and publishes four 32-bit
// counters and a failed flag; the adapter item reads them from the GUI
// thread without a lock, so each is an atomic.  A poll that raises zeroes
// the byte counters and sets the flag, which the tray shows as a badge.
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

class TRemoteDevice : public TSignalledThread {
 public:
  TRemoteDevice() = default;
  ~TRemoteDevice() override;

  virtual void LoadConfig(const std::string& Config);
  virtual std::string SaveConfig() const;
  virtual void ResetCounters();
  virtual std::string ToString() const;

  std::atomic<uint32_t> InOctets{0}, OutOctets{0}, InPackets{0}, OutPackets{0};
  std::atomic<bool> Failed{false};
  // The text of the last failed poll, for display.
  std::string LastError() const;

 protected:
  // One poll; raises on failure.
  virtual void Poll() = 0;
  void DoExecute() override;
  // Tests shorten the cycle; the device's own cycle is one second.
  int64_t FCycleMs = 1000;

  mutable std::mutex FConfigMutex;
  std::string FConfig;  // guarded by FConfigMutex

 private:
  mutable std::mutex FErrorMutex;
  std::string FLastError;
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
// modules that build a device register its factory at start-up.
std::unique_ptr<TRemoteDevice> CreateRemoteDevice(uint8_t Kind);
void RegisterRemoteDevice(uint8_t Kind, TRemoteDeviceFactory Factory);

}  // namespace Meterix
