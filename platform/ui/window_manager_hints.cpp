/*
 * Both functions change how the window manager treats one window by going through TX11Desktop.
 * They read a property before writing it back, so what other code stored there survives, and they
 * end with a flush because xcb otherwise holds the requests in its output buffer.
 */
#include "platform/ui/window_manager_hints.h"

#include <xcb/xcb.h>

#include <algorithm>
#include <vector>

#include "platform/ui/x11_desktop.h"

namespace Meterix::Platform {

namespace {

// The motif hints record: flags, functions, decorations, input mode,
// status.  A functions field with the ALL bit lists what is taken away.
constexpr uint32_t HintFunctions = 1;
constexpr uint32_t FuncAll = 1, FuncResize = 2, FuncMove = 4, FuncMinimize = 8, FuncMaximize = 16, FuncClose = 32;

}  // namespace

void SetMoveResizeAllowed(TX11Desktop& Desktop, uint32_t Window, bool Allowed) {
  const uint32_t Atom = Desktop.Atom("_MOTIF_WM_HINTS");
  std::vector<uint32_t> Hints = Desktop.Property32(Window, Atom);
  // A missing or short record is filled with zeros, so the indexing below stays in range.
  Hints.resize(5, 0);
  if (Allowed) {
    Hints[0] &= ~HintFunctions;
    Hints[1] = FuncAll;
  } else {
    // With the ALL bit set, clearing bits would give functions back, so such a record is replaced
    // by a plain list. A plain 62 becomes 62 & ~22 = 40, minimise and close.
    const bool Listed = (Hints[0] & HintFunctions) && !(Hints[1] & FuncAll);
    Hints[1] = Listed ? Hints[1] & ~(FuncMove | FuncResize | FuncMaximize) : FuncMinimize | FuncClose;
    Hints[0] |= HintFunctions;
  }
  Desktop.SetProperty32(Window, Atom, Atom, Hints);
  Desktop.Flush();
}

void SetSkipTaskbar(TX11Desktop& Desktop, uint32_t Window, bool Mapped) {
  const uint32_t Taskbar = Desktop.Atom("_NET_WM_STATE_SKIP_TASKBAR");
  const uint32_t Pager = Desktop.Atom("_NET_WM_STATE_SKIP_PAGER");
  if (Mapped) {
    Desktop.SendState(Window, true, Taskbar, Pager);
  } else {
    const uint32_t State = Desktop.Atom("_NET_WM_STATE");
    std::vector<uint32_t> Atoms = Desktop.Property32(Window, State);
    // Appending just the missing atoms makes repeated calls harmless.
    for (uint32_t A : {Taskbar, Pager})
      if (std::find(Atoms.begin(), Atoms.end(), A) == Atoms.end()) Atoms.push_back(A);
    Desktop.SetProperty32(Window, State, XCB_ATOM_ATOM, Atoms);
  }
  Desktop.Flush();
}

}  // namespace Meterix::Platform
