// The menu exporter over com.canonical.dbusmenu; see dbus_menu.h.
#include "platform/ui/dbus_menu.h"

#include <QAction>
#include <QActionEvent>
#include <QActionGroup>
#include <QBuffer>
#include <QDBusAbstractAdaptor>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QEvent>
#include <QIcon>
#include <QMenu>
#include <QPixmap>
#include <QTimer>
#include <utility>

namespace Meterix::Platform {

// The field order is the wire format (ia{sv}): it must agree with the reading operator below and
// with what the host expects.
QDBusArgument& operator<<(QDBusArgument& Arg, const TDBusMenuItem& Item) {
  Arg.beginStructure();
  Arg << Item.Id << Item.Properties;
  Arg.endStructure();
  return Arg;
}

const QDBusArgument& operator>>(const QDBusArgument& Arg, TDBusMenuItem& Item) {
  Arg.beginStructure();
  Arg >> Item.Id >> Item.Properties;
  Arg.endStructure();
  return Arg;
}

// Names properties without their values, as the list of removed properties in
// ItemsPropertiesUpdated needs.
QDBusArgument& operator<<(QDBusArgument& Arg, const TDBusMenuItemKeys& Keys) {
  Arg.beginStructure();
  Arg << Keys.Id << Keys.Properties;
  Arg.endStructure();
  return Arg;
}

const QDBusArgument& operator>>(const QDBusArgument& Arg, TDBusMenuItemKeys& Keys) {
  Arg.beginStructure();
  Arg >> Keys.Id >> Keys.Properties;
  Arg.endStructure();
  return Arg;
}

// (ia{sv}av): the children travel as variants, each holding a layout.
QDBusArgument& operator<<(QDBusArgument& Arg, const TDBusMenuLayoutItem& Item) {
  Arg.beginStructure();
  Arg << Item.Id << Item.Properties;
  Arg.beginArray(qMetaTypeId<QDBusVariant>());
  for (const TDBusMenuLayoutItem& Child : Item.Children) Arg << QDBusVariant(QVariant::fromValue(Child));
  Arg.endArray();
  Arg.endStructure();
  return Arg;
}

const QDBusArgument& operator>>(const QDBusArgument& Arg, TDBusMenuLayoutItem& Item) {
  Arg.beginStructure();
  Arg >> Item.Id >> Item.Properties;
  Arg.beginArray();
  // Children already in the target would otherwise stay in front of those received.
  Item.Children.clear();
  while (!Arg.atEnd()) {
    QDBusVariant Child;
    Arg >> Child;
    // The cast runs this same operator on the child, so the reading goes down level by level.
    Item.Children.append(qdbus_cast<TDBusMenuLayoutItem>(Child.variant()));
  }
  Arg.endArray();
  Arg.endStructure();
  return Arg;
}

// Qt marks the access key with & and writes a plain one as &&; the menu protocol uses _ and __ in
// the same way. "&Save && keep_all" becomes "_Save & keep__all". A single & at the very end marks
// no letter and is dropped.
QString DBusMenuLabel(const QString& Text) {
  QString Label;
  Label.reserve(Text.size());
  for (qsizetype I = 0; I < Text.size(); ++I) {
    const QChar C = Text[I];
    if (C == u'&') {
      if (I + 1 < Text.size() && Text[I + 1] == u'&') {
        Label += u'&';
        // Steps over the second & of the pair, which would otherwise be read as the mark of an
        // access key.
        ++I;
      } else if (I + 1 < Text.size()) {
        Label += u'_';
      }
    } else if (C == u'_') {
      Label += QStringLiteral("__");
    } else {
      Label += C;
    }
  }
  return Label;
}

namespace {

// Once per process, before the first object goes on the bus.
void RegisterTypes() {
  // The initialiser of a static local runs once, even when several exporters are made.
  [[maybe_unused]] static const int Once = [] {
    qDBusRegisterMetaType<TDBusMenuItem>();
    qDBusRegisterMetaType<TDBusMenuItemList>();
    qDBusRegisterMetaType<TDBusMenuItemKeys>();
    qDBusRegisterMetaType<TDBusMenuItemKeysList>();
    qDBusRegisterMetaType<TDBusMenuLayoutItem>();
    // The adaptor's signal names the lists by these aliases: unknown to
    // the type system, D-Bus skipped the signal ("Unregistered input type").
    qRegisterMetaType<TDBusMenuItemList>("Meterix::Platform::TDBusMenuItemList");
    qRegisterMetaType<TDBusMenuItemKeysList>("Meterix::Platform::TDBusMenuItemKeysList");
    return 0;
  }();
}

// Version 3 of the interface; the methods hand over to the exporter.
class TDBusMenuAdaptor : public QDBusAbstractAdaptor {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "com.canonical.dbusmenu")
  Q_PROPERTY(uint Version READ Version)
  Q_PROPERTY(QString TextDirection READ TextDirection)
  Q_PROPERTY(QString Status READ Status)
  Q_PROPERTY(QStringList IconThemePath READ IconThemePath)

