// Window-manager hints Qt has no API for, written through the program's
// own X connection (TX11Desktop) onto a Qt window's X id.
//
// Qt writes _MOTIF_WM_HINTS and _NET_WM_WINDOW_TYPE itself whenever the
// window's flags change, so the owner applies these again after every flag
// change.  When Qt maps a window it keeps the _NET_WM_STATE atoms it does
// not manage, which is why the skip atoms can be written before mapping;
// a window manager that has already taken the window hears them as a
// client message instead.
#pragma once

#include <cstdint>

namespace Meterix::Platform {

class TX11Desktop;

// With Allowed false the motif functions lose move, resize and maximise,
// and a window manager then offers neither to the user; true gives back
// every function (what Qt writes for a tool window).
void SetMoveResizeAllowed(TX11Desktop& Desktop, uint32_t Window, bool Allowed);

// _NET_WM_STATE_SKIP_TASKBAR and _NET_WM_STATE_SKIP_PAGER: no taskbar
// button and no pager entry.  Mapped tells whether the window manager
// already manages the window.
void SetSkipTaskbar(TX11Desktop& Desktop, uint32_t Window, bool Mapped);

}  // namespace Meterix::Platform
