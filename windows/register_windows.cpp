#include "windows/register_windows.h"

#include "shell/window_openers.h"
#include "windows/usage_report.h"

namespace Meterix {

void RegisterWindows() {
  // One line per window, as each is built.
  RegisterWindowOpener(TMainAction::UsageReport, [] { return std::make_unique<TfmUsageReport>(); });
}

}  // namespace Meterix
