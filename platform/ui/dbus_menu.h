// A QMenu offered to a notification area over D-Bus, the way hosts of
// StatusNotifierItems fetch an item's menu (com.canonical.dbusmenu): the
// host asks for the layout, shows it itself and sends back the clicks.
//
// Every action gets a number the first time it is seen and keeps it, so a
// click the host sends for a layout it fetched a moment ago reaches the
// same action.  A change of the menu's actions (added, removed, changed)
// is announced once per turn of the event loop, however many changed.
#pragma once

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusVariant>
#include <QHash>
#include <QList>
#include <QMenu>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariantMap>

class QAction;

namespace Meterix::Platform {

struct TDBusMenuItem {
  int Id = 0;
  QVariantMap Properties;
};
using TDBusMenuItemList = QList<TDBusMenuItem>;

struct TDBusMenuItemKeys {
  int Id = 0;
  QStringList Properties;
};
using TDBusMenuItemKeysList = QList<TDBusMenuItemKeys>;

struct TDBusMenuLayoutItem {
  int Id = 0;
  QVariantMap Properties;
  QList<TDBusMenuLayoutItem> Children;
};

QDBusArgument& operator<<(QDBusArgument& Arg, const TDBusMenuItem& Item);
const QDBusArgument& operator>>(const QDBusArgument& Arg, TDBusMenuItem& Item);
QDBusArgument& operator<<(QDBusArgument& Arg, const TDBusMenuItemKeys& Keys);
const QDBusArgument& operator>>(const QDBusArgument& Arg, TDBusMenuItemKeys& Keys);
QDBusArgument& operator<<(QDBusArgument& Arg, const TDBusMenuLayoutItem& Item);
const QDBusArgument& operator>>(const QDBusArgument& Arg, TDBusMenuLayoutItem& Item);

// A menu label as the host shows it: the mnemonic marked with '_' in place
// of '&' ("&&" is a plain '&'), and a plain '_' doubled.
QString DBusMenuLabel(const QString& Text);

class TDBusMenuExporter : public QObject {
  Q_OBJECT

 public:
  // Exports Menu at Path on Connection until destroyed; Menu may go first.
  TDBusMenuExporter(const QDBusConnection& Connection, const QString& Path, QMenu* Menu, QObject* Owner = nullptr);
  ~TDBusMenuExporter() override;

  bool Exported() const { return FExported; }
  const QDBusConnection& Connection() const { return FConnection; }
  uint Revision() const { return FRevision; }

  // What the interface answers; see com.canonical.dbusmenu.
  TDBusMenuLayoutItem Layout(int ParentId, int Depth, const QStringList& Names);
  TDBusMenuItemList GroupProperties(const QList<int>& Ids, const QStringList& Names);
  // "clicked" on an item runs its action, after the host had its answer:
  // the action may open a modal window.
  void Event(int Id, const QString& EventId);
  // The host is about to show the item's submenu: the menu's own
  // aboutToShow runs, so that it can fill itself; true when the layout
  // changed by that.
  bool AboutToShow(int Id);

 signals:
  void LayoutUpdated(uint Revision, int Parent);
  void ItemsPropertiesUpdated(const Meterix::Platform::TDBusMenuItemList& Updated,
                              const Meterix::Platform::TDBusMenuItemKeysList& Removed);

 protected:
  bool eventFilter(QObject* Watched, QEvent* Event) override;

 private:
  int IdOf(QAction* Action);
  QMenu* MenuOf(int Id) const;
  QVariantMap Properties(QAction* Action, const QStringList& Names) const;
  TDBusMenuLayoutItem LayoutOf(int Id, QMenu* Menu, int Depth, const QStringList& Names);
  void Watch(QMenu* Menu);
  void LayoutChanged();

  QDBusConnection FConnection;
  QString FPath;
  QPointer<QMenu> FMenu;
  bool FExported = false;
  uint FRevision = 1;
  bool FLayoutChangePending = false;
  bool FStructureChanged = false;
  QList<int> FChangedIds;
  int FNextId = 1;
  QHash<QAction*, int> FIds;
  QHash<int, QPointer<QAction>> FActions;
  QList<QPointer<QMenu>> FWatched;
};

}  // namespace Meterix::Platform

Q_DECLARE_METATYPE(Meterix::Platform::TDBusMenuItem)
Q_DECLARE_METATYPE(Meterix::Platform::TDBusMenuItemKeys)
Q_DECLARE_METATYPE(Meterix::Platform::TDBusMenuLayoutItem)
