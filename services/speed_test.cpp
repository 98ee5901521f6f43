#include "services/speed_test.h"

#include <algorithm>
#include <exception>

#include "core/system/gui_dispatcher.h"
#include "core/system/tick_count.h"
#include "core/settings/language.h"
#include "core/settings/text_format.h"
#include "services/speed_pass.h"
#include "traffic/ip_addr_text.h"

namespace Meterix {

// One synchronous phase delivery: done when the handler ran, abandoned when
// the object is being destroyed and nobody will run it.
struct TSpeedTest::TDelivery {
  std::mutex Mutex;
  std::condition_variable Changed;
  bool Done = false;
  bool Abandoned = false;
};

TSpeedTest::TSpeedTest(std::string BaseUrl, std::string PingTarget)
    : Pinger(TPing::CreatePlatform()), FBaseUrl(std::move(BaseUrl)), FPingTarget(std::move(PingTarget)) {
  FMeter.Referer = FBaseUrl;
}

TSpeedTest::~TSpeedTest() { Shutdown(); }

void TSpeedTest::Shutdown() {
  FAlive.reset();
  FMeter.Abort();
  Terminate();
  {
    std::lock_guard<std::mutex> Lock(FDeliveryMutex);
    FClosing = true;
    if (FDelivery) {
      std::lock_guard<std::mutex> D(FDelivery->Mutex);
      FDelivery->Abandoned = true;
      FDelivery->Changed.notify_all();
    }
  }
  WaitFor();
}

// The meter is reset here, not when the worker wakes: a Stop that follows
// at once must find the abort still standing.
void TSpeedTest::Start(const TSpeedTestLimits& Limits) {
  FMeter.Reset();
  FLimits = Limits;
  FStartRequested = true;
  Signal.Set();
}

// The event too: a worker in the wait between pings or between passes
// ends it now, not when it runs out.
void TSpeedTest::Stop() {
  FMeter.Abort();
  Signal.Set();
}

uint64_t TSpeedTest::ElapsedSeconds() const { return (GetTickCount64() - PhaseStart.load()) / 1000; }

TSpeedTestInfo TSpeedTest::Info() const {
  std::lock_guard<std::mutex> Lock(FInfoMutex);
  return FInfo;
}

// The meter's own texts are shown translated; the transfer layer's (a
// system message, a TLS reason) have no entry and pass unchanged.
void TSpeedTest::SetErrorText(const std::string& Text) {
  const std::string Shown = Text.empty() ? Text : Language().Translate(Text);
  std::lock_guard<std::mutex> Lock(FInfoMutex);
  FInfo.ErrorText = Shown;
}

// A sentence with a name in it is translated before the name goes in.
void TSpeedTest::SetMeterError() {
  if (FMeter.LastErrorPattern.empty()) return SetErrorText(FMeter.LastError);
  const std::string Shown = FormatText(Language().Translate(FMeter.LastErrorPattern), {FMeter.LastErrorName});
  std::lock_guard<std::mutex> Lock(FInfoMutex);
  FInfo.ErrorText = Shown;
}

void TSpeedTest::QueueEvent(TNotify TSpeedTest::*Event) {
  std::weak_ptr<int> Alive = FAliveToken;
  GuiDispatcher().Queue([this, Alive, Event] {
    if (Alive.expired()) return;
    if (this->*Event) (this->*Event)();
  });
}

void TSpeedTest::Deliver(const TResult& Event, uint64_t Average, uint64_t Maximum) {
  auto D = std::make_shared<TDelivery>();
  {
    std::lock_guard<std::mutex> Lock(FDeliveryMutex);
    if (FClosing) return;
    FDelivery = D;
  }
  GuiDispatcher().Queue([D, Event, Average, Maximum] {
    {
      std::lock_guard<std::mutex> Lock(D->Mutex);
      if (D->Abandoned) return;
    }
    try {
      Event(Average, Maximum);
    } catch (...) {
      // A failing handler must not take the loop down; the worker goes on.
    }
    std::lock_guard<std::mutex> Lock(D->Mutex);
    D->Done = true;
    D->Changed.notify_all();
  });
  std::unique_lock<std::mutex> Lock(D->Mutex);
  D->Changed.wait(Lock, [&] { return D->Done || D->Abandoned; });
  Lock.unlock();
  std::lock_guard<std::mutex> Own(FDeliveryMutex);
  if (FDelivery == D) FDelivery.reset();
}

bool TSpeedTest::LocateServer() {
  if (FBaseUrl.empty()) {
    SetErrorText("The speed test service is not configured");
    return false;
  }
  std::string Body;
  if (!FMeter.Get(FBaseUrl + "meta", Body)) {
    SetMeterError();
    return false;
  }
  TSpeedTestInfo Found;
  const bool Located = ReadSpeedTestMeta(Body, Found);
  {
    std::lock_guard<std::mutex> Lock(FInfoMutex);
    Found.ErrorText = FInfo.ErrorText;
    FInfo = Found;
  }
  return Located;
}

void TSpeedTest::DoExecute() {
  if (!LocateServer()) {
    QueueEvent(&TSpeedTest::OnError);
    return;
  }
  QueueEvent(&TSpeedTest::OnReady);
  while (!Terminated()) {
    Signal.WaitFor(TAutoResetEvent::Infinite);
    if (Terminated()) break;
    if (!FStartRequested.exchange(false)) continue;
    try {
      LocateServer();
      SetErrorText("");
      RunPhase(PhasePing, OnPing, [this](uint64_t& A, uint64_t& M) { return MeasurePing(A, M); });
      RunPhase(PhaseUpload, OnUpload, [this](uint64_t& A, uint64_t& M) { return MeasureTransfer(true, A, M); });
      RunPhase(PhaseDownload, OnDownload,
               [this](uint64_t& A, uint64_t& M) { return MeasureTransfer(false, A, M); });
    } catch (...) {
      // The finish below always follows.
    }
    Phase = PhaseIdle;
    QueueEvent(&TSpeedTest::OnFinish);
  }
}

void TSpeedTest::RunPhase(uint8_t Which, const TResult& Event,
                          const std::function<bool(uint64_t&, uint64_t&)>& Measure) {
  Phase = Which;
  CurrentRate = 0;
  PhaseBytes = 0;
  PhaseStart = GetTickCount64();
  if (FMeter.IsAborted() || Terminated() || !Event) return;
  uint64_t Average = 0, Maximum = 0;
  if (!Measure(Average, Maximum)) Average = Maximum = 0;
  Deliver(Event, Average, Maximum);
}

bool TSpeedTest::MeasurePing(uint64_t& Average, uint64_t& Maximum) {
  TIPAddr Target;
  const bool Valid = StrToIPAddr(FPingTarget, Target);
  uint64_t Sum = 0, Count = 0, Best = 0;
  for (int32_t Try = 1; Try <= Pings; ++Try) {
    if (FMeter.IsAborted() || Terminated()) break;
    uint32_t Rtt = 0, Ttl = 0;
    if (!Valid || !Pinger || !Pinger->Ping(Target, PingTimeoutMs, Rtt, Ttl)) continue;
    Sum += Rtt;
    ++Count;
    Best = std::max<uint64_t>(Best, Rtt);
    if (Rtt < PauseMs && Try < Pings &&
        Signal.WaitFor(PauseMs - Rtt) == TAutoResetEvent::TWaitResult::Signaled)
      break;
  }
  if (Count == 0) return false;
  Average = std::max<uint64_t>(Sum / Count, 1);
  Maximum = std::max<uint64_t>(Best, 1);
  return true;
}

bool TSpeedTest::MeasureTransfer(bool Upload, uint64_t& Average, uint64_t& Maximum) {
  Average = Maximum = 0;
  bool Ok = false;
  int64_t N = 1048576;
  uint64_t Moved = 0;
  const uint64_t PhaseBegan = PhaseStart.load();
  FMeter.StopAtTick = FLimits.PhaseMs ? PhaseBegan + FLimits.PhaseMs : 0;
  for (int32_t Pass = 1; Pass <= MaxPasses; ++Pass) {
    const uint64_t T0 = GetTickCount64();
    N = std::clamp<int64_t>(2 * N, 1048576, LastPassBytes);
    if (FLimits.MaxBytes != 0 && Moved + uint64_t(N) > FLimits.MaxBytes) break;
    const std::string Url = FBaseUrl + (Upload ? "__up?measId=" : "__down?measId=") + std::to_string(GetTickCount64()) +
                            (Upload ? "" : "&bytes=" + std::to_string(N));
    const TSpeedPass P = RunSpeedPass(FMeter, Upload, Url, N, [this](uint64_t Rate) { CurrentRate = Rate; });
    const bool Done = P.Done;
    Moved += P.Bytes;
    PhaseBytes = Moved;
    // A pass cut at the phase's end before its first full second has no
    // rates of its own: the previous pass's stand.
    if (Done && !(P.CutShort && P.Average == 0)) {
      Average = P.Average;
      Maximum = P.Maximum;
      Ok = Average != 0 && Maximum != 0;
    } else if (!Done) {
      SetMeterError();
    }
    const uint64_t Elapsed = GetTickCount64() - T0;
    if (FMeter.IsAborted() || !Done || Elapsed >= LongPassMs || N == LastPassBytes ||
        FMeter.ByteCount != uint64_t(N))
      break;
    if (Signal.WaitFor(PauseMs) == TAutoResetEvent::TWaitResult::Signaled) break;
  }
  FMeter.StopAtTick = 0;
  return Ok;
}

}  // namespace Meterix
