// The program's icon as a StatusNotifierItem on the D-Bus session bus
// (org.kde.StatusNotifierItem), with its menu exported beside it.
//
// The item follows the owner of org.kde.StatusNotifierWatcher: whenever a
// watcher appears (a panel started after the program, or restarted) a shown
// item registers with it again, and WatcherChanged tells the tray layer,
// which shows this item while a watcher exists and the XEmbed icon
// otherwise.  Qt's own tray icon looks for a watcher once per process, so a
// panel started later would see no icon until the next start.
//
// A hidden item gives up its bus name: the host drops an item whose name
// has no owner, and takes it up again when it registers anew.
#pragma once

#include <QByteArray>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QImage>
#include <QList>
#include <QMenu>
#include <QObject>
#include <QPointer>
#include <QString>

class QDBusServiceWatcher;

namespace Meterix::Platform {

class TDBusMenuExporter;

// One picture of an icon: width, height and ARGB32 pixels in network byte
// order, as the interface carries them.
struct TIconPixmap {
  int Width = 0;
  int Height = 0;
  QByteArray Bytes;
};
using TIconPixmapList = QList<TIconPixmap>;

struct TItemToolTip {
  QString IconName;
  TIconPixmapList Icon;
  QString Title;
  QString Text;
};

QDBusArgument& operator<<(QDBusArgument& Arg, const TIconPixmap& Pixmap);
const QDBusArgument& operator>>(const QDBusArgument& Arg, TIconPixmap& Pixmap);
QDBusArgument& operator<<(QDBusArgument& Arg, const TItemToolTip& Tip);
const QDBusArgument& operator>>(const QDBusArgument& Arg, TItemToolTip& Tip);

// Image as the interface's pixels; empty for an empty image.
TIconPixmap IconPixmapOf(const QImage& Image);

class TStatusNotifierItem : public QObject {
  Q_OBJECT

 public:
  static constexpr const char* WatcherService = "org.kde.StatusNotifierWatcher";
  static constexpr const char* ItemPath = "/StatusNotifierItem";
  static constexpr const char* MenuPath = "/MenuBar";

  // Id names the program to the host ("meterix").
  explicit TStatusNotifierItem(const QString& Id, QObject* Owner = nullptr);
  ~TStatusNotifierItem() override;

  // A watcher owns its name on the session bus.
  bool WatcherPresent() const { return FWatcherPresent; }

  // Shown: on the bus and registered with every watcher that appears.
  void SetVisible(bool Value);
  void SetIcon(const QImage& Image);
  // The host's tooltip title; empty for none.
  void SetToolTip(const QString& Title);
  void SetMenu(QMenu* Menu);

  // What the interface reads.
  QString Id() const { return FId; }
  QString Title() const { return FId; }
  QString Status() const { return QStringLiteral("Active"); }
  const TIconPixmapList& IconPixmaps() const { return FPixmaps; }
  TItemToolTip ToolTip() const;
  QMenu* Menu() const { return FMenu; }

  // Activate (a left click) and SecondaryActivate (a middle click) at a
  // screen point, as the host reports them; run after the host had its
  // answer, since a click may open a modal window.
  void Activate(int X, int Y);
  void SecondaryActivate(int X, int Y);
  // The host wants the menu shown by the item itself.
  void ContextMenu(int X, int Y);

 signals:
  void WatcherChanged(bool Present);
  void Activated(int X, int Y);
  void SecondaryActivated(int X, int Y);
  void NewIcon();
  void NewToolTip();
  void NewStatus(const QString& Status);

 private:
  void WatcherAppeared();
  void Publish();
  void Withdraw();

  QDBusConnection FBus;
  QString FId;
  QString FService;
  QDBusServiceWatcher* FWatcher;
  TDBusMenuExporter* FMenuExporter = nullptr;
  QPointer<QMenu> FMenu;
  TIconPixmapList FPixmaps;
  QString FToolTip;
  bool FVisible = false;
  bool FWatcherPresent = false;
  bool FPublished = false;
};

}  // namespace Meterix::Platform

Q_DECLARE_METATYPE(Meterix::Platform::TIconPixmap)
Q_DECLARE_METATYPE(Meterix::Platform::TItemToolTip)
