// The device behind an SNMP router adapter: once a second one query of the
// configured interface's counters.  A router that does not answer raises
// nothing (the counters stand still), but after 30 s without a reading the
// device counts as failed, with the client's reason.
//
// Credentials come from the user's own file (router_secrets.h), found by
// the adapter's name without them.  A name that still holds them (stored
// by an older version) has them written to that file first; only then does
// the name the device gives back leave them out, so the adapter's row is
// renamed.  When the file cannot take them the name stays as it was, and
// the user is told once.  Without credentials for this user (another
// user's instance, an unusable file) every poll fails with the reason.
//
// Once the interface is found and up, and the adapter ticks the device,
// the tick sends each GET and takes its answer a second later, and the
// thread sleeps; whatever is not a reading (silence for the client's
// time-out, an answer that does not fit, a report, an interface no longer
// up) hands the query back to the thread, which walks, waits and fails
// as it always does.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

#include "services/snmp_config.h"
#include "services/snmp_query.h"
#include "traffic/remote_device.h"

namespace Meterix {

class TSNMPDevice : public TRemoteDevice {
 public:
  struct TOptions {
    uint16_t Port = 161;  // tests reach agents on other ports
    int64_t CycleMs = 1000;
    int64_t SilenceMs = 30000;
    int64_t RewalkMs = 30000;
  };
  TSNMPDevice();
  explicit TSNMPDevice(const TOptions& Options);
  ~TSNMPDevice() override;

  void LoadConfig(const std::string& Text) override;
  std::string SaveConfig() const override;
  // Target and interface: "192.168.1.1 ppp0".
  std::string ToString() const override;
  void Tick() override;
  TSNMPConfig Config() const;
  // Polls made by the device's own thread.
  uint64_t ThreadPolls() const { return FThreadPolls.load(); }

 protected:
  void Poll() override;
  std::string SilenceReason() const override;

 private:
  void HandBack();

  mutable std::mutex FMutex;
  TSNMPConfig FConfig;    // guarded by FMutex
  std::string FSaved;     // the name to give back; guarded by FMutex
  std::string FProblem;   // why there are no credentials; guarded by FMutex
  std::string FReason;  // guarded by FMutex
  // The thread's, or the tick's while FTickDriven.
  TSnmpQuery FQuery;
  std::atomic<bool> FTicked{false};
  std::atomic<uint64_t> FThreadPolls{0};
  bool FAsking = false;  // the tick's: a GET is out
  uint64_t FAskedAt = 0;
};

// Makes SNMP router adapters (kind 1) use this device, and their stored
// names lose their credentials when the adapter list loads them.
void RegisterSnmpDevice();
// The stored name without its credentials, once they are in the user's
// file; Name itself when it holds none or the file cannot take them.
std::string MendSnmpRowName(const std::string& Name);
// Why the query brought no reading, in the user's language.
std::string SnmpFailureReason(const TSnmpQuery& Query, const std::string& IfName);

}  // namespace Meterix
