// What the desktop the program runs on cannot offer, told once per run.
//
// A Wayland compositor (XWayland included) takes no window over its panel,
// no key grab on the whole desktop and no reserved screen edge: the
// taskbar widget, the global hot keys and graph docking are switched off
// where they are made (platform/ui/display_session.h), and this says so.
//
// Any desktop may also have no notification area at all: the icon needs a
// StatusNotifierItem host on the session bus or, on X, an XEmbed tray, and
// a compositor on its own brings neither, nor does a window manager with a
// panel that has no tray.  The program never ends for that: when monitoring
// starts and no tray can take the icon, it opens the graph windows, whose
// right-click menu holds the program's windows and Exit, and says so.  With
// no adapter active (a first run that counts nothing yet) that is the first
// adapter's window, or there would be no way in at all.  A tray that comes
// later (a panel started after us) still gets the icon; the windows stay
// open until the user closes them.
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

// Off any desktop (offscreen) there is nobody to see a window either.
bool TfmMainView::GraphsStandInForTray() const {
  return Platform::DisplaySession() != Platform::TDisplaySession::Other && !TrayIcon().HostPresent();
}

void TfmMainView::TellDesktopLimits() {
  static bool Told = false;
  if (Told) return;
  const bool Wayland = Platform::IsWaylandSession();
  const bool StandIn = GraphsStandInForTray();
  if (!Wayland && !StandIn) return;
  Told = true;
  std::string Text;
  if (Wayland)
    Text = Language().Translate(
        "This is a Wayland session: the taskbar widget, the global hot keys and docking the graph window at a screen "
        "edge are not available in it. Counting and the program's windows work as usual.");
  if (StandIn) {
    ShowAlertGraphs();
    TAdapterList& L = AdapterList();
    for (int I = 0; I < L.Count() && !L.AnyGraphShown(); ++I)
      if (auto* Item = dynamic_cast<TAdapterItemEx*>(&L[I])) Item->ShowGraph();
    Text += (Text.empty() ? "" : "\n\n") +
            Language().Translate(
                "The desktop has no notification area for the program's icon. The graph window is open "
                "instead: its right-click menu opens the program's other windows and Exit.");
  }
  std::fprintf(stderr, "%s\n", Text.c_str());
  std::fflush(stderr);
  TfmTimedMessage::ShowTimed(60, Text);
}

}  // namespace Meterix
