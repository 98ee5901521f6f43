#include "services/upnp_device.h"

#include <map>
#include <memory>
#include <vector>
#include <set>
#include <stdexcept>
#include <string_view>

#include "core/settings/language.h"
#include "core/settings/text_format.h"
#include "services/upnp_soap.h"
#include "traffic/adapter_item.h"

namespace Meterix {

namespace {

std::string Tr(const std::string& Text, const std::string& Arg) {
  return FormatText(Language().Translate(Text), {Arg});
}

std::string Tr(const std::string& Text, const std::vector<TFormatArg>& Args) {
  return FormatText(Language().Translate(Text), Args);
}

std::string Joined(const std::map<std::string, TUPnPServiceItem>& Claimants) {
  std::string Out;
  for (const auto& [Host, Item] : Claimants) Out += (Out.empty() ? "" : ", ") + Host;
  return Out;
}

}  // namespace

TUPnPDevice::TUPnPDevice() : TUPnPDevice(TOptions()) {}

TUPnPDevice::TUPnPDevice(const TOptions& Options) : FDiscovery(Options.Discovery) {
  FCycleMs = Options.CycleMs;
  FSilenceMs = Options.SilenceMs;
  SetCounterClientLimits(FHttp);
}

TUPnPDevice::~TUPnPDevice() {
  Stop();
  if (FWatched) FWatched->Unwatch(&Signal);
}

void TUPnPDevice::LoadConfig(const std::string& Text) {
  {
    std::lock_guard<std::mutex> Guard(FConfigMutex);
    FUPnPConfig.FromJson(Text);
  }
  ConfigChanged();
}

std::string TUPnPDevice::SaveConfig() const {
  std::lock_guard<std::mutex> Guard(FConfigMutex);
  return FUPnPConfig.ToJson();
}

TUPnPConfig TUPnPDevice::Config() const {
  std::lock_guard<std::mutex> Guard(FConfigMutex);
  return FUPnPConfig;
}

std::string TUPnPDevice::ToString() const { return Config().Name; }

std::string TUPnPDevice::SilenceReason() const {
  {
    std::lock_guard<std::mutex> Guard(FReasonMutex);
    if (!FReason.empty()) return FReason;
  }
  return Tr("The gateway is not among the discovered devices (%s).", ToString());
}

void TUPnPDevice::SetReason(const std::string& Text) {
  std::lock_guard<std::mutex> Guard(FReasonMutex);
  FReason = Text;
}

void TUPnPDevice::Bind(const std::string& Host) {
  {
    std::lock_guard<std::mutex> Guard(FConfigMutex);
    FUPnPConfig.Host = Host;
  }
  ConfigChanged();
  FHostMissingSince = 0;
}

bool TUPnPDevice::Lookup(TUPnPServiceItem& Item) {
  TUPnPDiscovery& D = FDiscovery ? *FDiscovery : UPnPDiscovery();
  if (!FWatched) {
    // Before the lookup: a change after it still wakes the thread.
    D.Watch(&Signal);
    FWatched = &D;
  }
  const TUPnPConfig C = Config();
  std::lock_guard<std::mutex> Lock(D.TableLock());
  SetReason("");
  // Every device that claims the UDN, by address, with the round of its
  // latest description.
  const uint64_t Round = D.Rounds();
  std::map<std::string, TUPnPServiceItem> Claimants;
  std::map<std::string, uint64_t> Fetched;
  for (const auto& [Key, List] : D.Table())
    if (const TUPnPServiceItem* Found = List->Find(C.UDN)) {
      auto [It, New] = Fetched.try_emplace(Found->Host, List->Round);
      if (New || List->Round >= It->second) {
        It->second = List->Round;
        Claimants[Found->Host] = *Found;
      }
    }
  // Answered this round or the last.
  auto Fresh = [&](const std::string& Host) { return Fetched[Host] + 1 >= Round; };
  if (!Claimants.empty()) {
    FMissingSince = 0;
    if (C.Host.empty()) {
      // Bound only once a whole round has been heard: the first device to
      // answer need not be the only one.
      if (Round < 2) return false;
      std::map<std::string, TUPnPServiceItem> Candidates;
      for (const auto& [Host, Found] : Claimants)
        if (Fresh(Host)) Candidates.emplace(Host, Found);
      if (Candidates.empty()) Candidates = Claimants;
      if (Candidates.size() == 1) {
        Bind(Candidates.begin()->first);
        Item = Candidates.begin()->second;
        return true;
      }
      const std::string Why =
          Tr("Several devices (%s) claim to be the gateway %s; its counters are not read until only one does.",
             {Joined(Candidates), C.Name});
      SetReason(Why);
      if (FTold.insert(Joined(Candidates)).second) SetNotice(Why);
      return false;
    }
    const auto Bound = Claimants.find(C.Host);
    if (Bound != Claimants.end()) {
      FHostMissingSince = 0;
      for (const auto& [Host, Other] : Claimants) {
        // A rival answers in the same rounds as the gateway; a gateway
        // that moved leaves its old address's description a round behind.
        if (Host == C.Host || Fetched[Host] != Fetched[C.Host]) continue;
        FClaimedBeside.insert(Host);
        if (FTold.insert(Host).second)
          SetNotice(Tr("Another device (%s) claims to be the gateway %s; the counters are still read from %s.",
                       {Host, C.Name, C.Host}));
      }
      Item = Bound->second;
      return true;
    }
    if (FHostMissingSince == 0) FHostMissingSince = Round;
    // Missing since round r: round r+1 began and ended without it.
    const std::string Only = Claimants.begin()->first;
    if (Round < FHostMissingSince + 2 || Claimants.size() != 1 || FClaimedBeside.count(Only)) {
      SetReason(Tr("The gateway %s does not answer from %s; another device (%s) claims its place.",
                   {C.Name, C.Host, Joined(Claimants)}));
      return false;
    }
    SetNotice(Tr("The gateway %s now answers from %s.", {C.Name, Only}));
    Bind(Only);
    FReadings.Rebound();
    Item = Claimants.begin()->second;
    return true;
  }
  if (FMissingSince == 0) FMissingSince = Round;
  // Missing since round r: round r+1 began and ended without it.
  if (C.Name.empty() || Round < FMissingSince + 2) return false;
  std::map<std::string, std::string> Named;  // UDN → address
  for (const auto& [Key, List] : D.Table())
    for (const auto& [UDN, S] : List->Items)
      if (S.FriendlyName == C.Name) Named[UDN] = S.Host;
  if (Named.size() != 1) return false;
  {
    std::lock_guard<std::mutex> Guard(FConfigMutex);
    FUPnPConfig.UDN = Named.begin()->first;
    FUPnPConfig.Host = Named.begin()->second;
  }
  FHostMissingSince = 0;
  FClaimedBeside.clear();
  ConfigChanged();
  FMissingSince = 0;
  FReadings.Rebound();
  FRebound = true;
  return false;
}

uint64_t TUPnPDevice::Read(const TUPnPServiceItem& Item, const char* Name, bool& Missing) {
  uint64_t Value = 0;
  switch (SoapGetCounter(FHttp, Item, Name, Value)) {
    case TSoapResult::srOk:
      return Value;
    case TSoapResult::srNoAction:
      // A gateway without packet counters still counts its bytes.
      if (std::string_view(Name).find("Packets") != std::string_view::npos) {
        Missing = true;
        return 0;
      }
      [[fallthrough]];
    case TSoapResult::srRequestFailed: {
      const std::string Why =
          FHttp.LastError.empty() ? "HTTP " + std::to_string(FHttp.StatusCode()) : FHttp.LastError;
      throw std::runtime_error(Tr("The gateway did not answer the counter request (%s).", std::string(Name) + ": " + Why));
    }
    case TSoapResult::srBadValue:
      break;
  }
  throw std::runtime_error(Tr("The gateway's counter is not a number (%s).", Name));
}

void TUPnPDevice::Poll() {
  TUPnPServiceItem Item;
  FRebound = false;
  const bool Found = Lookup(Item);
  // A gateway not in the table can only turn up with the discovery's next
  // change; one just found under a new UDN is read at the next cycle.
  FIdleUntilSignal = !Found && !FRebound;
  if (!Found) return;
  bool Missing = false;
  TUPnPCounters C;
  C.BytesSent = Read(Item, "TotalBytesSent", Missing);
  C.BytesReceived = Read(Item, "TotalBytesReceived", Missing);
  if (!FNoPackets) {
    C.PacketsSent = Read(Item, "TotalPacketsSent", Missing);
    if (!Missing) C.PacketsReceived = Read(Item, "TotalPacketsReceived", Missing);
    if (Missing) {
      // Without the pair the other counter means nothing either.
      FNoPackets = true;
      C.PacketsSent = C.PacketsReceived = 0;
    }
  }
  Publish(FReadings.Next(C));
}

void RegisterUPnPDevice() {
  RegisterRemoteDevice(akUPnPRouter, [] { return std::make_unique<TUPnPDevice>(); });
}

}  // namespace Meterix
