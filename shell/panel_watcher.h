// Word from the X server when desktop panels come, go, move or are
// restacked, and when a system tray is taken over.
//
// The watcher has an xcb connection of its own, read by a socket notifier
// on the GUI thread, and selects its own events: substructure changes of
// the root (top-level windows and window-manager frames created, mapped,
// moved, restacked, destroyed), the root's client messages (the tray
// selection's MANAGER broadcast) and the structure, property and child
// changes of the panel being followed.  Qt's own connection and its event
// masks are never touched: selections are per client, so ours add to
// whatever Qt asked for.
//
// A burst of events (a panel reloading sends dozens) becomes one OnChange
// a few milliseconds later; the element then compares the panel list with
// what it last saw (ClassifyPanelChange) and decides once.
#pragma once

#include <QObject>
#include <QRect>
#include <QTimer>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QSocketNotifier;
typedef struct xcb_connection_t xcb_connection_t;

namespace Meterix {

// What the element knows of its panel.
struct TPanelSnapshot {
  uint32_t Wnd = 0;
  QRect Rect;
  QRect TrayRect;
};

enum class TPanelChange {
  None,
  Created,     // a panel where there was none (or another window): rebuild
  Destroyed,   // the panel went: tear down
  Moved,       // moved, resized, or its tray changed: lay out again
  Reoriented,  // now vertical where it was horizontal, or back: rebuild
};

TPanelChange ClassifyPanelChange(const std::optional<TPanelSnapshot>& Before,
                                 const std::optional<TPanelSnapshot>& After);

class TPanelWatcher : public QObject {
  Q_OBJECT

 public:
  TPanelWatcher();
  ~TPanelWatcher() override;

  bool Connected() const { return FConnection != nullptr; }
  // Follows this panel's own window (0: none) besides the root.
  void Watch(uint32_t Panel);

  // Something among the top-level windows or in the panel changed.
  std::function<void()> OnChange;
  // A system tray was taken (again): a panel that restarted announces
  // itself this way.
  std::function<void()> OnTrayManager;

  // Whether Window's top-level ancestor lies below Panel's in the root's
  // stacking order (false when either is not found).
  bool IsBelow(uint32_t Window, uint32_t Panel);

  // Events read so far, and whether a change waits for its OnChange
  // (diagnostics and tests).
  uint64_t EventsRead() const { return FEventsRead; }
  bool Settling() const { return FSettle.isActive(); }

 private:
  void ReadEvents();
  void ReadQueued();
  void HandleEvents(bool FromSocket);
  uint32_t TopLevelOf(uint32_t Window) const;

  xcb_connection_t* FConnection = nullptr;
  uint32_t FRoot = 0;
  uint32_t FManagerAtom = 0;
  uint64_t FEventsRead = 0;
  uint32_t FWatched = 0;
  std::vector<uint32_t> FWatchedChildren;
  std::unique_ptr<QSocketNotifier> FNotifier;
  QTimer FSettle;
};

}  // namespace Meterix
