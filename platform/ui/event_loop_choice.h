// Which event loop the GUI thread runs, and how finished pictures reach
// the X server: both chosen for an idle meter that wakes once a second for
// its step and sleeps again.
//
// The toolkit's own loop does that wake in well under half the
// instructions of the GLib loop it picks by default, and nothing in the
// program needs GLib's sources dispatched (no GTK, no GIO callbacks: D-Bus
// goes through the toolkit).  So the program asks for the toolkit's own
// loop (QT_NO_GLIB=1).
//
// The toolkit hands pictures over through shared memory by default, and
// before it paints a window again it waits for the server to be done with
// the last one: a round trip on every repaint, which wakes the GUI thread
// a second time and the toolkit's X reader thread as well.  The windows
// repainted every second (the taskbar widget, the graph windows) are a few
// tens to a few hundred kilobytes, which a plain put over the socket
// carries with no round trip; so the program asks for that
// (QT_XCB_NO_MITSHM=1).
//
// A variable the user set, in either sense (an empty QT_NO_GLIB keeps
// GLib), is left as it is.
#pragma once

namespace Meterix::Platform {

class TEventLoopChoice {
 public:
  // Before the application object is made: its loop and its X connection
  // are set up then.
  TEventLoopChoice();
  // Once it is made.  The variables the choice set go again, so that the
  // programs started from here (a browser, the user's own command) get the
  // environment the user gave this one.  The program runs no other thread
  // with a loop or an X connection of its own that would read them later.
  void Made();
  TEventLoopChoice(const TEventLoopChoice&) = delete;
  TEventLoopChoice& operator=(const TEventLoopChoice&) = delete;

 private:
  bool FSetLoop = false;
  bool FSetTransport = false;
};

}  // namespace Meterix::Platform
