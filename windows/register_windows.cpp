#include "windows/register_windows.h"

#include "shell/window_openers.h"
#include "windows/quota_form.h"

namespace Meterix {

void RegisterWindows() {
  // One line per window, as each is built, e.g.
  //   RegisterWindowOpener(TMainAction::About, [] { return std::make_unique<TfmAbout>(); });
  // An action without a line stays hidden.
  RegisterWindowOpener(TMainAction::Quota, [] { return std::make_unique<TfmQuota>(); });
}

}  // namespace Meterix
