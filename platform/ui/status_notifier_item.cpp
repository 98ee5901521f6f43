// The StatusNotifierItem and the watcher it follows; see
// status_notifier_item.h.
#include "platform/ui/status_notifier_item.h"

#include <unistd.h>

#include <QDBusAbstractAdaptor>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusServiceWatcher>
#include <QMenu>
#include <QTimer>
#include <QtEndian>

#include "platform/ui/dbus_menu.h"

namespace Meterix::Platform {

// The order of the fields is the wire format, and Qt derives the D-Bus signature from this
// operator; it must stay in step with the reading operator below.
QDBusArgument& operator<<(QDBusArgument& Arg, const TIconPixmap& Pixmap) {
  Arg.beginStructure();
  Arg << Pixmap.Width << Pixmap.Height << Pixmap.Bytes;
  Arg.endStructure();
  return Arg;
}

const QDBusArgument& operator>>(const QDBusArgument& Arg, TIconPixmap& Pixmap) {
  Arg.beginStructure();
  Arg >> Pixmap.Width >> Pixmap.Height >> Pixmap.Bytes;
  Arg.endStructure();
  return Arg;
}

// Goes out as icon name, pixmaps, title and text, the order hosts expect of a tool tip.
QDBusArgument& operator<<(QDBusArgument& Arg, const TItemToolTip& Tip) {
  Arg.beginStructure();
  Arg << Tip.IconName << Tip.Icon << Tip.Title << Tip.Text;
  Arg.endStructure();
  return Arg;
}

const QDBusArgument& operator>>(const QDBusArgument& Arg, TItemToolTip& Tip) {
  Arg.beginStructure();
  Arg >> Tip.IconName >> Tip.Icon >> Tip.Title >> Tip.Text;
  Arg.endStructure();
  return Arg;
}

// Gives the pixels as the protocol wants them: 32-bit ARGB in network byte order, row after row
// without padding. The pixel 0x80FF0000 becomes the bytes 80 FF 00 00 on any machine. A null image
// gives a default pixmap.
TIconPixmap IconPixmapOf(const QImage& Image) {
  TIconPixmap Pixmap;
  if (Image.isNull()) return Pixmap;
  const QImage Argb = Image.convertToFormat(QImage::Format_ARGB32);
  Pixmap.Width = Argb.width();
  Pixmap.Height = Argb.height();
  // The cast comes first so that the product is computed in qsizetype and not in int.
  Pixmap.Bytes.resize(qsizetype(Argb.width()) * Argb.height() * 4);
  auto* Out = reinterpret_cast<uchar*>(Pixmap.Bytes.data());
  for (int Y = 0; Y < Argb.height(); ++Y) {
    const auto* Line = reinterpret_cast<const quint32*>(Argb.constScanLine(Y));
    for (int X = 0; X < Argb.width(); ++X, Out += 4) qToBigEndian<quint32>(Line[X], Out);
  }
  return Pixmap;
}

namespace {

// Once per process, before the first object goes on the bus.
void RegisterTypes() {
  // The comma expression lets one static initialiser run all three registrations, once, however
  // many items are created.
  [[maybe_unused]] static const int Once = (qDBusRegisterMetaType<TIconPixmap>(),
                                            qDBusRegisterMetaType<TIconPixmapList>(),
                                            qDBusRegisterMetaType<TItemToolTip>(), 0);
}

// The item's face on the bus: hosts read its properties, which fetch the current values from the
// item, and call its slots, which forward to the item. It keeps no state of its own besides the
// pointer.
class TStatusNotifierItemAdaptor : public QDBusAbstractAdaptor {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierItem")
  Q_PROPERTY(QString Category READ Category)
  Q_PROPERTY(QString Id READ Id)
  Q_PROPERTY(QString Title READ Title)
  Q_PROPERTY(QString Status READ Status)
  Q_PROPERTY(QString IconName READ IconName)
  Q_PROPERTY(Meterix::Platform::TIconPixmapList IconPixmap READ IconPixmap)
  Q_PROPERTY(Meterix::Platform::TItemToolTip ToolTip READ ToolTip)
  Q_PROPERTY(bool ItemIsMenu READ ItemIsMenu)
  Q_PROPERTY(QDBusObjectPath Menu READ Menu)

