// Holders for option values that one thread writes and others read.
//
// The settings are written on the GUI thread and read from workers (uptime
// monitor, speed test, per-application counting).  Numbers live in atomics;
// texts behind a small lock, so a reader never sees a text half-replaced.
// Both convert implicitly, so code reads and assigns options like plain
// fields: `if (Settings().TaskBar) ...`, `Settings().FontName = "Sans";`.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

namespace Meterix {

namespace Detail {
inline std::atomic<uint64_t> OptionChangeCount{0};
}

// How many times any option took a new value since the start.  A reader
// that draws from many options (the taskbar widget, once a second) tells
// by this alone whether a picture it keeps may still be shown, instead of
// reading and comparing every option each time.
inline uint64_t OptionChanges() { return Detail::OptionChangeCount.load(std::memory_order_relaxed); }

template <typename T>
class TOption {
 public:
  TOption() = default;
  explicit TOption(T Value) : FValue(Value) {}
  TOption(const TOption&) = delete;
  TOption& operator=(const TOption& Other) {
    Set(Other.Get());
    return *this;
  }
  TOption& operator=(T Value) {
    Set(Value);
    return *this;
  }
  operator T() const { return Get(); }
  T Get() const { return FValue.load(std::memory_order_relaxed); }
  void Set(T Value) {
    if (!(FValue.exchange(Value, std::memory_order_relaxed) == Value))
      Detail::OptionChangeCount.fetch_add(1, std::memory_order_relaxed);
  }

 private:
  std::atomic<T> FValue{};
};

class TTextOption {
 public:
  TTextOption() = default;
  TTextOption(const TTextOption&) = delete;
  TTextOption& operator=(const TTextOption& Other) {
    Set(Other.Get());
    return *this;
  }
  TTextOption& operator=(const std::string& Value) {
    Set(Value);
    return *this;
  }
  TTextOption& operator=(const char* Value) {
    Set(Value);
    return *this;
  }
  operator std::string() const { return Get(); }
  std::string Get() const {
    std::lock_guard<std::mutex> Guard(FMutex);
    return FValue;
  }
  void Set(const std::string& Value) {
    std::lock_guard<std::mutex> Guard(FMutex);
    if (FValue == Value) return;
    FValue = Value;
    Detail::OptionChangeCount.fetch_add(1, std::memory_order_relaxed);
  }
  bool Empty() const {
    std::lock_guard<std::mutex> Guard(FMutex);
    return FValue.empty();
  }

 private:
  mutable std::mutex FMutex;
  std::string FValue;
};

}  // namespace Meterix
