// What the tests ask of an X server through the standard X tools (xprop and
// xwininfo from x11-utils, xdotool) rather than through the
// toolkit under test: an outside client's word is the evidence.  Free of
// Qt, so that tests of whole programs use it as well as widget tests.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace Meterix::Testing {

// The first of the programs (absolute paths) that cannot be run here;
// empty when all can.  Tests skip with it and the packages that bring it.
std::string MissingProgram(const std::vector<std::string>& Programs);

// Runs a tool with an argument list and returns its standard output,
// whatever its exit code.
std::string ToolOutput(const std::vector<std::string>& Args);

// The numbers of an xprop line ("NAME(CARDINAL) = 1, 2, 3"); empty when
// the property is missing.  Window lists read "window id # 0x…, 0x…".
std::vector<long long> ParseXPropNumbers(const std::string& Out);

// A window manager marks the root window with _NET_SUPPORTING_WM_CHECK
// once it manages the screen.  An earlier one leaves the mark behind, so
// it is removed before the next is started and waited for.
bool WindowManagerAnnounced();
void ForgetWindowManager();
// The mark comes before the manager handles map requests: a window mapped
// in that gap is never framed, mapped or exposed (openbox drops its
// request).  This maps a probe window of its own connection on the
// display of DISPLAY until the manager frames it, destroys it and waits
// until the manager has let the frame go, so that no test meets the probe
// in the window list; false when Limit passes first.
bool WindowManagerFramesWindows(std::chrono::milliseconds Limit);

// The first visible window whose name matches the pattern (xdotool
// search), as xdotool prints its id; empty when there is none.
std::string FindVisibleWindow(const std::string& NamePattern);

// What xwininfo says of a window: mapped or not, its absolute place and
// size (Missing where xwininfo printed no such line), with WithFamily its
// parent and root (one more listing), and the text for failure messages.
struct TX11WindowFacts {
  static constexpr int Missing = -100000;
  bool Found = false;
  bool Viewable = false;
  int X = Missing, Y = Missing, Width = Missing, Height = Missing;
  unsigned long Parent = 0, Root = 0;
  std::string Raw;
};
TX11WindowFacts QueryX11Window(const std::string& Id, bool WithFamily = false);
TX11WindowFacts QueryX11Window(unsigned long Id, bool WithFamily = false);

}  // namespace Meterix::Testing