 public:
  // An adaptor must be a child of the object it exports; the parent also deletes it. The
  // connections pass the item's signals on to the bus.
  explicit TStatusNotifierItemAdaptor(TStatusNotifierItem* Item) : QDBusAbstractAdaptor(Item), FItem(Item) {
    connect(Item, &TStatusNotifierItem::NewIcon, this, &TStatusNotifierItemAdaptor::NewIcon);
    connect(Item, &TStatusNotifierItem::NewToolTip, this, &TStatusNotifierItemAdaptor::NewToolTip);
    connect(Item, &TStatusNotifierItem::NewStatus, this, &TStatusNotifierItemAdaptor::NewStatus);
  }
  QString Category() const { return QStringLiteral("ApplicationStatus"); }
  QString Id() const { return FItem->Id(); }
  QString Title() const { return FItem->Title(); }
  QString Status() const { return FItem->Status(); }
  // Left empty so that hosts use the pixmaps.
  QString IconName() const { return {}; }
  TIconPixmapList IconPixmap() const { return FItem->IconPixmaps(); }
  TItemToolTip ToolTip() const { return FItem->ToolTip(); }
  bool ItemIsMenu() const { return false; }
  QDBusObjectPath Menu() const {
    // An object path cannot be empty, so an item without a menu gives this fixed path.
    return QDBusObjectPath(FItem->Menu() ? TStatusNotifierItem::MenuPath : "/NO_DBUSMENU");
  }

 public slots:
  void Activate(int X, int Y) { FItem->Activate(X, Y); }
  void SecondaryActivate(int X, int Y) { FItem->SecondaryActivate(X, Y); }
  void ContextMenu(int X, int Y) { FItem->ContextMenu(X, Y); }
  // The icon has no use for the wheel.
  void Scroll(int /*Delta*/, const QString& /*Orientation*/) {}

 signals:
  void NewIcon();
  void NewToolTip();
  void NewStatus(const QString& Status);

