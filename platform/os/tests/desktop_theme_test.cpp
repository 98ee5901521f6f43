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

// Bin is the whole PATH, so the machine's own gsettings cannot answer, and GTK_THEME is cleared
// because a dark variant there would override the other sources. Temp has to come first, since Bin
// and Path are built from it.
class DesktopTheme : public ::testing::Test {
 protected:
  TTempDataFolder Temp;
  std::string Bin = Temp.Path() + "/bin";
  TScopedEnv Path{"PATH", Bin};
  TScopedEnv GtkTheme{"GTK_THEME", std::nullopt};
  void SetUp() override { ASSERT_EQ(mkdir(Bin.c_str(), 0700), 0); }
};

TEST_F(DesktopTheme, ColourSchemeSettingDecides) {
  // The single quotes belong to the answer: gsettings prints string values quoted.
  WriteFakeProgram(Bin, "gsettings", "'prefer-dark'");
  EXPECT_TRUE(DesktopPrefersDarkTheme());
  EXPECT_EQ(RecordedArgs(Bin, "gsettings"),
            (std::vector<std::string>{"get", "org.gnome.desktop.interface", "color-scheme"}));

  // The last answer begins like the dark one but must not match as a prefix. With no provider
  // installed, an answer without an opinion ends as light.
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
  // Replaces the value set by Theme, which is still in scope; the two guards unwind in reverse
  // order at the end of the test.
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
  // Stopping the child is not enough: it must also be waited for, or it would remain as a zombie.
  EXPECT_EQ(Testing::CountZombieChildren(), 0);
}


// The GUI's two sources around gsettings: the portal before it, the
// palette after it; each only when the ones before have no opinion.
struct TFixedProvider : TDesktopThemeProvider {
  // Plain fields, so a test can change the answers between calls while the provider stays
  // installed.
  TSchemeAnswer Portal = TSchemeAnswer::NoOpinion, Palette = TSchemeAnswer::NoOpinion;
  TSchemeAnswer PortalScheme() const override { return Portal; }
  TSchemeAnswer PaletteScheme() const override { return Palette; }
};

TEST_F(DesktopTheme, PortalThenGSettingsThenPalette) {
  using A = TSchemeAnswer;
  // The rows with a dark palette separate two kinds of gsettings answer: 'prefer-light' is an
  // opinion and gives light, while 'default' is none and lets the palette give dark. In the last
  // two rows Adwaita:dark beats three light answers, but plain Adwaita does not force light, so
  // the portal's dark stands.
  struct TCase {
    const char* GtkTheme;    // nullptr: unset
    A Portal;
    const char* GSettings;   // nullptr: no gsettings on PATH
    A Palette;
    bool Dark;
  } Cases[] = {
      {nullptr, A::Dark, "'prefer-light'", A::Light, true},
      {nullptr, A::Light, "'prefer-dark'", A::Dark, false},
      {nullptr, A::NoOpinion, "'prefer-dark'", A::Light, true},
      {nullptr, A::NoOpinion, "'prefer-light'", A::Dark, false},
      {nullptr, A::NoOpinion, "'default'", A::Dark, true},
      {nullptr, A::NoOpinion, "'default'", A::Light, false},
      {nullptr, A::NoOpinion, nullptr, A::Dark, true},
      {nullptr, A::NoOpinion, nullptr, A::NoOpinion, false},
      {"Adwaita:dark", A::Light, "'prefer-light'", A::Light, true},
      {"Adwaita", A::Dark, nullptr, A::Light, true},
  };
  TFixedProvider P;
  SetDesktopThemeProvider(&P);
  for (const TCase& C : Cases) {
    TScopedEnv Theme("GTK_THEME", C.GtkTheme ? std::optional<std::string>(C.GtkTheme) : std::nullopt);
    // Removes the fake of the previous case; otherwise a row without gsettings would still find
    // one.
    unlink((Bin + "/gsettings").c_str());
    if (C.GSettings) WriteFakeProgram(Bin, "gsettings", C.GSettings);
    P.Portal = C.Portal;
    P.Palette = C.Palette;
    EXPECT_EQ(DesktopPrefersDarkTheme(), C.Dark)
        << (C.GtkTheme ? C.GtkTheme : "-") << " " << int(C.Portal) << " " << (C.GSettings ? C.GSettings : "-") << " "
        << int(C.Palette);
  }
  // The portal's answer saves asking gsettings at all.
  unlink((Bin + "/gsettings.args").c_str());
  // The fake says light, so a dark result can come only from the portal. The old record was
  // deleted first, so a record found afterwards would prove that gsettings had been asked.
  WriteFakeProgram(Bin, "gsettings", "'prefer-light'");
  P.Portal = A::Dark;
  EXPECT_TRUE(DesktopPrefersDarkTheme());
  EXPECT_FALSE(RecordedArgs(Bin, "gsettings", std::chrono::milliseconds(0)).has_value());
  // P is a local object and the installed pointer would outlive it, so it is taken out before the
  // test returns.
  SetDesktopThemeProvider(nullptr);
}

TEST(DesktopThemeValues, PortalNumbersAndPaletteLuminance) {
  EXPECT_EQ(PortalSchemeAnswer(0), TSchemeAnswer::NoOpinion);
  EXPECT_EQ(PortalSchemeAnswer(1), TSchemeAnswer::Dark);
  EXPECT_EQ(PortalSchemeAnswer(2), TSchemeAnswer::Light);
  // A number outside the known answers counts as no opinion, which leaves the choice to the next
  // source.
  EXPECT_EQ(PortalSchemeAnswer(3), TSchemeAnswer::NoOpinion);
  // round(0.114 B + 0.587 G + 0.299 R) < 128; the weights favour green.
  struct TCase {
    // The two greens sit on either side of the limit: 0.587 * 218 = 127.97 rounds to 128 and is
    // light, while 0.587 * 217 = 127.38 rounds to 127 and is dark. Full blue reaches only 29 and
    // full red 76, so both are dark.
    unsigned R, G, B;
    bool Dark;
  } Cases[] = {{127, 127, 127, true}, {128, 128, 128, false}, {0, 0, 255, true},     {255, 0, 0, true},
               {0, 255, 0, false},    {53, 53, 53, true},     {239, 239, 239, false}, {0, 218, 0, false},
               {0, 217, 0, true},     {255, 255, 255, false}};
  for (const TCase& C : Cases) EXPECT_EQ(IsDarkColor(C.R, C.G, C.B), C.Dark) << C.R << "," << C.G << "," << C.B;
}

}  // namespace
}  // namespace Meterix::Platform
