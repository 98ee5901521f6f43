// The desktop's panels, one list for the whole program, per monitor.
//
// X has no taskbar class to look for.  A panel is what behaves as one: a
// mapped top-level window of dock type that reserves a screen edge through
// its struts.  The list is built from the root window's children (and the
// frames a window manager put around them), not from the window manager's
// client list, because a panel such as trayer runs happily without any
// window manager at all.
//
// Each panel also carries the box of its system tray: the bounding box of
// the XEmbed icon windows (windows that carry _XEMBED_INFO) inside it.  A
// panel without icons gets an empty box at its far end (right or bottom),
// so that whatever is placed "just before the tray" goes to the panel's end.
//
// Monitors come from Qt's screens.  Xvfb shows Qt one monitor whatever it is
// told, so a test may inject its own monitor list instead.
//
// The list is read from the GUI thread (widget, popup placement, monitor
// menu) and may be refreshed from a worker; readers take the shared lock for
// as long as they look at items and must not refresh while holding it.
#pragma once

#include <QRect>
#include <cstdint>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <string>
#include <vector>

typedef struct xcb_connection_t xcb_connection_t;

namespace Meterix::Platform {

struct TTaskbarLayoutItem {
  QRect Rect;            // the panel's rectangle on the root window
  bool Primary = false;  // the one panel a monitor menu and the popup default to
  uint32_t Wnd = 0;      // the panel's own window (not its frame)
  std::string DeviceName;  // the monitor's name, at most 31 bytes
  QRect TrayRect;        // the system tray's box; zero length at the far end when there is none
  bool HasTray = false;  // the box holds at least one embedded icon
};

struct TMonitorInfo {
  std::string Name;
  QRect Geometry;
  bool Primary = false;
};

class TMultimonTray {
 public:
  // Opens a connection of its own to the display Qt uses (DISPLAY); the
  // list starts empty until the first Refresh.
  TMultimonTray();
  ~TMultimonTray();
  TMultimonTray(const TMultimonTray&) = delete;
  TMultimonTray& operator=(const TMultimonTray&) = delete;

  // Rebuilds the list under the exclusive lock.  Without an X server the
  // list stays empty.
  void Refresh();

  // Under the shared lock: the panel of the monitor named Name, else the
  // first primary one, else none.
  const TTaskbarLayoutItem* Find(const std::string& Name) const;
  int Count() const;
  const TTaskbarLayoutItem& Items(int Index) const;
  void LockShared() const { FLock.lock_shared(); }
  void UnlockShared() const { FLock.unlock_shared(); }

  // Replaces Qt's screens by a fixed monitor list (tests); nullopt goes
  // back to Qt's screens.
  void SetMonitors(std::optional<std::vector<TMonitorInfo>> Monitors);

 private:
  std::vector<TMonitorInfo> Monitors() const;

  mutable std::shared_mutex FLock;
  std::vector<std::unique_ptr<TTaskbarLayoutItem>> FItems;
  std::optional<std::vector<TMonitorInfo>> FInjectedMonitors;
  xcb_connection_t* FConnection = nullptr;
  uint32_t FRoot = 0;
};

// The one list of the program, created on first use.
TMultimonTray& MultimonTray();

// Reads a shared lock for a scope.
class TMultimonTrayReadLock {
 public:
  explicit TMultimonTrayReadLock(const TMultimonTray& Tray) : FTray(Tray) { FTray.LockShared(); }
  ~TMultimonTrayReadLock() { FTray.UnlockShared(); }
  TMultimonTrayReadLock(const TMultimonTrayReadLock&) = delete;
  TMultimonTrayReadLock& operator=(const TMultimonTrayReadLock&) = delete;

 private:
  const TMultimonTray& FTray;
};

}  // namespace Meterix::Platform
