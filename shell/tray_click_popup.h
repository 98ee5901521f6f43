// The small window a click on (or a rest over) the tray icon opens: a bold
// title and a few coloured lines with the current rates, the session's
// traffic, the usage of today, this week or this month, or the three
// busiest applications.  It sits against the desktop panel next to the
// pointer, stays on top without taking the focus, is fed the main loop's
// snapshot once a second and closes itself at its eleventh tick, or at
// once on a click.  A closed popup frees itself.
//
// Rates, session and period lines are read from the snapshot alone, never
// from the adapter list or the database; the applications popup reads the
// per-application tracker, whose rates the snapshot does not carry.
//
// Popup kinds (the number given to ShowTrayClickPopup):
//
//   0 current rates (2 lines)              3 this week's usage (3 lines)
//   1 session traffic and duration (4)     4 this month's usage (3)
//   2 today's usage (3)                    5 busiest applications (9)
//
// The title comes from the caller, already translated.  Popups still open
// when the application object goes are freed with it.
#pragma once

#include <QWidget>
#include <memory>
#include <string>
#include <vector>

#include "shell/popup_info.h"
#include "traffic/traffic_snapshot.h"

namespace Meterix {

class TfmTrayClickPopup : public QWidget {
  Q_OBJECT

 public:
  TfmTrayClickPopup();
  ~TfmTrayClickPopup() override;

  TPopupInfo& Info() const { return *FInfo; }
  int TickCount() const { return FTickCount; }
  bool Closed() const { return FClosed; }

  // From the main loop, once a second (also while paused): the eleventh
  // tick after opening closes the popup, the others refresh it from
  // Snapshot.
  void Tick(std::shared_ptr<const TTrafficSnapshot> Snapshot);
  const TTrafficSnapshot& Snapshot() const { return *FSnapshot; }
  const std::shared_ptr<const TTrafficSnapshot>& SnapshotPtr() const { return FSnapshot; }
  // What the next refresh shows; null keeps the one held.
  void SetSnapshot(std::shared_ptr<const TTrafficSnapshot> Snapshot) {
    if (Snapshot) FSnapshot = std::move(Snapshot);
  }

  // Fills the lines, takes the preferred size and moves against the panel
  // nearest the pointer.
  void Prepare();

 protected:
  void showEvent(QShowEvent* Event) override;
  void closeEvent(QCloseEvent* Event) override;
  void resizeEvent(QResizeEvent* Event) override;

 private:
  TPopupInfo* FInfo;  // a child of this window
  int FTickCount = 0;
  bool FClosed = false;
  std::shared_ptr<const TTrafficSnapshot> FSnapshot = TTrafficSnapshot::Empty();
};

// Opens a popup of Kind (0 to 5) titled Title, filled from Snapshot (the
// loop's last one when null); raises for another kind.  What the data
// sources raise reaches the caller, and no window stays behind.
TfmTrayClickPopup& ShowTrayClickPopup(int Kind, const std::string& Title,
                                      std::shared_ptr<const TTrafficSnapshot> Snapshot = nullptr);

// The popups not yet closed, oldest first: the main loop ticks each; a
// click on the tray icon or the end of a hover closes the first.
std::vector<TfmTrayClickPopup*> OpenTrayClickPopups();
// The oldest popup not yet closed, or nullptr.
TfmTrayClickPopup* FindTrayClickPopup();

}  // namespace Meterix
