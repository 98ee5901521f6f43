// Texts on a real X server under openbox with a tint2 panel, judged from
// the screen: the settings window and the hidden settings open while the
// language switches read the new language at once and still fit; the
// hidden settings refuse a number of decimals beyond 3 with the reason; the
// welcome window says why the application mode cannot be chosen.  Each
// screen is kept in build/test-artifacts/ for a person (run it with
// QT_SCALE_FACTOR=2 too).
//
// ctest runs this program under xvfb-run on a 1024 x 768 screen.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QScreen>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QWindow>
#include <filesystem>

#include "core/settings/language.h"
#include "core/settings/settings.h"
#include "core/storage/meterix_db.h"
#include "shell/adapter_item_ex.h"
#include "shell/adapter_list_ex.h"
#include "shell/open_window_texts.h"
#include "tests/support/temp_data_folder.h"
#include "tests/support/tint2_panel.h"
#include "tests/support/x11_desktop.h"
#include "tests/support/x11_test_main.h"
#include "tests/support/x11_tools.h"
#include "traffic/adapter_list.h"
#include "traffic/process_track.h"
#include "windows/hidden_settings_dialog.h"
#include "windows/settings_dialog.h"
#include "windows/settings_main_page.h"
#include "windows/welcome_window.h"

namespace Meterix::Testing {
namespace {

class OpenWindowsLanguageX11 : public TempDataFolderTest {
 protected:
  void SetUp() override {
    if (const char* Why = XvfbSkipReason()) GTEST_SKIP() << Why;
    const std::string Missing = MissingProgram({"/usr/bin/openbox", "/usr/bin/tint2"});
    ASSERT_EQ(Missing, "") << "scripts/install-deps installs openbox and tint2";
    setenv("XDG_CONFIG_HOME", DataFolder.File("config").c_str(), 1);
    ASSERT_FALSE(Database().IsFallback());
    Settings().Load();
    Language().SetLanguage("English");
    ASSERT_TRUE(UseSharedOpenbox(true, std::chrono::seconds(20)));
    WriteFile(DataFolder.File("tint2rc"), Tint2Config("bottom center horizontal", false));
    Panel = StartTint2(DataFolder.File("tint2rc"), DataFolder.File("tint2.log"));
    SetAdapterList(std::make_unique<TAdapterListEx>());
    AdapterList().Add(std::make_unique<TAdapterItemEx>("eth7", "Wired connection 1", akAdapter)).SetActive(true);
  }
  void TearDown() override {
    Panel.reset();
    TProcessCollector::RegisterPlatform({});
    FreeAdapterList();
    Language().SetLanguage("English");
    FreeDatabase();
    unsetenv("XDG_CONFIG_HOME");
  }
  static void Shown(QWidget& W) {
    W.show();
    ASSERT_TRUE(WaitUntil([&] { return W.windowHandle() && W.windowHandle()->isExposed(); }));
    SyncWithX();
  }
  // The whole screen as X shows it, kept for a person.
  static void Keep(const std::string& Name) {
    SyncWithX();
    QApplication::processEvents();
    SyncWithX();
    const QImage Screen = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
    std::filesystem::create_directories(METERIX_ARTIFACT_DIR);
    const std::string Scale = qEnvironmentVariableIsSet("QT_SCALE_FACTOR")
                                  ? "_scale" + qEnvironmentVariable("QT_SCALE_FACTOR").toStdString()
                                  : std::string();
    EXPECT_TRUE(Screen.save(QString::fromStdString(std::string(METERIX_ARTIFACT_DIR) + "/open_windows_language_x11_" +
                                                   Name + Scale + ".png")));
  }
  static QString Tr(const char* Key) { return QString::fromStdString(Language().Translate(Key)); }
  std::unique_ptr<TDesktopProgram> Panel;
};

// The settings window open in English: after each switch its tabs, its
// Main page and the hidden settings over it read the new language, and
// every tab still shows its whole caption.
TEST_F(OpenWindowsLanguageX11, OpenWindowsReadTheNewLanguageAtOnce) {
  TfmSettings Window;
  Shown(Window);
  TfmHiddenSettings Hidden(&Window);
  Hidden.move(Window.pos() + QPoint(240, 260));
  Shown(Hidden);
  for (const char* Name : {"German", "Japanese"}) {
    SCOPED_TRACE(Name);
    Language().SetLanguage(Name);
    TranslateOpenWindows();
    // The texts changed at once; their layout is done at the next pass of
    // the event loop, before the screen is drawn.
    QApplication::processEvents();
    SyncWithX();
    const QTabBar& Bar = *Window.pcMain->tabBar();
    EXPECT_EQ(Bar.tabText(0), Tr("Main"));
    EXPECT_NE(Bar.tabText(0), QStringLiteral("Main"));
    EXPECT_LE(Bar.sizeHint().width(), Bar.width()) << "every tab shows its whole caption";
    for (int I = 0; I < Bar.count(); ++I)
      EXPECT_LE(Bar.fontMetrics().horizontalAdvance(Bar.tabText(I)), Bar.tabRect(I).width()) << I;
    EXPECT_EQ(Window.tsMain->cbDarkMode->text(), Tr("Dark mode"));
    EXPECT_EQ(Window.tsMain->cmbTrayClick->itemText(0), Tr("Current transfer rate"));
    EXPECT_EQ(Hidden.windowTitle(), Tr("Hidden Settings"));
    auto* Pick = Hidden.findChild<QComboBox*>(QStringLiteral("cmbValue"));
    ASSERT_NE(Pick, nullptr);
    EXPECT_EQ(Pick->itemText(0), Tr("True"));
    Keep(std::string("settings_") + Name);
  }
}

// A number of decimals beyond what the cells show is refused where it is
// typed, with the reason, in the window's language.
TEST_F(OpenWindowsLanguageX11, TheHiddenSettingsSayWhyADecimalsValueIsRefused) {
  Language().SetLanguage("German");
  Settings().Hidden().NumberOfDecimals = 2;
  TfmHiddenSettings Hidden;
  Shown(Hidden);
  Hidden.EditRow(2);
  auto* Edit = qobject_cast<QLineEdit*>(Hidden.Editor());
  ASSERT_NE(Edit, nullptr);
  Edit->selectAll();
  QTest::keyClicks(Edit, QStringLiteral("18"));
  Hidden.EditRow(3);
  EXPECT_TRUE(Hidden.Message().isVisible());
  EXPECT_EQ(Hidden.Message().text(), Tr("The number of decimals must be 0, 1, 2 or 3."));
  EXPECT_EQ(Hidden.Rows()[2].Value, "2");
  Keep("hidden_decimals_German");
}

// Without the helper's capabilities the application mode is off and the
// window says why under it, whole, in the chosen language.
TEST_F(OpenWindowsLanguageX11, TheWelcomeWindowSaysWhyTheApplicationModeIsOff) {
  TProcessCollector::RegisterPlatform(TProcessCollector::TPlatform{
      [] { return false; }, [] { return std::unique_ptr<TProcessCollector>(); },
      [] { return std::string("Not available: the collector helper has no capabilities"); }});
  TfmWelcome Welcome;
  Shown(Welcome);
  for (const char* Name : {"German", "Japanese"}) {
    SCOPED_TRACE(Name);
    Welcome.Languages().setCurrentText(QString::fromLatin1(Name));
    SyncWithX();
    const QLabel& Why = Welcome.ModeUnavailableText();
    EXPECT_TRUE(Why.isVisible());
    EXPECT_EQ(Why.text(), Tr("Not available: the collector helper has no capabilities"));
    EXPECT_LE(Why.fontMetrics().horizontalAdvance(Why.text()), Why.contentsRect().width());
    EXPECT_FALSE(Welcome.ApplicationMode().isEnabled());
    Keep(std::string("welcome_") + Name);
  }
}

}  // namespace
}  // namespace Meterix::Testing
