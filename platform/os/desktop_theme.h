// Whether the desktop asks applications for a dark appearance.
//
// A GTK_THEME variant of ":dark" in the environment is an explicit choice
// for this session and wins; otherwise the desktop's colour-scheme setting
// is read through gsettings.  When nothing answers the result is false:
// the GUI then judges by its palette's luminance.
#pragma once

namespace Meterix::Platform {

bool DesktopPrefersDarkTheme();

}  // namespace Meterix::Platform
