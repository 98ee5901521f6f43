// What kind of display the program runs on, decided in this one place.
//
// A Wayland compositor lets no client place a window over a panel, grab a
// key for the whole desktop or reserve a screen edge, and that holds for X
// clients run through XWayland too: the X server there is a guest of the
// compositor, its root window is no desktop and its grabs reach only X
// windows.  The taskbar widget, the global hot keys and docking the graph
// window therefore work on a real X server only.
//
// The X server is asked, not the environment: WAYLAND_DISPLAY or
// XDG_SESSION_TYPE say what the login session is, but an X server nested in
// such a session (Xephyr, Xvfb) is a whole X desktop of its own, while an X
// client started from a shell without those variables may still talk to
// XWayland.  XWayland names its RandR outputs "XWAYLAND<n>", and newer
// versions also announce an XWAYLAND extension.
#pragma once

namespace Meterix::Platform {

enum class TDisplaySession {
  X11,       // Qt's xcb platform on a real X server
  XWayland,  // Qt's xcb platform on XWayland
  Wayland,   // Qt's wayland platform
  Other,     // offscreen, minimal and the like: no desktop at all
};

// Decided once, on first use after the QGuiApplication exists.
TDisplaySession DisplaySession();

// True under a Wayland compositor, with or without XWayland.
bool IsWaylandSession();

// Whether the parts that need a real X desktop (a window over a panel, a
// key grab on the root window, a strut) can work here.  True off any
// desktop too (Other), where those parts find nothing to talk to and
// behave as on an X server without a panel.
bool X11DesktopPartsAvailable();

}  // namespace Meterix::Platform
