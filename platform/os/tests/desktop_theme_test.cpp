#include "platform/os/desktop_theme.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "platform/os/tests/fake_program.h"

namespace Meterix::Platform {
namespace {

using Testing::RecordedArgs;
using Testing::TScopedEnv;
using Testing::TTempDataFolder;
using Testing::WriteFakeProgram;

class DesktopTheme : public ::testing::Test {
 protected:
  TTempDataFolder Temp;
  std::string Bin = Temp.Path() + "/bin";
  TScopedEnv Path{"PATH", Bin};
  TScopedEnv GtkTheme{"GTK_THEME", std::nullopt};
  void SetUp() override { ASSERT_EQ(mkdir(Bin.c_str(), 0700), 0); }
};

TEST_F(DesktopTheme, ColourSchemeSettingDecides) {
  WriteFakeProgram(Bin, "gsettings", "'prefer-dark'");
  EXPECT_TRUE(DesktopPrefersDarkTheme());
  EXPECT_EQ(RecordedArgs(Bin, "gsettings"),
            (std::vector<std::string>{"get", "org.gnome.desktop.interface", "color-scheme"}));

  for (const char* Answer : {"'default'", "'prefer-light'", "", "prefer-dark-ish"}) {
    WriteFakeProgram(Bin, "gsettings", Answer);
    EXPECT_FALSE(DesktopPrefersDarkTheme()) << Answer;
  }
  // A failing query says nothing, whatever it printed.
  WriteFakeProgram(Bin, "gsettings", "'prefer-dark'", 1);
  EXPECT_FALSE(DesktopPrefersDarkTheme());
}

TEST_F(DesktopTheme, DarkGtkThemeVariantWins) {
  WriteFakeProgram(Bin, "gsettings", "'default'");
  TScopedEnv Theme("GTK_THEME", "Adwaita:dark");
  EXPECT_TRUE(DesktopPrefersDarkTheme());
  TScopedEnv Light("GTK_THEME", "Adwaita");
  EXPECT_FALSE(DesktopPrefersDarkTheme());
}

TEST_F(DesktopTheme, NothingAnsweringMeansLight) {
  EXPECT_FALSE(DesktopPrefersDarkTheme());  // no gsettings on PATH
}

TEST_F(DesktopTheme, HangingQueryIsStoppedAndMeansLight) {
  // exec keeps the process id, so stopping it leaves nothing running.
  WriteFakeProgram(Bin, "gsettings", "'prefer-dark'", 0, "exec /bin/sleep 60\n");
  EXPECT_FALSE(DesktopPrefersDarkTheme());
  EXPECT_EQ(Testing::CountZombieChildren(), 0);
}

}  // namespace
}  // namespace Meterix::Platform
