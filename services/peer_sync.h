// Sync of hourly usage with the other instances on the local network.
//
// TPeerSync is the switch: on, a locator announces this computer on UDP
// and fetches from the peers it hears, and a listener answers their
// fetches on TCP; the listener listens before the first announcement, and
// without it nothing is announced.  Everything a peer sends is checked
// (peer_wire.h) and taken only from inside a subnet of this computer's
// adapters; refusals are counted by reason.  An address gets at most one
// connection attempt a round, however many announcements name it; a fetch
// that cannot start at once waits, until its peer's next announcement is
// due, for a slot, and the computers already stored from that address go
// first, then the names already stored, then new ones.  Each
// exchange runs on its own thread, at most MaxConnections of each side at
// once, each ending within ExchangeMs.  An address holds at most
// MaxPeerServersPerHost of the answering side, each of which must bring
// its request within RequestMs; when all are taken, a new connection takes
// the place of the oldest one still waiting for its request, so that
// connections that send nothing never keep a peer from being answered.
// Switching off stops the locator and listener within a quarter of a
// second plus the work in hand and cuts the open exchanges; freeing the
// switch waits for all of them, so none touches the database after it.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <condition_variable>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/system/signalled_thread.h"
#include "kinlet/net/socket/endpoint.h"
#include "kinlet/net/socket/tcp_socket.h"
#include "kinlet/net/socket/udp_socket.h"
#include "services/peer_wire.h"

namespace Meterix {

class TMeterixDB;
class TPeerSync;

// An IPv4 subnet as TIfList gives it: the first octet in the lowest byte.
struct TPeerSubnet {
  uint32_t Addr = 0, Mask = 0;
};

struct TPeerSyncConfig {
  TMeterixDB* Db = nullptr;
  std::string Name;  // this computer's name
  TPeerKey Key;
  std::string BindHost = "0.0.0.0";
  uint16_t Port = PeerSyncPort;
  int64_t AnnounceMs = 60000;
  int64_t ExchangeMs = 30000;
  // How long an accepted connection may take to send its request: a few
  // bytes, sent at once by every peer.
  int64_t RequestMs = 2000;
  // How long a connection attempt to a peer may take: a LAN answers within
  // milliseconds, and this leaves time for one lost SYN sent again.  An
  // address that drops the attempt (a forged sender) holds a slot no
  // longer.
  int64_t ConnectMs = 2000;
  // Where announcements go; by default each adapter address's directed
  // broadcast.
  std::function<std::vector<std::string>()> Targets;
  // The subnets a peer must be inside; by default the adapters'.
  std::function<std::vector<TPeerSubnet>()> Subnets;
  // Called on the fetching thread after an answer was stored.
  std::function<void(const std::string& Name, size_t Records)> OnStored;
  // Called on the locator's thread for a keyed announcement whose tag does
  // not verify: that computer uses another key.
  std::function<void(const std::string& Host)> OnOtherKey;
  // Called on the fetching thread for an answer announcing more records
  // than one answer may hold.
  std::function<void(uint32_t Count)> OnTooManyRecords;
  // Called on the fetching thread when an answer was not stored because
  // MaxPeerNames other computers are stored already.
  std::function<void(const std::string& Name)> OnTooManyPeers;
};

constexpr int MaxPeerConnections = 8;
// Answering connections one address may hold at once.
constexpr int MaxPeerServersPerHost = 2;
// Fetches that may wait for a slot.
constexpr size_t MaxPeerWaitingFetches = 16;
// How many addresses one round may draw a connection attempt to: a flood
// of announcements from made-up senders inside a large subnet stops here.
constexpr size_t MaxPeerAttemptsPerRound = 256;

// The adapters' IPv4 subnets and their directed broadcast addresses; an
// address with a zero mask has neither.
std::vector<TPeerSubnet> AdapterSubnets();
std::vector<std::string> DirectedBroadcasts(const std::vector<TPeerSubnet>& Subnets);
bool InsideSubnets(const std::string& Host, const std::vector<TPeerSubnet>& Subnets);

// A thread over one socket of class T, created with it or given an
// accepted one; Setup prepares the socket, Run does the work.  An exception
// ends the thread quietly.
template <class T>
class TPeerThread : public TSignalledThread {
 public:
  explicit TPeerThread(TPeerSync& Owner, std::unique_ptr<T> ASocket = nullptr);
  ~TPeerThread() override;
  T& Socket() { return *FSocket; }
  // Wakes a blocked receive or send: the exchange ends at once.
  void Cut();

