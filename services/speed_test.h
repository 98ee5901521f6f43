// The Internet speed test: asks the service where this client stands, then
// on each start request measures the round trip with five pings, the
// upload with POSTs of growing size and the download with GETs of growing
// size, on a worker thread of its own.
//
// The phase results reach the GUI thread synchronously (the worker waits
// for the handler); ready, error and finish are queued.  Destroying the
// object from the GUI thread while the worker waits for a phase handler
// abandons that delivery instead of waiting for it, and queued calls that
// arrive after the object is gone do nothing.
//
// Phase, CurrentRate and PhaseStart are atomics the window reads while a
// test runs; the service's answer and the last error come as one locked
// snapshot (Info).
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "core/system/signalled_thread.h"
#include "services/rate_sampler.h"
#include "services/speed_meter.h"
#include "services/speed_test_meta.h"
#include "traffic/ping.h"

namespace Meterix {

// Bounds of one test; zero means none.
struct TSpeedTestLimits {
  uint64_t MaxBytes = 0;  // per direction: no pass starts that would go past it
  uint64_t PhaseMs = 0;   // per transfer phase: the pass in flight ends short
};

class TSpeedTest : public TSignalledThread {
 public:
  enum : uint8_t { PhaseIdle = 0, PhasePing = 1, PhaseUpload = 2, PhaseDownload = 3 };
  using TNotify = std::function<void()>;
  using TResult = std::function<void(uint64_t Average, uint64_t Maximum)>;

  // BaseUrl ends in "/" (empty: every lookup fails as unconfigured);
  // PingTarget is an IP literal.
  TSpeedTest(std::string BaseUrl, std::string PingTarget);
  ~TSpeedTest() override;

  // Only while no test runs (the worker waits for a request).
  virtual void Start(const TSpeedTestLimits& Limits = {});
  virtual void Stop();
  bool Aborted() const { return FMeter.IsAborted(); }
  uint64_t ElapsedSeconds() const;
  TSpeedTestInfo Info() const;
  std::string GetLocation() const { return Info().Location(); }

  // The thread (TSignalledThread::Start), once the handlers are set.
  void Run() { TSignalledThread::Start(); }

  std::atomic<uint8_t> Phase{PhaseIdle};
  std::atomic<uint64_t> CurrentRate{0};
  std::atomic<uint64_t> PhaseStart{0};
  // Bytes the running transfer phase has moved in its finished passes.
  std::atomic<uint64_t> PhaseBytes{0};

  TNotify OnReady, OnFinish, OnError;
  TResult OnPing, OnUpload, OnDownload;

  static constexpr int32_t Pings = 5;
  static constexpr uint32_t PingTimeoutMs = 1000;
  static constexpr int64_t FirstPassBytes = 2097152;
  static constexpr int64_t LastPassBytes = 524288000;
  static constexpr uint64_t LongPassMs = 10000;
  static constexpr int32_t MaxPasses = 11;

 protected:
  void DoExecute() override;
  // Aborts, abandons a waiting delivery and joins the worker; a subclass
  // calls it first in its destructor, before its own members go.
  void Shutdown();
  // The pinger; tests give one of their own.
  std::unique_ptr<TPing> Pinger;
  // The pause between pings (less the round trip) and between passes;
  // tests lengthen it.
  uint32_t PauseMs = 1000;
  TSpeedMeter FMeter;

 private:
  struct TDelivery;
  bool LocateServer();
  void RunPhase(uint8_t Which, const TResult& Event, const std::function<bool(uint64_t&, uint64_t&)>& Measure);
  bool MeasurePing(uint64_t& Average, uint64_t& Maximum);
  bool MeasureTransfer(bool Upload, uint64_t& Average, uint64_t& Maximum);
  void SetErrorText(const std::string& Text);
  void SetMeterError();
  void QueueEvent(TNotify TSpeedTest::*Event);
  void Deliver(const TResult& Event, uint64_t Average, uint64_t Maximum);

  const std::string FBaseUrl;
  const std::string FPingTarget;
  std::atomic<bool> FStartRequested{false};
  TSpeedTestLimits FLimits;
  mutable std::mutex FInfoMutex;
  TSpeedTestInfo FInfo;
  // Queued calls hold the weak token, which the worker only copies; the
  // strong one goes on the GUI thread when the object is destroyed.
  std::shared_ptr<int> FAlive = std::make_shared<int>(0);
  const std::weak_ptr<int> FAliveToken = FAlive;
  std::mutex FDeliveryMutex;
  std::shared_ptr<TDelivery> FDelivery;
  bool FClosing = false;
};

}  // namespace Meterix
