// Wakes blocking socket calls from another thread.  A socket joined to a
// group registers its handle while it is open; Cancel shuts every
// registered handle down (both directions), so a thread blocked in a
// receive or send on one of them returns at once, and a socket joined
// after Cancel is shut down as it opens.  The handle leaves the group
// under the group's lock before it is closed, so Cancel never touches a
// number the system may already have handed to someone else.
//
// A wait that is no socket (a name lookup on its helper thread) registers a
// waker instead, which Cancel calls.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <set>

namespace Kinlet {

class TKinletCancelGroup {
 public:
  // Thread-safe.
  void Cancel();
  // Ends the cancelled state for sockets opened from now on.
  void Reset();
  bool Cancelled() const { return FCancelled.load(); }

  // Called by the socket that owns Handle.
  void Add(int Handle);
  void Remove(int Handle);
  // Wake runs on Cancel, under the group's lock (at once when the group is
  // cancelled already) until it is removed: it must only set a flag and
  // notify.  The number it returns removes it.
  uint64_t AddWaker(std::function<void()> Wake);
  void RemoveWaker(uint64_t Id);

 private:
  std::mutex FMutex;
  std::set<int> FHandles;
  std::map<uint64_t, std::function<void()>> FWakers;
  uint64_t FNextWaker = 1;
  std::atomic<bool> FCancelled{false};
};

}  // namespace Kinlet
