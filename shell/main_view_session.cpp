// What the desktop the program runs on cannot offer, told once per run.
//
// A Wayland compositor (XWayland included) takes no window over its panel,
// no key grab on the whole desktop and no reserved screen edge: the
// taskbar widget, the global hot keys and graph docking are switched off
// where they are made (platform/ui/display_session.h), and this says so.
//
// A Wayland desktop may also have no notification area at all: the icon
// needs a StatusNotifierItem host on the session bus, and a compositor on
// its own brings none.  The program never ends for that: it opens the
// graph windows, whose right-click menu holds the program's windows and
// Exit, and says so.  With no adapter active (a first run that counts
// nothing yet) that is the first adapter's window, or there would be no
// way in at all.  On X the tray may come later (a panel started after
// us) and the icon then embeds itself or registers with it, so nothing is
// opened there.
//
// The note goes to standard error as well, where a session's log keeps it
// after the window has closed itself.
#include <cstdio>
#include <string>

#include "core/settings/language.h"
#include "platform/ui/display_session.h"
#include "traffic/adapter_list.h"
#include "shell/adapter_item_ex.h"
#include "shell/main_view.h"
#include "shell/timed_message.h"
#include "shell/tray_icon.h"

namespace Meterix {

bool TfmMainView::GraphsStandInForTray() const {
  return Platform::IsWaylandSession() && !TrayIcon().HostPresent();
}

void TfmMainView::TellDesktopLimits() {
  static bool Told = false;
  if (Told || !Platform::IsWaylandSession()) return;
  Told = true;
  std::string Text = Language().Translate(
      "This is a Wayland session: the taskbar widget, the global hot keys and docking the graph window at a screen "
      "edge are not available in it. Counting and the program's windows work as usual.");
  if (GraphsStandInForTray()) {
    ShowAlertGraphs();
    TAdapterList& L = AdapterList();
    for (int I = 0; I < L.Count() && !L.AnyGraphShown(); ++I)
      if (auto* Item = dynamic_cast<TAdapterItemEx*>(&L[I])) Item->ShowGraph();
    Text += "\n\n" + Language().Translate(
                         "The desktop has no notification area for the program's icon. The graph window is open "
                         "instead: its right-click menu opens the program's other windows and Exit.");
  }
  std::fprintf(stderr, "%s\n", Text.c_str());
  std::fflush(stderr);
  TfmTimedMessage::ShowTimed(60, Text);
}

}  // namespace Meterix
