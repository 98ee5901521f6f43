// Our modal windows above our own stay-on-top windows.
//
// A window that stays on top (a graph window by default, a notification,
// the tray popup) lies in the window manager's layer above normal windows.
// A modal window (a message box, a dialog, the password prompt) has no
// owner among them, or the hidden main form for one, so it opens in the
// normal layer: under them, and it holds the input while nobody can read
// it.  Once installed, every modal window of ours that is shown while one
// of our stay-on-top windows is visible is lifted into that layer for as
// long as it is shown, and our stay-on-top windows step down to the normal
// layer meanwhile: within one layer the window manager raises whatever is
// clicked, also a window the modal one blocks.  They go back up when the
// last lifted modal window is hidden.  A modal window shown while none is
// visible stays an ordinary window, above the other programs' windows only
// as much as any other.
//
// The layers are asked for on the native windows only (for a modal window
// after it is made and before it is mapped, where the window manager reads
// it): the widgets' own flags stay as their makers set them, so nothing is
// recreated and a widget made again has its own layer.  GUI thread only.
#pragma once

class QWidget;

namespace Meterix::Platform {

// Installs the application-wide watch; a second call does nothing.
void KeepModalWindowsAboveOwnTopWindows();

// Whether a window other than Except, of this program, is visible and
// stays on top.
bool OwnTopWindowShown(const QWidget* Except = nullptr);

}  // namespace Meterix::Platform
