// The windows that RegisterWindows hands the main form, each against the
// opener table's promise: one top-level window per action, titled, raised
// again rather than made twice, freed when it closes.  An action without a
// registered window makes nothing.
#include "windows/register_windows.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>

#include "core/storage/meterix_db.h"
#include "services/auto_speed_test.h"
#include "shell/window_openers.h"
#include "traffic/uptime.h"
#include "windows/speed_test_form.h"
#include "windows/uptime_form.h"
#include "core/settings/settings.h"
#include "platform/ui/tests/modal_answer.h"
#include "shell/pass_prompt.h"
#include "shell/timed_message.h"
#include "tests/support/temp_data_folder.h"
#include "windows/settings_dialog.h"

namespace Meterix {
namespace {

// Opens the registered windows through the process-wide opener table and checks what
// ShowSingleForm returns, which objects stay alive and which prompts come first. Because that
// table outlives a test, teardown closes the open windows, replaces each opener with an empty one
// and frees the database last, so the next test starts with nothing registered.
class RegisteredWindows : public Testing::TempDataFolderTest {
 protected:
  void TearDown() override {
    CloseSingleForms();
    for (TMainAction A : AllMainActions) RegisterWindowOpener(A, {});
    FreeDatabase();
  }
};

TEST_F(RegisteredWindows, EachOpensOneTitledTopLevelWindowFreedOnClose) {
  RegisterWindows();
  // The baseline for actions without an opener. It also catches a window left over from an earlier
  // turn of the loop, since that would raise the count.
  const qsizetype TopLevels = QApplication::topLevelWidgets().size();
  for (TMainAction A : AllMainActions) {
    SCOPED_TRACE(static_cast<int>(A));
    if (!HasWindowOpener(A)) {
      EXPECT_EQ(ShowSingleForm(A), nullptr);
      EXPECT_EQ(QApplication::topLevelWidgets().size(), TopLevels) << "nothing is made for it";
      continue;
    }
    // QPointer turns null when the widget is deleted, so the check after closing does not read a
    // dangling pointer.
    QPointer<QWidget> W = ShowSingleForm(A);
    ASSERT_FALSE(W.isNull());
    EXPECT_TRUE(W->isWindow());
    EXPECT_TRUE(W->isVisible());
    EXPECT_FALSE(W->windowTitle().isEmpty());
    EXPECT_EQ(ShowSingleForm(A), W.data());
    W->close();
    // No event loop runs here, so the deletion that closing posts has to be delivered by hand.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(W.isNull());
  }
}

TEST_F(RegisteredWindows, TheConnectionMonitorAndTheSpeedTestAreRegistered) {
  RegisterWindows();
  // The cast gives null both for no window and for one of another class, so one check covers both.
  EXPECT_NE(qobject_cast<TfmUptime*>(ShowSingleForm(TMainAction::ConnectionMonitor)), nullptr);
  EXPECT_NE(qobject_cast<TfmSpeedTest*>(ShowSingleForm(TMainAction::SpeedTest)), nullptr);
  CloseSingleForms();
  FreeAutoSpeedTest();
  FreeUptime();
}

// What the speed test tells of a stopped scheduled test reaches the
// self-closing notification.
TEST_F(RegisteredWindows, TheSpeedTestsNoticeIsANotification) {
  // Cleared first, so that a notice found afterwards must have been set by RegisterWindows.
  SetSpeedTestNotice(nullptr);
  RegisterWindows();
  ASSERT_TRUE(SpeedTestNotice());
  SpeedTestNotice()("stopped early");
  std::vector<std::string> Shown;
  for (TfmTimedMessage* W : TfmTimedMessage::OpenWindows()) Shown.push_back(W->MessageText());
  EXPECT_EQ(Shown, std::vector<std::string>{"stopped early"});
  // Loops over a copy, so windows leaving the open list as they close cannot upset the iteration.
  for (TfmTimedMessage* W : std::vector<TfmTimedMessage*>(TfmTimedMessage::OpenWindows())) W->close();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  SetSpeedTestNotice(nullptr);
}

TEST_F(RegisteredWindows, SettingsOpenOnlyBehindTheApplicationPassword) {
  RegisterWindows();
  Settings().SetUserPassword("open sesame");
  // Null stands for cancelling the prompt, "guess" for a wrong password; the cast gives the list a
  // single element type.
  for (const char* Typed : {static_cast<const char*>(nullptr), "guess"}) {
    SCOPED_TRACE(Typed ? Typed : "cancelled");
    Testing::AnswerNextModal<TfmPassPrompt>([Typed](TfmPassPrompt& P) {
      if (!Typed) return P.reject();
      // The wrong password's box.
      Testing::AnswerNextModal<QMessageBox>([](QMessageBox& Box) { Box.accept(); });
      P.lePassword->setText(Typed);
      P.accept();
    });
    EXPECT_EQ(ShowSingleForm(TMainAction::Settings), nullptr);
    // Asks the table as well as the call, so a window made but not returned would be noticed.
    EXPECT_EQ(SingleForm(TMainAction::Settings), nullptr);
  }
  Testing::AnswerNextModal<TfmPassPrompt>([](TfmPassPrompt& P) {
    P.lePassword->setText("open sesame");
    P.accept();
  });
  auto* Window = qobject_cast<TfmSettings*>(ShowSingleForm(TMainAction::Settings));
  ASSERT_NE(Window, nullptr);
  EXPECT_EQ(ShowSingleForm(TMainAction::Settings), Window) << "the open one is raised without asking again";
  // The settings are shared by the whole process, so a password left here would put a prompt in
  // front of later tests.
  Settings().SetUserPassword("");
}

}  // namespace
}  // namespace Meterix