 private:
  TStatusNotifierItem* FItem;
};

}  // namespace

TStatusNotifierItem::TStatusNotifierItem(const QString& Id, QObject* Owner)
    : QObject(Owner),
      FBus(QDBusConnection::sessionBus()),
      FId(Id),
      FWatcher(new QDBusServiceWatcher(WatcherService, FBus, QDBusServiceWatcher::WatchForOwnerChange, this)) {
  // Must come before the object is exported, since Qt can only marshal custom types it has
  // registered.
  RegisterTypes();
  new TStatusNotifierItemAdaptor(this);
  connect(FWatcher, &QDBusServiceWatcher::serviceOwnerChanged, this,
          [this](const QString&, const QString&, const QString& NewOwner) {
            const bool Present = !NewOwner.isEmpty();
            // Runs even if a watcher was already present: the name can pass straight from one
            // owner to another, and the new one has to be told of the item. WatcherChanged, by
            // contrast, is emitted only when presence changes.
            if (Present) WatcherAppeared();
            if (Present != FWatcherPresent) {
              FWatcherPresent = Present;
              emit WatcherChanged(Present);
            }
          });
  // The connection is tested first because interface() is null without one. This only records the
  // presence; publishing is left to SetVisible and WatcherAppeared.
  FWatcherPresent = FBus.isConnected() && FBus.interface()->isServiceRegistered(WatcherService).value();
}

TStatusNotifierItem::~TStatusNotifierItem() { Withdraw(); }

void TStatusNotifierItem::SetVisible(bool Value) {
  // Remembered even when no watcher is running, so that WatcherAppeared can publish the item once
  // one starts.
  FVisible = Value;
  if (!Value) {
    Withdraw();
  } else if (FWatcherPresent && !FPublished) {
    WatcherAppeared();
  }
}

// A new watcher knows no item: a shown one registers with it.
void TStatusNotifierItem::WatcherAppeared() {
  if (!FVisible) return;
  Publish();
  // Publish returns silently both on failure and when the item is already out; the flag tells the
  // two apart.
  if (!FPublished) return;
  QDBusMessage Call = QDBusMessage::createMethodCall(WatcherService, QStringLiteral("/StatusNotifierWatcher"),
                                                     WatcherService, QStringLiteral("RegisterStatusNotifierItem"));
  Call << FService;
  // Asynchronous, so a slow watcher does not block the caller. A refusal is only logged, and the
  // item stays published.
  auto* Pending = new QDBusPendingCallWatcher(FBus.asyncCall(Call), this);
  connect(Pending, &QDBusPendingCallWatcher::finished, this, [](QDBusPendingCallWatcher* W) {
    if (W->isError())
      qWarning("The notification area refused the icon: %s", qPrintable(W->error().message()));
    W->deleteLater();
  });
}

void TStatusNotifierItem::Publish() {
  if (FPublished || !FBus.isConnected()) return;
  // The object goes up before the name, so whoever sees the name finds the object behind it.
  if (!FBus.registerObject(ItemPath, this, QDBusConnection::ExportAdaptors)) return;
  // The name the interface asks for: the process and a number, the next
  // one when another object of this process holds it.
  static int Instance = 0;
  // Stops at the first name granted. Instance is shared by all items and never goes back, so
  // process 4321 tries ...-4321-1, then ...-4321-2, eight at most per call.
  for (int Tries = 0; Tries < 8 && FService.isEmpty(); ++Tries) {
    const QString Name = QStringLiteral("org.kde.StatusNotifierItem-%1-%2").arg(::getpid()).arg(++Instance);
    if (FBus.registerService(Name)) FService = Name;
  }
  if (FService.isEmpty()) {
    // Undone so that a later Publish can register the object again.
    FBus.unregisterObject(ItemPath);
    return;
  }
  FPublished = true;
}

void TStatusNotifierItem::Withdraw() {
  if (!FPublished) return;
  FPublished = false;
  // The watcher is not called: it notices the name leaving the bus.
  FBus.unregisterService(FService);
  // Publish asks for a name only while this is empty.
  FService.clear();
  FBus.unregisterObject(ItemPath);
}

void TStatusNotifierItem::SetIcon(const QImage& Image) {
  FPixmaps.clear();
  // A null image leaves the list empty, so hosts are offered no pixmap.
  if (!Image.isNull()) FPixmaps.append(IconPixmapOf(Image));
  // The signal carries no data; hosts read IconPixmap again, so the new list must be in place
  // first. An unpublished item needs no signal.
  if (FPublished) emit NewIcon();
}

void TStatusNotifierItem::SetToolTip(const QString& Title) {
  if (Title == FToolTip) return;
  FToolTip = Title;
  if (FPublished) emit NewToolTip();
}

TItemToolTip TStatusNotifierItem::ToolTip() const {
  TItemToolTip Tip;
  Tip.Title = FToolTip;
  return Tip;
}

void TStatusNotifierItem::SetMenu(QMenu* Menu) {
  if (Menu == FMenu) return;
  // The old exporter goes first because the new one uses the same MenuPath.
  delete FMenuExporter;
  FMenuExporter = nullptr;
  FMenu = Menu;
  if (Menu) FMenuExporter = new TDBusMenuExporter(FBus, MenuPath, Menu, this);
}

void TStatusNotifierItem::Activate(int X, int Y) {
  // Deferred to the event loop so that the D-Bus call is answered at once, even if a slot opens a
  // modal dialog. With this as context, the timer is dropped if the item is destroyed first.
  QTimer::singleShot(0, this, [this, X, Y] { emit Activated(X, Y); });
}

void TStatusNotifierItem::SecondaryActivate(int X, int Y) {
  QTimer::singleShot(0, this, [this, X, Y] { emit SecondaryActivated(X, Y); });
}

void TStatusNotifierItem::ContextMenu(int X, int Y) {
  QTimer::singleShot(0, this, [this, X, Y] {
    // Tested when the timer fires, since SetMenu may have removed the menu in the meantime.
    if (FMenu) FMenu->popup(QPoint(X, Y));
  });
}

}  // namespace Meterix::Platform

#include "status_notifier_item.moc"