 public:
  // The exporter becomes the parent and so owns the adaptor. Its two signals are passed on to the
  // adaptor's signals of the same name, which are the ones sent on the bus.
  explicit TDBusMenuAdaptor(TDBusMenuExporter* Exporter) : QDBusAbstractAdaptor(Exporter), FExporter(Exporter) {
    connect(Exporter, &TDBusMenuExporter::LayoutUpdated, this, &TDBusMenuAdaptor::LayoutUpdated);
    connect(Exporter, &TDBusMenuExporter::ItemsPropertiesUpdated, this, &TDBusMenuAdaptor::ItemsPropertiesUpdated);
  }
  uint Version() const { return 3; }
  QString TextDirection() const { return QStringLiteral("ltr"); }
  QString Status() const { return QStringLiteral("normal"); }
  QStringList IconThemePath() const { return {}; }

 public slots:
  uint GetLayout(int ParentId, int RecursionDepth, const QStringList& PropertyNames,
                 Meterix::Platform::TDBusMenuLayoutItem& Layout) {
    Layout = FExporter->Layout(ParentId, RecursionDepth, PropertyNames);
    return FExporter->Revision();
  }
  Meterix::Platform::TDBusMenuItemList GetGroupProperties(const QList<int>& Ids, const QStringList& PropertyNames) {
    return FExporter->GroupProperties(Ids, PropertyNames);
  }
  // An empty variant cannot be sent: an unknown item or a property it has
  // not gets an error, or the host would wait its whole time-out.
  QDBusVariant GetProperty(int Id, const QString& Name, const QDBusMessage& Message) {
    // An empty list means an unknown id, an item without the name means a missing property; the
    // two get different error texts.
    const TDBusMenuItemList Items = FExporter->GroupProperties({Id}, {Name});
    if (!Items.isEmpty() && Items.first().Properties.contains(Name))
      return QDBusVariant(Items.first().Properties.value(Name));
    // With a delayed reply QtDBus does not send the return value, so the error is the one answer
    // to the call; the 0 returned below merely satisfies the return type.
    Message.setDelayedReply(true);
    const QString Why = Items.isEmpty() ? QStringLiteral("No menu item %1").arg(Id)
                                        : QStringLiteral("Menu item %1 has no property %2").arg(Id).arg(Name);
    FExporter->Connection().send(Message.createErrorReply(QDBusError::InvalidArgs, Why));
    return QDBusVariant(QVariant(0));
  }
  void Event(int Id, const QString& EventId, const QDBusVariant& /*Data*/, uint /*Timestamp*/) {
    FExporter->Event(Id, EventId);
  }
  bool AboutToShow(int Id) { return FExporter->AboutToShow(Id); }

 signals:
  void LayoutUpdated(uint Revision, int Parent);
  void ItemsPropertiesUpdated(const Meterix::Platform::TDBusMenuItemList& UpdatedProps,
                              const Meterix::Platform::TDBusMenuItemKeysList& RemovedProps);

 private:
  TDBusMenuExporter* FExporter;
};

// An empty list of names asks for all properties.
bool Wanted(const QStringList& Names, const char* Name) {
  return Names.isEmpty() || Names.contains(QLatin1String(Name));
}

}  // namespace

TDBusMenuExporter::TDBusMenuExporter(const QDBusConnection& Connection, const QString& Path, QMenu* Menu,
                                     QObject* Owner)
    : QObject(Owner), FConnection(Connection), FPath(Path), FMenu(Menu) {
  RegisterTypes();
  // Must exist before registerObject: with ExportAdaptors it is the adaptor, found among the
  // exporter's children, that appears on the bus.
  new TDBusMenuAdaptor(this);
  if (Menu) Watch(Menu);
  FExported = FConnection.registerObject(FPath, this, QDBusConnection::ExportAdaptors);
}

