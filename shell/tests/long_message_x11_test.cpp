// A long quote in a message on a real desktop (openbox frames the windows,
// tint2 holds the bottom edge): the error box for a host name of ten
// thousand characters and the notification for a traffic log path as long
// stay on the screen, title bar and close box included, with the reason
// after the quote.  Light first, then dark (dark mode cannot be switched
// off in a process); each is saved as a screenshot for a person to judge.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QGuiApplication>
#include <QLabel>
#include <QMessageBox>
#include <QScreen>
#include <QWindow>

#include "core/settings/language.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/tests/modal_answer.h"
#include "shell/dark_mode.h"
#include "shell/timed_message.h"
#include "tests/support/temp_data_folder.h"
#include "tests/support/tint2_panel.h"
#include "tests/support/x11_desktop.h"
#include "tests/support/x11_test_main.h"
#include "tests/support/x11_tools.h"

namespace Meterix::Testing {
namespace {

constexpr std::chrono::seconds Slow(20);

// The outer frame of a top-level window: its client rectangle on the root
// window grown by the extents openbox announces.
QRect FrameOnScreen(QWidget& W) {
  const std::string Id = std::to_string(W.windowHandle()->winId());
  const TX11WindowFacts F = QueryX11Window(Id);
  std::vector<long long> E = ParseXPropNumbers(ToolOutput({"/usr/bin/xprop", "-id", Id, "_NET_FRAME_EXTENTS"}));
  E.resize(4, 0);
  return QRect(F.X, F.Y, F.Width, F.Height).adjusted(-int(E[0]), -int(E[2]), int(E[1]), int(E[3]));
}

std::string Describe(const QRect& R) {
  return std::to_string(R.x()) + "," + std::to_string(R.y()) + " " + std::to_string(R.width()) + "x" +
         std::to_string(R.height());
}

void Screenshot(const std::string& Name) {
  QDir().mkpath(METERIX_ARTIFACT_DIR);
  if (QScreen* S = QGuiApplication::primaryScreen())
    S->grabWindow(0).save(QString::fromStdString(std::string(METERIX_ARTIFACT_DIR) + "/" + Name));
}

class LongMessageX11 : public TempDataFolderTest {
 protected:
  void SetUp() override {
    if (const char* Why = XvfbSkipReason()) GTEST_SKIP() << Why;
    if (const std::string Tool = MissingProgram({"/usr/bin/openbox", "/usr/bin/tint2", "/usr/bin/xprop"});
        !Tool.empty())
      GTEST_SKIP() << Tool << " is not installed (scripts/install-deps brings it)";
    Language().SetLanguage("English");
    ASSERT_TRUE(UseSharedOpenbox(true, Slow));
    WriteFile(DataFolder.File("tint2rc"), Tint2Config("bottom center horizontal", false));
    Panel = StartTint2(DataFolder.File("tint2rc"), DataFolder.File("tint2.log"));
    ASSERT_TRUE(WaitUntil([] {
      return !ParseXPropNumbers(ToolOutput({"/usr/bin/xprop", "-root", "_NET_WORKAREA"})).empty();
    }, Slow));
  }
  void TearDown() override { Panel.reset(); }
  // The work area the panel leaves, as the window manager announces it.
  static QRect WorkArea() {
    std::vector<long long> A = ParseXPropNumbers(ToolOutput({"/usr/bin/xprop", "-root", "_NET_WORKAREA"}));
    A.resize(4, 0);
    return QRect(int(A[0]), int(A[1]), int(A[2]), int(A[3]));
  }
  // Waits until W is mapped, framed and drawn.
  static ::testing::AssertionResult Shown(QWidget& W) {
    if (!WaitUntil([&W] { return W.windowHandle() && QueryX11Window(std::to_string(W.windowHandle()->winId())).Viewable; },
                   Slow))
      return ::testing::AssertionFailure() << "never mapped";
    SyncWithX();
    Pump(300);
    SyncWithX();
    return ::testing::AssertionSuccess();
  }
  std::unique_ptr<TDesktopProgram> Panel;
};

TEST_F(LongMessageX11, ABoxAndANotificationQuotingTenThousandCharactersStayOnTheScreen) {
  TDarkMode Dark;
  for (const bool IsDark : {false, true}) {
    SCOPED_TRACE(IsDark ? "dark" : "light");
    if (IsDark) Dark.Enable();
    const std::string Mode = IsDark ? "dark" : "light";
    const QRect Screen = QGuiApplication::primaryScreen()->geometry();

    QRect BoxFrame;
    QString BoxText;
    bool Answered = false;
    AnswerNextModal<QMessageBox>([&](QMessageBox& Box) {
      EXPECT_TRUE(Shown(Box));
      BoxFrame = FrameOnScreen(Box);
      BoxText = Box.text();
      Screenshot("long_message_box_" + Mode + ".png");
      Answered = true;
      Box.button(QMessageBox::Ok)->click();
    }, 60000);
    Platform::ShowError("Cannot connect to the mail server " + std::string(10000, 'h') +
                        ": Name or service not known");
    ASSERT_TRUE(Answered);
    EXPECT_TRUE(Screen.contains(BoxFrame)) << Describe(BoxFrame) << " on " << Describe(Screen);
    EXPECT_TRUE(BoxText.endsWith("hhh: Name or service not known")) << BoxText.right(60).toStdString();

    TfmTimedMessage* Note = TfmTimedMessage::ShowTimed(
        60, "The traffic log /home/ann/" + std::string(10000, 'g') + ".csv cannot be written: File name too long");
    ASSERT_NE(Note, nullptr);
    ASSERT_TRUE(Shown(*Note));
    const QRect NoteFrame = FrameOnScreen(*Note);
    Screenshot("long_notification_" + Mode + ".png");
    EXPECT_TRUE(WorkArea().contains(NoteFrame)) << Describe(NoteFrame) << " in " << Describe(WorkArea());
    const auto* Info = Note->findChild<QLabel*>("lbInfo");
    ASSERT_NE(Info, nullptr);
    EXPECT_TRUE(Info->text().endsWith("cannot be written: File name too long"));
    EXPECT_LE(Info->geometry().right(), Note->width()) << "the reason stays inside the window";
    Note->close();
    Pump(200);
  }
}

}  // namespace
}  // namespace Meterix::Testing
