/*
 * Switches a Qt widget application to the dark look, once per process, and marks its top-level X11
 * windows as dark. Enable first saves the light colours that are needed later, then installs the
 * colour resolver, the style and the palette, and last an event filter on the application. From
 * then on each new native surface passes through eventFilter, which hands top-level windows to
 * MarkWindowDark. A process-wide flag keeps a second object from installing anything again.
 */
#include "shell/dark_mode.h"

#include <xcb/xcb.h>

#include <QApplication>
#include <QGuiApplication>
#include <QPlatformSurfaceEvent>
#include <QWindow>
#include <atomic>
#include <cstring>

#include "platform/ui/palette_colors.h"
#include "shell/dark_colors.h"
#include "shell/dark_style.h"

namespace Meterix {

namespace {

std::atomic<bool> EnabledOnce{false};

xcb_connection_t* QtConnection() {
  if (QGuiApplication::platformName() != QLatin1String("xcb")) return nullptr;
  auto* X11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
  return X11 ? X11->connection() : nullptr;
}

// The 0 asks the server to create the atom when it does not exist yet. A failed request gives a
// null reply, which becomes XCB_ATOM_NONE, and free accepts the null.
xcb_atom_t InternAtom(xcb_connection_t* C, const char* Name) {
  xcb_intern_atom_reply_t* Reply =
      xcb_intern_atom_reply(C, xcb_intern_atom(C, 0, static_cast<uint16_t>(std::strlen(Name)), Name), nullptr);
  const xcb_atom_t Atom = Reply ? Reply->atom : xcb_atom_t(XCB_ATOM_NONE);
  free(Reply);
  return Atom;
}

}  // namespace

void MarkWindowDark(QWindow* Window) {
  xcb_connection_t* C = Window ? QtConnection() : nullptr;
  // The handle is tested before winId is used below, because winId would itself create a native
  // window that does not exist yet.
  if (!C || !Window->handle()) return;
  // Each atom costs a round trip to the server, so both are looked up on the first call and kept
  // for the life of the process.
  static const xcb_atom_t Variant = InternAtom(C, "_GTK_THEME_VARIANT");
  static const xcb_atom_t Utf8 = InternAtom(C, "UTF8_STRING");
  if (Variant == xcb_atom_t(XCB_ATOM_NONE) || Utf8 == xcb_atom_t(XCB_ATOM_NONE)) return;
  // On Qt's own connection: the request is queued behind the window's
  // creation and ahead of its mapping, whatever Qt has flushed so far.
  static const char Dark[] = "dark";
  xcb_change_property(C, XCB_PROP_MODE_REPLACE, static_cast<xcb_window_t>(Window->winId()), Variant, Utf8, 8,
                      sizeof Dark - 1, Dark);
}

TDarkMode::TDarkMode(QObject* Owner) : QObject(Owner) {}

TDarkMode::~TDarkMode() = default;

bool TDarkMode::IsDarkModeSupported() { return qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr; }

bool TDarkMode::EnabledInProcess() { return EnabledOnce.load(); }

QPalette TDarkMode::DarkPalette() {
  QPalette P;
  auto Set = [&P](QPalette::ColorRole Role, int Index) {
    for (auto Group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) P.setColor(Group, Role, DarkColor(Index));
  };
  Set(QPalette::Window, 15);
  Set(QPalette::WindowText, 18);
  Set(QPalette::Base, 5);
  Set(QPalette::AlternateBase, 22);
  Set(QPalette::Text, 8);
  Set(QPalette::Button, 15);
  Set(QPalette::ButtonText, 18);
  Set(QPalette::BrightText, 14);
  Set(QPalette::Light, 20);
  Set(QPalette::Midlight, 22);
  Set(QPalette::Dark, 16);
  Set(QPalette::Mid, 16);
  Set(QPalette::Shadow, 21);
  Set(QPalette::Highlight, 13);
  Set(QPalette::HighlightedText, 14);
  Set(QPalette::ToolTipBase, 24);
  Set(QPalette::ToolTipText, 23);
  Set(QPalette::PlaceholderText, 17);
  // Links need to read on a dark ground: the highlight's blue.
  Set(QPalette::Link, 13);
  Set(QPalette::LinkVisited, 13);
  // Must come after the calls above: Set writes all three groups, so a later Set of these roles
  // would replace the disabled grey with the normal text colour.
  for (auto Role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
    P.setColor(QPalette::Disabled, Role, DarkColor(17));
  return P;
}

void TDarkMode::Enable() {
  if (FEnabled || !IsDarkModeSupported()) return;
  // exchange tests and sets in one step. A later object reports itself enabled but installs no
  // filter of its own.
  if (EnabledOnce.exchange(true)) {
    FEnabled = true;
    return;
  }
  // The light values that have no dark counterpart, and the palette that
  // calendars keep, are taken before anything changes.
  const QPalette Light = QApplication::palette();
  RecordLightCaptionGradients(Light.color(QPalette::Active, QPalette::Highlight),
                              Light.color(QPalette::Inactive, QPalette::Window));
  Platform::SetSystemColorResolver(&DarkSystemColor);
  // The application takes ownership of the style, so nothing here deletes it.
  QApplication::setStyle(new TDarkStyle(Light));
  QApplication::setPalette(DarkPalette());
  // Qt drops the filter when this object is destroyed, so the object that enabled dark mode has to
  // live as long as windows are being created.
  qApp->installEventFilter(this);
  FEnabled = true;
}

bool TDarkMode::eventFilter(QObject* Watched, QEvent* Event) {
  if (Event->type() == QEvent::PlatformSurface &&
      static_cast<QPlatformSurfaceEvent*>(Event)->surfaceEventType() == QPlatformSurfaceEvent::SurfaceCreated)
    if (auto* Window = qobject_cast<QWindow*>(Watched); Window && Window->isTopLevel()) MarkWindowDark(Window);
  return QObject::eventFilter(Watched, Event);
}

}  // namespace Meterix
