// How long another program's event loop is held, seen from outside: the
// window manager's ping (_NET_WM_PING) is a client message the toolkit
// answers on the thread that runs the event loop, so a window's answer
// comes late by as long as that loop was kept from its events.
//
// The probe pings the windows it is given every Period on a connection of
// its own, from a thread of its own, and takes the answers the toolkit
// sends to the root window (selected by StructureNotify, which a window
// manager's redirect on the root leaves to everyone).  A window of the
// probe's own, answered on a second connection by the same thread, is
// pinged in the same round: whatever held every answer alike (the X server
// or the probe's thread kept from the CPU on a loaded machine) shows there
// too and is taken off the program's figure.  Free of Qt.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace Meterix::Testing {

// The top-level windows the window manager lists (_NET_CLIENT_LIST) whose
// _NET_WM_PID is Pid and, unless Name is empty, whose _NET_WM_NAME is Name,
// on the display DISPLAY names; empty when none.
std::vector<uint32_t> ManagedWindowsOf(pid_t Pid, const std::string& Name = "");

class TX11PingProbe {
 public:
  struct TFigures {
    // Rounds whose ping the window answered, and rounds sent to it.
    int64_t Answered = 0, Sent = 0;
    // The longest wait for an answer (an unanswered ping counts from its
    // sending until now), as seen, and less the reference window's wait in
    // the same round: the program's own share.
    std::chrono::milliseconds LongestSeen{0}, LongestOwn{0};
    // The window went away (BadWindow): its pings since are not counted.
    bool Gone = false;
  };

  // Starts pinging Windows on the display DISPLAY names; Started() says
  // whether the connections and the reference window were made.
  TX11PingProbe(const std::vector<uint32_t>& Windows, std::chrono::milliseconds Period);
  ~TX11PingProbe();
  TX11PingProbe(const TX11PingProbe&) = delete;
  TX11PingProbe& operator=(const TX11PingProbe&) = delete;

  bool Started() const { return FThread.joinable(); }
  TFigures Figures(uint32_t Window) const;
  // The reference window's own figures: the X server's and the probe's
  // part of every wait.
  TFigures Reference() const;
  // The longest time a round was sent after it was due: the probe's thread
  // kept from running.
  std::chrono::milliseconds LongestLateRound() const;
  // Ends the pinging; the figures stay as they were at that moment.
  void Stop();

 private:
  using TTime = std::chrono::steady_clock::time_point;
  struct TWindow {
    std::map<uint32_t, TTime> AnsweredAt;  // by round
    // Rounds sent to the window: all of them until it went away.
    size_t Rounds = 0;
    bool Gone = false;
  };
  struct TConnections;
  void Loop();
  void SendRound();
  void TakeEvents();
  TFigures FiguresOf(const TWindow& W, bool Own) const;

  const std::chrono::milliseconds FPeriod;
  std::unique_ptr<TConnections> FX;
  mutable std::mutex FMutex;
  std::map<uint32_t, TWindow> FWindows;
  TWindow FReference;
  std::vector<TTime> FRoundAt;
  TTime FNextRound{};
  std::chrono::steady_clock::duration FLongestLate{0};
  TTime FStoppedAt{};
  bool FStop = false;
  int FWake[2] = {-1, -1};
  std::thread FThread;
};

}  // namespace Meterix::Testing
