// Per-application counting on Linux: the collector that runs the
// meterix-collector helper and feeds the tracker from its records.
//
// The helper holds the capabilities; this side holds none and trusts the
// helper's bytes no further than the record reader's checks.  It is
// started with a fixed argument list and an empty environment, and ends
// when our end of its pipe closes or the thread that started it ends.
//
// A reader thread takes the records as they come: an opened socket that
// the counting rule keeps becomes a connection of the tracker (its id the
// socket's cookie); the cumulative byte counts of counter and close records
// are parked in the connection's platform data, and Collect, once a
// second, books them with UpdateCounters when they grew.  So the tracker's
// per-second histories move only on Collect, as the "Applications" device
// expects.
//
// A helper that dies (or writes a bad record) sets the failed flag and
// Collect raises with the reason; it is started again at most once every
// RestartDelayMs.  A new helper counts from zero, which the tracker takes as
// a new baseline: the bytes of the gap are lost, never counted twice.
//
// Lock order: the tracker's lock is taken inside FStateLock never; the
// reader takes only the tracker's lock, Collect takes FStateLock, releases
// it, then the tracker's.
#pragma once

#include <sys/types.h>

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <unordered_map>

#include "platform/net/collector_record.h"
#include "traffic/custom_ranges.h"
#include "traffic/ip_addr.h"
#include "traffic/process_track.h"

namespace Meterix {

class EProcessCollectorError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class TPlatformProcessCollector : public TProcessCollector {
 public:
  struct TOptions {
    // Empty: meterix-collector beside this program.
    std::string HelperPath;
    int IntervalMs = 1000;
    uint64_t RestartDelayMs = 10000;
    // Null: the program's tracker and custom ranges.
    TProcessTrack* Track = nullptr;
    TCustomRanges* Ranges = nullptr;
    // The description of an executable; empty or false gives its file
    // name.  Unset: the desktop entry's name.
    std::function<bool(const std::string& Path, std::string& Description)> Describe;
  };

  // Starts the helper and waits (a few seconds at most) until it counts.
  // Raises EProcessCollectorError with the helper's reason when it cannot.
  TPlatformProcessCollector();
  explicit TPlatformProcessCollector(TOptions Options);
  // Ends the helper and clears the tracker.
  ~TPlatformProcessCollector() override;

  void Collect() override;

  bool Failed() const;
  std::string FailureText() const;
  // The running helper's process id; 0 when none runs.
  pid_t HelperPid() const;

  // The counting rule for a TCP connection.  UDP sockets are always
  // counted.
  static bool CountsTcp(const TIPAddr& Local, const TIPAddr& Remote, const TCustomRanges& Ranges);
  // The helper beside this program (a build tree), else the installed one
  // in the libexec folder that belongs to this program's bin folder.
  static std::string DefaultHelperPath();
  // We may run the helper, it holds the capabilities it needs (or we are
  // root), and cgroup2 is mounted.
  static bool IsAvailableFor(const std::string& HelperPath);
  // Why not, in a word (an English text to translate): no helper, a helper
  // without its capabilities, a user outside its group, no cgroup2; empty
  // when it is available.
  static std::string UnavailableReasonFor(const std::string& HelperPath);
  // Makes this the collector TProcessCollector creates.
  static void Register();

 private:
  void Start();
  void Stop();
  void ReadLoop(int Fd, pid_t Pid);
  void Apply(const Platform::TCollectorRecord& Record);
  void MarkDead(const std::string& Why);

  TOptions FOptions;
  TProcessTrack& FTrack;
  TCustomRanges& FRanges;

  mutable std::mutex FStateLock;
  std::condition_variable FStateChanged;
  bool FCounting = false;   // the helper said hello
  bool FDead = false;       // the helper ended or failed
  std::string FFailure;
  pid_t FPid = 0;           // running (or dead, not yet reaped) helper
  uint64_t FLastStart = 0;  // tick of the last start attempt
  int FFd = -1;
  std::thread FReader;

  // Cookie to process id of the connections handed to the tracker; the
  // reader's alone.
  std::unordered_map<uint64_t, uint32_t> FCookies;
};

}  // namespace Meterix
