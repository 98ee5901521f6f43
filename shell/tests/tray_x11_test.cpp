// The tray icon inside a real system tray on an X server: Debian's
// trayer panel on Xvfb, started and stopped by this test by its process
// id.  The icon must be embedded by the XEmbed protocol (its window
// reparented into the tray), show the tray graph's pixels on the screen,
// report hover from the pointer's real enter and leave, and come back by
// itself when the tray is restarted.  A screenshot of the screen is kept
// under build/test-artifacts/ for a person to look at.
//
// ctest runs this program under xvfb-run; without it the cases skip.
#include <unistd.h>

#include <gtest/gtest.h>

#include <QApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QScreen>
#include <QImage>
#include <QSystemTrayIcon>
#include <QWidget>
#include <QWindow>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "core/settings/settings.h"
#include "shell/tests/tray_test_support.h"
#include "tests/support/desktop_program.h"
#include "tests/support/x11_desktop.h"
#include "tests/support/x11_test_main.h"
#include "tests/support/x11_tools.h"
#include "shell/tray_click_popup.h"
#include "shell/tray_graph.h"
#include "shell/tray_icon.h"
#include "tests/support/temp_data_folder.h"

namespace Meterix::Testing {
namespace {

// A trayer panel across the top of the screen, ended by its process id.
class TTrayer {
 public:
  TTrayer() {
    const std::vector<std::string> Args = {"/usr/bin/trayer", "--edge", "top", "--align", "left",
                                           "--widthtype", "pixel", "--width", "160", "--height", "24",
                                           "--transparent", "false", "--tint", "0x303030",
                                           "--SetDockType", "true"};
    FProgram = std::make_unique<TDesktopProgram>(Args, "");
    FReady = FProgram->Started() &&
             WaitUntil([] { return QSystemTrayIcon::isSystemTrayAvailable(); });
  }
  ~TTrayer() { Stop(); }
  void Stop() {
    if (!FProgram) return;
    FProgram.reset();
    // Qt learns that the tray is gone from the X server's events.
    WaitUntil([] { return !QSystemTrayIcon::isSystemTrayAvailable(); });
  }
  // Started, and holding the system tray.
  bool Ready() const { return FReady; }

 private:
  std::unique_ptr<TDesktopProgram> FProgram;
  bool FReady = false;
};

// What the X server says of a window, its parent included.
using TWindowInfo = TX11WindowFacts;
bool QueryWindow(unsigned long Id, TWindowInfo& Info) {
  Info = QueryX11Window(Id, true);
  return Info.Found;
}

std::string ArtifactFile(const std::string& Name) {
  std::filesystem::create_directories(METERIX_ARTIFACT_DIR);
  return std::string(METERIX_ARTIFACT_DIR) + "/" + Name;
}

class TrayX11 : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const char* Why = XvfbSkipReason()) GTEST_SKIP() << Why;
    if (const std::string Program = MissingProgram({"/usr/bin/trayer", "/usr/bin/xwininfo", "/usr/bin/import"});
        !Program.empty())
      GTEST_SKIP() << Program << " is missing (packages trayer, x11-utils, imagemagick)";
  }

  // The icon embedded in a running tray: its X window's facts.  Qt makes
  // the window again whenever a tray appears, so it is looked up afresh.
  ::testing::AssertionResult Embedded(TTrayIcon& Tray, TWindowInfo& Info) {
    const bool Ok = WaitUntil(
        [&] {
          QWidget* Window = Tray.EmbedWindow();
          return Window && QueryWindow(Window->winId(), Info) && Info.Parent != 0 && Info.Parent != Info.Root &&
                 Info.Viewable;
        });
    if (!Ok) {
      return ::testing::AssertionFailure()
             << (Tray.EmbedWindow() ? "the icon's window was not reparented into the tray and mapped"
                                    : "no XEmbed window was made for the icon");
    }
    return ::testing::AssertionSuccess();
  }

  TGraphOptions Options;
};

TEST_F(TrayX11, TheIconIsEmbeddedShowsTheGraphAndReportsHover) {
  TTrayer Trayer;
  ASSERT_TRUE(Trayer.Ready()) << "trayer did not take the system tray";

  TTrayIcon Tray;
  EXPECT_FALSE(Tray.SupportsHoverEvent());  // not shown yet
  int Opened = 0, Closed = 0;
  Tray.OnPopupOpen = [&] { ++Opened; };
  Tray.OnPopupClose = [&] { ++Closed; };

  // A full-height received bar in every column of the histogram.
  TGraphOptions::FixedKilobytes(1);
  TTrayGraph Graph;
  UpdateTrayGraph(Tray, Graph, History(std::vector<uint64_t>(20, 4096)), History(std::vector<uint64_t>(20, 0)));
  ASSERT_EQ(Tray.IconUpdates(), 1u);
  Tray.SetVisible(true);

  TWindowInfo Info;
  ASSERT_TRUE(Embedded(Tray, Info));
  EXPECT_TRUE(Tray.SupportsHoverEvent());
  EXPECT_TRUE(Tray.SupportsClickEvent());
  EXPECT_GE(Info.Width, 16);
  EXPECT_LE(Info.Y + Info.Height, 24);  // inside the 24-pixel panel at the top

  // The screen photographed until the tray and the icon have painted (each
  // in its own time): 14 columns of 13 rows, and the frame, at the icon's
  // place on screen.
  const std::string Shot = ArtifactFile("tray_x11.png");
  int Received = 0, Frame = 0;
  WaitUntil([&] {
    Received = Frame = 0;
    if (RunProgram({"/usr/bin/import", "-window", "root", Shot}) != 0) return false;
    const QImage Screen(QString::fromStdString(Shot));
    if (Screen.isNull()) return false;
    for (int Y = Info.Y; Y < Info.Y + Info.Height; ++Y)
      for (int X = Info.X; X < Info.X + Info.Width; ++X) {
        const QRgb P = Screen.pixel(X, Y);
        const TColor C = RGBToColor(uint8_t(qRed(P)), uint8_t(qGreen(P)), uint8_t(qBlue(P)));
        if (C == TGraphOptions::Recv) ++Received;
        if (C == TGraphOptions::Text) ++Frame;
      }
    return Received >= 14 * 13 && Frame >= 4 * 15;
  });
  EXPECT_GE(Received, 14 * 13) << "see " << Shot;
  EXPECT_GE(Frame, 4 * 15) << "see " << Shot;

  // The pointer moved onto the icon and away again by the X server.
  QCursor::setPos(Info.X + Info.Width / 2, Info.Y + Info.Height / 2);
  EXPECT_TRUE(WaitUntil([&] { return Opened == 1; }));
  QCursor::setPos(Info.X + 100, 150);
  EXPECT_TRUE(WaitUntil([&] { return Closed == 1; }));
  EXPECT_EQ(Opened, 1);

  Tray.SetVisible(false);
  EXPECT_FALSE(Tray.SupportsHoverEvent());
}

