#include "windows/register_windows.h"

#include "shell/update_checker.h"
#include "shell/window_openers.h"
#include "windows/online_update_checker.h"
#include "windows/usage_report.h"

namespace Meterix {

void RegisterWindows() {
  RegisterUpdateChecker([] { return std::make_unique<TOnlineUpdateChecker>(); });
  // One line per window, as each is built.
  RegisterWindowOpener(TMainAction::UsageReport, [] { return std::make_unique<TfmUsageReport>(); });
}

}  // namespace Meterix
