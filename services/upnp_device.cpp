#include "services/upnp_device.h"

#include <memory>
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
  return Tr("The gateway is not among the discovered devices (%s).", ToString());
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
  for (const auto& [Usn, List] : D.Table()) {
    if (const TUPnPServiceItem* Found = List->Find(C.UDN)) {
      Item = *Found;
      FMissingSince = 0;
      return true;
    }
  }
  const uint64_t Round = D.Rounds();
  if (FMissingSince == 0) FMissingSince = Round;
  // Missing since round r: round r+1 began and ended without it.
  if (C.Name.empty() || Round < FMissingSince + 2) return false;
  std::set<std::string> Named;
  for (const auto& [Usn, List] : D.Table())
    for (const auto& [UDN, S] : List->Items)
      if (S.FriendlyName == C.Name) Named.insert(UDN);
  if (Named.size() != 1) return false;
  {
    std::lock_guard<std::mutex> Guard(FConfigMutex);
    FUPnPConfig.UDN = *Named.begin();
  }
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