// A real click on the embedded icon, sent through the X server, opens the
// click popup beside the panel, as the main form's click handler does.
TEST_F(TrayX11, AClickOnTheIconOpensThePopupBesideThePanel) {
  if (!MissingProgram({"/usr/bin/xdotool"}).empty()) GTEST_SKIP() << "/usr/bin/xdotool is missing (package xdotool)";
  TTrayer Trayer;
  ASSERT_TRUE(Trayer.Ready()) << "trayer did not take the system tray";
  TTrayIcon Tray;
  int Clicks = 0;
  Tray.OnClick = [&] {
    ++Clicks;
    ShowTrayClickPopup(0, "Current transfer rate");
  };
  TTrayGraph Graph;
  UpdateTrayGraph(Tray, Graph, History(std::vector<uint64_t>(20, 4096)), History(std::vector<uint64_t>(20, 0)));
  Tray.SetVisible(true);
  TWindowInfo Info;
  ASSERT_TRUE(Embedded(Tray, Info));
  // Without a window manager nobody publishes the work area that the
  // panel leaves free; do it as one would.
  const QRect Screen = QGuiApplication::primaryScreen()->geometry();
  const QRect WorkArea(0, 24, Screen.width(), Screen.height() - 24);
  ASSERT_EQ(RunProgram({"/usr/bin/xprop", "-root", "-f", "_NET_WORKAREA", "32c", "-set", "_NET_WORKAREA",
                        "0, 24, " + std::to_string(WorkArea.width()) + ", " + std::to_string(WorkArea.height())}),
            0);
  ASSERT_TRUE(WaitUntil([&] { return QGuiApplication::primaryScreen()->availableGeometry() == WorkArea; }));

  const int X = Info.X + Info.Width / 2, Y = Info.Y + Info.Height / 2;
  QCursor::setPos(X, Y);
  ASSERT_TRUE(WaitUntil([&] { return QCursor::pos() == QPoint(X, Y); })) << "the pointer did not move";
  ASSERT_EQ(RunProgram({"/usr/bin/xdotool", "click", "1"}), 0);
  ASSERT_TRUE(WaitUntil([&] { return FindTrayClickPopup() != nullptr; }))
      << "the click did not reach the icon";
  EXPECT_EQ(Clicks, 1);
  TfmTrayClickPopup* Popup = FindTrayClickPopup();
  // It places itself when shown; what the server made of that is known
  // once it is mapped and the events before it are handled.
  ASSERT_TRUE(WaitUntil([&] { return Popup->windowHandle() && Popup->windowHandle()->isExposed(); }));
  SyncWithX();
  const QRect Geometry = Popup->frameGeometry();
  // Right below the 24-pixel panel at the top, around the pointer.
  EXPECT_EQ(Geometry.top(), 24);
  EXPECT_LE(Geometry.left(), X);
  EXPECT_GT(Geometry.right(), X - 10);
  const std::string Shot = ArtifactFile("tray_x11_click_popup.png");
  EXPECT_EQ(RunProgram({"/usr/bin/import", "-window", "root", Shot}), 0);
  Popup->close();
  Tray.SetVisible(false);
}

TEST_F(TrayX11, TheIconComesBackWhenTheTrayIsRestarted) {
  auto Trayer = std::make_unique<TTrayer>();
  ASSERT_TRUE(Trayer->Ready()) << "trayer did not take the system tray";
  TTrayIcon Tray;
  Settings().GraphIconKind = 0;
  RefreshTrayIcon(Tray, {});
  Tray.SetVisible(true);
  TWindowInfo Before;
  ASSERT_TRUE(Embedded(Tray, Before));

  Trayer->Stop();
  ASSERT_FALSE(QSystemTrayIcon::isSystemTrayAvailable());
  Trayer = std::make_unique<TTrayer>();
  ASSERT_TRUE(Trayer->Ready()) << "the second trayer did not take the system tray";
  TWindowInfo After;
  ASSERT_TRUE(Embedded(Tray, After));
  // The new tray's window holds it (X may give it the old one's id).
  TWindowInfo Holder;
  ASSERT_TRUE(QueryWindow(After.Parent, Holder));
  EXPECT_TRUE(Holder.Viewable);
  EXPECT_GE(After.Width, 16);
  const std::string Shot = ArtifactFile("tray_x11_restarted.png");
  SyncWithX();
  EXPECT_EQ(RunProgram({"/usr/bin/import", "-window", "root", Shot}), 0);
}

}  // namespace
}  // namespace Meterix::Testing
