// A remote device that does nothing but pass once a cycle: a clock on a
// thread of its own that a test waits on (so many passes) to show that
// another device stayed asleep meanwhile, without waiting for a time.
#pragma once

#include <atomic>
#include <cstdint>

#include "tests/support/wait_for.h"
#include "traffic/remote_device.h"

namespace Meterix::Testing {

class TPassClock : public TRemoteDevice {
 public:
  // Each pass is counted and told to Changed.
  TPassClock(int64_t CycleMs, TChangeSignal& Changed) {
    FCycleMs = CycleMs;
    OnPass = [this, &Changed] {
      ++Passes;
      Changed.Notify();
    };
  }
  ~TPassClock() override { Stop(); }
  std::atomic<int> Passes{0};

 protected:
  void Poll() override {}
};

}  // namespace Meterix::Testing
