// The GUI-thread queue over Qt's event loop: the real dispatcher behind the
// Qt-free code's abstract one.  Queued calls run under the application's
// error guard.
#pragma once

#include <functional>

#include "core/system/gui_dispatcher.h"

namespace Meterix {

// Installed by the application at start-up (needs a QCoreApplication).
class TQtGuiDispatcher : public TGuiDispatcher {
 public:
  TQtGuiDispatcher();
  ~TQtGuiDispatcher() override;
  void Queue(std::function<void()> Call) override;
  void Synchronize(std::function<void()> Call) override;
};

}  // namespace Meterix
