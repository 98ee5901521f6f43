// The first-run window: the session's language chosen among the sorted
// languages, a new pick re-translating the window and the program at once,
// the application mode offered only with a collector, and the mode stored
// however the window is closed.
#include "windows/welcome_window.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <cstdlib>
#include <optional>

#include "core/settings/language.h"
#include "core/settings/settings.h"
#include "core/system/version.h"
#include "traffic/process_track.h"

namespace Meterix {
namespace {

// Sets an environment variable for a scope.
class TScopedEnv {
 public:
  TScopedEnv(const char* Name, const char* Value) : FName(Name) {
    if (const char* Old = std::getenv(Name)) FOld = Old;
    Value ? setenv(Name, Value, 1) : unsetenv(Name);
  }
  ~TScopedEnv() { FOld ? setenv(FName, FOld->c_str(), 1) : unsetenv(FName); }

 private:
  const char* FName;
  std::optional<std::string> FOld;
};

class Welcome : public ::testing::Test {
 protected:
  void SetUp() override { Language().SetLanguage("English"); }
  void TearDown() override {
    Language().SetLanguage("English");
    Settings().TrackMode = 0;
    TProcessCollector::RegisterPlatform({});
  }
};

TEST_F(Welcome, TheSessionsLanguageIsChosenAmongTheSortedOnes) {
  const struct {
    const char* Locale;
    const char* Expected;
  } Cases[] = {{"de_DE.UTF-8", "German"}, {"pt_BR.UTF-8", "Portuguese"}, {"xx_XX.UTF-8", "English"}};
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Locale);
    TScopedEnv A("LANGUAGE", nullptr), B("LC_ALL", nullptr), D("LC_MESSAGES", nullptr), E("LANG", C.Locale);
    TfmWelcome W;
    EXPECT_EQ(W.Languages().currentText().toStdString(), C.Expected);
    std::vector<std::string> Shown;
    for (int I = 0; I < W.Languages().count(); ++I) Shown.push_back(W.Languages().itemText(I).toStdString());
    std::vector<std::string> Sorted = Shown;
    std::sort(Sorted.begin(), Sorted.end());
    EXPECT_EQ(Shown, Sorted);
    std::vector<std::string> All;
    Language().GetLanguageList(All);
    EXPECT_EQ(Shown.size(), All.size());
  }
  TfmWelcome W;
  EXPECT_EQ(W.windowTitle().toStdString(), ProductName);
  EXPECT_EQ(W.size(), QSize(TfmWelcome::FormWidth, TfmWelcome::FormHeight));
  EXPECT_TRUE(W.FinishButton().isDefault());
  // Return in the language list, where the focus starts, continues.
  W.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&W));
  ASSERT_TRUE(W.Languages().hasFocus());
  QTest::keyClick(&W.Languages(), Qt::Key_Return);
  EXPECT_FALSE(W.isVisible()) << "Return did not continue";
}

TEST_F(Welcome, APickedLanguageTranslatesTheWindowAndTheProgramAtOnce) {
  int Calls = 0;
  TfmWelcome W([&] { ++Calls; });
  W.Languages().setCurrentText("English");
  const int Before = Calls;
  W.Languages().setCurrentText("German");
  EXPECT_EQ(Calls, Before + 1);
  EXPECT_EQ(Language().CurrentLanguage(), "German");
  EXPECT_EQ(W.FinishButton().text().toStdString(), Language().Translate("Continue"));
  EXPECT_NE(W.FinishButton().text().toStdString(), "Continue");
  W.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&W));
  EXPECT_TRUE(W.Languages().hasFocus());
  QTest::keyClicks(&W.Languages(), "G");
  EXPECT_TRUE(W.Languages().currentText().startsWith("G")) << "a typed letter picks a language";
}

