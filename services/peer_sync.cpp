#include "services/peer_sync.h"

#include <arpa/inet.h>
#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <stdexcept>
#include <tuple>

#include "core/formats/date_time.h"
#include "core/storage/peer_store.h"
#include "services/peer_freshness.h"
#include "kinlet/crypto/system_random.h"
#include "kinlet/net/socket/tcp_socket.h"
#include "kinlet/net/socket/udp_socket.h"
#include "traffic/if_list.h"

namespace Meterix {

using Kinlet::TEndpoint;
using Kinlet::TKinletTcpSocket;
using Kinlet::TKinletUdpSocket;

namespace {

constexpr int32_t PollMs = 250;

// An exchange that may not go on: a stop, the deadline, a closed peer.
struct EPeerEnd : std::runtime_error {
  using std::runtime_error::runtime_error;
};

TPeerNonce RandomNonce() {
  TPeerNonce N;
  Kinlet::Crypto::FillRandom(N.data(), int64_t(N.size()));
  return N;
}

}  // namespace

int64_t PeerClock() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

std::vector<TPeerSubnet> AdapterSubnets() {
  std::vector<TPeerSubnet> Out;
  const std::unique_ptr<TIfList> List = TIfList::CreatePlatform();
  for (int I = 0; I < List->Count(); ++I) {
    const TIfItem& Item = (*List)[I];
    const size_t N = std::min(Item.IPv4Addrs.size(), Item.IPv4Masks.size());
    for (size_t J = 0; J < N; ++J)
      if (Item.IPv4Addrs[J] != 0 && Item.IPv4Masks[J] != 0) Out.push_back({Item.IPv4Addrs[J], Item.IPv4Masks[J]});
  }
  return Out;
}

std::vector<std::string> DirectedBroadcasts(const std::vector<TPeerSubnet>& Subnets) {
  std::vector<std::string> Out;
  for (const TPeerSubnet& S : Subnets) {
    if (S.Addr == 0 || S.Mask == 0) continue;
    in_addr A;
    A.s_addr = S.Addr | ~S.Mask;
    char Text[INET_ADDRSTRLEN];
    if (inet_ntop(AF_INET, &A, Text, sizeof Text)) Out.push_back(Text);
  }
  return Out;
}

bool InsideSubnets(const std::string& Host, const std::vector<TPeerSubnet>& Subnets) {
  in_addr A;
  if (inet_pton(AF_INET, Host.c_str(), &A) != 1) return false;
  return std::any_of(Subnets.begin(), Subnets.end(), [&](const TPeerSubnet& S) {
    return S.Mask != 0 && (A.s_addr & S.Mask) == (S.Addr & S.Mask);
  });
}

// ---------------------------------------------------------------------------

template <class T>
TPeerThread<T>::TPeerThread(TPeerSync& Owner, std::unique_ptr<T> ASocket)
    : FOwner(Owner), FSocket(ASocket ? std::move(ASocket) : std::make_unique<T>()) {}

template <class T>
TPeerThread<T>::~TPeerThread() {
  Stop();
}

template <class T>
void TPeerThread<T>::Cut() {
  Terminate();
  const int H = FSocket->Handle();
  if (H >= 0) ::shutdown(H, SHUT_RDWR);
}

template <class T>
void TPeerThread<T>::DoExecute() {
  try {
    Setup();
    Run();
  } catch (...) {
    // A refused connection, a closed peer, a port in use: this thread's
    // exchange is over; the others go on.
  }
  FSocket->Close();
}

template class TPeerThread<TKinletUdpSocket>;
template class TPeerThread<TKinletTcpSocket>;

// ---------------------------------------------------------------------------

class TPeerLocator : public TPeerThread<TKinletUdpSocket> {
 public:
  explicit TPeerLocator(TPeerSync& Owner) : TPeerThread(Owner), FFresh(10 * Owner.Config().AnnounceMs) {}
  ~TPeerLocator() override { Stop(); }
  TPeerNonce InstanceId{};