 protected:
  virtual void Setup() = 0;
  virtual void Run() = 0;
  void DoExecute() override;
  TPeerSync& FOwner;

 private:
  std::unique_ptr<T> FSocket;
};

class TPeerLocator;
class TPeerListener;
class TPeerConnection;

class TPeerSync {
 public:
  explicit TPeerSync(TPeerSyncConfig AConfig);
  ~TPeerSync();
  TPeerSync(const TPeerSync&) = delete;
  TPeerSync& operator=(const TPeerSync&) = delete;

  bool Enabled() const { return FEnabled; }
  // GUI thread only; nothing when the value does not change.
  void SetEnabled(bool Value);
  const TPeerSyncConfig& Config() const { return FConfig; }
  uint64_t Refused(TPeerRefusal Reason) const { return FRefused[size_t(Reason)].load(); }
  void Refuse(TPeerRefusal Reason) { FRefused[size_t(Reason)]++; }
  // Open connections of either side.
  int Connections();

  // For the locator and listener threads.
  bool InsideLocalSubnets(const std::string& Host);
  // Starts a fetch, or lets it wait for a slot, unless the address was
  // tried this round or the name was stored from it within half an
  // announcement interval.  FromDay > 0 tells that the name is stored.
  void Fetch(const Kinlet::TEndpoint& From, const TPeerAnnouncement& A, double FromDay);
  // Whether the address had its attempt this round: its announcements need
  // no look-up in the database until the next.
  bool TriedThisRound(const std::string& Host);
  void Serve(std::unique_ptr<Kinlet::TKinletTcpSocket> Accepted);
  void FetchEnded(const std::string& Name, const std::string& Host, bool Stored);
  // The listener's Setup tells whether it listens; the locator announces
  // only while it does.
  void ListenerReady(bool Up);
  bool Listening();

 private:
  void Reap(bool All);
  // Starts the waiting fetches that have a slot, the best first.
  void StartWaitingLocked();
  struct TWaitingFetch {
    Kinlet::TEndpoint From;
    TPeerAnnouncement A;
    double FromDay;
    int Rank;  // 0: stored from this address, 1: a stored name, 2: a new one
    int64_t At;
  };
  TPeerSyncConfig FConfig;
  bool FEnabled = false;
  std::unique_ptr<TPeerLocator> FLocator;
  std::unique_ptr<TPeerListener> FListener;
  std::array<std::atomic<uint64_t>, size_t(TPeerRefusal::prCount_)> FRefused{};
  std::mutex FLock;
  std::list<std::unique_ptr<TPeerConnection>> FConnections;
  // Fetches not ended yet, answering connections not reaped yet.
  int FFetching = 0, FServers = 0;
  // While on: fetches may start.
  bool FFetchesOpen = false;
  std::set<std::string> FBusyHosts;
  // When an answer from an address was last stored, by name and address.
  std::map<std::pair<std::string, std::string>, int64_t> FStoredFrom;
  std::vector<TWaitingFetch> FWaiting;
  // The last connection attempt to each address, within the round.
  std::map<std::string, int64_t> FAttemptedAt;
  enum { lsPending, lsListening, lsFailed } FListenState = lsPending;
  std::condition_variable FListenChanged;
  std::vector<TPeerSubnet> FSubnets;
  int64_t FSubnetsAt = -1;
};

// Steady milliseconds.
int64_t PeerClock();

}  // namespace Meterix