// On a desktop without a notification area (a compositor on its own) the
// program opens its graph windows instead of an icon: the window says so
// rather than promising an icon, in the language picked.
TEST_F(Welcome, TheLastLineSaysWhereTheProgramWillBe) {
  const std::string Tray =
      "Once you close this window, Meterix will start and will be available through the icon in the notification "
      "area.";
  const std::string Graphs =
      "Once you close this window, Meterix will start. The desktop has no notification area for its icon: the graph "
      "windows will be open instead, and their right-click menu opens the program's other windows and Exit.";
  for (const bool Area : {true, false}) {
    SCOPED_TRACE(Area ? "with a notification area" : "without one");
    TfmWelcome W({}, Area);
    W.Languages().setCurrentText("English");
    W.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&W));
    EXPECT_EQ(W.FinishText().text().toStdString(), Area ? Tray : Graphs);
    // The picture of a panel with the icon in it only where there is one:
    // its gold arrow is drawn or its room is left blank.
    const QImage Shot = W.grab().toImage();
    int Gold = 0;
    for (int Y = 0; Y < Shot.height(); ++Y)
      for (int X = 0; X < Shot.width(); ++X) {
        const QColor C = Shot.pixelColor(X, Y);
        if (C.red() > 200 && C.green() > 140 && C.green() < 200 && C.blue() < 80) ++Gold;
      }
    EXPECT_EQ(Gold > 100, Area) << Gold << " gold pixels";
    W.Languages().setCurrentText("German");
    EXPECT_EQ(W.FinishText().text().toStdString(), Language().Translate(Area ? Tray : Graphs));
    EXPECT_NE(W.FinishText().text().toStdString(), Area ? Tray : Graphs) << "translated";
    Language().SetLanguage("English");
  }
}

TEST_F(Welcome, TheApplicationModeNeedsTheCollectorAndAnyCloseStoresTheMode) {
  const struct {
    bool Collector;
    bool PickApplications;
    uint8_t Stored;
  } Cases[] = {{false, true, 0}, {true, true, 1}, {true, false, 0}};
  for (const auto& C : Cases) {
    SCOPED_TRACE(testing::Message() << C.Collector << C.PickApplications);
    TProcessCollector::RegisterPlatform(
        C.Collector ? TProcessCollector::TPlatform{[] { return true; }, [] { return std::unique_ptr<TProcessCollector>(); }}
                    : TProcessCollector::TPlatform{});
    Settings().TrackMode = 7;
    TfmWelcome W;
    EXPECT_EQ(W.ApplicationMode().isEnabled(), C.Collector);
    if (C.PickApplications) W.ApplicationMode().click();
    W.show();
    W.close();  // the close box acts as Continue
    EXPECT_EQ(Settings().TrackMode.Get(), C.Stored);
  }
}


// Where the application mode cannot be chosen, the window says why under
// it, in the chosen language; where it can, nothing is said.
TEST_F(Welcome, AnUnavailableApplicationModeSaysWhy) {
  for (const char* Why : {"Not available: no collector helper", "Not available: the collector helper has no capabilities",
                          "Not available: not in the group meterix", "Not available: no cgroup2 file system"}) {
    SCOPED_TRACE(Why);
    TProcessCollector::RegisterPlatform(TProcessCollector::TPlatform{
        [] { return false; }, [] { return std::unique_ptr<TProcessCollector>(); }, [Why] { return std::string(Why); }});
    TfmWelcome W;
    W.show();
    EXPECT_FALSE(W.ApplicationMode().isEnabled());
    EXPECT_TRUE(W.ModeUnavailableText().isVisible());
    EXPECT_EQ(W.ModeUnavailableText().text().toStdString(), Why);
    W.Languages().setCurrentText("German");
    EXPECT_EQ(W.ModeUnavailableText().text().toStdString(), Language().Translate(Why));
    EXPECT_NE(W.ModeUnavailableText().text().toStdString(), Why) << "translated";
    Language().SetLanguage("English");
    W.close();
  }
  TProcessCollector::RegisterPlatform({});
  {
    TfmWelcome W;
    W.show();
    EXPECT_TRUE(W.ModeUnavailableText().isVisible()) << "no collector at all";
    EXPECT_EQ(W.ModeUnavailableText().text().toStdString(), "Not available: no collector helper");
    W.close();
  }
  TProcessCollector::RegisterPlatform(
      TProcessCollector::TPlatform{[] { return true; }, [] { return std::unique_ptr<TProcessCollector>(); }});
  TfmWelcome W;
  W.show();
  EXPECT_TRUE(W.ApplicationMode().isEnabled());
  EXPECT_FALSE(W.ModeUnavailableText().isVisible());
  W.close();
}

}  // namespace
}  // namespace Meterix