TDBusMenuExporter::~TDBusMenuExporter() {
  // A path that could not be registered may belong to another object, so it is left alone.
  if (FExported) FConnection.unregisterObject(FPath);
}

// An action gets its number when first met and keeps it while it lives, so ids the host has seen
// stay valid through later layouts. The root menu has no action and is always 0.
int TDBusMenuExporter::IdOf(QAction* Action) {
  auto It = FIds.find(Action);
  // An id counts only while FActions leads back to the same action; otherwise a new one is given.
  if (It != FIds.end() && FActions.value(*It) == Action) return *It;
  const int Id = FNextId++;
  FIds.insert(Action, Id);
  FActions.insert(Id, Action);
  // Action serves purely as a key here: when destroyed is emitted its QAction part is already
  // gone, so it must not be dereferenced.
  connect(Action, &QObject::destroyed, this, [this, Action, Id] {
    FIds.remove(Action);
    FActions.remove(Id);
  });
  return Id;
}

// Gives null for an unknown id as well as for an item without a submenu; callers treat both as
// having nothing to show.
QMenu* TDBusMenuExporter::MenuOf(int Id) const {
  if (Id == 0) return FMenu;
  QAction* Action = FActions.value(Id);
  return Action ? Action->menu() : nullptr;
}

QVariantMap TDBusMenuExporter::Properties(QAction* Action, const QStringList& Names) const {
  QVariantMap P;
  if (Action->isSeparator()) {
    if (Wanted(Names, "type")) P.insert(QStringLiteral("type"), QStringLiteral("separator"));
    if (Wanted(Names, "visible")) P.insert(QStringLiteral("visible"), Action->isVisible());
    return P;
  }
  if (Wanted(Names, "label")) P.insert(QStringLiteral("label"), DBusMenuLabel(Action->text()));
  if (Wanted(Names, "enabled")) P.insert(QStringLiteral("enabled"), Action->isEnabled());
  if (Wanted(Names, "visible")) P.insert(QStringLiteral("visible"), Action->isVisible());
  if (Action->isCheckable()) {
    // A group that is not exclusive lets several items be checked, so those show check marks, not
    // radio marks.
    const bool Radio = Action->actionGroup() && Action->actionGroup()->isExclusive();
    if (Wanted(Names, "toggle-type"))
      P.insert(QStringLiteral("toggle-type"), Radio ? QStringLiteral("radio") : QStringLiteral("checkmark"));
    if (Wanted(Names, "toggle-state")) P.insert(QStringLiteral("toggle-state"), Action->isChecked() ? 1 : 0);
  }
  if (Action->menu() && Wanted(Names, "children-display"))
    P.insert(QStringLiteral("children-display"), QStringLiteral("submenu"));
  // Like the toggle and submenu properties, the icon is left out when the item has none, and
  // GetProperty then answers with an error. The picture travels as PNG data.
  if (!Action->icon().isNull() && Wanted(Names, "icon-data")) {
    QByteArray Png;
    QBuffer Buffer(&Png);
    Buffer.open(QIODevice::WriteOnly);
    Action->icon().pixmap(16, 16).save(&Buffer, "PNG");
    P.insert(QStringLiteral("icon-data"), Png);
  }
  return P;
}

// Depth counts the levels below the item: 0 gives the item alone, 1 adds its children, and a
// negative value goes down the whole tree. With 2, children are asked with 1 and grandchildren
// with 0, where it ends.
TDBusMenuLayoutItem TDBusMenuExporter::LayoutOf(int Id, QMenu* Menu, int Depth, const QStringList& Names) {
  TDBusMenuLayoutItem Item;
  Item.Id = Id;
  if (Id == 0) {
    Item.Properties.insert(QStringLiteral("children-display"), QStringLiteral("submenu"));
  } else if (QAction* Action = FActions.value(Id)) {
    Item.Properties = Properties(Action, Names);
  }
  if (!Menu || Depth == 0) return Item;
  // From the moment its items are told to the host, a menu must report changes; the host would
  // otherwise keep showing the old ones.
  Watch(Menu);
  for (QAction* Child : Menu->actions())
    Item.Children.append(LayoutOf(IdOf(Child), Child->menu(), Depth < 0 ? -1 : Depth - 1, Names));
  return Item;
}

