/*
 * Questions about an X server are put to xprop, xwininfo and xdotool as child processes, and their
 * printed text is searched for the answer. Only the framing check speaks the X protocol itself,
 * because it needs a window of its own to map and follow. When a window manager is replaced, its
 * mark is removed first, then the new mark is waited for, then the framing check is made.
 */
#include "tests/support/x11_tools.h"

#include <unistd.h>
#include <xcb/xcb.h>

#include <regex>
#include <sstream>
#include <thread>

#include "tests/support/temp_data_folder.h"
#include "tests/support/wait_for.h"

namespace Meterix::Testing {

std::string MissingProgram(const std::vector<std::string>& Programs) {
  for (const std::string& Program : Programs)
    if (access(Program.c_str(), X_OK) != 0) return Program;
  return {};
}

// Both separators are three characters long, so the list starts at Eq + 3 either way. Base 0 lets
// stoll read decimal and 0x forms alike: "window id # 0x1a, 0x2b" gives 26 and 43. One item that
// is no number empties the whole result, so a caller never gets a partial list.
std::vector<long long> ParseXPropNumbers(const std::string& Out) {
  std::vector<long long> Result;
  size_t Eq = Out.find(" = ");
  if (Eq == std::string::npos) Eq = Out.find(" # ");
  if (Eq == std::string::npos) return Result;
  std::istringstream In(Out.substr(Eq + 3));
  for (std::string Item; std::getline(In, Item, ',');) {
    try {
      Result.push_back(std::stoll(Item, nullptr, 0));
    } catch (...) {
      return {};
    }
  }
  return Result;
}

std::string ToolOutput(const std::vector<std::string>& Args) {
  std::string Out;
  RunProgram(Args, &Out);
  return Out;
}

// The exit code alone does not decide: the output must also name a window.
bool WindowManagerAnnounced() {
  std::string Out;
  return RunProgram({"/usr/bin/xprop", "-root", "_NET_SUPPORTING_WM_CHECK"}, &Out) == 0 &&
         Out.find("window id") != std::string::npos;
}

void ForgetWindowManager() { RunProgram({"/usr/bin/xprop", "-root", "-remove", "_NET_SUPPORTING_WM_CHECK"}); }

bool WindowManagerFramesWindows(std::chrono::milliseconds Limit) {
  xcb_connection_t* Connection = xcb_connect(nullptr, nullptr);
  // xcb_connect returns an object even on failure, and that object must still be disconnected.
  if (xcb_connection_has_error(Connection)) {
    xcb_disconnect(Connection);
    return false;
  }
  xcb_screen_t* Screen = xcb_setup_roots_iterator(xcb_get_setup(Connection)).data;
  const xcb_window_t Probe = xcb_generate_id(Connection);
  xcb_create_window(Connection, XCB_COPY_FROM_PARENT, Probe, Screen->root, 0, 0, 1, 1, 0,
                    XCB_WINDOW_CLASS_INPUT_OUTPUT, Screen->root_visual, 0, nullptr);
  // The parent of Window, or none when the window no longer exists.
  auto ParentOf = [Connection](xcb_window_t Window) {
    xcb_query_tree_reply_t* Tree = xcb_query_tree_reply(Connection, xcb_query_tree(Connection, Window), nullptr);
    const xcb_window_t Parent = Tree ? Tree->parent : xcb_window_t(XCB_WINDOW_NONE);
    free(Tree);
    return Parent;
  };
  // Mapped again at every look: a map request the manager dropped is made
  // anew, and one for a window it has framed already only raises it.
  xcb_window_t Frame = XCB_WINDOW_NONE;
  const auto Step = std::chrono::milliseconds(10);
  const bool Framed = WaitFor(
      [&] {
        xcb_map_window(Connection, Probe);
        // Waiting for this reply also flushes the map request queued before it.
        Frame = ParentOf(Probe);
        return Frame != XCB_WINDOW_NONE && Frame != Screen->root;
      },
      Limit, Step);
  xcb_destroy_window(Connection, Probe);
  // Limit applies to each wait separately, so a call can take about twice as long. Asking for the
  // frame's parent also sends the queued destroy request.
  const bool Gone = Framed && WaitFor([&] { return ParentOf(Frame) == XCB_WINDOW_NONE; }, Limit, Step);
  xcb_disconnect(Connection);
  return Framed && Gone;
}

std::string FindVisibleWindow(const std::string& NamePattern) {
  std::istringstream Ids(ToolOutput({"/usr/bin/xdotool", "search", "--onlyvisible", "--name", NamePattern}));
  std::string Id;
  // Extraction stops at the first whitespace, so only the first id is taken; empty output leaves
  // Id empty.
  Ids >> Id;
  return Id;
}

TX11WindowFacts QueryX11Window(const std::string& Id, bool WithFamily) {
  TX11WindowFacts Facts;
  Facts.Found = RunProgram({"/usr/bin/xwininfo", "-id", Id}, &Facts.Raw) == 0;
  if (!Facts.Found) return Facts;
  std::smatch M;
  auto Number = [&](const char* Label, int& Value) {
    // A label without a match leaves Value at Missing. The sign is accepted because a window may
    // lie left of or above the screen's origin.
    if (std::regex_search(Facts.Raw, M, std::regex(std::string(Label) + ":\\s+(-?[0-9]+)"))) Value = std::stoi(M[1]);
  };
  Number("Absolute upper-left X", Facts.X);
  Number("Absolute upper-left Y", Facts.Y);
  Number("Width", Facts.Width);
  Number("Height", Facts.Height);
  Facts.Viewable = Facts.Raw.find("Map State: IsViewable") != std::string::npos;
  // The family is another listing of xwininfo's.
  std::string Tree;
  // If this second listing fails, Parent and Root stay 0 while Found remains true.
  if (WithFamily && RunProgram({"/usr/bin/xwininfo", "-children", "-id", Id}, &Tree) == 0) {
    if (std::regex_search(Tree, M, std::regex("Root window id: (0x[0-9a-f]+)")))
      Facts.Root = std::stoul(M[1], nullptr, 16);
    if (std::regex_search(Tree, M, std::regex("Parent window id: (0x[0-9a-f]+)")))
      Facts.Parent = std::stoul(M[1], nullptr, 16);
  }
  return Facts;
}

TX11WindowFacts QueryX11Window(unsigned long Id, bool WithFamily) {
  return QueryX11Window(std::to_string(Id), WithFamily);
}

}  // namespace Meterix::Testing
