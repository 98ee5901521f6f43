// Which event loop the GUI thread runs.  An idle meter wakes once a second
// for its step and sleeps again; the toolkit's own loop does that wake in
// well under half the instructions of the GLib loop it picks by default,
// and nothing in the program needs GLib's sources dispatched (no GTK, no
// GIO callbacks: D-Bus goes through the toolkit).  So the program asks for
// the toolkit's own loop, unless the user set QT_NO_GLIB in either sense
// (an empty value keeps GLib), which is left as it is.
#pragma once

namespace Meterix::Platform {

class TEventLoopChoice {
 public:
  // Before the application object is made: its loop is chosen then.
  TEventLoopChoice();
  // Once it is made.  The variable the choice set goes again, so that the
  // programs started from here (a browser, the user's own command) get the
  // environment the user gave this one.  The program runs no other thread
  // with a loop of its own that would read it later.
  void Made();
  TEventLoopChoice(const TEventLoopChoice&) = delete;
  TEventLoopChoice& operator=(const TEventLoopChoice&) = delete;

 private:
  bool FSet = false;
};

}  // namespace Meterix::Platform
