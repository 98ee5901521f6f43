// The network selection dialog over a real namespace: the configuration
// monitor runs in namespace A, whose default gateway is the veth peer B.
// The peer's network joins the list unticked and bold once the monitor
// sees it; a known network elsewhere stays plain; ticks reach the networks
// only on OK, a new name at once.
#include "windows/net_selection_dialog.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QInputDialog>
#include <QLineEdit>
#include <QTest>
#include <QTimer>

#include "core/settings/language.h"
#include "core/storage/meterix_db.h"
#include "shell/gui_dispatcher_qt.h"
#include "shell/vellum_string_tree.h"
#include "tests/support/temp_data_folder.h"
#include "traffic/net_config_monitor.h"
#include "traffic/net_selection.h"
#include "tests/support/netns_lab.h"

namespace Meterix {
namespace {

using Testing::TVethLab;

// Checks which edits in the dialog reach the dictionary of networks, and when. SetUp builds the
// veth lab and puts one enabled network, Office, into Dict; its address differs from the peer's. A
// test then calls StartMonitor and gives the dialog pointers to Dict and Monitor, so the dialog's
// rows and the stored networks can be compared after OK, Cancel or a rename. The dialog is a local
// of the test body and is gone before TearDown destroys the monitor.
class NetSelection : public Testing::TempDataFolderTest {
 protected:
  void SetUp() override {
    METERIX_REQUIRE_NETNS();
    Language().SetLanguage("English");
    static TQtGuiDispatcher Dispatcher;
    SetGuiDispatcher(&Dispatcher);
    Lab = std::make_unique<TVethLab>();
    auto Office = std::make_unique<TNetSelectionItem>();
    Office->Name = "Office";
    Office->HWAddr = StrToHWAddr("02:00:00:55:00:09");
    Office->Enabled = true;
    Dict.Add(std::move(Office));
  }
  void TearDown() override {
    // GoogleTest runs TearDown even when SetUp stopped early, so Lab may be null; Monitor is then
    // null too, as StartMonitor needs Lab. The monitor goes inside A, and before the lab that
    // holds the namespace.
    if (Lab) Lab->A.Run([&] { Monitor.reset(); });
    Lab.reset();
    FreeDatabase();
  }
  // The monitor's thread is made in A, so it watches A.
  void StartMonitor() {
    Lab->A.Run([&] {
      Monitor = std::make_unique<TNetConfigMonitor>();
      Monitor->Start();
    });
  }
  // Compares parsed addresses, not text. The result indexes Networks() and is also the node Index
  // that Cell and Node look for; -1 means the network is not listed.
  static int RowOf(TfmNetSelection& D, const std::string& Mac) {
    for (size_t I = 0; I < D.Networks().size(); ++I)
      if (SameHWAddr(D.Networks()[I]->HWAddr, StrToHWAddr(Mac))) return int(I);
    return -1;
  }
  static std::string Cell(TfmNetSelection& D, int Row, int Column) {
    std::string Text;
    for (auto N = D.List().GetFirst(); N; N = D.List().GetNext(N))
      if (int(N->Index) == Row) D.List().OnGetText(&D.List(), N, Column, Vellum::ttNormal, Text);
    return Text;
  }
  static Vellum::PVellumNode Node(TfmNetSelection& D, int Row) {
    for (auto N = D.List().GetFirst(); N; N = D.List().GetNext(N))
      if (int(N->Index) == Row) return N;
    return nullptr;
  }
  std::unique_ptr<TVethLab> Lab;
  std::unique_ptr<TNetConfigMonitor> Monitor;
  TNetSelectionDict Dict;
};

TEST_F(NetSelection, TheCurrentGatewayJoinsUntickedAndBoldAndOnlyOkStoresTicks) {
  StartMonitor();
  TfmNetSelection D(nullptr, &Dict, Monitor.get());
  D.SetSelection(1);
  EXPECT_EQ(D.Selection(), 1);
  // qWaitFor runs the event loop while it waits, so a change found on the monitor's thread can be
  // handled by the dialog on this one.
  ASSERT_TRUE(QTest::qWaitFor([&] { return RowOf(D, TVethLab::MacB) >= 0; }, 15000))
      << "the monitor's change reaches the open dialog";
  const int Peer = RowOf(D, TVethLab::MacB), Office = RowOf(D, "02:00:00:55:00:09");
  ASSERT_GE(Office, 0);
  EXPECT_TRUE(D.RowBold(size_t(Peer))) << "the network the computer is on";
  EXPECT_FALSE(D.RowBold(size_t(Office)));
  EXPECT_EQ(Cell(D, Peer, 0), Language().Translate("Unnamed"));
  EXPECT_EQ(Cell(D, Peer, 1), "02-00-00-77-00-02");
  EXPECT_EQ(Cell(D, Office, 0), "Office");
  EXPECT_EQ(D.List().GetCheckState(Node(D, Peer)), Vellum::csUncheckedNormal);
  EXPECT_EQ(D.List().GetCheckState(Node(D, Office)), Vellum::csCheckedNormal);

  // Cancel: the ticks stay as they were.
  D.List().SetCheckState(Node(D, Office), Vellum::csUncheckedNormal);
  // Both ticks now differ from the stored flags, so a Cancel that stored either one would show.
  D.List().SetCheckState(Node(D, Peer), Vellum::csCheckedNormal);
  D.reject();
  EXPECT_TRUE(Dict.Find(StrToHWAddr("02:00:00:55:00:09"))->Enabled);
  EXPECT_FALSE(Dict.Find(StrToHWAddr(TVethLab::MacB))->Enabled);
  // OK: they reach the networks.
  D.accept();
  // reject left the dialog object and its flipped ticks in place, so accept on the same object
  // stores what Cancel held back.
  EXPECT_FALSE(Dict.Find(StrToHWAddr("02:00:00:55:00:09"))->Enabled);
  EXPECT_TRUE(Dict.Find(StrToHWAddr(TVethLab::MacB))->Enabled);
}

TEST_F(NetSelection, ARenameIsKeptThoughTheDialogIsCancelled) {
  StartMonitor();
  TfmNetSelection D(nullptr, &Dict, Monitor.get());
  const int Office = RowOf(D, "02:00:00:55:00:09");
  ASSERT_GE(Office, 0);
  const struct {
    bool Confirm;
    const char* Typed;
    const char* Expected;
  } Cases[] = {{false, "Ignored", "Office"}, {true, "Head office", "Head office"}};
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Typed);
    bool Asked = false;
    QTimer Poll;
    // RenameRow blocks in the modal box's event loop, so the answer has to come from a timer
    // started beforehand. It ticks until a QInputDialog is the active modal widget, and Asked
    // stops a second answer.
    QObject::connect(&Poll, &QTimer::timeout, [&] {
      auto* Box = qobject_cast<QInputDialog*>(QApplication::activeModalWidget());
      if (!Box || Asked) return;
      Asked = true;
      EXPECT_EQ(Box->windowTitle().toStdString(), Language().Translate("Name"));
      EXPECT_EQ(Box->textValue().toStdString(), Dict.Find(StrToHWAddr("02:00:00:55:00:09"))->Name);
      Box->setTextValue(QString::fromLatin1(C.Typed));
      C.Confirm ? Box->accept() : Box->reject();
    });
    Poll.start(10);
    D.RenameRow(size_t(Office));
    // Without this the cancelled case would pass even if no box had opened, since the name would
    // stay Office.
    EXPECT_TRUE(Asked);
    EXPECT_EQ(Dict.Find(StrToHWAddr("02:00:00:55:00:09"))->Name, C.Expected);
  }
  D.reject();
  EXPECT_EQ(Dict.Find(StrToHWAddr("02:00:00:55:00:09"))->Name, "Head office");
}

}  // namespace
}  // namespace Meterix
