// The floating window of one adapter: its one-hour chart, the optional
// rate bars at its right edge, a toolbar and a popup menu.  When the
// program counts traffic per application the window has a second view,
// the list of programs transferring data now (TProcesses), refreshed with
// the chart's second only while it is shown; the view is not remembered,
// every window starts with the chart.  The window's
// geometry and its per-window choices (font scale, "Open at Startup",
// lock, dock edge) live in the adapter's row of the ADAPTER table, keyed
// by the adapter's NAME, which is always a bound parameter.
//
// Saved bounds are the outer frame (title bar and borders included), as
// the window manager reports it, so a window written and read back lands
// on the same pixel whatever its decoration.  A saved place is used only
// when it lies inside the virtual desktop (with a 50-pixel margin) AND a
// 50 x 50 part of it is on some monitor: the bounding box alone accepts a
// place in the dead corner between two monitors of different sizes.
//
// The window manager does the moving and sizing: a drag asks it for a
// system move, the 10-pixel band of a borderless window for a system
// resize; snapping is its own.  Stay-on-top, opacity and click-through are
// window hints Qt turns into the EWMH properties.  What Qt has no API for
// goes through the program's own X connection: the lock strips move and
// resize from the motif functions, the window asks for no taskbar button
// and no pager entry, and a docked window is a dock-type window reserving
// its band with a strut (TAppBar), docked again when the desktop's work
// area or another dock changes, or a monitor comes, goes or changes size.
#pragma once

#include <QPointer>
#include <QMargins>
#include <QRect>
#include <QTimer>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "vellum/qt/vellum_popup_menu.h"

class QMenu;
class QToolBar;
class QAction;
class QHBoxLayout;

namespace Meterix {

class THistogram;
class TBarPanel;
class TProcesses;
class TProcessLookup;
struct TProcessRateItem;
class TRateHistory;
struct TTrafficSnapshot;
namespace Platform {
class TAppBar;
class TAction;
class TActionList;
}  // namespace Platform

// The main form's actions that the window's popup menu offers; any may be
// missing (tests, or a window opened before the main form).
struct TGraphMainActions {
  QAction *SpeedTest = nullptr, *UsageReport = nullptr, *Quota = nullptr, *Settings = nullptr,
          *ConnectionMonitor = nullptr, *Netstat = nullptr, *Exit = nullptr;
};

// The bounds a window opens at: Saved when it passes both checks (see the
// head of this file), else half the primary monitor's width and a quarter
// of its height, centred on it.  Monitors are full bounds, not work areas.
// Saved values may be anything a database holds (the start value of a
// missing one is the largest 32-bit integer), hence 64-bit arithmetic.
QRect ChooseGraphBounds(int64_t Left, int64_t Top, int64_t Width, int64_t Height, const std::vector<QRect>& Monitors,
                        const QRect& Primary);

class TfmGraph : public QWidget {
  Q_OBJECT

 public:
  // The window of the adapter called AdapterName; it is not shown yet.
  // It deletes itself when closed.
  explicit TfmGraph(const std::string& AdapterName, const TGraphMainActions& MainActions = {});
  ~TfmGraph() override;

  const std::string& AdapterName() const { return FAdapterName; }
  // Told once, from the destructor, so the owner can drop its pointer.
  std::function<void()> OnDestroyed;

  // The adapter's histories of the snapshot to the chart and the bars;
  // the window reads nothing else.  An adapter the snapshot lacks leaves
  // the chart as it is.
  void UpdateData(const TTrafficSnapshot& Snapshot);
  void ApplySettings();
  void Dock(uint8_t Mode);
  void LoadPosition();
  void SavePosition();
  void LoadState();
  void SaveState();

  // The outer frame, as saved.
  QRect OuterBounds() const;
  void SetOuterBounds(const QRect& Bounds);
  const QRect& SavedBounds() const { return FSaved; }

