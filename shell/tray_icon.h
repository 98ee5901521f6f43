// The program's icon in the notification area.
//
// TCustomTrayIcon holds what any notification area needs: the picture,
// the menu opened by a right click, the left-click event and visibility.
// TTrayIcon puts it on the desktop as a StatusNotifierItem of our own
// while a watcher owns its name on the session bus, and as the XEmbed icon
// of QSystemTrayIcon otherwise.  It follows the watcher: one appearing
// after the program (a panel started later) gets the item at once, and the
// embedded icon goes; one leaving brings the embedded icon back.
// QSystemTrayIcon would speak D-Bus itself, but only when a watcher was
// there at its first look, once per process.
//
// The picture is handed to the desktop only when its pixels differ from
// the picture shown: the tray graph is redrawn every second, and most
// seconds of an idle line draw the same icon again.
//
// Hover (the pointer resting on the icon, and leaving it) exists only for
// an XEmbed icon, which is a window of our own inside the tray: its enter
// and leave events are the notices.  A StatusNotifierItem host tells its
// items nothing about the pointer, so there SupportsHoverEvent answers
// false, the way SupportsClickEvent answers for clicks on a tray that
// reports none, and the program offers no hover choice.
#pragma once

#include <QMenu>
#include <QObject>
#include <QPointer>
#include <cstdint>
#include <functional>

#include "core/system/display_metrics.h"
#include "platform/graphics/bitmap32.h"

class QSystemTrayIcon;
class QWidget;

namespace Meterix {

namespace Platform {
class TStatusNotifierItem;
}

class TCustomTrayIcon : public QObject {
  Q_OBJECT

 public:
  explicit TCustomTrayIcon(QObject* Owner = nullptr);
  ~TCustomTrayIcon() override;

  bool Visible() const { return FVisible; }
  // Nothing happens when the value is unchanged.
  void SetVisible(bool Value);

  // The system's small-icon size, read at creation; pictures for the icon
  // are drawn at this size.
  virtual TPoint GetIconSize() const { return FIconSize; }

  QMenu* PopupMenu() const { return FPopupMenu; }
  virtual void SetPopupMenu(QMenu* Menu) { FPopupMenu = Menu; }

  // The picture shown.
  const Platform::TBitmap32& Icon() const { return FIcon; }
  // Shows Picture unless it is, pixel for pixel, the picture shown
  // already; true when it was handed over.
  bool SetIcon(const Platform::TBitmap32& Picture);
  // Pictures handed to the desktop since creation.
  uint64_t IconUpdates() const { return FIconUpdates; }

  // Left click on the icon.
  std::function<void()> OnClick;

  virtual bool SupportsClickEvent() const { return false; }
  virtual bool SupportsHoverEvent() const { return false; }

 protected:
  // The picture in Icon() changed: pass it on to the desktop.
  virtual void IconChanged() = 0;
  virtual void DoSetVisible(bool Value) = 0;

 private:
  bool FVisible = false;
  TPoint FIconSize;
  QPointer<QMenu> FPopupMenu;
  Platform::TBitmap32 FIcon;
  uint64_t FIconUpdates = 0;
};

class TTrayIcon : public TCustomTrayIcon {
  Q_OBJECT

 public:
  explicit TTrayIcon(QObject* Owner = nullptr);
  ~TTrayIcon() override;

  void SetPopupMenu(QMenu* Menu) override;

  // Hover mode: the desktop's own tooltip with the title is suppressed so
  // that the program can show its own popup.
  bool CustomPopup() const { return FCustomPopup; }
  void SetCustomPopup(bool Value);

  // The pointer came to rest on the icon; it left the icon.
  std::function<void()> OnPopupOpen;
  std::function<void()> OnPopupClose;

  bool SupportsClickEvent() const override { return true; }
  // True while the icon is embedded as an XEmbed window; known once the
  // icon has been made visible.
  bool SupportsHoverEvent() const override;

  // The window of an XEmbed icon, or nullptr (StatusNotifierItem, no tray,
  // not visible).
  QWidget* EmbedWindow() const;
  QSystemTrayIcon& Native();
  // Qt's XEmbed icon is never made nor asked on the wayland platform.
  static bool QtTrayUsable();
  // The icon is shown as a StatusNotifierItem (a watcher is there).
  bool OnStatusNotifierHost() const;
  // Some notification area can show the icon now: a StatusNotifierItem
  // watcher or an XEmbed tray.
  bool HostPresent() const;

 protected:
  void IconChanged() override;
  void DoSetVisible(bool Value) override;
  bool eventFilter(QObject* Watched, QEvent* Event) override;

 private:
  void UpdateToolTip();
  // The desktop's tooltip: the title, or none in hover mode.
  QString ToolTip() const;
  // Shows the icon through the mechanism the desktop offers now, handing it
  // the picture when it is new or the mechanism changed.
  void Place(bool NewPicture);

  QSystemTrayIcon* FNative = nullptr;  // a child of this object, made when first needed
  Platform::TStatusNotifierItem* FItem;  // a child of this object
  bool FCustomPopup = false;
  bool FOnItem = false;  // the mechanism that has the current picture
};

}  // namespace Meterix
