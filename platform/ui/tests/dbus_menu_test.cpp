// The menu as a notification-area host reads it over D-Bus: labels, the
// properties of each kind of item, the layout's depth, clicks, and what is
// announced when the menu changes.  Called directly; the bus itself is
// crossed by the program's tray test.
#include "platform/ui/dbus_menu.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QActionGroup>
#include <QMenu>
#include <QSignalSpy>

namespace Meterix::Platform {
namespace {

TEST(DBusMenu, LabelsMarkTheMnemonicTheWayHostsRead) {
  const struct {
    const char* Text;
    const char* Label;
  } Cases[] = {
      {"Plain", "Plain"},           {"&Quota", "_Quota"},         {"E&xit", "E_xit"},
      {"Save && Quit", "Save & Quit"}, {"snake_case", "snake__case"}, {"Dangling&", "Dangling"},
  };
  for (const auto& C : Cases) EXPECT_EQ(DBusMenuLabel(C.Text).toStdString(), C.Label) << C.Text;
}

class DBusMenuExporter : public ::testing::Test {
 protected:
  DBusMenuExporter() {
    auto* Group = new QActionGroup(&Menu);
    for (const char* Name : {"One", "Two"}) {
      QAction* A = Group->addAction(Name);
      A->setCheckable(true);
      Menu.addAction(A);
    }
    Group->actions().first()->setChecked(true);
    Check = Menu.addAction("&Check");
    Check->setCheckable(true);
    Menu.addSeparator();
    Disabled = Menu.addAction("Disabled");
    Disabled->setEnabled(false);
    Hidden = Menu.addAction("Hidden");
    Hidden->setVisible(false);
    Sub = Menu.addMenu("Sub");
    Inner = Sub->addAction("Inner");
  }
  QVariantMap PropertiesOf(const TDBusMenuLayoutItem& Layout, const QString& Label) {
    for (const TDBusMenuLayoutItem& C : Layout.Children)
      if (C.Properties.value("label").toString() == Label) return C.Properties;
    ADD_FAILURE() << "no item " << Label.toStdString();
    return {};
  }
  int IdOf(const QString& Label) {
    for (const TDBusMenuLayoutItem& C : Exporter.Layout(0, -1, {}).Children)
      if (C.Properties.value("label").toString() == Label) return C.Id;
    return -1;
  }

