#include "windows/register_windows.h"

#include "shell/window_openers.h"
#include "windows/speed_test_form.h"
#include "windows/uptime_form.h"

namespace Meterix {

void RegisterWindows() {
  // One line per window, as each is built, e.g.
  //   RegisterWindowOpener(TMainAction::About, [] { return std::make_unique<TfmAbout>(); });
  // An action without a line stays hidden.
  RegisterWindowOpener(TMainAction::ConnectionMonitor, [] { return std::make_unique<TfmUptime>(); });
  RegisterWindowOpener(TMainAction::SpeedTest, [] { return std::make_unique<TfmSpeedTest>(); });
}

}  // namespace Meterix
