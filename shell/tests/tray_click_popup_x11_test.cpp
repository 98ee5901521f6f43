// The tray popup on a real X server (Xvfb): placed against the panel that
// the work area leaves out, with the pointer warped where a click on the
// tray would leave it, and found on the screen where it was put.
//
// Xvfb runs no window manager, so nothing computes the work area from a
// panel's struts; the test publishes _NET_WORKAREA on the root window
// itself, as a window manager does, and lets Qt pick it up.  Screenshots
// of the screen are kept under build/test-artifacts/.
//
// ctest runs this program under xvfb-run; without it the cases skip.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCursor>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QWindow>
#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <sstream>
#include <thread>

#include "core/settings/settings.h"
#include "shell/tests/tray_test_support.h"
#include "tests/support/x11_desktop.h"
#include "tests/support/x11_test_main.h"
#include "shell/tray_click_popup.h"
#include "tests/support/temp_data_folder.h"
#include "tests/support/x11_tools.h"
#include "traffic/adapter_list.h"

namespace Meterix::Testing {
namespace {

std::string Artifact(const std::string& Name) {
  std::filesystem::create_directories(METERIX_ARTIFACT_DIR);
  return std::string(METERIX_ARTIFACT_DIR) + "/" + Name;
}

class TrayClickPopupX11 : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const char* Why = XvfbSkipReason()) GTEST_SKIP() << Why;
    Settings().EnableGradient = false;
  }
  void TearDown() override {
    for (TfmTrayClickPopup* P : OpenTrayClickPopups()) P->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    FreeAdapterList();
    Settings().EnableGradient = true;
  }

  // Publishes the work area and waits for Qt to see it.
  static void SetWorkArea(const QRect& R) {
    const std::string Value = std::to_string(R.x()) + ", " + std::to_string(R.y()) + ", " +
                              std::to_string(R.width()) + ", " + std::to_string(R.height());
    ASSERT_EQ(RunProgram({"xprop", "-root", "-f", "_NET_WORKAREA", "32c", "-set", "_NET_WORKAREA", Value}), 0);
    ASSERT_TRUE(WaitUntil([&] { return QGuiApplication::primaryScreen()->availableGeometry() == R; }))
        << "Qt did not take the work area";
  }
  static void MovePointer(const QPoint& P) {
    QCursor::setPos(P);
    ASSERT_TRUE(WaitUntil([&] { return QCursor::pos() == P; }));
  }
  // The screen as the X server shows it, once the popup is mapped and its
  // frame's corner is on the screen: the paint reaches the server in its
  // own time after the map.
  static QImage Screen(const TfmTrayClickPopup& P) {
    EXPECT_TRUE(WaitUntil([&] { return P.windowHandle() && P.windowHandle()->isExposed(); }));
    const uint32_t Frame = Platform::ColorToPixel(TGraphOptions::Text) & 0xFFFFFF;
    QImage Shot;
    WaitUntil([&] {
      Shot = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
      return Shot.valid(P.pos()) && (Shot.pixel(P.pos()) & 0xFFFFFF) == Frame;
    });
    return Shot;
  }

  TGraphOptions Options;
};

TEST_F(TrayClickPopupX11, SitsOnTheBottomPanelAtThePointerAndOnTheLeftPanelBesideIt) {
  AdapterList().TotalIn = History({3072, 3072, 3072, 3072, 3072});
  AdapterList().TotalOut = History({512, 512, 512, 512, 512});
  const QRect Whole = QGuiApplication::primaryScreen()->geometry();  // 320 x 200
  const uint32_t Frame = Platform::ColorToPixel(TGraphOptions::Text) & 0xFFFFFF;

  // A 30-pixel panel along the bottom; the pointer on it near the right
  // end: the popup stands on the panel, kept inside its right end.
  SetWorkArea(QRect(0, 0, Whole.width(), Whole.height() - 30));
  MovePointer(QPoint(Whole.width() - 10, Whole.height() - 15));
  TfmTrayClickPopup& Bottom = ShowTrayClickPopup(0, "Current transfer rate");
  const QPoint Expected(Whole.width() - Bottom.width(), Whole.height() - 30 - Bottom.height());
  EXPECT_EQ(Bottom.pos(), Expected);
  QImage Shot = Screen(Bottom);
  Shot.save(QString::fromStdString(Artifact("tray_click_popup_x11_bottom.png")));
  EXPECT_EQ(Shot.pixel(Expected) & 0xFFFFFF, Frame);
  EXPECT_EQ(Shot.pixel(Expected + QPoint(Bottom.width() - 1, Bottom.height() - 1)) & 0xFFFFFF, Frame);
  Bottom.close();

  // A 40-pixel panel on the left; the popup to its right, centred on the
  // pointer's height.
  SetWorkArea(QRect(40, 0, Whole.width() - 40, Whole.height()));
  MovePointer(QPoint(20, 100));
  TfmTrayClickPopup& Left = ShowTrayClickPopup(0, "Current transfer rate");
  const QPoint ExpectedLeft(40, 100 - Left.height() / 2);
  EXPECT_EQ(Left.pos(), ExpectedLeft);
  Shot = Screen(Left);
  Shot.save(QString::fromStdString(Artifact("tray_click_popup_x11_left.png")));
  EXPECT_EQ(Shot.pixel(ExpectedLeft) & 0xFFFFFF, Frame);
}

