// The settings window on a real X server under openbox, with a graph window
// open: each option changed through its control and Apply is seen at once
// on the live window, as the window manager reads it (xprop), and a new
// window after a restart of the options shows what was stored.
//
// ctest runs this program under xvfb-run.
#include <gtest/gtest.h>

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QAbstractButton>
#include <QSpinBox>
#include <QWindow>
#include <functional>
#include <string>
#include <vector>

#include "core/settings/language.h"
#include "core/settings/settings.h"
#include "core/storage/meterix_db.h"
#include "platform/ui/dialogs.h"
#include "shell/adapter_item_ex.h"
#include "shell/adapter_list_ex.h"
#include "shell/graph_window.h"
#include "shell/histogram.h"
#include "tests/support/temp_data_folder.h"
#include "tests/support/x11_desktop.h"
#include "tests/support/x11_test_main.h"
#include "tests/support/x11_tools.h"
#include "traffic/adapter_list.h"
#include "windows/settings_colour_button.h"
#include "windows/settings_colours_page.h"
#include "windows/settings_dialog.h"
#include "windows/settings_graph_page.h"
#include "windows/settings_main_page.h"

namespace Meterix::Testing {
namespace {

// Upper limit for starting openbox and for a graph window to become viewable. The option checks
// after Apply use WaitUntil's own default instead.
constexpr std::chrono::seconds Slow(20);

std::vector<long long> Numbers(uint32_t Window, const std::string& Property) {
  return ParseXPropNumbers(ToolOutput({"/usr/bin/xprop", "-id", std::to_string(Window), Property}));
}

// Each test gets a database in its own data folder with one active adapter, eth9, whose graph
// window is already viewable when the test body starts.
class SettingsDialogX11 : public TempDataFolderTest {
 protected:
  void SetUp() override {
    if (const char* Why = XvfbSkipReason()) GTEST_SKIP() << Why;
    const std::string Missing = MissingProgram({"/usr/bin/openbox", "/usr/bin/xprop", "/usr/bin/xwininfo"});
    ASSERT_EQ(Missing, "") << "scripts/install-deps installs openbox and x11-utils";
    // Must come before openbox is started, because a process takes its environment at start;
    // openbox then looks for its configuration under the data folder.
    setenv("XDG_CONFIG_HOME", DataFolder.File("config").c_str(), 1);
    ASSERT_TRUE(UseSharedOpenbox(true, Slow));
    Language().SetLanguage("English");
    ASSERT_FALSE(Database().IsFallback());
    // The Database() call above comes first, since this INSERT needs the ADAPTER table to exist.
    Sqlite3(DataFolder.File("Meterix.db3"), "INSERT INTO ADAPTER (NAME, KIND, DESC, ACTIVE) VALUES ('eth9', 0, 'Uplink', 1)");
    TSettings& S = Settings();
    S.Load();
    // Start values that differ from what the cases later choose, for example line type 4 here
    // against button 5 there. Without them a case could look fulfilled before its control is
    // touched.
    S.AlwaysOnTop = false;
    S.EnableOpacity = false;
    S.GraphTitleBar = true;
    S.LineType = 4;
    S.Save();
    SetAdapterList(std::make_unique<TAdapterListEx>());
    // The list owns the item and Item only points to it, so it must not be used after
    // FreeAdapterList.
    Item = static_cast<TAdapterItemEx*>(&AdapterList().Add(std::make_unique<TAdapterItemEx>("eth9", "Uplink", akAdapter)));
    Item->SetActive(true);
    Item->ShowGraph();
    ASSERT_NE(Item->Graph(), nullptr);
    ASSERT_TRUE(WaitUntil([this] { return QueryX11Window(Id()).Viewable; }, Slow));
  }
  void TearDown() override {
    Dialog.reset();
    // TearDown also runs when SetUp skips or fails early, and Item is then still null.
    if (Item) Item->CloseGraph();
    FreeAdapterList();
    FreeDatabase();
    unsetenv("XDG_CONFIG_HOME");
  }
  // Asked anew at each call, never kept, because a reopened graph window can have another X id.
  // The graph must be open, as Graph() is dereferenced unchecked.
  uint32_t Id() const { return static_cast<uint32_t>(Item->Graph()->windowHandle()->winId()); }
  std::string State() const { return ToolOutput({"/usr/bin/xprop", "-id", std::to_string(Id()), "_NET_WM_STATE"}); }
  // A second call replaces the dialog, so references from an earlier call become invalid.
  TfmSettings& Open() {
    Dialog = std::make_unique<TfmSettings>();
    Dialog->show();
    return *Dialog;
  }
  TAdapterItemEx* Item = nullptr;
  std::unique_ptr<TfmSettings> Dialog;
};

TEST_F(SettingsDialogX11, EachGraphOptionIsSeenOnTheOpenWindowAfterApply) {
  // Stands in for the colour dialog, which would wait for a user. It is a static hook shared by
  // the colour buttons, not a member of this dialog.
  TColourButton::PickColor = [](Platform::TColor& Color) {
    Color = 0x2040C0;
    return true;
  };
  struct TCase {
    const char* Option;
    std::function<void(TfmSettings&)> Change;
    std::function<bool()> Seen;
  };
  // The first three cases read properties from the X server; the last three look at the histogram
  // inside this process.
  const TCase Cases[] = {
      {"AlwaysOnTop", [](TfmSettings& D) { D.tsGraph->cbAlwaysOnTop->setChecked(true); },
       [this] { return State().find("_NET_WM_STATE_ABOVE") != std::string::npos; }},
      {"GraphOpacity",
       [](TfmSettings& D) {
         D.tsGraph->cbEnableOpacity->setChecked(true);
         // 50 percent of 255 is 127.5, taken as 128, or 0x80. That byte repeated four times is
         // 0x80808080, the 2155905152 expected below.
         D.tsGraph->seGraphOpacity->setValue(50);
       },
       [this] { return Numbers(Id(), "_NET_WM_WINDOW_OPACITY") == std::vector<long long>{2155905152LL}; }},
      {"GraphTitleBar", [](TfmSettings& D) { D.tsGraph->cbGraphTitleBar->setChecked(false); },
       [this] {
         // The fields are flags, functions, decorations. Bit 2 in the flags says the decorations
         // field counts, and 0 there means no title bar or border. The size check keeps the
         // indexing valid if the property is absent.
         const std::vector<long long> Hints = Numbers(Id(), "_MOTIF_WM_HINTS");
         return Hints.size() >= 3 && (Hints[0] & 2) && Hints[2] == 0;
       }},
      {"LineType", [](TfmSettings& D) { D.tsGraph->rgGraphType->button(5)->click(); },
       [this] { return Item->Graph()->Histogram().LineType == TLineType::Mirrored; }},
      {"BackColor", [](TfmSettings& D) { D.tsGraphColours->cbColorBack->click(); },
       [this] { return Item->Graph()->Histogram().BackColor == 0x2040C0u; }},
      {"LeftToRight", [](TfmSettings& D) { D.tsGraph->cbLeftToRight->setChecked(true); },
       [this] { return Item->Graph()->Histogram().LeftToRight; }},
  };
  TfmSettings& D = Open();
  // The changes add up in one dialog, so each case runs with the earlier ones applied. Seen must
  // be false first, which proves that Apply caused the change; afterwards it is polled, as the
  // window manager answers asynchronously.
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Option);
    EXPECT_FALSE(C.Seen()) << "not so before";
    C.Change(D);
    ASSERT_TRUE(D.btApplyClick());
    EXPECT_TRUE(WaitUntil(C.Seen)) << State();
  }
  TColourButton::PickColor = Platform::ExecuteColorDialog;

