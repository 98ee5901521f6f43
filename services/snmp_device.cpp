#include "services/snmp_device.h"

#include <memory>
#include <stdexcept>

#include "core/settings/language.h"
#include "core/settings/text_format.h"

#include "traffic/adapter_item.h"

namespace Meterix {

TSNMPDevice::TSNMPDevice() : TSNMPDevice(TOptions()) {}

TSNMPDevice::TSNMPDevice(const TOptions& Options) {
  FCycleMs = Options.CycleMs;
  FSilenceMs = Options.SilenceMs;
  FQuery.RewalkMs = Options.RewalkMs;
  FQuery.Client().Port = Options.Port;
}

TSNMPDevice::~TSNMPDevice() { Stop(); }

namespace {

std::string Tr(const std::string& Text, const std::string& Arg) {
  return FormatText(Language().Translate(Text), {Arg});
}

// The credentials the configuration's version and level need are there.
bool HasCredentials(const TCommInfo& C) {
  if (C.Version == 3)
    return C.AuthPriv == 0 || (!C.AuthPass.empty() && (C.AuthPriv == 1 || !C.PrivPass.empty()));
  return !C.Community.empty();
}

}  // namespace

void TSNMPDevice::LoadConfig(const std::string& Text) {
  std::lock_guard<std::mutex> Guard(FMutex);
  FConfig.FromJson(Text);
  FSaved = FConfig.ToJson();
  FProblem.clear();
  if (FConfig.HeldCredentials()) {
    try {
      PutRouterSecret(FSaved, FConfig.Secret());
    } catch (const std::exception& E) {
      FSaved = Text;
      SetNotice(Tr("The router credentials cannot be moved out of the database (%s); they stay there for now.",
                   E.what()));
    }
    return;
  }
  if (HasCredentials(FConfig.CommInfo)) return;
  try {
    TRouterSecret Secret;
    if (GetRouterSecret(FSaved, Secret)) FConfig.SetSecret(Secret);
    if (!HasCredentials(FConfig.CommInfo))
      FProblem = Tr("No SNMP credentials are stored for this user (%s).",
                    FConfig.CommInfo.Target + " " + FConfig.WanIfName);
  } catch (const std::exception& E) {
    FProblem = Tr("The router credentials cannot be used (%s).", E.what());
  }
  if (!FProblem.empty()) SetNotice(FProblem);
}

std::string TSNMPDevice::SaveConfig() const {
  std::lock_guard<std::mutex> Guard(FMutex);
  return FSaved;
}

TSNMPConfig TSNMPDevice::Config() const {
  std::lock_guard<std::mutex> Guard(FMutex);
  return FConfig;
}

std::string TSNMPDevice::ToString() const {
  std::lock_guard<std::mutex> Guard(FMutex);
  return FConfig.CommInfo.Target + " " + FConfig.WanIfName;
}

std::string TSNMPDevice::SilenceReason() const {
  std::lock_guard<std::mutex> Guard(FMutex);
  return FReason;
}

void TSNMPDevice::Poll() {
  {
    std::lock_guard<std::mutex> Guard(FMutex);
    if (!FProblem.empty()) throw std::runtime_error(FProblem);
  }
  const TSNMPConfig C = Config();
  FQuery.SetCommInfo(C.CommInfo);
  TDeviceReading R;
  if (FQuery.GetCounters(C.WanIfName, R)) {
    Publish(R);
    return;
  }
  std::lock_guard<std::mutex> Guard(FMutex);
  FReason = FQuery.FailureText();
  if (FReason.empty()) FReason = "no answer";
}

std::string MendSnmpRowName(const std::string& Name) {
  TSNMPConfig Config;
  Config.FromJson(Name);
  if (!Config.HeldCredentials()) return Name;
  try {
    PutRouterSecret(Config.ToJson(), Config.Secret());
  } catch (const std::exception&) {
    // The device tries again when it starts, and tells why it fails.
    return Name;
  }
  return Config.ToJson();
}

void RegisterSnmpDevice() {
  RegisterRemoteDevice(akSNMPRouter, [] { return std::make_unique<TSNMPDevice>(); });
  RegisterRowNameMender(akSNMPRouter, MendSnmpRowName);
}

}  // namespace Meterix
