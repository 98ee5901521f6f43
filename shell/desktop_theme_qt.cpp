#include "shell/desktop_theme_qt.h"

#include <QApplication>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDBusVariant>
#include <QPalette>

#include "shell/dark_mode.h"

namespace Meterix {

namespace {

const QString PortalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString PortalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString SettingsInterface = QStringLiteral("org.freedesktop.portal.Settings");
const QString Appearance = QStringLiteral("org.freedesktop.appearance");
const QString ColorScheme = QStringLiteral("color-scheme");

// Read wraps the value in one more variant than the signal does (older
// portals); unwrap whatever depth arrives.
bool SchemeValue(QVariant V, unsigned& Out) {
  for (int Depth = 0; Depth < 4 && V.canConvert<QDBusVariant>() && V.userType() == qMetaTypeId<QDBusVariant>();
       ++Depth)
    V = V.value<QDBusVariant>().variant();
  if (V.userType() != QMetaType::UInt && V.userType() != QMetaType::Int) return false;
  Out = V.toUInt();
  return true;
}

}  // namespace

TDesktopThemeQt::TDesktopThemeQt(const QDBusConnection& Bus, int PortalWaitMs) : FBus(Bus) {
  RecordPalette();
  if (QCoreApplication::instance()) QCoreApplication::instance()->installEventFilter(this);
  if (FBus.isConnected()) {
    // Subscribed before the first read, so a change in between is not lost,
    // and by path and interface only: the portal may not be running yet, and
    // whichever process takes its name later sends the notice.
    // QtDBus matches the slot by its parameter types, and the variant type
    // is known to it only once registered.
    qRegisterMetaType<QDBusVariant>();
    FSubscribed = FBus.connect(QString(), PortalPath, SettingsInterface, QStringLiteral("SettingChanged"), this,
                               SLOT(SettingChanged(QString,QString,QDBusVariant)));
    ReadPortal(PortalWaitMs);
  }
  Platform::SetDesktopThemeProvider(this);
}

TDesktopThemeQt::~TDesktopThemeQt() {
  Platform::SetDesktopThemeProvider(nullptr);
  if (FSubscribed)
    FBus.disconnect(QString(), PortalPath, SettingsInterface, QStringLiteral("SettingChanged"), this,
                    SLOT(SettingChanged(QString,QString,QDBusVariant)));
}

void TDesktopThemeQt::ReadPortal(int WaitMs) {
  QDBusMessage Call = QDBusMessage::createMethodCall(PortalService, PortalPath, SettingsInterface, QStringLiteral("Read"));
  Call << Appearance << ColorScheme;
  const QDBusMessage Reply = FBus.call(Call, QDBus::Block, WaitMs);
  unsigned Value = 0;
  if (Reply.type() != QDBusMessage::ReplyMessage || Reply.arguments().isEmpty() ||
      !SchemeValue(Reply.arguments().first(), Value))
    return;
  FPortalValue.store(Value);
  FPortalAnswered = true;
}

void TDesktopThemeQt::SettingChanged(const QString& Namespace, const QString& Key, const QDBusVariant& Value) {
  unsigned Scheme = 0;
  if (Namespace != Appearance || Key != ColorScheme || !SchemeValue(Value.variant(), Scheme)) return;
  FPortalValue.store(Scheme);
  FPortalAnswered = true;
  emit ColorSchemeChanged(Scheme);
}

Platform::TSchemeAnswer TDesktopThemeQt::PortalScheme() const {
  return Platform::PortalSchemeAnswer(FPortalValue.load());
}

Platform::TSchemeAnswer TDesktopThemeQt::PaletteScheme() const {
  return FPaletteDark.load() ? Platform::TSchemeAnswer::Dark : Platform::TSchemeAnswer::Light;
}

void TDesktopThemeQt::RecordPalette() {
  // Once dark mode owns the palette it no longer tells what the desktop
  // wants.
  if (TDarkMode::EnabledInProcess() || !qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return;
  const QColor W = QGuiApplication::palette().color(QPalette::Active, QPalette::Window);
  FPaletteDark.store(Platform::IsDarkColor(unsigned(W.red()), unsigned(W.green()), unsigned(W.blue())));
}

bool TDesktopThemeQt::eventFilter(QObject* Watched, QEvent* Event) {
  if (Watched == QCoreApplication::instance() && Event->type() == QEvent::ApplicationPaletteChange) RecordPalette();
  return QObject::eventFilter(Watched, Event);
}

}  // namespace Meterix
