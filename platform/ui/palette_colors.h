// System colours from the desktop's palette.  Colour values that name a
// palette role (the system-colour flag) are resolved when they are drawn,
// so a theme change repaints in the new colours without anyone storing
// them again.  The GUI installs this resolver once its application object
// exists; before that, and after it is gone, roles pass unresolved.
#pragma once

#include "platform/os/system_color.h"

namespace Meterix::Platform {

// The plain colour of a system colour in the application's palette; any
// other colour (and a role the palette has no counterpart for) unchanged.
TColor PaletteColor(TColor Color);
// Makes PaletteColor the process's system-colour resolver.
void InstallPaletteColorResolver();

}  // namespace Meterix::Platform
