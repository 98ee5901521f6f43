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
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <thread>

#include "core/settings/settings.h"
#include "shell/tests/tray_test_support.h"
#include "tests/support/x11_desktop.h"
#include "tests/support/x11_test_main.h"
#include "shell/tray_click_popup.h"
#include "tests/support/temp_data_folder.h"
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
    ASSERT_TRUE(WaitUntil([&] { return QGuiApplication::primaryScreen()->availableGeometry() == R; },
                          std::chrono::seconds(5)))
        << "Qt did not take the work area";
  }
  static void MovePointer(const QPoint& P) {
    QCursor::setPos(P);
    ASSERT_TRUE(WaitUntil([&] { return QCursor::pos() == P; }, std::chrono::seconds(5)));
  }
  // The screen as the X server shows it, once the popup is mapped and
  // painted.
  static QImage Screen(const TfmTrayClickPopup& P) {
    EXPECT_TRUE(WaitUntil([&] { return P.windowHandle() && P.windowHandle()->isExposed(); }, std::chrono::seconds(5)));
    const auto Settle = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
    WaitUntil([&] { return std::chrono::steady_clock::now() > Settle; }, std::chrono::seconds(1));
    return QGuiApplication::primaryScreen()->grabWindow(0).toImage();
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

}  // namespace
}  // namespace Meterix::Testing
