// The gateway discovery: one thread for the whole program that searches for
// Internet gateways from every local IPv4 address once a minute and keeps a
// table of their WAN common-interface services, USN → description.
//
// The thread waits on its sockets and its stop signal together and reads
// replies as they come; descriptions are fetched by a worker of its own, so
// a slow responder never leaves the sockets unread while later answers
// (the gateway's among them) fill their buffers.
//
// What an answer may make the program do is bounded: only answers from the
// subnet of the address the search left from, whose Location is that
// sender itself (upnp_ssdp.h), are followed; one fetch per answer (USN,
// Location and sender) per round; per search round at most 4 fetches per
// responder, refreshes of its entries included, and 16 of new Locations in
// all; at most 4 descriptions per responder and 32 in all are kept.  A
// Location whose fetch failed is not fetched again in the round.  Each of
// a responder's described entries keeps one of its 4 fetches for its own
// refresh until that answer comes, so that no host can keep a known
// gateway from being refreshed by answering first, not even from the
// gateway's own address.
//
// An answer's sender can be forged, so nothing about an address is judged
// by one fetch: a failed fetch (a description that does not read included)
// stores nothing and marks only its Location, never the sender, and an
// entry already there stays until a good fetch replaces it or it ages out.
//
// Entries are kept per USN and responder address ("USN@address"): a host
// that answers under the gateway's USN, or serves a description with its
// UDN, gets an entry of its own beside the gateway's instead of replacing
// it.  Which of two devices claiming one UDN is the gateway is the
// device's to decide (upnp_device.h).
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/system/signalled_thread.h"
#include "services/upnp_description.h"

namespace Meterix {

struct TLocalIPv4 {
  uint32_t Address = 0;  // the first octet in the lowest byte
  uint32_t Mask = 0;
};

// The table: "USN@address" → description.
using TUPnPServiceRoot = std::map<std::string, std::unique_ptr<TUPnPServiceList>>;
std::string UPnPTableKey(const std::string& Usn, uint32_t Source);

class TUPnPDiscovery : public TSignalledThread {
 public:
  static constexpr size_t MaxDescriptions = 32;
  static constexpr int MaxFetchesPerResponder = 4;
  static constexpr int MaxFetchesPerRound = 16;
  static constexpr size_t MaxDescriptionsPerResponder = 4;
  // Every kept description of a responder can be refreshed in a round.
  static_assert(MaxDescriptionsPerResponder <= size_t(MaxFetchesPerResponder));
  // Asked for each search socket: room for over a thousand answers.
  static constexpr int ReceiveBufferBytes = 1 << 20;

  struct TOptions {
    // Tests search a scripted responder on loopback instead of the group.
    std::string Group = "239.255.255.250";
    uint16_t Port = 1900;
    int64_t FirstSearchMs = 1000;
    int64_t SearchPeriodMs = 60000;
    int64_t LifetimeMs = 300000;
    // Where the searches leave from; the system's adapters when empty.
    std::function<std::vector<TLocalIPv4>()> LocalAddresses;
  };

  TUPnPDiscovery();
  explicit TUPnPDiscovery(TOptions Options);
  ~TUPnPDiscovery() override;

  // The table, for lookups and copies only: no network request under it.
  std::mutex& TableLock() const { return FTableMutex; }
  const TUPnPServiceRoot& Table() const { return FTable; }  // under TableLock
  // Search rounds started so far; a round ends when the next one starts.
  uint64_t Rounds() const;
  // Event is set whenever a round starts or the table changes, until it is
  // unwatched: a device that cannot find its gateway sleeps until then.
  void Watch(TAutoResetEvent* Event);
  void Unwatch(TAutoResetEvent* Event);
  // The system's IPv4 addresses with their masks.
  static std::vector<TLocalIPv4> SystemAddresses();

 protected:
  void DoExecute() override;
  void TerminatedSet() override;

 private:
  struct TSearchSocket;
  struct TFetch {
    std::string Usn, Location;
    uint32_t Source = 0;
    uint64_t Round = 0;
  };
  void Search();
  void Prune();
  void ReadReplies(TSearchSocket& Socket);
  void Offer(const std::string& Usn, const std::string& Location, uint32_t Source);
  void FetchLoop();
  void Keep(const TFetch& F, std::unique_ptr<TUPnPServiceList> List);
  // Under FTableMutex.
  void TellWatchers();

  TOptions FOptions;
  int FWake = -1;  // an eventfd the stop signal also sets
  std::vector<std::unique_ptr<TSearchSocket>> FSockets;  // the loop's alone
  std::vector<char> FBuffer;

  mutable std::mutex FTableMutex;
  TUPnPServiceRoot FTable;  // guarded by FTableMutex
  std::set<TAutoResetEvent*> FWatchers;  // guarded by FTableMutex

  // Cut at the stop signal: a fetch never holds the end of the program.
  std::shared_ptr<Kinlet::TKinletCancelGroup> FCancel = std::make_shared<Kinlet::TKinletCancelGroup>();
  mutable std::mutex FFetchMutex;
  std::condition_variable FFetchCond;
  std::deque<TFetch> FQueue;           // guarded by FFetchMutex
  std::map<uint32_t, int> FPerSource;  // this round's fetches; guarded by FFetchMutex
  int FRoundFetches = 0;               // guarded by FFetchMutex
  std::set<std::string> FOffered;      // this round's answers; guarded by FFetchMutex
  std::set<std::string> FFailedLocations;  // this round's; guarded by FFetchMutex
  uint64_t FRound = 0;                 // guarded by FFetchMutex
  bool FStopping = false;              // guarded by FFetchMutex
};

// The program's one discovery, made and started on first use from any
// thread; FreeUPnPDiscovery stops it at exit.
TUPnPDiscovery& UPnPDiscovery();
void FreeUPnPDiscovery();

}  // namespace Meterix
