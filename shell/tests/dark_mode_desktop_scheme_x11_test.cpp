// The desktop's colour scheme with a real desktop portal: the test runs on
// Xvfb inside its own session bus (dbus-run-session), where the portal and
// its GTK back end are started on demand and read a private gsettings
// keyfile.  Changing the setting with gsettings turns IsDarkTheme and
// sends the portal's change notice, while the palette on screen stays as
// it was.  Without a portal (no bus at all) gsettings answers; with
// neither, the palette's luminance.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <QApplication>
#include <QDBusConnection>
#include <QElapsedTimer>
#include <QPalette>
#include <filesystem>
#include <optional>

#include "core/system/os_util.h"
#include "platform/os/tests/fake_program.h"
#include "shell/dark_mode.h"
#include "shell/desktop_theme_qt.h"
#include "tests/support/temp_data_folder.h"
#include "tests/support/x11_test_main.h"

namespace Meterix {
namespace {

using Testing::RunProgram;

void Pump(int Ms) {
  QElapsedTimer T;
  T.start();
  while (T.elapsed() < Ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

// The change notices a palette change posts have been handled.
void Settle() {
  QCoreApplication::sendPostedEvents();
  QCoreApplication::processEvents(QEventLoop::AllEvents);
}

void SetScheme(const char* Value) {
  ASSERT_EQ(RunProgram({"gsettings", "set", "org.gnome.desktop.interface", "color-scheme", Value}), 0) << Value;
}

class DarkModeDesktopScheme : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (Testing::XvfbSkipReason() || !getenv("DBUS_SESSION_BUS_ADDRESS")) return;
    // One settings folder for the whole run: the portal's back end is
    // started once per bus and keeps the environment it was started with.
    char Template[] = "/tmp/meterix-scheme-XXXXXX";
    Config = new std::string(mkdtemp(Template));
    setenv("XDG_CONFIG_HOME", Config->c_str(), 1);
    setenv("GSETTINGS_BACKEND", "keyfile", 1);
    // The GTK back end offers itself to this desktop.
    setenv("XDG_CURRENT_DESKTOP", "GNOME", 1);
    ActivationReady = RunProgram({"dbus-update-activation-environment", "DISPLAY", "GSETTINGS_BACKEND",
                                  "XDG_CONFIG_HOME", "XDG_CURRENT_DESKTOP"}) == 0;
  }
  static void TearDownTestSuite() {
    if (Config) std::filesystem::remove_all(*Config);
    delete Config;
    Config = nullptr;
  }
  void SetUp() override {
    if (const char* Why = Testing::XvfbSkipReason()) GTEST_SKIP() << Why;
    if (!getenv("DBUS_SESSION_BUS_ADDRESS")) GTEST_SKIP() << "no session bus: this test runs under dbus-run-session";
    ASSERT_TRUE(ActivationReady) << "dbus-update-activation-environment failed";
    SetScheme("default");
  }
  // A connection to no bus at all: no portal answers and no notice comes.
  static QDBusConnection NoBus() { return QDBusConnection(QStringLiteral("meterix-no-such-bus")); }

  static std::string* Config;
  static bool ActivationReady;
  Testing::TTempDataFolder Folder;
};
std::string* DarkModeDesktopScheme::Config = nullptr;
bool DarkModeDesktopScheme::ActivationReady = false;

TEST_F(DarkModeDesktopScheme, PortalNoticeKeepsIsDarkThemeCurrentAndTheScreenAsItIs) {
  // The first read starts the portal and its back end: generous on a busy
  // machine, unlike the program's bounded wait.
  TDesktopThemeQt Theme(QDBusConnection::sessionBus(), 30000);
  ASSERT_TRUE(Theme.PortalAnswered()) << "the portal did not answer";
  ASSERT_TRUE(Theme.Subscribed());
  EXPECT_FALSE(OSUtilities().IsDarkTheme());
  // The back end goes on starting after the portal's first answer, and a
  // change made before it watches the setting is never announced: flip the
  // setting until a notice shows it listens, then hold it to two seconds.
  {
    bool Heard = false;
    auto Connection = QObject::connect(&Theme, &TDesktopThemeQt::ColorSchemeChanged, [&Heard](unsigned) { Heard = true; });
    QElapsedTimer T;
    T.start();
    for (int Round = 0; !Heard && T.elapsed() < 30000; ++Round) {
      SetScheme(Round % 2 ? "default" : "prefer-light");
      QElapsedTimer R;
      R.start();
      while (!Heard && R.elapsed() < 1000) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    QObject::disconnect(Connection);
    ASSERT_TRUE(Heard) << "the portal never announced a change";
    // The notices of the warm-up are through once the portal says default
    // again, so none of them is taken for a step's below.
    SetScheme("default");
    QElapsedTimer Quiet;
    Quiet.start();
    while (Theme.PortalScheme() != Platform::TSchemeAnswer::NoOpinion && Quiet.elapsed() < 5000) Pump(20);
    ASSERT_EQ(Theme.PortalScheme(), Platform::TSchemeAnswer::NoOpinion);
  }
  const QPalette Before = QApplication::palette();
  const QStyle* StyleBefore = QApplication::style();

  struct TStep {
    const char* Scheme;
    unsigned Notice;
    bool Dark;
  } Steps[] = {{"prefer-dark", 1, true}, {"prefer-light", 2, false}, {"prefer-dark", 1, true}, {"default", 0, false}};
  for (const TStep& S : Steps) {
    std::optional<unsigned> Seen;
    auto Connection = QObject::connect(&Theme, &TDesktopThemeQt::ColorSchemeChanged, [&Seen](unsigned V) { Seen = V; });
    SetScheme(S.Scheme);
    // The notice must come within two seconds of the change.
    QElapsedTimer T;
    T.start();
    while (!Seen && T.elapsed() < 2000) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    QObject::disconnect(Connection);
    ASSERT_TRUE(Seen.has_value()) << S.Scheme << ": no notice within 2 s";
    EXPECT_EQ(*Seen, S.Notice) << S.Scheme;
    EXPECT_EQ(OSUtilities().IsDarkTheme(), S.Dark) << S.Scheme;
    // Nothing on screen follows: same palette, same style, no dark mode.
    EXPECT_EQ(QApplication::palette(), Before) << S.Scheme;
    EXPECT_EQ(QApplication::style(), StyleBefore);
    EXPECT_FALSE(TDarkMode::EnabledInProcess());
  }
  // The portal is asked before gsettings: a gsettings that says otherwise
  // is not heard while the portal has an opinion.
  SetScheme("prefer-dark");
  QElapsedTimer Wait;
  Wait.start();
  while (Theme.PortalScheme() != Platform::TSchemeAnswer::Dark && Wait.elapsed() < 2000) Pump(20);
  ASSERT_EQ(Theme.PortalScheme(), Platform::TSchemeAnswer::Dark);
  const std::string Bin = Folder.File("bin");
  mkdir(Bin.c_str(), 0700);
  Testing::WriteFakeProgram(Bin, "gsettings", "'prefer-light'");
  {
    Testing::TScopedEnv Path("PATH", Bin + ":" + getenv("PATH"));
    EXPECT_TRUE(OSUtilities().IsDarkTheme());
  }
  SetScheme("default");
}

TEST_F(DarkModeDesktopScheme, WithoutPortalGSettingsAnswers) {
  {
    TDesktopThemeQt Theme(NoBus(), 5000);
    EXPECT_FALSE(Theme.PortalAnswered());
    EXPECT_FALSE(Theme.Subscribed());
    for (auto [Scheme, Dark] : {std::pair{"prefer-dark", true}, std::pair{"prefer-light", false},
                                std::pair{"default", false}}) {
      SetScheme(Scheme);
      EXPECT_EQ(OSUtilities().IsDarkTheme(), Dark) << Scheme;
    }
  }
}

TEST_F(DarkModeDesktopScheme, WithNeitherThePaletteDecides) {
  {
    TDesktopThemeQt Theme(NoBus(), 5000);
    const std::string Empty = Folder.File("nothing");
    mkdir(Empty.c_str(), 0700);
    Testing::TScopedEnv Path("PATH", Empty);  // no gsettings
    const QPalette Light = QApplication::palette();
    ASSERT_FALSE(OSUtilities().IsDarkTheme()) << "Xvfb's default palette is light";
    QPalette Dark = Light;
    Dark.setColor(QPalette::Window, QColor(53, 53, 53));
    QApplication::setPalette(Dark);
    Settle();
    EXPECT_TRUE(OSUtilities().IsDarkTheme());
    QApplication::setPalette(Light);
    Settle();
    EXPECT_FALSE(OSUtilities().IsDarkTheme());
  }
}

}  // namespace
}  // namespace Meterix