 protected:
  void Setup() override {
    Socket().SetBroadcast(true);
    Socket().Bind(FOwner.Config().BindHost, FOwner.Config().Port);
  }
  void Run() override {
    const TPeerSyncConfig& C = FOwner.Config();
    InstanceId = RandomNonce();
    std::vector<uint8_t> Buffer(65535);
    int64_t NextAnnounce = 0;
    while (!Terminated()) {
      if (PeerClock() >= NextAnnounce) {
        NextAnnounce = PeerClock() + C.AnnounceMs;
        Announce();
      }
      while (!Terminated() && Socket().WaitReadable(PollMs)) {
        TEndpoint Sender;
        const size_t Size = Socket().ReceiveFrom(Sender, Buffer.data(), Buffer.size());
        Heard(Sender, Buffer.data(), Size);
        if (PeerClock() >= NextAnnounce) break;
      }
    }
  }

 private:
  void Announce() {
    const TPeerSyncConfig& C = FOwner.Config();
    // Without a listener an announcement only draws connections that are
    // refused; this computer still hears and fetches the others.
    if (!FOwner.Listening()) return;
    TPeerAnnouncement A;
    A.InstanceId = InstanceId;
    A.MaxDay = LatestUsageDay(*C.Db);
    A.Name = C.Name;
    // Later than the one before even when the clock was set back.
    const auto Now = std::chrono::duration_cast<std::chrono::milliseconds>(
                         std::chrono::system_clock::now().time_since_epoch())
                         .count();
    FSent = A.Sent = std::max<uint64_t>(uint64_t(std::max<int64_t>(Now, 0)), FSent + 1);
    const TPeerBytes D = EncodePeerAnnouncement(A, C.Key);
    const std::vector<std::string> Targets = C.Targets ? C.Targets() : DirectedBroadcasts(AdapterSubnets());
    for (const std::string& Host : Targets) {
      try {
        Socket().SendTo({false, Host, C.Port, 0}, D.data(), D.size());
      } catch (...) {
        // An adapter that went away: the next address is tried.
      }
    }
  }
  void Heard(const TEndpoint& Sender, const uint8_t* Data, size_t Size) {
    const TPeerSyncConfig& C = FOwner.Config();
    if (Sender.IsIPv6 || !FOwner.InsideLocalSubnets(Sender.Host)) return FOwner.Refuse(TPeerRefusal::prOutsideSubnets);
    if (Sender.Port != C.Port) return FOwner.Refuse(TPeerRefusal::prSourcePort);
    TPeerLimits Limits;
    Limits.Today = Today();
    Limits.OwnName = C.Name;
    Limits.OwnInstance = InstanceId;
    TPeerAnnouncement A;
    const TPeerRefusal R = DecodePeerAnnouncement(Data, Size, C.Key, Limits, A);
    if (R == TPeerRefusal::prTag && C.OnOtherKey) C.OnOtherKey(Sender.Host);
    if (R != TPeerRefusal::prNone) return FOwner.Refuse(R);
    // A recorded announcement sent again draws nothing, from any address.
    if (C.Key.Keyed() && !FFresh.Take(A, PeerClock())) return FOwner.Refuse(TPeerRefusal::prStale);
    // A flood of announcements from one address costs no more than one.
    if (FOwner.TriedThisRound(Sender.Host)) return;
    const double LocalMax = PeerFetchFromDay(*C.Db, A.Name, Limits.Today);
    if (LocalMax <= A.MaxDay) FOwner.Fetch(Sender, A, LocalMax);
  }
  TPeerFreshness FFresh;
  uint64_t FSent = 0;
};

class TPeerListener : public TPeerThread<TKinletTcpSocket> {
 public:
  using TPeerThread::TPeerThread;
  ~TPeerListener() override { Stop(); }

