// Where the taskbar widget may go besides its classic place.
//
// Some desktops let a program ask which gaps a panel leaves between its
// buttons, and the widget can then sit in such a gap, anchored left or
// right.  X panels answer no such question: their buttons are private to
// the panel.  The worker is therefore kept only for its contract with the
// element: it reports ready once, on the GUI thread, right after it starts,
// and never knows a layout, so the element always lays the widget out the
// classic way and the anchor commands stay hidden.
#pragma once

#include <QRect>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "core/system/signalled_thread.h"

namespace Meterix {

struct TTaskbarGap {
  int X1 = 0;
  int X2 = 0;
  bool Valid() const { return X1 != 0 && X2 != 0 && X1 < X2; }
};

class TAutomation : public TSignalledThread {
 public:
  using TNotify = std::function<void()>;

  // Stores the three, then starts the worker; the handlers run on the GUI
  // thread through the GUI dispatcher.
  TAutomation(TNotify OnReady, std::string MonitorName, TNotify OnLayoutChanged);
  ~TAutomation() override;

  bool LayoutKnown() const { return FLayoutKnown.load(); }
  TTaskbarGap LeftGap() const;
  TTaskbarGap RightGap() const;
  bool LeftGapValid() const { return LeftGap().Valid(); }
  bool RightGapValid() const { return RightGap().Valid(); }
  QRect TrayRect() const;
  const std::string& MonitorName() const { return FMonitorName; }

 protected:
  void DoExecute() override;

 private:
  void ReportReady();

  std::atomic<bool> FLayoutKnown{false};
  std::string FMonitorName;
  TNotify FOnReady;
  TNotify FOnLayoutChanged;
  bool FReadyNotified = false;
  mutable std::mutex FLock;
  QRect FTrayRect;
  // Cleared when the worker is freed, so that a ready notice still waiting
  // in the GUI queue finds nobody to call.
  std::shared_ptr<std::atomic<bool>> FAlive = std::make_shared<std::atomic<bool>>(true);
};

}  // namespace Meterix
