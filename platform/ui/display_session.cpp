/*
 * Classifies the display from Qt's platform name and, for xcb, by questioning the X server over
 * Qt's own connection. The other queries all derive from DisplaySession, so they agree with each
 * other once the application exists.
 */
#include "platform/ui/display_session.h"

#include <xcb/xcb.h>

#include <QGuiApplication>
#include <QScreen>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace Meterix::Platform {

namespace {

bool HasXWaylandExtension(xcb_connection_t* C) {
  static const char Name[] = "XWAYLAND";
  // Waits for the server's reply, which xcb allocates with malloc, hence std::free. A failed
  // request gives null and counts as no extension.
  std::unique_ptr<xcb_query_extension_reply_t, decltype(&std::free)> Reply(
      xcb_query_extension_reply(C, xcb_query_extension(C, std::strlen(Name), Name), nullptr), &std::free);
  return Reply && Reply->present;
}

bool XServerIsXWayland() {
  auto* X11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
  if (X11 && X11->connection() && HasXWaylandExtension(X11->connection())) return true;
  // Qt names its xcb screens after the RandR outputs.
  for (const QScreen* S : QGuiApplication::screens())
    if (S->name().startsWith(QLatin1String("XWAYLAND"))) return true;
  return false;
}

TDisplaySession Detect() {
  const QString Platform = QGuiApplication::platformName();
  if (Platform == QLatin1String("xcb")) return XServerIsXWayland() ? TDisplaySession::XWayland : TDisplaySession::X11;
  if (Platform.startsWith(QLatin1String("wayland"))) return TDisplaySession::Wayland;
  return TDisplaySession::Other;
}

}  // namespace

TDisplaySession DisplaySession() {
  // Asked before the application exists, nothing is known yet: not kept.
  if (!qGuiApp) return TDisplaySession::Other;
  // Detect runs only on the first call that gets here, and its result holds for the rest of the
  // process.
  static const TDisplaySession Session = Detect();
  return Session;
}

bool IsWaylandSession() {
  const TDisplaySession S = DisplaySession();
  return S == TDisplaySession::XWayland || S == TDisplaySession::Wayland;
}

bool X11DesktopPartsAvailable() { return !IsWaylandSession(); }

}  // namespace Meterix::Platform