 protected:
  void Setup() override {
    // The answers' closed connections keep the port in TIME_WAIT; without
    // this, switching sync off and on again within a minute could not
    // listen.
    Socket().ReuseAddress = true;
    try {
      Socket().Bind(FOwner.Config().BindHost, FOwner.Config().Port);
      Socket().Listen(128);
    } catch (...) {
      FOwner.ListenerReady(false);
      throw;
    }
    FOwner.ListenerReady(true);
  }
  void Run() override {
    // However it ends, nothing is announced after it.
    struct TEnded {
      TPeerSync& Owner;
      ~TEnded() { Owner.ListenerReady(false); }
    } Ended{FOwner};
    while (!Terminated()) {
      while (!Terminated() && Socket().WaitReadable(PollMs)) {
        std::unique_ptr<TKinletTcpSocket> Accepted = Socket().Accept();
        // Closed without a byte when it comes from outside.
        if (!FOwner.InsideLocalSubnets(Accepted->Peer().Host) || Accepted->Peer().IsIPv6) {
          FOwner.Refuse(TPeerRefusal::prOutsideSubnets);
          continue;
        }
        FOwner.Serve(std::move(Accepted));
      }
    }
  }
};

// One exchange, either side.
class TPeerConnection : public TPeerThread<TKinletTcpSocket> {
 public:
  TPeerConnection(TPeerSync& Owner, std::unique_ptr<TKinletTcpSocket> Accepted)
      : TPeerThread(Owner, std::move(Accepted)), Client(false), Endpoint(Socket().Peer()) {}
  TPeerConnection(TPeerSync& Owner, TEndpoint AEndpoint, TPeerAnnouncement A, double AFromDay, bool AWaited)
      : TPeerThread(Owner), Client(true), Endpoint(std::move(AEndpoint)), Announcement(std::move(A)),
        FromDay(AFromDay), Waited(AWaited) {}
  ~TPeerConnection() override { Stop(); }
  const bool Client;
  TEndpoint Endpoint;
  TPeerAnnouncement Announcement;
  double FromDay = 0;
  // The fetch waited for a slot: what is stored may have moved on since.
  bool Waited = false;
  // The answering side has its request: it is no longer one that may give
  // its place to a new connection.
  std::atomic<bool> Requested{false};

 protected:
  void Setup() override {
    Socket().SetTimeout(10000);
    FStarted = PeerClock();
    FDeadline = FStarted + FOwner.Config().ExchangeMs;
  }
  void Run() override {
    if (Client)
      Fetch();
    else
      Answer();
  }

