/*
 * Searches each local network at intervals for SSDP responders and keeps their descriptions in a
 * table bounded in size and age. One thread sends the searches and reads the answers; those that
 * pass the checks go through Offer into a queue, from which a second thread fetches descriptions
 * and hands them to Keep. FFetchMutex guards the round number, the queue and the limits of a
 * round, FTableMutex the table and its watchers. Watchers are woken by a new round as well as by a
 * table change.
 */
#include "services/upnp_discovery.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "core/system/tick_count.h"
#include "kinlet/net/socket/errors.h"
#include "kinlet/net/socket/udp_socket.h"
#include "services/upnp_ssdp.h"
#include "traffic/if_list.h"

namespace Meterix {

// The local address and mask stay with the socket, because an answer is accepted only from the
// subnet its search went to.
struct TUPnPDiscovery::TSearchSocket {
  Kinlet::TKinletUdpSocket Socket;
  TLocalIPv4 Local;
};

// One USN heard from two addresses gives two entries, so a clone cannot overwrite the gateway's.
// Offer gets the USN back by cutting at the last '@'.
std::string UPnPTableKey(const std::string& Usn, uint32_t Source) { return Usn + "@" + IPv4Text(Source); }

TUPnPDiscovery::TUPnPDiscovery() : TUPnPDiscovery(TOptions{}) {}

TUPnPDiscovery::TUPnPDiscovery(TOptions Options) : FOptions(std::move(Options)), FBuffer(65535) {
  FWake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
}

TUPnPDiscovery::~TUPnPDiscovery() {
  // The thread polls FWake, so it must have ended before the descriptor is closed.
  Stop();
  if (FWake >= 0) close(FWake);
}

void TUPnPDiscovery::TerminatedSet() {
  TSignalledThread::TerminatedSet();
  // Two waits have to end: the cancel group stops a fetch in progress, and the write makes poll
  // return.
  FCancel->Cancel();
  const uint64_t One = 1;
  if (FWake >= 0) (void)!write(FWake, &One, sizeof One);
}

uint64_t TUPnPDiscovery::Rounds() const {
  // TUPnPDevice::Lookup calls this while it holds the table lock, so code that holds FFetchMutex
  // must not wait for the table lock.
  std::lock_guard<std::mutex> Lock(FFetchMutex);
  return FRound;
}

std::vector<TLocalIPv4> TUPnPDiscovery::SystemAddresses() {
  std::vector<TLocalIPv4> Out;
  const std::unique_ptr<TIfList> List = TIfList::CreatePlatform();
  for (int I = 0; I < List->Count(); ++I) {
    const TIfItem& Item = (*List)[I];
    for (size_t A = 0; A < Item.IPv4Addrs.size() && A < Item.IPv4Masks.size(); ++A)
      Out.push_back(TLocalIPv4{Item.IPv4Addrs[A], Item.IPv4Masks[A]});
  }
  return Out;
}

void TUPnPDiscovery::DoExecute() {
  std::thread Fetcher([this] { FetchLoop(); });
  uint64_t NextSearch = GetTickCount64() + uint64_t(FOptions.FirstSearchMs);
  while (!Terminated() && FWake >= 0) {
    const uint64_t Now = GetTickCount64();
    if (Now >= NextSearch) {
      NextSearch = Now + uint64_t(FOptions.SearchPeriodMs);
      Search();
      Prune();
    }
    std::vector<pollfd> Fds{{FWake, POLLIN, 0}};
    for (const auto& S : FSockets) Fds.push_back({S->Socket.Handle(), POLLIN, 0});
    const uint64_t Wait = NextSearch > GetTickCount64() ? NextSearch - GetTickCount64() : 0;
    // The cap keeps the value within int; a longer wait just goes round the loop again. After a
    // failed poll the revents mean nothing, so the list is built anew.
    if (poll(Fds.data(), Fds.size(), int(std::min<uint64_t>(Wait, 60000))) < 0) continue;
    for (size_t I = 1; I < Fds.size(); ++I)
      if (Fds[I].revents & (POLLIN | POLLERR)) ReadReplies(*FSockets[I - 1]);
  }
  {
    std::lock_guard<std::mutex> Lock(FFetchMutex);
    // Set under the mutex, so the fetcher cannot miss it between testing its condition and going
    // to sleep.
    FStopping = true;
    FQueue.clear();
  }
  FFetchCond.notify_all();
  Fetcher.join();
  FSockets.clear();
}

void TUPnPDiscovery::Search() {
  // Closing the old sockets also drops answers to the previous search that are still unread.
  FSockets.clear();
  std::vector<TLocalIPv4> Locals;
  try {
    Locals = FOptions.LocalAddresses ? FOptions.LocalAddresses() : SystemAddresses();
  } catch (const std::exception&) {
    // No adapter list this round: the next search tries again.
  }
  {
    std::lock_guard<std::mutex> Lock(FFetchMutex);
    // The round number and its limits change under one lock, so no offer is counted against the
    // old limits under the new number.
    ++FRound;
    FPerSource.clear();
    FOffered.clear();
    FFailedLocations.clear();
    FRoundFetches = 0;
  }
  const std::string Text = SsdpSearchText();
  Kinlet::TEndpoint Target;
  Target.Host = FOptions.Group;
  Target.Port = FOptions.Port;
  for (const TLocalIPv4& L : Locals) {
    auto S = std::make_unique<TSearchSocket>();
    S->Local = L;
    try {
      // Bound to the address, the search leaves through that address's link.
      S->Socket.Bind(IPv4Text(L.Address), 0);
    } catch (const Kinlet::EKinletException&) {
      // An address that cannot be bound is skipped; the other links are still searched.
      continue;
    }
    // Every device on the link may answer at once, the gateway among the
    // last; a default buffer holds some 160 answers, and a busy machine
    // does not always read them as fast as they come.  The system caps the
    // size it grants.
    const int Buffer = ReceiveBufferBytes;
    setsockopt(S->Socket.Handle(), SOL_SOCKET, SO_RCVBUF, &Buffer, sizeof Buffer);
    try {
      S->Socket.SendTo(Target, Text.data(), Text.size());
    } catch (const Kinlet::EKinletException&) {
    }
    FSockets.push_back(std::move(S));
  }
  // A new round may let a device follow its gateway's name.
  std::lock_guard<std::mutex> Lock(FTableMutex);
  TellWatchers();
}

void TUPnPDiscovery::Prune() {
  const uint64_t Now = GetTickCount64();
  std::lock_guard<std::mutex> Lock(FTableMutex);
  const size_t Before = FTable.size();
  for (auto It = FTable.begin(); It != FTable.end();)
    It = Now - It->second->TimeSeen >= uint64_t(FOptions.LifetimeMs) ? FTable.erase(It) : std::next(It);
  // Pruning only removes entries, so an equal size means an unchanged table.
  if (FTable.size() != Before) TellWatchers();
}

void TUPnPDiscovery::ReadReplies(TSearchSocket& S) {
  while (S.Socket.WaitReadable(0)) {
    Kinlet::TEndpoint Sender;
    size_t Size = 0;
    try {
      Size = S.Socket.ReceiveFrom(Sender, FBuffer.data(), FBuffer.size());
    } catch (const Kinlet::EKinletDisconnected&) {
      continue;
    } catch (const Kinlet::EKinletException&) {
      return;
    }
    // The sender as a value, checked against the subnet the search left to.
    uint32_t Source = 0;
    unsigned A, B, C, D;
    char Rest;
    if (Sender.IsIPv6 || sscanf(Sender.Host.c_str(), "%u.%u.%u.%u%c", &A, &B, &C, &D, &Rest) != 4 || A > 255 ||
        B > 255 || C > 255 || D > 255)
      continue;
    Source = A | B << 8 | C << 16 | D << 24;
    TSsdpReply Reply;
    if (!InSubnet(Source, S.Local.Address, S.Local.Mask) || !ParseSsdpReply({FBuffer.data(), Size}, Reply) ||
        !LocationOnSource(Reply.Location, Source))
      continue;
    Offer(Reply.Usn, Reply.Location, Source);
  }
}

void TUPnPDiscovery::Offer(const std::string& Usn, const std::string& Location, uint32_t Source) {
  const std::string Offered = Usn + "\n" + Location + "\n" + IPv4Text(Source);
  bool Known = false;
  // The responder's described entries not yet refreshed this round: each
  // keeps a fetch of the responder's count for its own answer.
  std::vector<std::string> Owned;
  {
    std::lock_guard<std::mutex> Lock(FTableMutex);
    const auto It = FTable.find(UPnPTableKey(Usn, Source));
    // An entry without items does not count as known, so it gets neither the reserved fetch nor
    // the front of the queue.
    Known = It != FTable.end() && It->second->Location == Location && !It->second->Items.empty();
    for (const auto& [Key, List] : FTable)
      if (List->Source == Source && !List->Items.empty())
        Owned.push_back(Key.substr(0, Key.rfind('@')) + "\n" + List->Location + "\n" + IPv4Text(Source));
  }
  {
    std::lock_guard<std::mutex> Lock(FFetchMutex);
    if (FOffered.count(Offered)) return;
    int& Count = FPerSource[Source];
    if (Count >= MaxFetchesPerResponder) return;
    if (!Known) {
      if (FFailedLocations.count(Location)) return;
      int Reserved = 0;
      for (const std::string& O : Owned) Reserved += FOffered.count(O) ? 0 : 1;
      // With Count 2 and two owned entries still to be refreshed, a new location is fetched only
      // if the responder's limit is at least 5. Refreshes of known entries do not use up the
      // round's total.
      if (Count + Reserved >= MaxFetchesPerResponder || FRoundFetches >= MaxFetchesPerRound) return;
      ++FRoundFetches;
    }
    FOffered.insert(Offered);
    ++Count;
    // A known description is refreshed before anything new is tried.
    const TFetch F{Usn, Location, Source, FRound};
    if (Known) FQueue.push_front(F);
    else FQueue.push_back(F);
  }
  FFetchCond.notify_one();
}

void TUPnPDiscovery::FetchLoop() {
  Kinlet::TKinletHttpClient Http;
  SetDescriptionClientLimits(Http);
  Http.CancelGroup = FCancel;
  for (;;) {
    TFetch F;
    {
      std::unique_lock<std::mutex> Lock(FFetchMutex);
      FFetchCond.wait(Lock, [this] { return FStopping || !FQueue.empty(); });
      if (FStopping) return;
      // The job is taken out under the lock but fetched without it, so a slow device does not hold
      // up Offer or Search.
      F = std::move(FQueue.front());
      FQueue.pop_front();
    }
    auto List = std::make_unique<TUPnPServiceList>();
    List->Source = F.Source;
    List->Round = F.Round;
    if (FetchDescription(Http, F.Location, *List)) {
      Keep(F, std::move(List));
      continue;
    }
    // Whoever sent the answer, only its Location is known to fail.
    std::lock_guard<std::mutex> Lock(FFetchMutex);
    // Blocks new entries at this location until the next search clears the set. An entry already
    // in the table stays until it is refreshed or expires.
    FFailedLocations.insert(F.Location);
  }
}

void TUPnPDiscovery::Keep(const TFetch& F, std::unique_ptr<TUPnPServiceList> List) {
  const std::string Host = IPv4Text(F.Source);
  // Filled in before the list enters the table, since Lookup tells claimants apart by this
  // address.
  for (auto& [UDN, Item] : List->Items) Item.Host = Host;
  std::lock_guard<std::mutex> Lock(FTableMutex);
  const std::string Key = UPnPTableKey(F.Usn, F.Source);
  auto It = FTable.find(Key);
  if (It != FTable.end()) {
    It->second = std::move(List);
  } else {
    // A responder with many USNs gives up its oldest entry for a new one
    // rather than filling the table.
    auto Oldest = FTable.end();
    size_t Own = 0;
    for (auto E = FTable.begin(); E != FTable.end(); ++E)
      if (E->second->Source == F.Source) {
        ++Own;
        if (Oldest == FTable.end() || E->second->TimeSeen < Oldest->second->TimeSeen) Oldest = E;
      }
    // Erasing comes before the check of the whole table, so a responder at its own limit makes the
    // room its new entry needs.
    if (Own >= MaxDescriptionsPerResponder) FTable.erase(Oldest);
    if (FTable.size() >= MaxDescriptions) return;
    FTable.emplace(Key, std::move(List));
  }
  TellWatchers();
}

void TUPnPDiscovery::TellWatchers() {
  // Callers hold FTableMutex, which keeps the set from changing during the loop.
  for (TAutoResetEvent* Event : FWatchers) Event->Set();
}

void TUPnPDiscovery::Watch(TAutoResetEvent* Event) {
  std::lock_guard<std::mutex> Lock(FTableMutex);
  FWatchers.insert(Event);
}

void TUPnPDiscovery::Unwatch(TAutoResetEvent* Event) {
  // TellWatchers runs under the same lock, so once this returns the event is no longer used and
  // its owner may destroy it.
  std::lock_guard<std::mutex> Lock(FTableMutex);
  FWatchers.erase(Event);
}

namespace {

std::mutex GlobalMutex;
std::unique_ptr<TUPnPDiscovery> Global;

}  // namespace

TUPnPDiscovery& UPnPDiscovery() {
  // Held through creation and start, so two first callers get the same running instance.
  std::lock_guard<std::mutex> Lock(GlobalMutex);
  if (!Global) {
    Global = std::make_unique<TUPnPDiscovery>();
    Global->Start();
  }
  return *Global;
}

void FreeUPnPDiscovery() {
  std::unique_ptr<TUPnPDiscovery> Gone;
  {
    std::lock_guard<std::mutex> Lock(GlobalMutex);
    // Gone is declared outside the block, so the destructor, which waits for the thread, runs
    // after GlobalMutex is released. Devices that watch this instance must be destroyed earlier,
    // because their destructors still call Unwatch on it.
    Gone = std::move(Global);
  }
}

}  // namespace Meterix
