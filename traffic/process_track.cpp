/*
 * Books each connection's bytes twice, as totals for the next save and as per-second history for
 * the live rates. AddConnection creates the entries, UpdateCounters and AddBytes fill them, Shift
 * ends a second, and Cleanup takes saved bytes off and drops what is finished. The item methods
 * and Cleanup do no locking, so their callers hold the tracker's lock; Clear and AddConnection
 * take it themselves and must not be called with it held. Collectors are made through one
 * registered platform record.
 */
#include "traffic/process_track.h"

#include <algorithm>
#include <stdexcept>

#include "core/settings/settings.h"
#include "core/system/tick_count.h"

namespace Meterix {

namespace {
constexpr uint64_t IdleMs = 60000;

uint64_t Rate(const TMinuteHistory& History) {
  // The average is signed, so a negative one is cut to 0 here; the cast alone would turn it into
  // an enormous rate.
  const int64_t R = History.Average(Settings().Hidden().MeanSamples);
  return R > 0 ? static_cast<uint64_t>(R) : 0;
}
}  // namespace

TConnectionItem::TConnectionItem(std::unique_ptr<TProcessPlatformData> Data, const TConnectionInfo& ConnInfo)
    : PlatformData(std::move(Data)), Info(ConnInfo) {}

void TConnectionItem::UpdateCounters(uint64_t Recv, uint64_t SentNow) {
  // Cumulative readings of 1000, 1500, 200 and 300 on a fresh item book 0, 500, 0 and 100 bytes.
  // Both directions test LastActivity, which is why it is set only at the end.
  if (LastActivity != 0 && Recv > LastRecv) {
    Received += Recv - LastRecv;
    RecvHistory.Add(Recv - LastRecv);
  }
  LastRecv = Recv;
  if (LastActivity != 0 && SentNow > LastSent) {
    Sent += SentNow - LastSent;
    SentHistory.Add(SentNow - LastSent);
  }
  LastSent = SentNow;
  // A tick of 0 would read as "never updated".
  LastActivity = std::max<uint64_t>(GetTickCount64(), 1);
}

// Leaves LastRecv and LastSent alone, because these bytes are increments and not a cumulative
// reading.
void TConnectionItem::AddBytes(uint64_t Recv, uint64_t SentNow) {
  Received += Recv;
  Sent += SentNow;
  RecvHistory.Add(Recv);
  SentHistory.Add(SentNow);
  LastActivity = std::max<uint64_t>(GetTickCount64(), 1);
}

void TConnectionItem::Shift(uint64_t& Recv, uint64_t& SentNow) {
  Recv = RecvHistory.Shift();
  SentNow = SentHistory.Shift();
}

void TConnectionItem::ResetTotals() {
  Received = 0;
  Sent = 0;
}

bool TConnectionItem::IsIdle() const {
  if (LastActivity == 0) return false;
  const uint64_t Tick = GetTickCount64();
  // The first test keeps the unsigned subtraction from wrapping when the activity is not older
  // than the tick. Activity at 5000 becomes idle at tick 65000, not at 64999.
  return LastActivity < Tick && Tick - LastActivity >= IdleMs;
}

bool TConnectionItem::CountersGrew(uint64_t Recv, uint64_t SentNow) const {
  return Recv > LastRecv || SentNow > LastSent;
}

uint64_t TConnectionItem::GetRecvRate() const { return Rate(RecvHistory); }
uint64_t TConnectionItem::GetSentRate() const { return Rate(SentHistory); }

void TProcessItem::GetTotals(uint64_t& Recv, uint64_t& Sent) const {
  Recv = Sent = 0;
  for (const auto& [Id, C] : Connections) {
    Recv += C->Received;
    Sent += C->Sent;
  }
}

std::string TProcessItem::FileBase() const {
  // A path without a slash is returned whole; one that ends in a slash gives an empty name, for
  // which DisplayName falls back to the path.
  const size_t Slash = ExePath.find_last_of('/');
  return Slash == std::string::npos ? ExePath : ExePath.substr(Slash + 1);
}

std::string TProcessItem::DisplayName() const {
  if (!Description.empty()) return Description;
  const std::string Base = FileBase();
  return Base.empty() ? ExePath : Base;
}

void TProcessItem::GetRates(uint64_t& Recv, uint64_t& Sent) const {
  Recv = Sent = 0;
  // Read once, so that all connections in the sum are averaged over the same number of seconds.
  const int32_t Samples = Settings().Hidden().MeanSamples;
  for (const auto& [Id, C] : Connections) {
    const int64_t In = C->RecvHistory.Average(Samples), Out = C->SentHistory.Average(Samples);
    Recv += In > 0 ? static_cast<uint64_t>(In) : 0;
    Sent += Out > 0 ? static_cast<uint64_t>(Out) : 0;
  }
}

TProcessDict& TProcessTrack::LockList() {
  FLock.lock();
  return FProcesses;
}

void TProcessTrack::UnlockList() { FLock.unlock(); }

void TProcessTrack::Clear() {
  // Freed outside the lock: a collector's context may take its time.
  TProcessDict Gone;
  {
    std::lock_guard<std::mutex> G(FLock);
    Gone.swap(FProcesses);
  }
}

void TProcessTrack::Cleanup(TProcessDict& Processes, const std::vector<TSavedTotals>& Saved) {
  for (const TSavedTotals& S : Saved) {
    auto P = Processes.find(S.PID);
    if (P == Processes.end()) continue;
    auto C = P->second->Connections.find(S.ConnectionId);
    if (C == P->second->Connections.end()) continue;
    TConnectionItem& Item = *C->second;
    // Capped because the total may have become smaller than the saved amount since it was copied,
    // and the unsigned subtraction would wrap. With 900 saved, a total of 1200 keeps 300 and a
    // total of 500 becomes 0.
    Item.Received -= std::min(Item.Received, S.Received);
    Item.Sent -= std::min(Item.Sent, S.Sent);
  }
  for (auto P = Processes.begin(); P != Processes.end();) {
    // A process without a path is never saved, so its totals never wait.
    const bool Saveable = !P->second->ExePath.empty();
    TConnectionDict& Connections = P->second->Connections;
    for (auto C = Connections.begin(); C != Connections.end();) {
      const TConnectionItem& Item = *C->second;
      if (Item.IsIdle() && (!Saveable || (Item.Received == 0 && Item.Sent == 0)))
        C = Connections.erase(C);
      else
        ++C;
    }
    if (Connections.empty())
      P = Processes.erase(P);
    else
      ++P;
  }
}

bool TProcessTrack::AddConnection(uint32_t PID, uint64_t ConnectionId, const TConnectionInfo& Info,
                                  std::unique_ptr<TProcessPlatformData> PlatformData,
                                  const TDescribeProcess& Describe) {
  std::unique_lock<std::mutex> Lock(FLock);
  std::unique_ptr<TProcessItem> NewProcess;
  auto P = FProcesses.find(PID);
  // Another thread may add the process while we look it up; its item wins.
  while (P == FProcesses.end()) {
    // Reached on the second pass, when the process is still missing after its lookup. If another
    // thread has added it, the loop ends instead and NewProcess is discarded.
    if (NewProcess) {
      P = FProcesses.emplace(PID, std::move(NewProcess)).first;
      break;
    }
    Lock.unlock();
    // Reading /proc or an executable's resources can block; the collector's
    // other threads must not wait for it.
    std::string Path, Description;
    if (!Describe || !Describe(PID, Path, Description) || Path.empty()) return false;
    NewProcess = std::make_unique<TProcessItem>();
    NewProcess->PID = PID;
    NewProcess->ExePath = std::move(Path);
    NewProcess->Description = std::move(Description);
    Lock.lock();
    // Searched afresh, since the table may have changed while the lock was released.
    P = FProcesses.find(PID);
  }
  auto& Connections = P->second->Connections;
  // A connection already known keeps its counters and its own platform data; the data passed in is
  // then freed.
  if (Connections.count(ConnectionId) == 0) {
    auto Item = std::make_unique<TConnectionItem>(std::move(PlatformData), Info);
    // Counts as the first reading, so a following reading of 700 books all 700 bytes instead of
    // becoming the baseline.
    Item->UpdateCounters(0, 0);
    Connections.emplace(ConnectionId, std::move(Item));
  }
  return true;
}

TProcessTrack& ProcessTracker() {
  static TProcessTrack Instance;
  return Instance;
}

namespace {
// Built at the first call, so a platform can register even during static initialisation.
TProcessCollector::TPlatform& RegisteredPlatform() {
  static TProcessCollector::TPlatform Platform;
  return Platform;
}
}  // namespace

void TProcessCollector::RegisterPlatform(TPlatform Platform) { RegisteredPlatform() = std::move(Platform); }

bool TProcessCollector::IsAvailable() {
  const TPlatform& P = RegisteredPlatform();
  // Create is required; a platform without an IsAvailable function counts as available.
  return P.Create && (!P.IsAvailable || P.IsAvailable());
}

std::string TProcessCollector::UnavailableReason() {
  if (IsAvailable()) return {};
  const TPlatform& P = RegisteredPlatform();
  std::string Why = P.Create && P.WhyUnavailable ? P.WhyUnavailable() : std::string();
  return Why.empty() ? "Not available: no collector helper" : Why;
}

std::unique_ptr<TProcessCollector> TProcessCollector::CreatePlatform() {
  if (!IsAvailable()) throw std::runtime_error("Per-application counting is not available");
  return RegisteredPlatform().Create();
}

}  // namespace Meterix
