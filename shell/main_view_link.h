// What the settings window asks of the main form, which windows/ cannot
// name: re-applying the options everywhere, and letting go of the global
// hot keys while the user records new ones (a grabbed combination never
// reaches the window's key field).  The main form fills both while it
// exists; without it (the windows' own tests) they are empty and callers
// skip them.
//
// GUI thread only.
#pragma once

#include <functional>

namespace Meterix {

struct TMainViewLink {
  std::function<void()> ApplySettings;
  // True: both hot keys are released until it is called with false, which
  // grabs the stored keys again.
  std::function<void(bool Released)> ReleaseHotKeys;
};

TMainViewLink& MainViewLink();

}  // namespace Meterix
