// The notification-area icon over QSystemTrayIcon; see tray_icon.h.
#include "shell/tray_icon.h"

#include <QApplication>
#include <QEvent>
#include <QIcon>
#include <QMenu>
#include <QPixmap>
#include <QSystemTrayIcon>
#include <QWidget>
#include <cstring>

#include "core/system/os_util.h"
#include "platform/ui/run_guarded.h"

namespace Meterix {

namespace {

// Qt's window class for an icon embedded by the XEmbed protocol.  It is
// private to Qt, so we know it by its class name only.
constexpr const char* EmbedWindowClass = "QSystemTrayIconSys";

bool IsEmbedWindow(const QObject* Object) {
  return Object->isWidgetType() && std::strcmp(Object->metaObject()->className(), EmbedWindowClass) == 0;
}

}  // namespace

TCustomTrayIcon::TCustomTrayIcon(QObject* Owner) : QObject(Owner), FIconSize(OSUtilities().GetSmallIconSize()) {}

TCustomTrayIcon::~TCustomTrayIcon() = default;

void TCustomTrayIcon::SetVisible(bool Value) {
  if (Value == FVisible) return;
  FVisible = Value;
  DoSetVisible(Value);
}

bool TCustomTrayIcon::SetIcon(const Platform::TBitmap32& Picture) {
  if (FIcon.SamePixels(Picture)) return false;
  FIcon.Assign(Picture);
  ++FIconUpdates;
  IconChanged();
  return true;
}

TTrayIcon::TTrayIcon(QObject* Owner) : TCustomTrayIcon(Owner), FNative(new QSystemTrayIcon(this)) {
  connect(FNative, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason Reason) {
    if (Reason == QSystemTrayIcon::Trigger && OnClick) Platform::RunGuarded(OnClick);
  });
  UpdateToolTip();
  // The embedded window is Qt's and is made again whenever a tray
  // appears, so its enter and leave events are caught application-wide.
  qApp->installEventFilter(this);
}

TTrayIcon::~TTrayIcon() {
  if (qApp) qApp->removeEventFilter(this);
  FNative->hide();
}

void TTrayIcon::SetPopupMenu(QMenu* Menu) {
  TCustomTrayIcon::SetPopupMenu(Menu);
  FNative->setContextMenu(Menu);
}

void TTrayIcon::SetCustomPopup(bool Value) {
  if (Value == FCustomPopup) return;
  FCustomPopup = Value;
  UpdateToolTip();
  IconChanged();
}

void TTrayIcon::UpdateToolTip() {
  // The title is the program file's name, which Qt takes as the
  // application name unless the program sets another.
  FNative->setToolTip(FCustomPopup ? QString() : QCoreApplication::applicationName());
}

void TTrayIcon::IconChanged() {
  if (Icon().Empty()) {
    FNative->setIcon(QIcon());
    FNative->setVisible(false);
    return;
  }
  FNative->setIcon(QIcon(QPixmap::fromImage(Icon().Image())));
  FNative->setVisible(Visible());
}

// A tray shows nothing for an icon without a picture (and Qt complains), so
// the native icon appears with its first picture.
void TTrayIcon::DoSetVisible(bool Value) { FNative->setVisible(Value && !Icon().Empty()); }

QWidget* TTrayIcon::EmbedWindow() const {
  if (!Visible()) return nullptr;
  for (QWidget* W : QApplication::topLevelWidgets())
    if (IsEmbedWindow(W)) return W;
  return nullptr;
}

bool TTrayIcon::SupportsHoverEvent() const { return EmbedWindow() != nullptr; }

bool TTrayIcon::eventFilter(QObject* Watched, QEvent* Event) {
  const QEvent::Type Type = Event->type();
  if ((Type == QEvent::Enter || Type == QEvent::Leave) && IsEmbedWindow(Watched)) {
    const std::function<void()>& Handler = Type == QEvent::Enter ? OnPopupOpen : OnPopupClose;
    if (Handler) Platform::RunGuarded(Handler);
  }
  return false;
}

}  // namespace Meterix
