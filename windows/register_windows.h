// Where the program's windows join it.  The main form (shell/) cannot name
// the windows, which stand a floor above it: each window hands the form's
// opener table (shell/window_openers.h) its maker here, and the form's menu
// item for it shows from then on.  Called once from app/main.cpp, before
// the main form is made.
#pragma once

namespace Meterix {

void RegisterWindows();

}  // namespace Meterix
