// The main view's one-second timer at rest.  Once a tick has left nothing
// on screen that could change but by traffic (only the taskbar widget and
// the tray icon showing, both drawing seconds that are all zero), the timer
// stops and the traffic library's watch reads the counters once a second
// on a thread of its own.  The GUI thread wakes when the counters move,
// when a tick that must run is due (the minute's save, a subscriber's), or
// when anything at all happens on it: an event of any kind ends the rest
// before it is handled.  The seconds the watch found quiet are booked as
// the ticks they stand for, and the timer goes on in step with them.
#pragma once

#include <QObject>

#include <cstdint>
#include <functional>
#include <memory>

#include "traffic/rest_watch.h"

class QTimer;

namespace Meterix {

class TTickRest : public QObject {
 public:
  // Read: the timer that ticks.  SecondsShown: after a tick, how many of the
  // newest seconds the views on screen draw, or a negative number while
  // something else is on screen.
  TTickRest(QTimer& Read, std::function<int32_t()> SecondsShown);
  ~TTickRest() override;

  // Called after each tick of the timer: rests when the loop allows it.
  void AfterTick();
  bool Resting() const { return FResting; }

 protected:
  bool eventFilter(QObject* Watched, QEvent* Event) override;

 private:
  void End();

  QTimer& FRead;
  std::function<int32_t()> FSecondsShown;
  // Made at the first rest; a process out of threads or descriptors then
  // simply never rests.
  std::unique_ptr<TRestWatch> FWatch;
  bool FNoWatch = false;
  bool FResting = false;
};

}  // namespace Meterix
