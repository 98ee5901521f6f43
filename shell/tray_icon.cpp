// The notification-area icon: our StatusNotifierItem where a watcher is,
// QSystemTrayIcon's XEmbed icon otherwise; see tray_icon.h.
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
#include "platform/ui/status_notifier_item.h"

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

TTrayIcon::TTrayIcon(QObject* Owner)
    : TCustomTrayIcon(Owner),
      FItem(new Platform::TStatusNotifierItem(QCoreApplication::applicationName(), this)) {
  connect(FItem, &Platform::TStatusNotifierItem::Activated, this, [this] {
    if (OnClick) Platform::RunGuarded(OnClick);
  });
  connect(FItem, &Platform::TStatusNotifierItem::WatcherChanged, this, [this] { Place(false); });
  UpdateToolTip();
  // The embedded window is Qt's and is made again whenever a tray
  // appears, so its enter and leave events are caught application-wide.
  qApp->installEventFilter(this);
}

TTrayIcon::~TTrayIcon() {
  if (qApp) qApp->removeEventFilter(this);
  if (FNative) FNative->hide();
}

// Made when the embedded icon is first needed, at a moment without a
// watcher: Qt's tray then settles on XEmbed for the process, and the
// D-Bus side stays ours alone.  Made while a watcher is there, Qt's icon
// would speak D-Bus for good and could not embed once the watcher left.
QSystemTrayIcon& TTrayIcon::Native() {
  if (FNative) return *FNative;
  FNative = new QSystemTrayIcon(this);
  connect(FNative, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason Reason) {
    if (Reason == QSystemTrayIcon::Trigger && OnClick) Platform::RunGuarded(OnClick);
  });
  FNative->setContextMenu(PopupMenu());
  FNative->setToolTip(ToolTip());
  if (!Icon().Empty()) FNative->setIcon(QIcon(QPixmap::fromImage(Icon().Image())));
  return *FNative;
}

void TTrayIcon::SetPopupMenu(QMenu* Menu) {
  TCustomTrayIcon::SetPopupMenu(Menu);
  if (FNative) FNative->setContextMenu(Menu);
  FItem->SetMenu(Menu);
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
  if (FNative) FNative->setToolTip(ToolTip());
  FItem->SetToolTip(ToolTip());
}

QString TTrayIcon::ToolTip() const { return FCustomPopup ? QString() : QCoreApplication::applicationName(); }

bool TTrayIcon::OnStatusNotifierHost() const { return FItem->WatcherPresent(); }

// Asked of Qt only without a watcher, for the reason Native() gives, and
// never on the wayland platform: Qt's own tray is an X tray, and there it
// connects to a signal that platform lacks and says so on standard error.
bool TTrayIcon::HostPresent() const {
  return FItem->WatcherPresent() || (QtTrayUsable() && QSystemTrayIcon::isSystemTrayAvailable());
}

bool TTrayIcon::QtTrayUsable() { return !QGuiApplication::platformName().startsWith(QLatin1String("wayland")); }

void TTrayIcon::IconChanged() { Place(true); }

void TTrayIcon::DoSetVisible(bool) { Place(false); }

// Only the mechanism in use gets each picture; the other one is handed the
// current picture when the desktop switches to it.  A tray shows nothing
// for an icon without a picture (and Qt complains), so the icon appears with
// its first picture.  The embedded icon stays hidden while the item is
// shown: a desktop with both would show it twice.
void TTrayIcon::Place(bool NewPicture) {
  const bool Item = OnStatusNotifierHost();
  if (NewPicture || Item != FOnItem) {
    FOnItem = Item;
    if (Item)
      FItem->SetIcon(Icon().Empty() ? QImage() : Icon().Image());
    else if (FNative)
      FNative->setIcon(Icon().Empty() ? QIcon() : QIcon(QPixmap::fromImage(Icon().Image())));
  }
  const bool Shown = Visible() && !Icon().Empty();
  if (!Item && Shown && QtTrayUsable())
    Native().setVisible(true);
  else if (FNative)
    FNative->setVisible(false);
  FItem->SetVisible(Item && Shown);
}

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