 private:
  void Fetch() {
    bool Stored = false;
    try {
      Stored = FetchAndStore();
    } catch (...) {
      FOwner.FetchEnded(Announcement.Name, Endpoint.Host, false);
      throw;
    }
    FOwner.FetchEnded(Announcement.Name, Endpoint.Host, Stored);
  }
  bool FetchAndStore() {
    const TPeerSyncConfig& C = FOwner.Config();
    // One attempt: a peer that does not answer is asked again at its next
    // announcement, never in a loop (a forged sender would turn a loop into
    // a flood of connection attempts at that address).  Cut wakes the wait.
    if (Terminated()) return false;
    if (Waited) FromDay = PeerFetchFromDay(*C.Db, Announcement.Name, Today());
    Socket().SetConnectTimeout(int32_t(std::clamp<int64_t>(FDeadline - PeerClock(), 1, C.ConnectMs)));
    Socket().Connect({false, Endpoint.Host, C.Port, 0});
    TPeerNonce Ns{}, Nc{};
    if (C.Key.Keyed()) {
      ReadExact(Ns.data(), Ns.size(), FDeadline);
      Nc = RandomNonce();
    }
    const TPeerBytes Request = EncodePeerRequest(FromDay, C.Key, Ns, Nc);
    Socket().SendAll(Request.data(), Request.size());
    // The buffer grows with what arrives, never sized from the count alone.
    TPeerBytes Answer(4);
    ReadExact(Answer.data(), 4, FDeadline);
    const uint32_t Count = PeerAnswerCount(Answer.data());
    if (Count > PeerMaxRecords) {
      FOwner.Refuse(TPeerRefusal::prRecordCount);
      if (C.OnTooManyRecords) C.OnTooManyRecords(Count);
      return false;
    }
    const size_t Size = PeerAnswerSize(Count, C.Key);
    while (Answer.size() < Size) {
      const size_t Chunk = std::min<size_t>(Size - Answer.size(), 65536);
      const size_t At = Answer.size();
      // Doubling, but never past the whole answer: at most twice its size
      // is held while the buffer moves.
      if (At + Chunk > Answer.capacity()) Answer.reserve(std::min(Size, std::max(At + Chunk, 2 * Answer.capacity())));
      Answer.resize(At + Chunk);
      ReadExact(Answer.data() + At, Chunk, FDeadline);
    }
    const TPeerRefusal R = CheckPeerAnswer(Answer.data(), Answer.size(), C.Key, Ns, Nc, FromDay, Today());
    if (R != TPeerRefusal::prNone) {
      FOwner.Refuse(R);
      return false;
    }
    // Nothing to store, and no slot taken for a computer that has nothing.
    if (Count == 0 || Terminated()) return false;
    // Stored from the bytes received: no second copy of the records.
    const auto Record = [&Answer](size_t I) { return PeerAnswerRecord(Answer.data(), uint32_t(I)); };
    switch (StorePeerUsage(*C.Db, Announcement.Name, Count, Record, Today(), [this] { return Terminated(); })) {
      case TPeerStoreResult::psStored: break;
      case TPeerStoreResult::psTooManyPeers:
        if (C.OnTooManyPeers) C.OnTooManyPeers(Announcement.Name);
        return false;
      case TPeerStoreResult::psOlderHistory:
      case TPeerStoreResult::psEmpty:
      case TPeerStoreResult::psStopped: return false;
    }
    if (C.OnStored) C.OnStored(Announcement.Name, Count);
    return true;
  }
  void Answer() {
    const TPeerSyncConfig& C = FOwner.Config();
    TPeerNonce Ns{}, Nc{};
    if (C.Key.Keyed()) {
      Ns = RandomNonce();
      Socket().SendAll(Ns.data(), Ns.size());
    }
    TPeerBytes Request(PeerRequestSizeFor(C.Key));
    ReadExact(Request.data(), Request.size(), std::min(FDeadline, FStarted + C.RequestMs));
    Requested = true;
    double From = 0;
    const TPeerRefusal R = DecodePeerRequest(Request.data(), Request.size(), C.Key, Ns, Today(), From, Nc);
    if (R != TPeerRefusal::prNone) return FOwner.Refuse(R);
    const std::vector<TPeerUsageRecord> Rows = LoadPeerAnswerRows(*C.Db, From, PeerMaxRecords, PeerMaxHourBytes);
    if (Terminated()) return;
    const TPeerBytes D = EncodePeerAnswer(Rows, C.Key, Ns, Nc);
    Socket().SendAll(D.data(), D.size());
  }
  int64_t FStarted = 0, FDeadline = 0;
  // Count bytes, waiting in quarter seconds so a stop is seen, and at most
  // until Deadline (steady milliseconds).
  void ReadExact(void* Buffer, size_t Count, int64_t Deadline) {
  auto* P = static_cast<uint8_t*>(Buffer);
  while (Count > 0) {
    if (Terminated() || PeerClock() >= Deadline) throw EPeerEnd("exchange ended");
    if (!Socket().WaitReadable(PollMs)) continue;
    const size_t Got = Socket().Receive(P, Count);
    if (Got == 0) throw EPeerEnd("closed by the peer");
    P += Got, Count -= Got;
  }
}
};

// ---------------------------------------------------------------------------

TPeerSync::TPeerSync(TPeerSyncConfig AConfig) : FConfig(std::move(AConfig)) {}

TPeerSync::~TPeerSync() {
  SetEnabled(false);
  Reap(true);
}

void TPeerSync::SetEnabled(bool Value) {
  if (Value == FEnabled) return;
  FEnabled = Value;
  if (Value) {
    // Listening first, announcing after: a peer that answers the first
    // announcement at once finds the port open.
    {
      std::lock_guard<std::mutex> G(FLock);
      FListenState = lsPending;
      FFetchesOpen = true;
    }
    FListener = std::make_unique<TPeerListener>(*this);
    FListener->Start();
    {
      std::unique_lock<std::mutex> G(FLock);
      FListenChanged.wait(G, [this] { return FListenState != lsPending; });
    }
    FLocator = std::make_unique<TPeerLocator>(*this);
    FLocator->Start();
  } else {
    {
      std::lock_guard<std::mutex> G(FLock);
      FFetchesOpen = false;
      FWaiting.clear();
    }
    if (FLocator) FLocator->Terminate();
    if (FListener) FListener->Terminate();
    FLocator.reset();
    FListener.reset();
    Reap(true);
  }
}

void TPeerSync::ListenerReady(bool Up) {
  {
    std::lock_guard<std::mutex> G(FLock);
    FListenState = Up ? lsListening : lsFailed;
  }
  FListenChanged.notify_all();
}

bool TPeerSync::Listening() {
  std::lock_guard<std::mutex> G(FLock);
  return FListenState == lsListening;
}

int TPeerSync::Connections() {
  std::lock_guard<std::mutex> G(FLock);
  // An exchange that ended is not open, though its thread waits to be
  // joined at the next fetch or answer.
  return int(std::count_if(FConnections.begin(), FConnections.end(), [](const auto& C) { return !C->Finished(); }));
}

bool TPeerSync::InsideLocalSubnets(const std::string& Host) {
  std::lock_guard<std::mutex> G(FLock);
  const int64_t Now = PeerClock();
  if (FSubnetsAt < 0 || Now - FSubnetsAt >= 1000) {
    FSubnets = FConfig.Subnets ? FConfig.Subnets() : AdapterSubnets();
    FSubnetsAt = Now;
  }
  return InsideSubnets(Host, FSubnets);
}

void TPeerSync::Fetch(const TEndpoint& From, const TPeerAnnouncement& A, double FromDay) {
  Reap(false);
  std::lock_guard<std::mutex> G(FLock);
  if (!FFetchesOpen) return;
  const int64_t Now = PeerClock();
  const auto Stored = FStoredFrom.find({A.Name, From.Host});
  if (Stored != FStoredFrom.end() && Now - Stored->second < FConfig.AnnounceMs / 2) return;
  // One connection attempt per address and round, whatever it announces
  // and however often: the sender of a datagram can be forged.  A real
  // peer announces once a round, a little later each time, so a round less
  // a tenth never skips it.
  const int64_t Round = FConfig.AnnounceMs - FConfig.AnnounceMs / 10;
  std::erase_if(FAttemptedAt, [&](const auto& P) { return Now - P.second >= Round; });
  if (FAttemptedAt.count(From.Host) || FAttemptedAt.size() >= MaxPeerAttemptsPerRound) return;
  FAttemptedAt.emplace(From.Host, Now);
  // A fetch that finds every slot taken (by forged senders that never
  // answer, say) waits rather than being lost until the next round.
  const int Rank = Stored != FStoredFrom.end() ? 0 : FromDay > 0 ? 1 : 2;
  std::erase_if(FWaiting, [&](const TWaitingFetch& W) { return W.From.Host == From.Host; });
  if (FWaiting.size() >= MaxPeerWaitingFetches) {
    const auto Worst = std::max_element(FWaiting.begin(), FWaiting.end(), [](const auto& X, const auto& Y) {
      return std::tie(X.Rank, X.At) < std::tie(Y.Rank, Y.At);
    });
    if (Worst->Rank <= Rank) return;
    FWaiting.erase(Worst);
  }
  FWaiting.push_back({From, A, FromDay, Rank, Now});
  StartWaitingLocked();
}

bool TPeerSync::TriedThisRound(const std::string& Host) {
  std::lock_guard<std::mutex> G(FLock);
  const auto It = FAttemptedAt.find(Host);
  return It != FAttemptedAt.end() && PeerClock() - It->second < FConfig.AnnounceMs - FConfig.AnnounceMs / 10;
}

void TPeerSync::StartWaitingLocked() {
  const int64_t Now = PeerClock();
  // By then its next announcement is due.
  std::erase_if(FWaiting, [&](const TWaitingFetch& W) { return Now - W.At >= FConfig.AnnounceMs; });
  while (FFetching < MaxPeerConnections) {
    auto Best = FWaiting.end();
    for (auto It = FWaiting.begin(); It != FWaiting.end(); ++It)
      if (!FBusyHosts.count(It->From.Host) &&
          (Best == FWaiting.end() || std::tie(It->Rank, It->At) < std::tie(Best->Rank, Best->At)))
        Best = It;
    if (Best == FWaiting.end()) return;
    TWaitingFetch W = std::move(*Best);
    FWaiting.erase(Best);
    FConnections.push_back(std::make_unique<TPeerConnection>(*this, W.From, W.A, W.FromDay, W.At != Now));
    try {
      FConnections.back()->Start();
    } catch (...) {
      // No thread to be had: the peer is asked again at its next
      // announcement.
      FConnections.pop_back();
      return;
    }
    FBusyHosts.insert(W.From.Host);
    FFetching++;
  }
}

void TPeerSync::Serve(std::unique_ptr<TKinletTcpSocket> Accepted) {
  Reap(false);
  std::unique_ptr<TPeerConnection> Displaced;
  {
    std::lock_guard<std::mutex> G(FLock);
    const std::string& Host = Accepted->Peer().Host;
    const auto Serving = [](const auto& C) { return !C->Client && !C->Finished(); };
    if (std::count_if(FConnections.begin(), FConnections.end(), [&](const auto& C) {
          return Serving(C) && C->Endpoint.Host == Host;
        }) >= MaxPeerServersPerHost)
      return;  // closed as it goes
    if (FServers >= MaxPeerConnections) {
      // A peer sends its request as soon as it is connected: the oldest
      // connection still silent is the one least likely to be one.
      const auto Silent = std::find_if(FConnections.begin(), FConnections.end(),
                                       [&](const auto& C) { return Serving(C) && !C->Requested; });
      if (Silent == FConnections.end()) return;
      Displaced = std::move(*Silent);
      FConnections.erase(Silent);
      FServers--;
      Displaced->Cut();
    }
    FServers++;
    FConnections.push_back(std::make_unique<TPeerConnection>(*this, std::move(Accepted)));
    FConnections.back()->Start();
  }
  // Joined outside the lock, as Reap does.
  Displaced.reset();
}

void TPeerSync::FetchEnded(const std::string& Name, const std::string& Host, bool Stored) {
  std::lock_guard<std::mutex> G(FLock);
  FBusyHosts.erase(Host);
  FFetching--;
  if (Stored) {
    FStoredFrom[{Name, Host}] = PeerClock();
    // Bounded: the pair stored longest ago is forgotten first.
    if (FStoredFrom.size() > size_t(4 * MaxPeerNames))
      FStoredFrom.erase(std::min_element(FStoredFrom.begin(), FStoredFrom.end(),
                                         [](const auto& X, const auto& Y) { return X.second < Y.second; }));
  }
  if (FFetchesOpen) StartWaitingLocked();
}

void TPeerSync::Reap(bool All) {
  std::list<std::unique_ptr<TPeerConnection>> Done;
  {
    std::lock_guard<std::mutex> G(FLock);
    for (auto It = FConnections.begin(); It != FConnections.end();) {
      if (All || (*It)->Finished()) {
        if (All) (*It)->Cut();
        if (!(*It)->Client) FServers--;
        Done.push_back(std::move(*It));
        It = FConnections.erase(It);
      } else {
        ++It;
      }
    }
  }
  // Joined outside the lock: an ending fetch takes it in FetchEnded.
  Done.clear();
}

}  // namespace Meterix
