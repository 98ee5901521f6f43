/*
 * Polls one SNMP interface's counters and publishes them, from two callers in turn. Poll asks and
 * waits on the device's own thread until the query is steady and ticks have been seen; it then
 * sets FTickDriven, and Tick goes on with a GET that is sent on one tick and collected on a later
 * one. HandBack returns the work to the thread. FQuery has no lock, because the flag says which
 * side may use it; the configuration and the messages are guarded by FMutex.
 */
#include "services/snmp_device.h"

#include <memory>
#include <stdexcept>

#include "core/settings/language.h"
#include "core/settings/text_format.h"
#include "core/system/tick_count.h"

#include "traffic/adapter_item.h"

namespace Meterix {

TSNMPDevice::TSNMPDevice() : TSNMPDevice(TOptions()) {}

TSNMPDevice::TSNMPDevice(const TOptions& Options) {
  FCycleMs = Options.CycleMs;
  FSilenceMs = Options.SilenceMs;
  FQuery.RewalkMs = Options.RewalkMs;
  FQuery.Client().Port = Options.Port;
}

// Poll runs on the device's thread and uses this class's members. Left to the base class's
// destructor, Stop would come after FQuery and the override of Poll are gone.
TSNMPDevice::~TSNMPDevice() { Stop(); }

namespace {

std::string Tr(const std::string& Text, const std::string& Arg) {
  return FormatText(Language().Translate(Text), {Arg});
}

std::string Tr(const std::string& Text) { return Language().Translate(Text); }

// The credentials the configuration's version and level need are there.
bool HasCredentials(const TCommInfo& C) {
  // Level 0 needs no passphrase, level 1 needs AuthPass, and level 2 needs AuthPass and PrivPass.
  if (C.Version == 3)
    return C.AuthPriv == 0 || (!C.AuthPass.empty() && (C.AuthPriv == 1 || !C.PrivPass.empty()));
  return !C.Community.empty();
}

}  // namespace

void TSNMPDevice::LoadConfig(const std::string& Text) {
  // Locals are destroyed in reverse order, so Changed has to be declared before Guard. FMutex is
  // not recursive: a ConfigChanged that came back to SaveConfig or Config with the lock held would
  // deadlock.
  struct TChanged {
    TSNMPDevice& Device;
    ~TChanged() { Device.ConfigChanged(); }
  } Changed{*this};  // after the lock is let go, whichever way this ends
  std::lock_guard<std::mutex> Guard(FMutex);
  FConfig.FromJson(Text);
  // The text without credentials is both the name to give back and the key for the secrets file.
  FSaved = FConfig.ToJson();
  FProblem.clear();
  if (FConfig.HeldCredentials()) {
    try {
      PutRouterSecret(FSaved, FConfig.Secret());
    } catch (const std::exception& E) {
      // The full old text becomes the name again, so the credentials are not lost. FConfig holds
      // them as well and FProblem stays empty, so polling goes on.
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
    // Checked again because the entry may be absent or hold too little, such as AuthPass without
    // PrivPass at level 2.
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

std::string SnmpFailureReason(const TSnmpQuery& Query, const std::string& IfName) {
  using F = TSnmpQuery::TFailure;
  using O = Kinlet::TKinletSnmpOutcome;
  const std::string& Detail = Query.FailureText();
  switch (Query.Failure()) {
    case F::fkNoInterface:
      return Tr("The router has no interface named %s.", IfName);
    case F::fkMismatch:
      return Tr("The router's answer cannot be read.");
    case F::fkNoTarget:
    case F::fkUnresolved:
    case F::fkOther:
      return Tr("The router cannot be reached (%s).", Detail);
    case F::fkNone:
    case F::fkClient:
      break;
  }
  // With no failure noted the client's outcome is not asked, and the text is the one for a router
  // that does not answer.
  switch (Query.Failure() == F::fkNone ? O::soTimeout : Query.Client().Outcome()) {
    case O::soOk:
    case O::soTimeout:
      return Tr("The router does not answer.");
    case O::soTransportError:
      return Tr("The router cannot be reached (%s).", Detail);
    case O::soMalformed:
      return Tr("The router's answer cannot be read.");
    case O::soErrorStatus:
      return Tr("The router answers with an SNMP error (%s).", Detail);
    case O::soUnknownUser:
    case O::soWrongDigest:
    case O::soNotInTimeWindow:
    case O::soDecryptionError:
    case O::soUnsupportedSecLevel:
    case O::soUnknownEngineId:
    case O::soReport:
      break;
  }
  return Tr("The router refuses the SNMP credentials (%s).", Detail);
}

void TSNMPDevice::Poll() {
  ++FThreadPolls;
  {
    // The block has to end before Config() is called, which locks FMutex again.
    std::lock_guard<std::mutex> Guard(FMutex);
    if (!FProblem.empty()) throw std::runtime_error(FProblem);
  }
  // A copy, so that the network wait below runs without the lock and ToString or SaveConfig need
  // not wait for the router.
  const TSNMPConfig C = Config();
  FQuery.SetCommInfo(C.CommInfo);
  TDeviceReading R;
  if (FQuery.GetCounters(C.WanIfName, R)) {
    // Publishing comes before the flag is set: from that moment Tick may use FQuery, and this
    // thread must leave it alone.
    Publish(R);
    // From here the tick asks, when there is one: this thread sleeps.
    if (FTicked.load() && FQuery.Steady()) FTickDriven = true;
    return;
  }
  const std::string Reason = SnmpFailureReason(FQuery, C.WanIfName);
  std::lock_guard<std::mutex> Guard(FMutex);
  FReason = Reason;
}

void TSNMPDevice::Tick() {
  FTicked = true;
  if (!FTickDriven.load()) return;
  try {
    if (FAsking) {
      TDeviceReading R;
      const TSnmpQuery::TTaken Taken = FQuery.TakeCounters(R);
      if (Taken == TSnmpQuery::TTaken::tkWaiting) {
        // A late tick is no silence: the answer has its full time.
        if (GetTickCount64() - FAskedAt < static_cast<uint64_t>(FQuery.Client().Timeout)) return;
        return HandBack();
      }
      FAsking = false;
      if (Taken == TSnmpQuery::TTaken::tkFailed) return HandBack();
      Publish(R);
      // An interface that went down is looked for again by the thread.
      if (!FQuery.Steady()) return HandBack();
    }
    // One tick takes the last answer and sends the next GET. On the first tick after the handover
    // FAsking is false, so it only sends.
    if (!FQuery.BeginCounters()) return HandBack();
    FAsking = true;
    FAskedAt = GetTickCount64();
  } catch (...) {
    // The thread polls again and reports what fails there.
    HandBack();
  }
}

void TSNMPDevice::HandBack() {
  FAsking = false;
  // Cleared before the signal, so that the woken thread already owns FQuery. The other way round,
  // this store could wipe out a new handover the thread had just made.
  FTickDriven = false;
  Signal.Set();
}

std::string MendSnmpRowName(const std::string& Name) {
  TSNMPConfig Config;
  Config.FromJson(Name);
  if (!Config.HeldCredentials()) return Name;
  try {
    // The key is the same text that is returned below, so a device loaded with the new name finds
    // its credentials by it.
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