TDBusMenuLayoutItem TDBusMenuExporter::Layout(int ParentId, int Depth, const QStringList& Names) {
  return LayoutOf(ParentId, MenuOf(ParentId), Depth, Names);
}

// Unknown ids are skipped, so the answer can be shorter than Ids and must be matched by the id in
// each entry, not by position.
TDBusMenuItemList TDBusMenuExporter::GroupProperties(const QList<int>& Ids, const QStringList& Names) {
  TDBusMenuItemList Items;
  for (int Id : Ids) {
    if (Id == 0) {
      Items.append({0, {{QStringLiteral("children-display"), QStringLiteral("submenu")}}});
    } else if (QAction* Action = FActions.value(Id)) {
      Items.append({Id, Properties(Action, Names)});
    }
  }
  return Items;
}

void TDBusMenuExporter::Event(int Id, const QString& EventId) {
  if (EventId != QLatin1String("clicked")) return;
  QPointer<QAction> Action = FActions.value(Id);
  if (!Action || !Action->isEnabled() || Action->menu()) return;
  // Triggered from the event loop, so the host's call returns first even if the handler opens a
  // dialog and stays there. The action may be deleted or disabled in between: the QPointer then
  // turns null, and the enabled state is asked again.
  QTimer::singleShot(0, this, [Action] {
    if (Action && Action->isEnabled()) Action->trigger();
  });
}

// Emits the menu's own signal, so handlers that fill or update a menu before it opens run for the
// host too. True tells the host to fetch the layout again; it is given when items came or went
// during this call, not for a change that was already waiting to be announced.
bool TDBusMenuExporter::AboutToShow(int Id) {
  QMenu* Menu = MenuOf(Id);
  if (!Menu) return false;
  const bool ChangedBefore = FStructureChanged;
  emit Menu->aboutToShow();
  return FStructureChanged && !ChangedBefore;
}

// Called at every layout request, so a menu already in the list is left as it is. A deleted menu's
// entry is null and cannot match a new menu at the same address.
void TDBusMenuExporter::Watch(QMenu* Menu) {
  for (const QPointer<QMenu>& M : FWatched)
    if (M == Menu) return;
  FWatched.append(Menu);
  Menu->installEventFilter(this);
}

// Takes note of the change and lets the event go on, so the menu itself still handles it.
bool TDBusMenuExporter::eventFilter(QObject* Watched, QEvent* Event) {
  switch (Event->type()) {
    case QEvent::ActionAdded:
    case QEvent::ActionRemoved:
      FStructureChanged = true;
      LayoutChanged();
      break;
    case QEvent::ActionChanged: {
      auto* Action = static_cast<QActionEvent*>(Event)->action();
      const auto It = FIds.constFind(Action);
      // An action without an id was never shown to the host, so there is nothing to correct. An
      // item changed several times in one turn is listed once.
      if (It != FIds.constEnd() && !FChangedIds.contains(*It)) FChangedIds.append(*It);
      LayoutChanged();
      break;
    }
    default:
      break;
  }
  return QObject::eventFilter(Watched, Event);
}

// Collected until the event loop turns: rebuilding a menu is many changes.
// A changed item is sent with its properties; added or removed items make
// a new revision of the layout.
void TDBusMenuExporter::LayoutChanged() {
  if (FLayoutChangePending) return;
  FLayoutChangePending = true;
  QTimer::singleShot(0, this, [this] {
    // Cleared before the signals go out, so a change made in response to them starts a new round.
    FLayoutChangePending = false;
    TDBusMenuItemList Updated;
    // Properties are read now, not when the change came, so the host gets the final state; an item
    // deleted meanwhile is no longer found and drops out.
    for (int Id : std::exchange(FChangedIds, {}))
      if (QAction* Action = FActions.value(Id)) Updated.append({Id, Properties(Action, {})});
    if (!Updated.isEmpty()) emit ItemsPropertiesUpdated(Updated, {});
    // Parent 0 makes the host fetch the whole tree. The number is raised first, so the signal and
    // the GetLayout that follows agree: after 4, both say 5.
    if (std::exchange(FStructureChanged, false)) emit LayoutUpdated(++FRevision, 0);
  });
}

}  // namespace Meterix::Platform

#include "dbus_menu.moc"
