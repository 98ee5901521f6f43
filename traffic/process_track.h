// Per-application counting: for every process with network connections,
// the bytes of each connection since the last save and a one-minute,
// per-second history from which its live rates are shown.
//
// ProcessTracker() is one table for the whole program, keyed by process id.
// The collector's threads write it, the "Applications" device shifts the
// histories once a second on its worker, and the GUI thread saves, lists
// and shows it, so every access to processes and connections happens
// between LockList and UnlockList (or inside a TProcessTrack::TGuard).
//
// Lock order: a thread that needs the database lock as well takes it first;
// the custom IP ranges' lock is never held together with this one.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "traffic/ip_addr.h"
#include "traffic/rate_history.h"

namespace Meterix {

// One counted connection as the collector describes it.
struct TConnectionInfo {
  TIPAddr Local;
  TIPAddr Remote;
  uint16_t LocalPort = 0;   // host order
  uint16_t RemotePort = 0;  // host order
  uint8_t Protocol = 0;     // 6 TCP, 17 UDP
};

// What the collector keeps with a connection (its flow context); freed with
// the connection.
class TProcessPlatformData {
 public:
  virtual ~TProcessPlatformData() = default;
};

class TConnectionItem {
 public:
  TConnectionItem(std::unique_ptr<TProcessPlatformData> PlatformData, const TConnectionInfo& Info);

  uint64_t LastRecv = 0, LastSent = 0;  // cumulative counters of the last reading
  uint64_t Received = 0, Sent = 0;      // since the last save
  uint64_t LastActivity = 0;            // tick of the last update; 0 before the first
  std::unique_ptr<TProcessPlatformData> PlatformData;
  TConnectionInfo Info;
  TMinuteHistory RecvHistory, SentHistory;

  // A reading of the connection's cumulative counters.  The first reading
  // only sets the baseline; a counter that went back books nothing and
  // becomes the new baseline.
  void UpdateCounters(uint64_t Recv, uint64_t Sent);
  // Bytes booked directly (the program's own traffic).
  void AddBytes(uint64_t Recv, uint64_t Sent);
  // Finishes the running second of both histories.
  void Shift(uint64_t& Recv, uint64_t& Sent);
  void ResetTotals();
  // Updated at least once, and the last update at least a minute old.
  bool IsIdle() const;
  bool CountersGrew(uint64_t Recv, uint64_t Sent) const;
  // Bytes per second over the newest MeanSamples seconds (the advanced
  // setting, read at every call).
  uint64_t GetRecvRate() const;
  uint64_t GetSentRate() const;
};

using TConnectionDict = std::unordered_map<uint64_t, std::unique_ptr<TConnectionItem>>;

class TProcessItem {
 public:
  bool Excluded = false;  // not counted in the "Applications" adapter
  std::string Description;
  std::string ExePath;
  uint32_t PID = 0;
  TConnectionDict Connections;

  void GetTotals(uint64_t& Recv, uint64_t& Sent) const;
  void GetRates(uint64_t& Recv, uint64_t& Sent) const;
  // The executable's file name.
  std::string FileBase() const;
  // What the user reads for the program: its description, else its file
  // name, else its path; never empty while the path is not.
  std::string DisplayName() const;
};

using TProcessDict = std::unordered_map<uint32_t, std::unique_ptr<TProcessItem>>;

// What one save wrote of one connection's totals.
struct TSavedTotals {
  uint32_t PID = 0;
  uint64_t ConnectionId = 0;
  uint64_t Received = 0, Sent = 0;
};

class TProcessTrack {
 public:
  TProcessTrack() = default;
  TProcessTrack(const TProcessTrack&) = delete;
  TProcessTrack& operator=(const TProcessTrack&) = delete;

  TProcessDict& LockList();
  void UnlockList();
  void Clear();

  // After a committed save, with the lock held: takes what the save wrote
  // off each connection's totals (bytes counted since stay for the next
  // save), then drops connections that are idle and have nothing left to
  // save, and processes left without a connection.
  static void Cleanup(TProcessDict& Processes, const std::vector<TSavedTotals>& Saved);

  // Records a connection the collector decided to count.  The executable's
  // path and description are looked up (by Describe) outside the lock, and
  // only for a process not yet known; a process whose path cannot be found
  // (Describe answers false or an empty path) is not recorded.  A new
  // connection gets a first reading of zero, which sets its baseline and
  // its activity time.  True when the connection is (now) recorded.
  using TDescribeProcess = std::function<bool(uint32_t PID, std::string& ExePath, std::string& Description)>;
  bool AddConnection(uint32_t PID, uint64_t ConnectionId, const TConnectionInfo& Info,
                     std::unique_ptr<TProcessPlatformData> PlatformData, const TDescribeProcess& Describe);

  // Holds the lock for a scope.
  class TGuard {
   public:
    explicit TGuard(TProcessTrack& Track) : FTrack(Track), FProcesses(Track.LockList()) {}
    ~TGuard() { FTrack.UnlockList(); }
    TGuard(const TGuard&) = delete;
    TGuard& operator=(const TGuard&) = delete;
    TProcessDict& Processes() { return FProcesses; }

   private:
    TProcessTrack& FTrack;
    TProcessDict& FProcesses;
  };

 private:
  std::mutex FLock;
  TProcessDict FProcesses;
};

// The program's one tracker, created on first use.
TProcessTrack& ProcessTracker();

// The source of connection events (the collector).  Which one exists is
// decided by the platform layer, which registers it at start-up; until one
// is registered, per-application counting is unavailable.
class TProcessCollector {
 public:
  virtual ~TProcessCollector() = default;
  // Polls the source once.
  virtual void Collect() = 0;

  struct TPlatform {
    std::function<bool()> IsAvailable;
    std::function<std::unique_ptr<TProcessCollector>()> Create;
    // Why it is not available, as an English text to translate; empty
    // when it is.
    std::function<std::string()> WhyUnavailable;
  };
  static void RegisterPlatform(TPlatform Platform);
  static bool IsAvailable();
  // Why per-application counting cannot be chosen here (an English text
  // to translate); empty when it can.
  static std::string UnavailableReason();
  // Raises when no collector is available.
  static std::unique_ptr<TProcessCollector> CreatePlatform();
};

}  // namespace Meterix
