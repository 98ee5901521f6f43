#include "traffic/remote_device.h"

#include <chrono>
#include <map>
#include <stdexcept>

namespace Meterix {

TRemoteDevice::~TRemoteDevice() { Stop(); }

void TRemoteDevice::LoadConfig(const std::string& Config) {
  std::lock_guard<std::mutex> Guard(FConfigMutex);
  FConfig = Config;
}

std::string TRemoteDevice::SaveConfig() const {
  std::lock_guard<std::mutex> Guard(FConfigMutex);
  return FConfig;
}

void TRemoteDevice::ResetCounters() {
  InOctets = 0;
  OutOctets = 0;
}

std::string TRemoteDevice::ToString() const { return SaveConfig(); }

std::string TRemoteDevice::LastError() const {
  std::lock_guard<std::mutex> Guard(FErrorMutex);
  return FLastError;
}

void TRemoteDevice::DoExecute() {
  using Clock = std::chrono::steady_clock;
  while (!Terminated()) {
    const auto Begin = Clock::now();
    try {
      Poll();
      Failed = false;
    } catch (const std::exception& E) {
      InOctets = 0;
      OutOctets = 0;
      Failed = true;
      std::lock_guard<std::mutex> Guard(FErrorMutex);
      FLastError = E.what();
    }
    const auto Spent = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - Begin).count();
    const int64_t Rest = FCycleMs - Spent;
    if (Rest > 0) Signal.WaitFor(Rest);
  }
}

void TUnavailableDevice::Poll() { throw std::runtime_error(FWhat + ": not available yet"); }

namespace {

std::mutex FactoryMutex;
std::map<uint8_t, TRemoteDeviceFactory>& Factories() {
  static std::map<uint8_t, TRemoteDeviceFactory> F;
  return F;
}

}  // namespace

void RegisterRemoteDevice(uint8_t Kind, TRemoteDeviceFactory Factory) {
  std::lock_guard<std::mutex> Guard(FactoryMutex);
  Factories()[Kind] = std::move(Factory);
}

std::unique_ptr<TRemoteDevice> CreateRemoteDevice(uint8_t Kind) {
  {
    std::lock_guard<std::mutex> Guard(FactoryMutex);
    auto It = Factories().find(Kind);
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
