// The one-second step without the GUI thread.  While nothing on screen can
// change but by traffic, the GUI thread need not wake every second: this
// watch asks, once a second on a thread of its own, whether the links still
// read as the last tick left them, and wakes the GUI thread when they do
// not, or when the last second it may skip is over.  The seconds it found
// unchanged are handed back, so the monitor books each of them as the tick
// it replaces would have (a zero second) and no second is lost or doubled.
//
// The thread lives as long as the watch and sleeps on a condition between
// rests, so a rest costs neither a thread nor a socket.  Within a rest it
// sleeps in one poll of an event descriptor that Stop writes to: a second
// of rest is that poll and the probe, the least a wake can cost.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace Meterix {

// What a rest asks, on the watch's thread.
class TRestProbe {
 public:
  virtual ~TRestProbe() = default;
  // Sets up what Probe reads, before the first second; false when a change
  // is seen already (the first tick then comes).
  virtual bool Prime() = 0;
  // True while nothing moved.
  virtual bool Probe() = 0;
  // A descriptor that turns readable at a change, polled beside the
  // watch's own between seconds (the rest then ends at once); -1 for none.
  // Valid after Prime.
  virtual int ChangeFd() const { return -1; }
};

class TRestWatch {
 public:
  // Called on the watch's thread when the rest should end; the GUI thread
  // is told from there (and then calls Stop).
  using TWake = std::function<void()>;

  TRestWatch();
  ~TRestWatch();
  TRestWatch(const TRestWatch&) = delete;
  TRestWatch& operator=(const TRestWatch&) = delete;

  // Starts a rest at the moment of the tick that came last: the probe is
  // primed, then asked at one, two, ... seconds after it, at most Seconds
  // times; Wake comes after the first probe that finds a change, when its
  // change descriptor turns readable, or at second Seconds + 1.  The probe
  // lives on the watch's thread until the rest ends.  A rest still running
  // is stopped first.
  void Start(uint32_t Seconds, std::shared_ptr<TRestProbe> Probe, TWake Wake);
  // Ends the rest (a probe under way is waited for) and returns how many of
  // its seconds were found unchanged, in a row from the first.
  uint32_t Stop();
  // When the rest started; the tick that follows it is due a whole number
  // of seconds later.
  std::chrono::steady_clock::time_point Since() const { return FSince; }

 private:
  void Run();

  std::mutex FLock;
  std::condition_variable FChanged;
  bool FQuit = false;
  bool FResting = false;  // a rest is wanted
  bool FBusy = false;     // the thread is inside a rest
  uint64_t FRest = 0;     // counts rests, so a stopped one is not resumed
  uint32_t FSeconds = 0, FQuiet = 0;
  std::shared_ptr<TRestProbe> FProbe;
  TWake FWake;
  std::chrono::steady_clock::time_point FSince;
  int FStopFd = -1;  // an eventfd: written by Stop, read by the thread
  std::thread FThread;
};

}  // namespace Meterix
