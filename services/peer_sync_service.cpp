#include "services/peer_sync_service.h"

#include <unistd.h>

#include <array>
#include <cstdio>
#include <memory>
#include <mutex>
#include <set>
#include <string>

#include "core/settings/language.h"
#include "core/settings/settings.h"
#include "core/settings/text_format.h"
#include "core/storage/meterix_db.h"
#include "core/storage/peer_store.h"
#include "kinlet/crypto/crypto_hashing.h"
#include "kinlet/crypto/crypto_types.h"
#include "services/peer_sync.h"
#include "services/peer_sync_key.h"
#include "traffic/traffic_monitor.h"

namespace Meterix {

namespace {

constexpr int64_t RefusalReportMs = 60000;

// Lives from the service's start to its stop, on the GUI thread but for
// the hosts the locator reports.
class TPeerSyncSwitch {
 public:
  TPeerSyncSwitch() {
    TickId = TrafficMonitor().SubscribeTick([this](const TTrafficMonitor::TTick&) { Tick(); });
    // What the exchanges found is told at the next tick: while sync runs,
    // every tick comes.
    RestLimitId = TrafficMonitor().SubscribeRestLimit([this](uint32_t) { return Sync ? 0u : UINT32_MAX; });
  }
  ~TPeerSyncSwitch() {
    TrafficMonitor().Unsubscribe(TickId);
    TrafficMonitor().Unsubscribe(RestLimitId);
    Sync.reset();  // cuts and joins every exchange before the database goes
  }
  void Set(bool Wanted) {
    const bool Running = Sync && Sync->Enabled();
    if (!Wanted) {
      if (!Running) return;
      ReportRefusals(true);
      Sync.reset();
      return;
    }
    // Every switch-on (each settings save among them) reads the key file:
    // a key saved while sync runs replaces the one it runs with, without
    // the option going off and on.
    std::string Key;
    try {
      Key = ReadPeerSyncKey();
    } catch (const std::exception& E) {
      // A key that cannot be used must not silently turn into no key, nor
      // leave the old one speaking for it.
      if (Running) {
        ReportRefusals(true);
        Sync.reset();
      }
      Tell(FormatText(Language().Translate("The synchronisation key cannot be used (%s). Synchronisation stays off."),
                      {E.what()}));
      return;
    }
    Kinlet::Crypto::TBytes Fingerprint =
        Kinlet::Crypto::HashBuffer(Kinlet::Crypto::TKinletCryptoHashAlgorithm::haSHA256, Key.data(), int64_t(Key.size()));
    if (Running && Fingerprint == RunningKey) return;
    if (Running) {
      ReportRefusals(true);
      Sync.reset();
    }
    if (Key.empty() && !ToldUnkeyed) {
      ToldUnkeyed = true;
      Tell(Language().Translate(
          "Without a shared key, any computer on this network can read this computer's usage and announce itself "
          "under any name. Set the same key on each computer to prevent it."));
    }
    TPeerSyncConfig C;
    C.Db = &Database();
    char Host[256] = {};
    gethostname(Host, sizeof Host - 1);
    C.Name = Host;
    C.Key = TPeerKey::Derive(Key);
    C.OnOtherKey = [this](const std::string& From) {
      std::lock_guard<std::mutex> G(Lock);
      if (ToldHosts.insert(From).second) PendingHosts.insert(From);
    };
    // Each told once while the program runs: the stderr line counts the
    // rest.
    C.OnTooManyRecords = [this](uint32_t Count) {
      std::lock_guard<std::mutex> G(Lock);
      if (!ToldTooManyRecords) ToldTooManyRecords = true, PendingRecordCount = Count;
    };
    C.OnTooManyPeers = [this](const std::string& Name) {
      std::lock_guard<std::mutex> G(Lock);
      if (!ToldTooManyPeers) ToldTooManyPeers = true, PendingPeerName = Name;
    };
    Sync = std::make_unique<TPeerSync>(std::move(C));
    RunningKey = std::move(Fingerprint);
    Reported = {};
    ReportedAt = PeerClock();
    Sync->SetEnabled(true);
  }

 private:
  void Tell(const std::string& Text) {
    if (TrafficMonitor().OnError) TrafficMonitor().OnError(Text);
  }
  void Tick() {
    // Counting can become active without a pause ending: at start, before
    // the monitored network's gateway is known, the monitor is neither
    // paused nor counting, and its first counted tick resumes nothing.
    // Sync follows counting there too.
    TTrafficMonitor& M = TrafficMonitor();
    const bool Active = M.IsMonitoringActive();
    if (Active && !WasActive && !M.Paused() && Settings().EnablePeerSync) Set(true);
    WasActive = Active;
    std::set<std::string> Hosts;
    uint32_t RecordCount = 0;
    std::string PeerName;
    {
      std::lock_guard<std::mutex> G(Lock);
      Hosts.swap(PendingHosts);
      std::swap(RecordCount, PendingRecordCount);
      PeerName.swap(PendingPeerName);
    }
    for (const std::string& H : Hosts)
      Tell(FormatText(Language().Translate("The computer at %s uses another synchronisation key"), {H}));
    if (RecordCount)
      Tell(FormatText(Language().Translate("peer offered %u usage records"), {int64_t(RecordCount)}));
    if (!PeerName.empty())
      Tell(FormatText(Language().Translate("Usage is kept for at most %d other computers; %s is not stored"),
                      {int64_t(MaxPeerNames), PeerName}));
    ReportRefusals(false);
  }
  void ReportRefusals(bool Now) {
    if (!Sync || (!Now && PeerClock() - ReportedAt < RefusalReportMs)) return;
    ReportedAt = PeerClock();
    for (size_t R = 0; R < Reported.size(); ++R) {
      if (R == size_t(TPeerRefusal::prNone) || R == size_t(TPeerRefusal::prOwn)) continue;
      const uint64_t N = Sync->Refused(TPeerRefusal(R));
      if (N == Reported[R]) continue;
      std::fprintf(stderr, "peer sync: %llu %s refused\n", static_cast<unsigned long long>(N - Reported[R]),
                   PeerRefusalText(TPeerRefusal(R)));
      Reported[R] = N;
    }
  }
  std::unique_ptr<TPeerSync> Sync;
  // A digest of the secret Sync was made with (not the secret itself), to
  // tell a newly saved one from it.
  Kinlet::Crypto::TBytes RunningKey;
  int TickId = -1, RestLimitId = -1;
  bool WasActive = TrafficMonitor().IsMonitoringActive();
  bool ToldUnkeyed = false;
  std::mutex Lock;
  std::set<std::string> ToldHosts, PendingHosts;
  bool ToldTooManyRecords = false, ToldTooManyPeers = false;
  uint32_t PendingRecordCount = 0;
  std::string PendingPeerName;
  std::array<uint64_t, size_t(TPeerRefusal::prCount_)> Reported{};
  int64_t ReportedAt = 0;
};

std::unique_ptr<TPeerSyncSwitch>& Switch() {
  static std::unique_ptr<TPeerSyncSwitch> S;
  return S;
}

}  // namespace

TService PeerSyncService() {
  return {"peer sync",
          [] {
            Switch() = std::make_unique<TPeerSyncSwitch>();
            TrafficMonitor().OnPeerSyncWanted = [](bool Wanted) { Switch()->Set(Wanted); };
            TTrafficMonitor& M = TrafficMonitor();
            Switch()->Set(Settings().EnablePeerSync && M.IsMonitoringActive() && !M.Paused());
          },
          [] {
            TrafficMonitor().OnPeerSyncWanted = nullptr;
            Switch().reset();
          }};
}

}  // namespace Meterix
