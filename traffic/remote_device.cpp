/*
 * Runs the polling loop of a remote device and keeps the tables that pick a device or a row-name
 * function by adapter kind. DoExecute calls the derived class's Poll, which hands its result to
 * Publish; the loop notices a reading by the count of valid ones moving, and sets Failed from that
 * or from an exception. Other threads get copies, with separate mutexes for configuration, reading
 * and texts. CreateRemoteDevice prefers a registered factory over the built-in device, whose polls
 * throw.
 */
#include "traffic/remote_device.h"

#include <algorithm>
#include <chrono>
#include <map>
#include <stdexcept>
#include <utility>

namespace Meterix {

// A derived class must call Stop in its own destructor too: by the time this one runs, the Poll
// its thread calls is already gone.
TRemoteDevice::~TRemoteDevice() { Stop(); }

void TRemoteDevice::LoadConfig(const std::string& Config) {
  {
    std::lock_guard<std::mutex> Guard(FConfigMutex);
    FConfig = Config;
  }
  // Counted after the text is stored: the other way round, a reader could see the new count, copy
  // the old text and not ask again.
  ConfigChanged();
}

std::string TRemoteDevice::SaveConfig() const {
  std::lock_guard<std::mutex> Guard(FConfigMutex);
  return FConfig;
}

void TRemoteDevice::ResetCounters() {
  // The next reading is a baseline; the adapter forgets its own as well.
  std::lock_guard<std::mutex> Guard(FReadingMutex);
  FReading.Valid = false;
}

TDeviceReading TRemoteDevice::Reading() const {
  std::lock_guard<std::mutex> Guard(FReadingMutex);
  return FReading;
}

void TRemoteDevice::Publish(const TDeviceReading& Value) {
  std::lock_guard<std::mutex> Guard(FReadingMutex);
  FReading = Value;
  // Counts readings, not changes of value, so a router with still counters is not taken for a
  // silent one.
  if (Value.Valid) ++FReadingCount;
}

std::string TRemoteDevice::TakeNotice() {
  std::lock_guard<std::mutex> Guard(FErrorMutex);
  return std::exchange(FNotice, std::string());
}

void TRemoteDevice::SetNotice(const std::string& Text) {
  std::lock_guard<std::mutex> Guard(FErrorMutex);
  FNotice = Text;
}

void TRemoteDevice::SetError(const std::string& Text) {
  std::lock_guard<std::mutex> Guard(FErrorMutex);
  FLastError = Text;
}

std::string TRemoteDevice::ToString() const { return SaveConfig(); }

std::string TRemoteDevice::LastError() const {
  std::lock_guard<std::mutex> Guard(FErrorMutex);
  return FLastError;
}

void TRemoteDevice::DoExecute() {
  using Clock = std::chrono::steady_clock;
  // The silence limit runs from the thread's start until a first reading comes.
  auto LastReading = Clock::now();
  uint64_t Seen = 0;
  while (!Terminated()) {
    const auto Begin = Clock::now();
    try {
      Poll();
      uint64_t Count;
      {
        std::lock_guard<std::mutex> Guard(FReadingMutex);
        Count = FReadingCount;
      }
      const auto After = Clock::now();
      if (Count != Seen) {
        Seen = Count;
        LastReading = After;
        Failed = false;
      } else if (FSilenceMs > 0 &&
                 std::chrono::duration_cast<std::chrono::milliseconds>(After - LastReading).count() >= FSilenceMs) {
        SetError(SilenceReason());
        Failed = true;
      } else if (FSilenceMs == 0) {
        Failed = false;
      }
    } catch (const std::exception& E) {
      {
        std::lock_guard<std::mutex> Guard(FReadingMutex);
        FReading.Valid = false;
      }
      // The text goes in before the flag, so whoever sees Failed set finds the reason.
      SetError(E.what());
      Failed = true;
    }
    if (OnPass) OnPass();
    if (FTickDriven.load()) {
      Signal.WaitFor(TAutoResetEvent::Infinite);
      continue;
    }
    if (FIdleUntilSignal) {
      int64_t Wait = TAutoResetEvent::Infinite;
      if (FSilenceMs > 0 && !Failed) {
        const auto Quiet = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - LastReading).count();
        // With a limit of 150 ms and 100 ms quiet this waits 50; a limit passed meanwhile gives 1,
        // and the next pass sets Failed.
        Wait = std::max<int64_t>(1, FSilenceMs - Quiet);
      }
      Signal.WaitFor(Wait);
      continue;
    }
    const auto Spent = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - Begin).count();
    // A poll of 300 ms in a cycle of 1000 leaves 700 to wait; one of 1200 is followed by the next
    // at once.
    const int64_t Rest = FCycleMs - Spent;
    if (Rest > 0) Signal.WaitFor(Rest);
  }
}

void TUnavailableDevice::Poll() { throw std::runtime_error(FWhat + ": not available yet"); }

namespace {

// Guards both maps below.
std::mutex FactoryMutex;
std::map<uint8_t, TRemoteDeviceFactory>& Factories() {
  static std::map<uint8_t, TRemoteDeviceFactory> F;
  return F;
}
std::map<uint8_t, TRowNameMender>& Menders() {
  static std::map<uint8_t, TRowNameMender> M;
  return M;
}

}  // namespace

void RegisterRemoteDevice(uint8_t Kind, TRemoteDeviceFactory Factory) {
  std::lock_guard<std::mutex> Guard(FactoryMutex);
  // No factory: the kind's built-in device again.
  if (!Factory) Factories().erase(Kind);
  else Factories()[Kind] = std::move(Factory);
}

void RegisterRowNameMender(uint8_t Kind, TRowNameMender Mender) {
  std::lock_guard<std::mutex> Guard(FactoryMutex);
  Menders()[Kind] = std::move(Mender);
}

std::string MendRowName(uint8_t Kind, const std::string& Name) {
  TRowNameMender Mender;
  {
    std::lock_guard<std::mutex> Guard(FactoryMutex);
    auto It = Menders().find(Kind);
    if (It == Menders().end()) return Name;
    // Copied so that the mender runs without the lock.
    Mender = It->second;
  }
  return Mender(Name);
}

std::unique_ptr<TRemoteDevice> CreateRemoteDevice(uint8_t Kind) {
  {
    std::lock_guard<std::mutex> Guard(FactoryMutex);
    auto It = Factories().find(Kind);
    // The factory runs under FactoryMutex, which is not recursive: it must not call the functions
    // here that lock it.
    if (It != Factories().end()) return It->second();
  }
  switch (Kind) {
    case 1:
      return std::make_unique<TUnavailableDevice>("Router monitoring over SNMP");
    case 2:
      return std::make_unique<TUnavailableDevice>("Router monitoring over UPnP");
    default:
      return std::make_unique<TUnavailableDevice>("Application monitoring");
  }
}

}  // namespace Meterix
