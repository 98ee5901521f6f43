#include "windows/register_windows.h"

#include "shell/update_checker.h"
#include "shell/window_openers.h"
#include "windows/online_update_checker.h"

namespace Meterix {

void RegisterWindows() {
  // One line per window, as each is built, e.g.
  //   RegisterWindowOpener(TMainAction::About, [] { return std::make_unique<TfmAbout>(); });
  // None is built yet, so every window action stays hidden.
  RegisterUpdateChecker([] { return std::make_unique<TOnlineUpdateChecker>(); });
}

}  // namespace Meterix