  QMenu Menu;
  QAction *Check, *Disabled, *Hidden, *Inner;
  QMenu* Sub;
  // A connection to no bus: nothing is exported, the answers are the same.
  TDBusMenuExporter Exporter{QDBusConnection("no bus"), "/MenuBar", &Menu};
};

TEST_F(DBusMenuExporter, EachKindOfItemCarriesItsProperties) {
  EXPECT_FALSE(Exporter.Exported());
  const TDBusMenuLayoutItem Root = Exporter.Layout(0, -1, {});
  EXPECT_EQ(Root.Id, 0);
  EXPECT_EQ(Root.Properties.value("children-display").toString(), "submenu");
  ASSERT_EQ(Root.Children.size(), 7);

  const QVariantMap One = PropertiesOf(Root, "One"), Two = PropertiesOf(Root, "Two");
  EXPECT_EQ(One.value("toggle-type").toString(), "radio");
  EXPECT_EQ(One.value("toggle-state").toInt(), 1);
  EXPECT_EQ(Two.value("toggle-state").toInt(), 0);
  const QVariantMap Checked = PropertiesOf(Root, "_Check");
  EXPECT_EQ(Checked.value("toggle-type").toString(), "checkmark");
  EXPECT_EQ(Checked.value("toggle-state").toInt(), 0);
  EXPECT_EQ(Root.Children[3].Properties.value("type").toString(), "separator");
  EXPECT_FALSE(Root.Children[3].Properties.contains("label"));
  EXPECT_FALSE(PropertiesOf(Root, "Disabled").value("enabled").toBool());
  EXPECT_TRUE(PropertiesOf(Root, "One").value("enabled").toBool());
  EXPECT_FALSE(PropertiesOf(Root, "Hidden").value("visible").toBool());
  EXPECT_FALSE(PropertiesOf(Root, "One").contains("children-display"));
  EXPECT_EQ(PropertiesOf(Root, "Sub").value("children-display").toString(), "submenu");
  ASSERT_EQ(Root.Children[6].Children.size(), 1);
  EXPECT_EQ(Root.Children[6].Children[0].Properties.value("label").toString(), "Inner");
}

TEST_F(DBusMenuExporter, DepthPartsAndNamedPropertiesAreWhatIsAskedFor) {
  const TDBusMenuLayoutItem Shallow = Exporter.Layout(0, 1, {});
  ASSERT_EQ(Shallow.Children.size(), 7);
  EXPECT_TRUE(Shallow.Children[6].Children.isEmpty()) << "a depth of 1 stops at the top level";
  EXPECT_TRUE(Exporter.Layout(0, 0, {}).Children.isEmpty());

  const int SubId = IdOf("Sub");
  const TDBusMenuLayoutItem Part = Exporter.Layout(SubId, -1, {});
  EXPECT_EQ(Part.Id, SubId);
  ASSERT_EQ(Part.Children.size(), 1);
  EXPECT_EQ(Part.Children[0].Properties.value("label").toString(), "Inner");

  const TDBusMenuLayoutItem Labels = Exporter.Layout(0, 1, {"label"});
  for (const TDBusMenuLayoutItem& C : Labels.Children)
    for (const QString& Key : C.Properties.keys()) EXPECT_EQ(Key, "label");

  const TDBusMenuItemList Group = Exporter.GroupProperties({IdOf("Disabled"), 9999}, {"enabled"});
  ASSERT_EQ(Group.size(), 1) << "an unknown id is left out";
  EXPECT_EQ(Group[0].Properties, QVariantMap({{"enabled", false}}));
  // The numbers stay with their actions from one layout to the next.
  EXPECT_EQ(IdOf("Sub"), SubId);
}

TEST_F(DBusMenuExporter, AClickRunsAnEnabledActionOnlyAndAfterTheAnswer) {
  QSignalSpy DisabledRan(Disabled, &QAction::triggered), CheckRan(Check, &QAction::triggered),
      SubRan(Sub->menuAction(), &QAction::triggered);
  Exporter.Event(IdOf("Disabled"), "clicked");
  Exporter.Event(IdOf("Sub"), "clicked");
  Exporter.Event(IdOf("_Check"), "hovered");
  Exporter.Event(IdOf("_Check"), "clicked");
  EXPECT_EQ(CheckRan.count(), 0) << "run before the host had its answer";
  ASSERT_TRUE(CheckRan.wait(10000));
  EXPECT_EQ(CheckRan.count(), 1);
  EXPECT_TRUE(Check->isChecked());
  EXPECT_EQ(DisabledRan.count(), 0);
  EXPECT_EQ(SubRan.count(), 0);
}

TEST_F(DBusMenuExporter, ChangesAreAnnouncedOncePerTurnOfTheLoop) {
  // The fixture filled the menu after the exporter took it: announced.
  QSignalSpy Layout(&Exporter, &TDBusMenuExporter::LayoutUpdated);
  QSignalSpy Items(&Exporter, &TDBusMenuExporter::ItemsPropertiesUpdated);
  ASSERT_TRUE(Layout.wait(10000));
  Layout.clear();
  const uint Revision = Exporter.Revision();
  // The host fetches the layout: its items are the ones it hears about.
  Exporter.Layout(0, -1, {});

  // A new label is sent with the item's properties; the layout stays.
  Check->setText("Checked");
  ASSERT_TRUE(Items.wait(10000));
  const auto Updated = Items.takeFirst().at(0).value<TDBusMenuItemList>();
  ASSERT_EQ(Updated.size(), 1);
  EXPECT_EQ(Updated[0].Id, IdOf("Checked"));
  EXPECT_EQ(Updated[0].Properties.value("label").toString(), "Checked");
  EXPECT_EQ(Exporter.Revision(), Revision);

  // Three actions added in one turn: one new revision.
  for (const char* Name : {"A", "B", "C"}) Menu.addAction(Name);
  ASSERT_TRUE(Layout.wait(10000));
  EXPECT_EQ(Layout.size(), 1);
  EXPECT_EQ(Layout[0].at(0).toUInt(), Revision + 1);
  EXPECT_EQ(Layout[0].at(1).toInt(), 0);
  EXPECT_EQ(Exporter.Layout(0, 1, {}).Children.size(), 10);

  // A submenu that fills itself when shown says the layout changed.
  QObject::connect(Sub, &QMenu::aboutToShow, Sub, [this] {
    if (Sub->actions().size() < 2) Sub->addAction("Filled");
  });
  EXPECT_TRUE(Exporter.AboutToShow(IdOf("Sub")));
  ASSERT_TRUE(Layout.wait(10000));
  EXPECT_FALSE(Exporter.AboutToShow(IdOf("Sub"))) << "nothing changed the second time";
  EXPECT_FALSE(Exporter.AboutToShow(9999));
}

}  // namespace
}  // namespace Meterix::Platform