  THistogram& Histogram() const { return *FHistogram; }
  // The application list; null unless the window counts per application.
  TProcesses* Processes() const { return FProcesses; }
  // The list's popup: the three lookups, then the list's copy commands.
  QMenu* ProcessPopup() const { return FProcessPopup.get(); }
  Platform::TActionList& LookupActions() const { return *FLookupActions; }
  // Where the lookups go; the program's one lookup unless a test sets
  // another (borrowed; it must outlive the window).
  void SetProcessLookup(TProcessLookup* Lookup) { FLookup = Lookup; }
  TBarPanel* BarPanel() const { return FBarPanel; }
  QToolBar& ToolBar() const { return *FToolBar; }
  QMenu& PopupMenu() const { return *FPopup; }
  Platform::TActionList& Actions() const { return *FActions; }
  double FontScale() const { return FFontScale; }
  uint8_t DockState() const { return FDockState; }
  int Opacity() const { return FOpacity; }
  bool Locked() const;
  bool Pinned() const;
  // Which edges a press at client point P would resize (none when the
  // window has a frame, is locked or docked): the borderless window's band.
  Qt::Edges BandEdges(const QPoint& P) const;

  // The actions, by their designed names.
  Platform::TAction *acBackward = nullptr, *acForward = nullptr, *acFontPlus = nullptr, *acFontMinus = nullptr,
                    *acFontReset = nullptr, *acAlphaPlus = nullptr, *acAlphaMinus = nullptr,
                    *acModeGraph = nullptr, *acModeProcess = nullptr, *acAutoOpen = nullptr,
                    *acDockAbove = nullptr, *acDockBelow = nullptr, *acDockFloat = nullptr, *acClose = nullptr,
                    *acToolbar = nullptr, *acLockMode = nullptr, *acClear = nullptr;
  // The application list's row commands.
  Platform::TAction *acOpenLocation = nullptr, *acSearchWeb = nullptr, *acProperties = nullptr;

 protected:
  void showEvent(QShowEvent* Event) override;
  void changeEvent(QEvent* Event) override;
  void closeEvent(QCloseEvent* Event) override;
  void contextMenuEvent(QContextMenuEvent* Event) override;
  bool eventFilter(QObject* Watched, QEvent* Event) override;

 private:
  void BuildActions();
  void BuildToolBar();
  void DrawToolbarPictures();
  void BuildPopup(const TGraphMainActions& MainActions);
  void BuildLookupActions();
  void CreateProcesses();
  void ApplyProcessSettings();
  // The row the lookups act on: the first selected one, while the
  // applications view is shown.
  const TProcessRateItem* LookupItem() const;
  TProcessLookup& Lookup();
  void ShowProperties(const TProcessRateItem& Item);
  void SwitchViews();
  void SetFontScale(double Value);
  void SetOpacity(int Value);
  void ApplyWindowStyles();
  void SetFlagsKeepingPlace(Qt::WindowFlags Flags);
  void DelaySave();
  void Clear();
  void UpdateIcons();
  bool MousePress(const QPoint& GlobalPos);
  bool SettleFrame();
  // The hints of the head of this file; Mapped tells whether the window
  // manager already holds the window.
  void ApplyX11Hints(bool Mapped);
  void WatchScreens();

  std::string FAdapterName;
  double FFontScale = 1.0;
  bool FShown = false;
  uint8_t FDockState = 0;
  // A stored dock that this desktop cannot take (Wayland), saved back as it was.
  uint8_t FKeptDock = 0;
  uint8_t FTrackMode = 0;
  int FOpacity = 255;
  bool FTitleBar = true;
  QRect FSaved;
  QRect FWanted;  // the outer bounds last asked for, and the frame then
  QMargins FWantedMargins;
  THistogram* FHistogram = nullptr;  // children of this window
  TBarPanel* FBarPanel = nullptr;
  TProcesses* FProcesses = nullptr;
  QToolBar* FToolBar = nullptr;
  QHBoxLayout* FRow = nullptr;
  Platform::TActionList* FActions = nullptr;
  std::unique_ptr<QMenu> FPopup;
  Platform::TActionList* FLookupActions = nullptr;
  std::unique_ptr<QMenu> FProcessPopup;
  Vellum::TVellumPopupMenu FProcessPopupHandle;
  TProcessLookup* FLookup = nullptr;
  QTimer FDelaySave;  // tmDelaySave
  std::unique_ptr<Platform::TAppBar> FAppBar;  // while docked on X11
};

}  // namespace Meterix
