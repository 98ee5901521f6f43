// The program's main form.  It is never shown: it owns the tray icon, the
// tray menu and the one-second timer.  The timer drives the traffic
// monitor (traffic/traffic_monitor.h), which holds the monitoring state and
// runs the one-second step; the form subscribes what it shows to it: the
// tray icon's graph and state picture, the open popups and the quota
// reminder window.
//
// Parts of the program that are not built yet (the statistics
// and settings windows, the network services) are not called from here;
// see the README.  The taskbar widget's glue lives in main_view_taskbar.cpp,
// what the desktop cannot offer is told from main_view_session.cpp.
#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>
#include <QTimer>
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "shell/tick_rest.h"
#include "shell/tray_graph.h"

class QMenu;
class QAction;
class QActionGroup;

namespace Meterix {

class TTrayIcon;
class THotKeyGrabber;
class TTaskbarElement;
class TDarkMode;
class TUpdateChecker;
namespace Platform {
class TAction;
class TActionList;
}  // namespace Platform

class TfmMainView : public QObject {
  Q_OBJECT

 public:
  // FormCreate: tray icon, collecting instance, adapters, settings, then
  // the first-run check.
  TfmMainView();
  // FormDestroy: saves the traffic counted since the last minute.
  ~TfmMainView() override;

  void CheckFirstRun();
  // A database file found unusable was kept aside: said once, with its name.
  void TellKeptDamaged();
  // A file the check found damaged was dealt with: said once.
  void TellRepaired();
  void ShowWelcome();
  void RunWelcome();
  void ImportLegacyData();
  void StartMonitoring();
  void ApplySettings();

  // Exit (acExitExecute): asks for the application password when one is
  // set, then ends the message loop.
  void Exit();
  // The tray icon's click (or the taskbar widget's) and hover, by the
  // TrayClick and TrayHover options.
  void TrayIconClick();
  void TrayIconPopupOpen();
  // The hover's end: the first open tray popup closes.
  void TrayIconPopupClose();

  // The taskbar widget: created while TaskBar is on, the widget has not
  // failed in this run and this instance counts; freed when any of these
  // ends.  An instance that does not count shows no widget: its rates
  // would read zero over the counting instance's widget.
  void UpdateTaskbarElement();
  bool TaskbarWanted() const;
  // At a change of the monitor's state: the widget comes with the
  // collecting role.
  void TaskbarFollowsCollecting();
  void FreeTaskbarElement();
  // The element could not start: the widget stays off for this run only;
  // the stored option is left as it is, so the next start tries again.
  void TaskbarElementFailed(TTaskbarElement* Element);
  // The widget is in place: its settings submenu, and once per run the
  // monitor items when there is more than one panel.
  void BuildTaskbarMonitorMenu();
  void TaskbarMonitorClick(int Index);
  TTaskbarElement* TaskbarElement() const { return FTaskbarElement.get(); }
  QMenu& TaskbarWidgetMenu() const { return *FTaskbarMenu; }
  Platform::TAction& DisplayTaskBarAction() const { return *acDisplayTaskBar; }
  // The notification's shut-down action, when its countdown window closes:
  // nothing when it was cancelled; otherwise usage is saved, then the power
  // service is asked.
  void ShutdownComputer(bool Cancelled);
  // Graph windows: every active adapter's closed when any is open, else
  // opened (the graph hot key, a tray click).
  void ToggleGraphWindows();
  // Opens the windows of active adapters marked "Open at Startup".
  void OpenPinnedGraphs();
  // A window for every active adapter that has none (a notification).
  void ShowAlertGraphs();
  // The adapter menu item's click: its window closed when open, else opened.
  void AdapterMenuClick(const std::string& Name, uint8_t Kind);
  // Once, when monitoring starts: what a Wayland desktop leaves out, and,
  // with no notification area to hold the icon, the graph windows opened
  // in its place (main_view_session.cpp).
  void TellDesktopLimits();
  // A Wayland desktop without a notification-area host: the graph windows
  // stand in for the icon (on X a tray may still come).
  bool GraphsStandInForTray() const;

