// The taskbar widget's controller: which panel it sits on and where.
//
// An X panel cannot take a foreign window into its button band, and nobody
// would keep its buttons off one if it did.  The widget is therefore a dock
// window of our own laid over the panel's free end, just before the system
// tray, and follows the panel when it moves.  The band (the panel without
// its tray) is never shrunk and nothing is posted to the panel: the classic
// layout's arithmetic is kept only to decide whether the widget fits and
// where it goes.
//
// All of it runs on the GUI thread.  The panel list is read under its shared
// lock and the panel's rectangles are copied out, so a refresh from
// elsewhere never changes a layout half way through.
#pragma once

#include <QRect>
#include <stdexcept>
#include <string>

#include "platform/ui/multimon_tray.h"

namespace Meterix {

class ETaskbarException : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class TTaskbarElement {
 public:
  explicit TTaskbarElement(Platform::TMultimonTray& Tray) : FTray(Tray) {}

  // Refreshes the panel list and takes the panel of the monitor named
  // MonitorName, else the primary one; raises "Taskbar not found" when
  // there is none.
  void FindTaskbar(const std::string& MonitorName);
  // Takes this panel's rectangles (FindTaskbar's last step).
  void UseTaskbar(const Platform::TTaskbarLayoutItem& Item);

  // The strip of length Size (along the panel) just before the tray, in
  // root coordinates.  Raises "Taskbar layout produced invalid dimensions"
  // when Size is above 0 and leaves no band; Size 0 or less never raises.
  QRect ClassicRect(int Size) const;

  // The widget's rectangle on the root window for the classic layout: the
  // strip less a 2-pixel margin on each side across the panel.
  QRect ClassicBounds(int WidgetWidth, int WidgetHeight) const;

  bool Vertical() const { return FVertical; }
  bool Primary() const { return FPrimary; }
  uint32_t TaskbarWnd() const { return FTaskbarWnd; }
  QRect TaskbarRect() const { return FTaskbarRect; }
  QRect TrayRect() const { return FTrayRect; }

 private:
  Platform::TMultimonTray& FTray;
  bool FVertical = false;
  bool FPrimary = false;
  uint32_t FTaskbarWnd = 0;
  QRect FTaskbarRect;
  QRect FTrayRect;
};

}  // namespace Meterix