// The numbers after "=" or "#" of an xprop line; empty when the property
// is missing.
std::vector<unsigned long> XpropNumbers(const std::string& Line) {
  std::vector<unsigned long> Result;
  size_t At = Line.find(" = ");
  if (At == std::string::npos) At = Line.find(" # ");
  if (At == std::string::npos) return Result;
  std::istringstream In(Line.substr(At + 3));
  for (std::string Item; std::getline(In, Item, ',');)
    if (Item.find_first_of("0123456789") != std::string::npos) Result.push_back(std::stoul(Item, nullptr, 0));
  return Result;
}

// Under a window manager, as on a desktop: the popup is a popup, never a
// window the task list or the pager shows.
class TrayClickPopupDesktop : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const char* Why = XvfbSkipReason()) GTEST_SKIP() << Why;
    if (const std::string Program = MissingProgram({"/usr/bin/openbox", "/usr/bin/xprop"}); !Program.empty())
      GTEST_SKIP() << Program << " is missing (packages openbox, x11-utils)";
    ASSERT_TRUE(StartOpenbox(Wm, Folder.File("openbox.log"), std::chrono::seconds(20)));
  }
  void TearDown() override {
    for (TfmTrayClickPopup* P : OpenTrayClickPopups()) P->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    FreeAdapterList();
    Wm.reset();
  }

  TTempDataFolder Folder;
  std::unique_ptr<TDesktopProgram> Wm;
  TGraphOptions Options;
};

TEST_F(TrayClickPopupDesktop, EveryKindIsAPopupWithoutTaskbarButtonOrPagerEntry) {
  for (const int Kind : {0, 1, 5}) {
    SCOPED_TRACE(Kind);
    TfmTrayClickPopup& P = ShowTrayClickPopup(Kind, "Meterix");
    ASSERT_TRUE(WaitUntil([&] { return P.windowHandle() && QueryX11Window(P.windowHandle()->winId()).Viewable; },
                          std::chrono::seconds(20)))
        << QueryX11Window(P.windowHandle()->winId()).Raw;
    const unsigned long Id = P.windowHandle()->winId();
    const std::string Window = std::to_string(Id);
    const std::string Type = ToolOutput({"/usr/bin/xprop", "-id", Window, "_NET_WM_WINDOW_TYPE"});
    EXPECT_NE(Type.find("_NET_WM_WINDOW_TYPE_POPUP_MENU"), std::string::npos) << Type;
    EXPECT_EQ(Type.find("_NET_WM_WINDOW_TYPE_NORMAL"), std::string::npos) << Type;
    const std::string State = ToolOutput({"/usr/bin/xprop", "-id", Window, "_NET_WM_STATE"});
    EXPECT_NE(State.find("_NET_WM_STATE_SKIP_TASKBAR"), std::string::npos) << State;
    EXPECT_NE(State.find("_NET_WM_STATE_SKIP_PAGER"), std::string::npos) << State;
    // The task list shows the window manager's clients.
    const std::vector<unsigned long> Clients =
        XpropNumbers(ToolOutput({"/usr/bin/xprop", "-root", "_NET_CLIENT_LIST"}));
    EXPECT_EQ(std::count(Clients.begin(), Clients.end(), Id), 0) << "a client of openbox";
    P.close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
}

}  // namespace
}  // namespace Meterix::Testing
