// Dark mode as the program starts it, on a real X server: the main form
// enables it while it is made when the DarkMode option is on, and then
// every top-level window carries _GTK_THEME_VARIANT "dark" (read back with
// xprop, an outside client) from before it is mapped; with the option off
// nothing is enabled and no window carries the property.  A window made
// before dark mode keeps its light title bar.
//
// Dark mode cannot be switched off in a process, so the one test runs the
// off case first and then the on case.
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QMenu>
#include <QWindow>

#include "core/settings/settings.h"
#include "core/storage/meterix_db.h"
#include "platform/os/locale_info.h"
#include "platform/os/system_color.h"
#include "shell/base_dialog.h"
#include "shell/dark_mode.h"
#include "shell/dark_style.h"
#include "shell/main_view.h"
#include "tests/support/temp_data_folder.h"
#include "tests/support/x11_desktop.h"
#include "tests/support/x11_test_main.h"
#include "traffic/adapter_list.h"
#include "traffic/multi_sync.h"
#include "traffic/tests/fake_uplink.h"
#include "traffic/traffic_monitor.h"

namespace Meterix {
namespace {

void Pump(int Ms) {
  QElapsedTimer T;
  T.start();
  while (T.elapsed() < Ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

// What xprop says of the window's _GTK_THEME_VARIANT: "none" when the
// window has no such property (or no window has ever had it).
std::string Variant(QWidget& W) {
  std::string Out;
  EXPECT_EQ(Testing::RunProgram({"xprop", "-id", std::to_string(W.windowHandle()->winId()), "_GTK_THEME_VARIANT"},
                                &Out),
            0);
  while (!Out.empty() && Out.back() == '\n') Out.pop_back();
  if (Out == "_GTK_THEME_VARIANT:  not found." || Out == "_GTK_THEME_VARIANT:  no such atom on any window.")
    return "none";
  const std::string Head = "_GTK_THEME_VARIANT(UTF8_STRING) = ";
  if (Out.rfind(Head, 0) == 0) return Out.substr(Head.size());
  ADD_FAILURE() << "xprop said: " << Out;
  return Out;
}

class DarkModeX11 : public Testing::TempDataFolderTest {
 protected:
  void SetUp() override {
    if (const char* Why = Testing::XvfbSkipReason()) GTEST_SKIP() << Why;
    Platform::SetUserLocaleName("en_US.UTF-8");
    setenv("XDG_CONFIG_HOME", DataFolder.File("config").c_str(), 1);
  }
  // Makes the main form over a database whose DarkMode option is Value.
  std::unique_ptr<TfmMainView> StartWith(int Value) {
    AdapterList().CreateIfList = [this] { return std::make_unique<Testing::TFakeUplinkList>(System); };
    QElapsedTimer T;
    T.start();
    while (!MultiSync().Active() && T.elapsed() < 5000) Pump(10);
    Database();
    Testing::Sqlite3(DataFolder.File("Meterix.db3"),
                     "INSERT OR IGNORE INTO ADAPTER (NAME, KIND, DESC, ACTIVE) VALUES ('eth9', 0, 'Test uplink', 1);"
                     "INSERT OR REPLACE INTO CONFIG VALUES ('DarkMode', " + std::to_string(Value) + ")");
    return std::make_unique<TfmMainView>();
  }
  void Stop(std::unique_ptr<TfmMainView>& View) {
    View.reset();
    FreeTrafficMonitor();
    FreeAdapterList();
    FreeMultiSync();
    FreeDatabase();
  }
  Testing::TFakeUplink System;
};

TEST_F(DarkModeX11, TheMainFormEnablesItOnlyWhenTheOptionIsOn) {
  std::unique_ptr<TfmMainView> View = StartWith(0);
  ASSERT_FALSE(Settings().DarkMode);
  EXPECT_FALSE(TDarkMode::EnabledInProcess());
  EXPECT_FALSE(View->DarkMode().Enabled());
  EXPECT_EQ(qobject_cast<TDarkStyle*>(QApplication::style()), nullptr);
  TfmBaseDialog Light;
  Light.show();
  Testing::SyncWithX();
  EXPECT_EQ(Variant(Light), "none");
  Stop(View);

  View = StartWith(1);
  ASSERT_TRUE(Settings().DarkMode);
  EXPECT_TRUE(TDarkMode::EnabledInProcess());
  EXPECT_TRUE(View->DarkMode().Enabled());
  EXPECT_NE(qobject_cast<TDarkStyle*>(QApplication::style()), nullptr);
  EXPECT_EQ(Platform::ResolveSystemColor(Platform::clHighlight), Platform::RGBToColor(42, 130, 218));

  // Windows made afterwards: a dialog, the tray menu (made by the form
  // before dark mode but never shown until now), a plain window.
  TfmBaseDialog Dialog;
  Dialog.show();
  View->TrayMenu().popup(QPoint(10, 10));
  QWidget Plain;
  Plain.resize(50, 50);
  Plain.show();
  Testing::SyncWithX();
  EXPECT_EQ(Variant(Dialog), "\"dark\"");
  EXPECT_EQ(Variant(View->TrayMenu()), "\"dark\"");
  EXPECT_EQ(Variant(Plain), "\"dark\"");
  // The one made before keeps its light title bar.
  EXPECT_EQ(Variant(Light), "none");
  View->TrayMenu().close();
  Stop(View);
}

}  // namespace
}  // namespace Meterix
