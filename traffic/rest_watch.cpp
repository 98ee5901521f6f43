#include "traffic/rest_watch.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>
#include <utility>

namespace Meterix {

namespace {

int NewStopFd() {
  const int Fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (Fd < 0) throw std::runtime_error(std::string("eventfd: ") + std::strerror(errno));
  return Fd;
}

void Signal(int Fd) {
  const uint64_t One = 1;
  // A full counter already wakes the poll; nothing else can fail here.
  [[maybe_unused]] const ssize_t N = ::write(Fd, &One, sizeof One);
}

void Drain(int Fd) {
  uint64_t Count;
  [[maybe_unused]] const ssize_t N = ::read(Fd, &Count, sizeof Count);
}

}  // namespace

TRestWatch::TRestWatch() : FStopFd(NewStopFd()), FThread([this] { Run(); }) {}

TRestWatch::~TRestWatch() {
  {
    std::lock_guard<std::mutex> G(FLock);
    FQuit = true;
  }
  FChanged.notify_all();
  Signal(FStopFd);
  FThread.join();
  ::close(FStopFd);
}

void TRestWatch::Start(uint32_t Seconds, std::shared_ptr<TRestProbe> Probe, TWake Wake) {
  Stop();
  {
    std::lock_guard<std::mutex> G(FLock);
    FSeconds = Seconds;
    FProbe = std::move(Probe);
    FWake = std::move(Wake);
    FQuiet = 0;
    FSince = std::chrono::steady_clock::now();
    ++FRest;
    FResting = true;
  }
  FChanged.notify_all();
}

uint32_t TRestWatch::Stop() {
  std::unique_lock<std::mutex> G(FLock);
  FResting = false;
  if (FBusy) Signal(FStopFd);
  FChanged.wait(G, [this] { return !FBusy; });
  return FQuiet;
}

void TRestWatch::Run() {
  std::unique_lock<std::mutex> G(FLock);
  for (;;) {
    FChanged.wait(G, [this] { return FQuit || (FResting && !FBusy); });
    if (FQuit) return;
    FBusy = true;
    const uint64_t Rest = FRest;
    const auto Since = FSince;
    const uint32_t Seconds = FSeconds;
    const std::shared_ptr<TRestProbe> Probe = std::exchange(FProbe, nullptr);
    const TWake Wake = FWake;
    const auto Over = [&] { return FQuit || !FResting || FRest != Rest; };
    // A signal meant for an earlier rest is not this one's; Stop signals
    // under the lock, so none of this rest's can come before.
    Drain(FStopFd);
    G.unlock();
    // Not primed: a change already, so the first tick comes.
    const uint32_t Allowed = Probe->Prime() ? Seconds : 0;
    const int ChangeFd = Probe->ChangeFd();
    bool WakeNow = false;
    for (uint32_t Second = 1;; ++Second) {
      // Each probe at its whole second after the tick, as the timer it
      // stands in for would have fired: no drift over a long rest.
      const auto Due = Since + std::chrono::seconds(Second);
      bool Stopped = false, Changed = false;
      for (;;) {
        const auto Left = std::chrono::ceil<std::chrono::milliseconds>(Due - std::chrono::steady_clock::now());
        if (Left.count() <= 0) break;
        pollfd P[2] = {{FStopFd, POLLIN, 0}, {ChangeFd, POLLIN, 0}};
        if (::poll(P, ChangeFd >= 0 ? 2 : 1, int(std::min<int64_t>(Left.count(), 60000))) > 0) {
          if (P[0].revents) {
            Drain(FStopFd);
            Stopped = true;
          } else {
            Changed = true;
          }
          break;
        }
      }
      G.lock();
      if (Stopped || Over()) break;
      if (Changed || Second > Allowed) {
        WakeNow = true;
        break;
      }
      G.unlock();
      const bool Same = Probe->Probe();
      G.lock();
      if (Over()) break;
      if (!Same) {
        WakeNow = true;
        break;
      }
      FQuiet = Second;
      G.unlock();
    }
    if (WakeNow && !Over()) {
      FResting = false;
      // Told with the thread still marked busy: once Stop has returned,
      // no wake of this rest is on its way.
      G.unlock();
      Wake();
      G.lock();
    }
    FBusy = false;
    FChanged.notify_all();
  }
}

}  // namespace Meterix
