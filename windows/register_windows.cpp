#include "windows/register_windows.h"

#include <memory>

#include "shell/window_openers.h"
#include "windows/about_window.h"
#include "windows/net_stat_window.h"

namespace Meterix {

void RegisterWindows() {
  // One opener per window; an action without one stays hidden.
  RegisterWindowOpener(TMainAction::About, [] {
    auto Box = std::make_unique<TfmAbout>();
    Box->FillStatistics();
    return Box;
  });
  RegisterWindowOpener(TMainAction::Netstat, [] { return std::make_unique<TfmNetStat>(); });
}

}  // namespace Meterix