  bool Started() const { return FStarted; }
  // The first-run window while it asks.
  QWidget* WelcomeWindow() const { return FWelcome.data(); }
  TDarkMode& DarkMode() const { return *FDarkMode; }
  bool TimerActive() const { return FRead.isActive(); }
  const TTickRest& TickRest() const { return *FTickRest; }
  // What the timer runs each second: the tick, then a rest when it may.
  void ReadTick();
  TTrayIcon& TrayIcon() const { return *FTrayIcon; }
  QMenu& TrayMenu() const { return *FMenu; }
  // Whether the tray can report clicks (the settings enable the click
  // choice only then).
  static bool TrayClickSupported;

  // Shows a message to the user; the error box by default, replaced by
  // tests.  Only for what start-up meets: a failure met by the one-second
  // step, or by a worker while it runs, goes to TellInNotification.
  std::function<void(const std::string&)> ShowMessage;
  // The self-closing notification: never modal, so the loop counts on
  // while the user reads it.  An alert while one is open joins it.
  static void TellInNotification(const std::string& Text);

 signals:
  void ExitRequested();

 private:
  void BuildActions();
  void BuildAdapterMenu();
  void BuildLanguageMenu();
  void LanguageMenuClick(const std::string& Name);
  void TranslateComponentTree();
  void RegisterHotKeys();
  void ShowHotKeyError(THotKeyGrabber& Grabber);
  void RefreshTrayIcon();
  // The collector's reason, told once a session when the applications'
  // device fails.
  void TellCollectorFailure();
  // Why a router adapter stopped counting, told when it fails, and again
  // only after it read again and failed anew.
  void TellRouterFailures();
  void HookNotifications();
  // The error box, or the notification when the one-second step is
  // running: a box's own loop would hold every tick until it is closed.
  void ReportError(const std::string& Message);
  TTrayIconState TrayState() const;
  void SetUpTaskbar();
  void ApplyTaskbarSettings();
  void TranslateTaskbarMenu();

  Platform::TActionList* FActions = nullptr;  // a child of this object
  Platform::TAction *acSpeedTest = nullptr, *acSettings = nullptr, *acExit = nullptr, *acHelp = nullptr,
                    *acUsageReport = nullptr, *acQuota = nullptr, *acAbout = nullptr, *acNetstat = nullptr,
                    *acConnectionMonitor = nullptr, *acCheckUpdates = nullptr, *acDisplayMenuBar = nullptr,
                    *acDisplayTaskBar = nullptr, *acClickThroughMode = nullptr;
  std::unique_ptr<QMenu> FMenu;
  QAction* FGraphSeparator = nullptr;
  QMenu* FProductMenu = nullptr;
  QMenu* FLanguageMenu = nullptr;
  std::unique_ptr<THotKeyGrabber> FGraphHotKey, FUsageHotKey;
  std::set<uint16_t> FUnusableHotKeys;  // shortcuts told once each
  bool FHotKeysReleased = false;        // the settings window is open
  std::unique_ptr<TTrayIcon> FTrayIcon;
  TTrayGraph FTrayGraph;
  QTimer FRead;  // tmRead: drives the traffic monitor once a second
  std::unique_ptr<TTickRest> FTickRest;
  // How many of the newest seconds the tray graph and the widget draw, or
  // -1 while anything else of the program is on screen.
  int32_t SecondsShown() const;
  bool FStarted = false;
  QPointer<QWidget> FWelcome;  // the first-run window while it is open
  std::vector<int> FSubscriptions;  // ours, in the traffic monitor
  Platform::TAction *acTaskbarAnchorRight = nullptr, *acTaskbarAnchorLeft = nullptr, *acTaskShowRates = nullptr,
                    *acTaskShowGraph = nullptr, *acTaskShowLabels = nullptr;
  QMenu* FTaskbarMenu = nullptr;  // owned by FMenu
  QActionGroup* FMonitorGroup = nullptr;
  std::unique_ptr<TTaskbarElement> FTaskbarElement;
  bool FMonitorMenuBuilt = false;
  bool FTaskbarOffThisRun = false;
  bool FCollectorFailureTold = false;
  std::set<std::string> FRoutersTold;  // the adapters' names
  TDarkMode* FDarkMode = nullptr;  // a child of this object
  // Null while no checker is registered (shell/update_checker.h).
  std::unique_ptr<TUpdateChecker> FUpdateChecker;
};

}  // namespace Meterix