  // The options read again from CONFIG, as at the next start: a new window
  // shows them.
  Dialog.reset();
  // Overwrites the options in memory, so the checks below show what Apply stored and not what was
  // left over.
  Settings().Load();
  TfmSettings& Again = Open();
  EXPECT_TRUE(Again.tsGraph->cbAlwaysOnTop->isChecked());
  EXPECT_TRUE(Again.tsGraph->cbEnableOpacity->isChecked());
  EXPECT_EQ(Again.tsGraph->seGraphOpacity->value(), 50);
  EXPECT_FALSE(Again.tsGraph->cbGraphTitleBar->isChecked());
  EXPECT_EQ(Again.tsGraph->rgGraphType->checkedId(), 5);
  EXPECT_EQ(Again.tsGraphColours->cbColorBack->Color(), 0x2040C0u);
  EXPECT_TRUE(Again.tsGraph->cbLeftToRight->isChecked());
}

TEST_F(SettingsDialogX11, ResetPositionReopensTheWindowWithoutAStoredPlace) {
  // Fills all four columns, so the final count of 0 can only come from the reset.
  Sqlite3(DataFolder.File("Meterix.db3"), "UPDATE ADAPTER SET GRAPH_LEFT = 100, GRAPH_TOP = 120, GRAPH_WIDTH = 400, GRAPH_HEIGHT = 200");
  TfmSettings& D = Open();
  D.tsGraph->btResetGraph->click();
  ASSERT_NE(Item->Graph(), nullptr) << "the active adapter's window is open again";
  EXPECT_TRUE(WaitUntil([this] { return QueryX11Window(Id()).Viewable; }, Slow));
  // The OR counts a row if even one column is still set. The query runs once the window is up
  // again, so a place stored while reopening would show too.
  EXPECT_EQ(Sqlite3(DataFolder.File("Meterix.db3"),
                    "SELECT COUNT(*) FROM ADAPTER WHERE GRAPH_LEFT IS NOT NULL OR GRAPH_TOP IS NOT NULL OR "
                    "GRAPH_WIDTH IS NOT NULL OR GRAPH_HEIGHT IS NOT NULL"),
            "0\n");
}

}  // namespace
}  // namespace Meterix::Testing
