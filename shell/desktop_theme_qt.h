// The GUI's side of the desktop colour scheme: the desktop portal's
// color-scheme setting over D-Bus, and the desktop palette's luminance,
// for platform/os's IsDarkTheme (desktop_theme.h).
//
// The portal is read once when this object is made, with a bounded wait so
// that a slow or wedged portal cannot hold up start-up, and afterwards kept
// current by its SettingChanged signal.  A change only updates the answer
// and emits ColorSchemeChanged: dark mode is decided at start, so nothing
// on screen follows it until the next start.
//
// The palette is the desktop's own: it is recorded here, before dark mode
// may replace the application palette, and followed on palette changes
// only while dark mode is off.
//
// Made and destroyed on the GUI thread; the answers may be read from any
// thread.
#pragma once

#include <QDBusConnection>
#include <QDBusVariant>
#include <QObject>
#include <atomic>

#include "platform/os/desktop_theme.h"

namespace Meterix {

class TDesktopThemeQt : public QObject, public Platform::TDesktopThemeProvider {
  Q_OBJECT

 public:
  static constexpr int DefaultPortalWaitMs = 2500;

  // Installs itself as the provider; removes itself when destroyed.
  explicit TDesktopThemeQt(const QDBusConnection& Bus = QDBusConnection::sessionBus(),
                           int PortalWaitMs = DefaultPortalWaitMs);
  ~TDesktopThemeQt() override;

  Platform::TSchemeAnswer PortalScheme() const override;
  Platform::TSchemeAnswer PaletteScheme() const override;
  // Whether the portal answered the first read, and whether its change
  // notice is subscribed.
  bool PortalAnswered() const { return FPortalAnswered; }
  bool Subscribed() const { return FSubscribed; }

 signals:
  // The portal announced a new colour scheme (0 none, 1 dark, 2 light).
  void ColorSchemeChanged(unsigned Value);

 protected:
  bool eventFilter(QObject* Watched, QEvent* Event) override;

 private slots:
  void SettingChanged(const QString& Namespace, const QString& Key, const QDBusVariant& Value);

 private:
  void ReadPortal(int WaitMs);
  void RecordPalette();

  QDBusConnection FBus;
  std::atomic<unsigned> FPortalValue{0};
  std::atomic<bool> FPaletteDark{false};
  bool FPortalAnswered = false;
  bool FSubscribed = false;
};

}  // namespace Meterix
