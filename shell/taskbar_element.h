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
//
// Life cycle.  The element starts when its layout worker reports ready:
// it builds the widget on the panel of the TaskMonitor option, then
// follows the X server's word on panels (TPanelWatcher): a panel that
// appears, or a tray taken over again, is a "taskbar created" notice and
// rebuilds; the panel's going tears the widget down; a move, a resize or a
// changed tray lays it out again; a new orientation rebuilds; a panel
// stacked over the widget gets it raised again.  While the session is
// locked the created notices are only counted, and one rebuild follows the
// unlock.
//
// Two failures are not final here.  No panel at start is the normal case
// of a session that starts its panel after us: the element waits for one.
// Any other failure of the start (a width that does not fit, say) is
// reported to the main form, which leaves the widget off for this run
// only.  Failures after the start are dropped: the widget stays as it is
// until the next notice.
#pragma once

#include <QPointer>
#include <QRect>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include "platform/ui/multimon_tray.h"
#include "shell/panel_watcher.h"
#include "shell/taskbar_form.h"

namespace Meterix {

class TAutomation;
class TSessionLock;
class TTaskbarElement;

// What the element needs of the main form.
struct TTaskbarElementHost {
  // Once, when the widget is first in place.
  std::function<void(TTaskbarElement&)> OnStarted;
  // The start failed; the main form frees the element later, not from
  // inside this call.
  std::function<void(TTaskbarElement*)> OnFailed;
  TTaskbarWidgetHost Widget;
  // Whether the widget may be translucent (a compositor runs).
  std::function<bool()> Translucent = [] { return CompositorActive(); };
};

class ETaskbarException : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class TTaskbarElement {
 public:
  // Layout only: no worker, no widget, no events.
  explicit TTaskbarElement(Platform::TMultimonTray& Tray);
  // The whole element: the worker starts at once and Start follows on the
  // GUI thread.  Lock is the session's lock state (logind when null).
  TTaskbarElement(Platform::TMultimonTray& Tray, TTaskbarElementHost Host, std::unique_ptr<TSessionLock> Lock = {});
  ~TTaskbarElement();
  TTaskbarElement(const TTaskbarElement&) = delete;
  TTaskbarElement& operator=(const TTaskbarElement&) = delete;

  // The worker's ready notice: build, then follow panels and the session.
  void Start();
  // Find, build, lay out.
  void Rebuild();
  // Places the widget on its panel; nothing without a widget.
  void Layout();
  // Frees the widget.
  void TearDown();
  // The widget's graph options again.
  void ApplySettings();
  // A rebuild through the same path as a panel that appeared (after the
  // user picked another monitor).
  void RequestRebuild();
  // A panel appeared or a tray was taken: rebuild, or count it while the
  // session is locked.
  void TaskbarCreated();
  // Compares the panel list with the panel in use and acts on the change.
  void PanelsChanged();

  // No worker on X ever knows a free gap inside a panel.
  bool IsModernLayout() const;
  bool CanAnchorLeft() const;
  bool CanAnchorRight() const;

  TfmTaskbar* Widget() const { return FWidget.data(); }
  bool Started() const { return FStarted; }
  // Started, but no panel has been seen yet.
  bool WaitingForPanel() const { return FStarted && !FPanel; }
  bool SessionLocked() const;
  int PendingRebuilds() const { return FPendingRebuilds; }
  // Rebuilds begun since creation (diagnostics and tests).
  int RebuildCount() const { return FRebuildCount; }
  int WidgetWidth() const { return FWidgetWidth; }
  int WidgetHeight() const { return FWidgetHeight; }
  TPanelWatcher* Watcher() const { return FWatcher.get(); }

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
  void Build();
  void WidgetResized(TfmTaskbar* Sender);
  void SessionChanged(bool Locked);
  void RaiseOverPanel();
  // The panel of TaskMonitor as the list has it now.
  std::optional<Platform::TTaskbarLayoutItem> CurrentPanel();
  void Fail();

  Platform::TMultimonTray& FTray;
  TTaskbarElementHost FHost;
  // Posted calls die with it.
  std::unique_ptr<QObject> FContext;
  std::unique_ptr<TAutomation> FAutomation;
  std::unique_ptr<TSessionLock> FLock;
  std::unique_ptr<TPanelWatcher> FWatcher;
  QPointer<TfmTaskbar> FWidget;
  std::optional<TPanelSnapshot> FPanel;
  bool FStarted = false;
  bool FStartedNotified = false;
  int FPendingRebuilds = 0;
  int FRebuildCount = 0;
  int FWidgetWidth = 0;
  int FWidgetHeight = 0;
  bool FVertical = false;
  bool FPrimary = false;
  uint32_t FTaskbarWnd = 0;
  QRect FTaskbarRect;
  QRect FTrayRect;
};

}  // namespace Meterix
