// The GUI-thread queue over Qt's event loop, and the guard every call from
// the loop runs under: an exception must never cross the event loop, so it
// is handed to the application's error handler (the product's error box,
// once the main form installs it) and the program goes on.
#pragma once

#include <functional>
#include <string>

#include "core/gui_dispatcher.h"

namespace Meterix::Platform {

using TErrorHandler = std::function<void(const std::string& Message)>;

// The handler that shows errors caught by RunGuarded; by default they are
// written to standard error.
void SetApplicationErrorHandler(TErrorHandler Handler);
// Runs Call, turning any exception into a call of the error handler.
void RunGuarded(const std::function<void()>& Call);

// Installed by the application at start-up (needs a QCoreApplication).
class TQtGuiDispatcher : public TGuiDispatcher {
 public:
  TQtGuiDispatcher();
  ~TQtGuiDispatcher() override;
  void Queue(std::function<void()> Call) override;
  void Synchronize(std::function<void()> Call) override;
};

}  // namespace Meterix::Platform
