// The menu on a session bus of the test's own, read the way a host reads
// it: from another connection, through the bus daemon.  A changed item
// must reach the bus as ItemsPropertiesUpdated (seen by dbus-monitor, not
// only as Qt's signal), the introspection must list that signal, and a
// property asked for an unknown item or a property the item lacks must get
// an error reply at once: a missing reply keeps the host waiting its whole
// time-out.
#include "platform/ui/dbus_menu.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusVariant>
#include <QElapsedTimer>
#include <QMenu>
#include <functional>
#include <memory>

#include "tests/support/file_manager_bus.h"
#include "tests/support/peer_process.h"
#include "tests/support/temp_data_folder.h"

namespace Meterix::Platform {
namespace {

constexpr const char* Interface = "com.canonical.dbusmenu";

bool Pump(const std::function<bool()>& Done, int TimeoutMs = 10000) {
  QElapsedTimer T;
  T.start();
  while (!Done()) {
    if (T.elapsed() > TimeoutMs) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  }
  return true;
}

class DBusMenuOnTheBus : public Testing::TempDataFolderTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(Bus.StartBus(DataFolder.Path()));
    const QString Address = QString::fromStdString(Bus.Address());
    Server = std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(Address, "menu-server"));
    Client = std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(Address, "menu-host"));
    ASSERT_TRUE(Server->isConnected() && Client->isConnected());
    Changed = Menu.addAction("One");
    Menu.addAction("Two");
    Exporter = std::make_unique<TDBusMenuExporter>(*Server, "/MenuBar", &Menu);
    ASSERT_TRUE(Exporter->Exported());
  }
  void TearDown() override {
    Exporter.reset();
    Server.reset();
    Client.reset();
    QDBusConnection::disconnectFromBus("menu-server");
    QDBusConnection::disconnectFromBus("menu-host");
    Monitor.Stop();
    Bus.Stop();
  }
  // A call from the host's connection, answered through the bus; the reply
  // (or the error standing for it) within Timeout.
  QDBusMessage Call(const QString& Member, const QList<QVariant>& Args, const char* Iface = Interface,
                    int TimeoutMs = 5000) {
    QDBusMessage M = QDBusMessage::createMethodCall(Server->baseService(), "/MenuBar", Iface, Member);
    M.setArguments(Args);
    QDBusPendingCall P = Client->asyncCall(M, TimeoutMs);
    EXPECT_TRUE(Pump([&] { return P.isFinished(); }, TimeoutMs + 5000));
    return P.reply();
  }
  int IdOf(const QString& Label) {
    for (const TDBusMenuLayoutItem& C : Exporter->Layout(0, -1, {}).Children)
      if (C.Properties.value("label").toString() == Label) return C.Id;
    return -1;
  }

  Testing::TFileManagerBus Bus;
  Testing::TPeerProcess Monitor;
  std::unique_ptr<QDBusConnection> Server, Client;
  QMenu Menu;
  QAction* Changed = nullptr;
  std::unique_ptr<TDBusMenuExporter> Exporter;
};

TEST_F(DBusMenuOnTheBus, AChangedItemIsAnnouncedOnTheBus) {
  const QDBusMessage Xml = Call("Introspect", {}, "org.freedesktop.DBus.Introspectable");
  ASSERT_EQ(Xml.type(), QDBusMessage::ReplyMessage) << Xml.errorMessage().toStdString();
  const QString Text = Xml.arguments().value(0).toString();
  EXPECT_TRUE(Text.contains("<signal name=\"LayoutUpdated\">")) << Text.toStdString();
  EXPECT_TRUE(Text.contains("<signal name=\"ItemsPropertiesUpdated\">")) << Text.toStdString();

  Testing::TPeerOptions O;
  O.Args = {"dbus-monitor", "--address", Bus.Address(), "type='signal',interface='com.canonical.dbusmenu'"};
  O.ReadyPattern = "NameLost";
  ASSERT_TRUE(Monitor.Start(O));
  const int Id = IdOf("One");
  ASSERT_GT(Id, 0);
  Changed->setText("Renamed");
  ASSERT_TRUE(Pump([&] { return Monitor.Log().find("member=ItemsPropertiesUpdated") != std::string::npos; }))
      << Monitor.Log();
  ASSERT_TRUE(Pump([&] { return Monitor.Log().find("\"Renamed\"") != std::string::npos; })) << Monitor.Log();
}

TEST_F(DBusMenuOnTheBus, AnUnknownItemOrPropertyGetsAnErrorReplyAtOnce) {
  const int Id = IdOf("One");
  ASSERT_GT(Id, 0);
  const QDBusMessage Label = Call("GetProperty", {Id, QString("label")});
  ASSERT_EQ(Label.type(), QDBusMessage::ReplyMessage) << Label.errorMessage().toStdString();
  EXPECT_EQ(qvariant_cast<QDBusVariant>(Label.arguments().value(0)).variant().toString(), "One");

  const struct {
    int Id;
    const char* Name;
  } Cases[] = {{9999, "label"}, {Id, "no-such-property"}, {-1, "enabled"}};
  for (const auto& C : Cases) {
    SCOPED_TRACE(testing::Message() << C.Id << " " << C.Name);
    QElapsedTimer T;
    T.start();
    const QDBusMessage R = Call("GetProperty", {C.Id, QString(C.Name)}, Interface, 20000);
    EXPECT_EQ(R.type(), QDBusMessage::ErrorMessage);
    EXPECT_EQ(R.errorName().toStdString(), "org.freedesktop.DBus.Error.InvalidArgs") << R.errorMessage().toStdString();
    EXPECT_LT(T.elapsed(), 10000) << "answered, not timed out";
  }
}

}  // namespace
}  // namespace Meterix::Platform
