// The timed notification windows: one window per class (and its derived
// classes) at a time, the countdown, the quota reminder's choices and what
// they store, and the shut-down warning's cancel flag.
#include "shell/timed_message.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <filesystem>

#include "core/formats/date_time.h"
#include "core/system/display_metrics.h"
#include "core/settings/language.h"
#include "core/storage/meterix_db.h"
#include "core/settings/quota.h"
#include "core/settings/settings.h"
#include "tests/support/temp_data_folder.h"

namespace Meterix {
namespace {

// The null receiver makes this deliver the pending deletions of all objects at once. The tests
// mostly run outside an event loop, so a closed window stays allocated until this is called.
void FlushDeletes() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

// Searches the whole widget tree below Window by object name and type. A miss is recorded as a
// failure without stopping the test, and the null pointer is returned, so callers that dereference
// the result rely on the name being right.
template <class T>
T* Child(QWidget* Window, const char* Name) {
  T* Found = Window->findChild<T*>(QString::fromLatin1(Name));
  EXPECT_NE(Found, nullptr) << Name;
  return Found;
}

std::string Text(QWidget* Window, const char* Label) {
  return Child<QLabel>(Window, Label)->text().toStdString();
}

// What a user does when picking another item of a list with the keyboard.
void Press(QWidget* Control, Qt::Key Key) {
  // sendEvent delivers the key straight to the control before returning, so the result can be
  // checked on the next line. Unlike setCurrentIndex, a key press takes the combo box through its
  // user input path, which also emits its activated signal.
  QKeyEvent Event(QEvent::KeyPress, Key, Qt::NoModifier);
  QCoreApplication::sendEvent(Control, &Event);
}

// Gives each test a clock that stands at 2024-03-09 09:00 until the test moves it, and known quota
// settings, so that stored reminder times can be compared with exact values.
class TimedMessage : public Testing::TempDataFolderTest {
 protected:
  void SetUp() override {
    Language().SetLanguage("English");
    Clock = ComposeDateTime(EncodeDate(2024, 3, 9), EncodeTime(9, 0, 0));
    // The lambda reads Clock on every call, so a test moves time simply by adding to the field.
    SetClockForTests([this] { return Clock; });
    Database();
    // With 75 as the threshold the percentage list starts at 80%. Reminder type 0 stands for
    // reminding by time and 1 for reminding by percentage, and quota kind 2 is the monthly one.
    Settings().QuotaNotifyThreshold = 75;
    Settings().QuotaReminderType = 0;
    Settings().QuotaNextNotify = 0;
    Settings().MonthStartsOn = 1;
    Settings().WeekStartsOn = 1;
    Quota().Kind = 2;
  }
  void TearDown() override {
    // Freed without closing, as at the application's end.
    const std::vector<TfmTimedMessage*> Left = TfmTimedMessage::OpenWindows();
    // Left is a vector of its own, so the loop is not disturbed when deleting a window changes the
    // list of open ones.
    for (TfmTimedMessage* Window : Left) delete Window;
    FlushDeletes();
    // Left still holds the pointers found before the deletion, so a forgotten window is reported
    // although it has just been freed. The pointers dangle by now and must not be followed.
    EXPECT_TRUE(Left.empty()) << "a test left windows open";
    FreeDatabase();
    // The clock lambda captures this fixture, which is destroyed after the test, so it must not
    // stay installed.
    SetClockForTests(nullptr);
    Language().SetLanguage("English");
  }
  // Runs the countdown without waiting for the timer. It does not move Clock, so a test that cares
  // about the closing time has to advance that itself.
  void Steps(TfmTimedMessage* Window, int N) {
    for (int I = 0; I < N; ++I) Window->CountDown();
  }
  TDateTime Clock = 0;
};

TEST_F(TimedMessage, CountsDownFromSixtyAndClosesAfterSixtySteps) {
  int Calls = 0;
  TfmTimedMessage* Sender = nullptr;
  TfmTimedMessage* Window =
      TfmTimedMessage::ShowTimed(60, "Downloads passed 1 GB", [&](TfmTimedMessage& S) { ++Calls, Sender = &S; });
  ASSERT_NE(Window, nullptr);
  // A raw pointer cannot tell whether its window still exists, whereas QPointer turns null when
  // the object is destroyed.
  QPointer<TfmTimedMessage> Alive(Window);
  EXPECT_TRUE(Window->isVisible());
  EXPECT_EQ(Window->windowTitle().toStdString(), "Meterix Notification");
  EXPECT_EQ(Text(Window, "lbInfo"), "Downloads passed 1 GB");
  EXPECT_EQ(Text(Window, "lbCountDown"), "60 s");

  Steps(Window, 59);
  EXPECT_EQ(Text(Window, "lbCountDown"), "1 s");
  EXPECT_TRUE(Window->isVisible());
  EXPECT_EQ(Calls, 0);

  // The sixtieth step closes the window, but its deletion is deferred. That is why Window may
  // still be read below, up to the call of FlushDeletes.
  Window->CountDown();
  EXPECT_EQ(Calls, 1);
  EXPECT_EQ(Sender, Window);
  EXPECT_FALSE(Window->isVisible());
  EXPECT_TRUE(TfmTimedMessage::OpenWindows().empty());
  FlushDeletes();
  EXPECT_TRUE(Alive.isNull()) << "the window is freed after closing";
}

TEST_F(TimedMessage, TheTimerDrivesTheCountdown) {
  // Timed from before the window is shown: its timer starts inside
  // ShowTimed, which on a loaded machine can take most of a second itself.
  QElapsedTimer Waited;
  Waited.start();
  TfmTimedMessage* Window = TfmTimedMessage::ShowTimed(60, "Traffic alert");
  ASSERT_NE(Window, nullptr);
  // Leaves as soon as the label changes. The five second limit keeps a timer that never fires from
  // hanging the test, and the next check then fails instead.
  while (Text(Window, "lbCountDown") == "60 s" && Waited.elapsed() < 5000)
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
  EXPECT_EQ(Text(Window, "lbCountDown"), "59 s");
  // Half a second is well below the real interval, which leaves room for timer inaccuracy but
  // still catches a first step taken immediately.
  EXPECT_GE(Waited.elapsed(), 500) << "one step a second, not at once";
  Window->close();
  FlushDeletes();
}

TEST_F(TimedMessage, ACountdownOfNothingClosesAsSoonAsShown) {
  int Calls = 0;
  // No events are processed before Calls is checked, so the handler must already have run inside
  // ShowTimed. The result goes straight into a QPointer because the window is closed by then and
  // waits only for its deletion.
  QPointer<TfmTimedMessage> Window(
      TfmTimedMessage::ShowTimed(0, "Traffic alert", [&](TfmTimedMessage&) { ++Calls; }));
  EXPECT_EQ(Calls, 1);
  EXPECT_TRUE(TfmTimedMessage::OpenWindows().empty());
  QCoreApplication::processEvents();
  FlushDeletes();
  EXPECT_TRUE(Window.isNull());
}

TEST_F(TimedMessage, WindowsOpenAtQuitAreFreedWithoutTheirHandlers) {
  // Quitting the program must not read as "the shut-down was not cancelled".
  int Calls = 0;
  // The reminder is opened along with the shut-down warning because it has a side effect of its
  // own on closing: it stores the next reminder time.
  QPointer<TfmTimedMessage> Shutdown(TfmTimedMessage::ShowTimed<TfmTimedMessageShutdown>(
      60, "Shutting down", [&](TfmTimedMessageShutdown&) { ++Calls; }));
  QPointer<TfmTimedMessage> Reminder(TfmTimedMessage::ShowTimed<TfmTimedMessagePostpone>(60, "Quota"));
  ASSERT_TRUE(Shutdown && Reminder);
  // The zero timer fires once exec is running. Calling quit directly before exec would have no
  // effect, and the loop would not end.
  QTimer::singleShot(0, qApp, &QCoreApplication::quit);
  QCoreApplication::exec();
  // There is no FlushDeletes here, since the windows have to be gone by the time exec returns.
  EXPECT_TRUE(Shutdown.isNull());
  EXPECT_TRUE(Reminder.isNull());
  EXPECT_EQ(Calls, 0);
  // An ordinary close would have stored a time one hour after Clock, so the zero from SetUp shows
  // that this step was skipped.
  EXPECT_DOUBLE_EQ(Settings().QuotaNextNotify, 0) << "the reminder stored nothing";
}

TEST_F(TimedMessage, CaptionAndCountdownFollowTheLanguage) {
  Language().SetLanguage("German");
  auto* Window = TfmTimedMessage::ShowTimed<TfmTimedMessageShutdown>(60, "Achtung");
  ASSERT_NE(Window, nullptr);
  EXPECT_EQ(Window->windowTitle().toStdString(), "Meterix Benachrichtigung");
  EXPECT_EQ(Text(Window, "lbCountDown"), "60 Sek.");
  EXPECT_EQ(Child<QPushButton>(Window, "btCancel")->text().toStdString(), "Herunterfahren abbrechen");
  Window->close();
}

TEST_F(TimedMessage, OnTopCentredAndScaledToTheScreen) {
  // Replaces the screen's real resolution with a chosen one, so the expected sizes do not depend
  // on the machine.
  struct TDpi : TDisplayMetrics {
    int Dpi;
    explicit TDpi(int D) : Dpi(D) {}
    int ScreenDpi() const override { return Dpi; }
    TPoint SmallIconSize() const override { return {16, 16}; }
  };
  const QPoint Centre = QGuiApplication::primaryScreen()->availableGeometry().center();
  struct TCase {
    int Dpi;
    QSize Plain, Reminder;
  };
  // Sizes grow in proportion to the resolution. 144 is one and a half times 96, so 400 by 208
  // becomes 600 by 312, and the reminder's height of 354 becomes 531.
  for (const TCase& C : {TCase{96, {400, 208}, {400, 354}}, TCase{144, {600, 312}, {600, 531}}}) {
    TDpi Metrics(C.Dpi);
    SetDisplayMetrics(&Metrics);
    // The plain window has to be opened first. While a window of a derived class is open,
    // ShowTimed for the base class returns null.
    TfmTimedMessage* Plain = TfmTimedMessage::ShowTimed(60, "a");
    auto* Reminder = TfmTimedMessage::ShowTimed<TfmTimedMessagePostpone>(60, "b");
    auto* Shutdown = TfmTimedMessage::ShowTimed<TfmTimedMessageShutdown>(60, "c");
    // Metrics lives on the stack of this loop pass. It is taken out before the assertion below,
    // which may leave the function and would otherwise keep a dangling pointer installed.
    SetDisplayMetrics(nullptr);
    ASSERT_TRUE(Plain && Reminder && Shutdown);
    EXPECT_EQ(Plain->size(), C.Plain) << C.Dpi;
    EXPECT_EQ(Shutdown->size(), C.Plain) << C.Dpi;
    EXPECT_EQ(Reminder->size(), C.Reminder) << C.Dpi;
    for (TfmTimedMessage* W : {static_cast<TfmTimedMessage*>(Plain), static_cast<TfmTimedMessage*>(Reminder),
                               static_cast<TfmTimedMessage*>(Shutdown)}) {
      EXPECT_TRUE(W->windowFlags() & Qt::WindowStaysOnTopHint);
      // The tolerance of one pixel allows for the rounding of integer centres when a width or
      // height is even on one side and odd on the other.
      EXPECT_LE((W->frameGeometry().center() - Centre).manhattanLength(), 1) << C.Dpi;
      // Frees the window at once, so that the next pass can open the same classes again.
      delete W;
    }
  }
}

// A traffic log path of ten thousand characters once made the window
// 32,767 pixels wide, far off the screen's left edge, with its reason and
// close box out of reach.
TEST_F(TimedMessage, ALongQuoteKeepsTheWindowAndItsReasonOnTheScreen) {
  // The path has no spaces, so wrapping at word boundaries alone could not keep the label narrow.
  const std::string Path = "/tmp/" + std::string(10000, 'g') + ".csv";
  TfmTimedMessage* Window =
      TfmTimedMessage::ShowTimed(60, "The traffic log " + Path + " cannot be written: File name too long");
  ASSERT_NE(Window, nullptr);
  // Lets the pending show and layout events run, so that the geometry read below is the settled
  // one.
  QCoreApplication::processEvents();
  const QRect Screen = QGuiApplication::primaryScreen()->availableGeometry();
  const QRect Frame = Window->frameGeometry();
  EXPECT_TRUE(Screen.contains(Frame)) << Frame.x() << "," << Frame.y() << " " << Frame.width() << "x"
                                      << Frame.height();
  const std::string Shown = Text(Window, "lbInfo");
  // Both ends of the message must survive, the start of the path and the reason after it. Any
  // shortening therefore has to come out of the middle.
  EXPECT_TRUE(Shown.starts_with("The traffic log /tmp/ggg")) << Shown.substr(0, 40);
  EXPECT_TRUE(Shown.ends_with("ggg.csv cannot be written: File name too long")) << Shown.substr(Shown.size() - 60);
  delete Window;
}

TEST_F(TimedMessage, EveryLanguageFitsTheWindows) {
  for (const std::string& Name : Language().LanguageNames()) {
    Language().SetLanguage(Name);
    auto* Reminder = TfmTimedMessage::ShowTimed<TfmTimedMessagePostpone>(60, "Quota");
    auto* Shutdown = TfmTimedMessage::ShowTimed<TfmTimedMessageShutdown>(60, "Shutting down");
    ASSERT_TRUE(Reminder && Shutdown);
    // These are the sizes expected at 96 dpi in the scaling test. A longer translation has to fit
    // into them and may not stretch the window.
    EXPECT_EQ(Reminder->size(), QSize(400, 354)) << Name;
    EXPECT_EQ(Shutdown->size(), QSize(400, 208)) << Name;
    // Deleting instead of closing releases the class for the next language without going through
    // the closing step that stores a reminder.
    delete Reminder;
    delete Shutdown;
  }
}

// ShowTimed returns null when an open window is of the requested class or derived from it. The
// test runs the rule in both directions: an open reminder blocks a plain message, but an open
// plain message does not block a reminder.
TEST_F(TimedMessage, NoSecondWindowOfAClassOrOfADerivedClass) {
  auto* Reminder = TfmTimedMessage::ShowTimed<TfmTimedMessagePostpone>(60, "Quota at 80%");
  ASSERT_NE(Reminder, nullptr);
  // The open reminder is a message window too.
  EXPECT_EQ(TfmTimedMessage::ShowTimed(60, "Traffic alert"), nullptr);
  EXPECT_EQ(TfmTimedMessage::ShowTimed<TfmTimedMessagePostpone>(60, "Quota at 85%"), nullptr);
  // A sibling class is not held back.
  auto* Shutdown = TfmTimedMessage::ShowTimed<TfmTimedMessageShutdown>(60, "Shutting down");
  ASSERT_NE(Shutdown, nullptr);
  EXPECT_EQ(TfmTimedMessage::ShowTimed<TfmTimedMessageShutdown>(60, "Shutting down"), nullptr);
  // The three refused calls must not have added anything to the list.
  EXPECT_EQ(TfmTimedMessage::OpenWindows().size(), 2u);
  Reminder->close();
  Shutdown->close();
  FlushDeletes();

  // An open plain message holds back only plain messages.
  TfmTimedMessage* Plain = TfmTimedMessage::ShowTimed(60, "Traffic alert");
  ASSERT_NE(Plain, nullptr);
  EXPECT_EQ(TfmTimedMessage::ShowTimed(60, "Traffic alert"), nullptr);
  Reminder = TfmTimedMessage::ShowTimed<TfmTimedMessagePostpone>(60, "Quota at 80%");
  Shutdown = TfmTimedMessage::ShowTimed<TfmTimedMessageShutdown>(60, "Shutting down");
  EXPECT_NE(Reminder, nullptr);
  EXPECT_NE(Shutdown, nullptr);
  Reminder->close();
  Shutdown->close();
  // Once closed, the class may show again, even from its own close handler.
  Plain->close();
  TfmTimedMessage* Again = nullptr;
  // The handler of the first window opens the second. This works only if the closing window no
  // longer counts as open when its handler is called, otherwise Again would stay null.
  Plain = TfmTimedMessage::ShowTimed(60, "first", [&](TfmTimedMessage&) {
    Again = TfmTimedMessage::ShowTimed(60, "second");
  });
  ASSERT_NE(Plain, nullptr);
  Plain->close();
  ASSERT_NE(Again, nullptr);
  EXPECT_EQ(Text(Again, "lbInfo"), "second");
  Again->close();
  FlushDeletes();
}

TEST_F(TimedMessage, PercentagesRunFromTheFirstStepAboveTheThresholdToAHundred) {
  struct TCase {
    int Threshold;
    std::vector<std::string> Items;
  };
  std::vector<std::string> FromFive;
  for (int P = 5; P <= 100; P += 5) FromFive.push_back(std::to_string(P) + "%");
  // The list starts at the first multiple of five strictly above the threshold: 94 gives 95%,
  // while 95 itself gives 100%. From 100 upwards nothing would be left, so 100% is still offered,
  // and zero or a negative threshold starts at 5%.
  const std::vector<TCase> Cases = {
      {75, {"80%", "85%", "90%", "95%", "100%"}},
      {100, {"100%"}},
      {97, {"100%"}},
      {150, {"100%"}},
      {95, {"100%"}},
      {94, {"95%", "100%"}},
      {0, FromFive},
      {-20, FromFive},
  };
  for (const TCase& C : Cases) {
    Settings().QuotaNotifyThreshold = C.Threshold;
    auto* Window = TfmTimedMessage::ShowTimed<TfmTimedMessagePostpone>(60, "Quota");
    ASSERT_NE(Window, nullptr);
    QComboBox* Sizes = Child<QComboBox>(Window, "cmbRemindSize");
    std::vector<std::string> Items;
    for (int I = 0; I < Sizes->count(); ++I) {
      Items.push_back(Sizes->itemText(I).toStdString());
      // The number is attached to the item as data, apart from the text shown, and the two have to
      // agree.
      EXPECT_EQ(std::to_string(Sizes->itemData(I).toInt()) + "%", Items.back()) << "the item carries its number";
    }
    EXPECT_EQ(Items, C.Items) << C.Threshold;
    EXPECT_EQ(Sizes->currentIndex(), 0) << C.Threshold;
    delete Window;
  }
}

TEST_F(TimedMessage, ReminderOpensWithTheStoredWayOfReminding) {
  const std::vector<std::string> TimeItems = {"One hour", "One day", "Three days", "A week", "Never in this period"};
  // Type 0 must preselect the time button and type 1 the percentage button, while the time list
  // starts at its first item either way.
  for (int Type : {0, 1}) {
    Settings().QuotaReminderType = Type;
    auto* Window = TfmTimedMessage::ShowTimed<TfmTimedMessagePostpone>(60, "Quota");
    ASSERT_NE(Window, nullptr);
    EXPECT_EQ(Child<QRadioButton>(Window, "rbRemindTime")->isChecked(), Type == 0);
    EXPECT_EQ(Child<QRadioButton>(Window, "rbRemindSize")->isChecked(), Type == 1);
    QComboBox* Times = Child<QComboBox>(Window, "cmbRemindTime");
    std::vector<std::string> Items;
    for (int I = 0; I < Times->count(); ++I) Items.push_back(Times->itemText(I).toStdString());
    EXPECT_EQ(Items, TimeItems);
    EXPECT_EQ(Times->currentIndex(), 0);
    delete Window;
  }
}

TEST_F(TimedMessage, TimingOutWithOneHourRemindsAnHourAfterClosing) {
  int Calls = 0;
  auto* Window = TfmTimedMessage::ShowTimed<TfmTimedMessagePostpone>(
      60, "Your quota has reached 80%", [&](TfmTimedMessagePostpone&) {
        ++Calls;
        // The choice is stored before the caller hears of the closing.
        EXPECT_NEAR(Settings().QuotaNextNotify, Clock + 1.0 / 24, 1e-9);
      });
  ASSERT_NE(Window, nullptr);
  Steps(Window, 59);
  // Moves the clock to 09:00:59 before the last step. The reminder must then be due at 10:00:59,
  // which shows that the hour counts from the closing and not from the opening.
  Clock += 59.0 / SecsPerDay;
  Window->CountDown();
  EXPECT_EQ(Calls, 1);
  const TDateTime Expected = Clock + 1.0 / 24;
  // Times are counted in days, so an hour is 1/24 and the tolerance of 1e-9 is just under a tenth
  // of a millisecond.
  EXPECT_NEAR(Settings().QuotaNextNotify, Expected, 1e-9);
  EXPECT_EQ(Settings().QuotaReminderType, 0);
  EXPECT_EQ(Settings().QuotaNotifyThreshold, 75);
  FlushDeletes();

  // Saved, not just changed in memory.
  Settings().QuotaNextNotify = 0;
  Settings().QuotaReminderType = 1;
  // The values set just above are deliberately different from the expected ones, so the checks
  // pass only if Load brings back what was stored.
  Settings().Load();
  EXPECT_NEAR(Settings().QuotaNextNotify, Expected, 1e-9);
  EXPECT_EQ(Settings().QuotaReminderType, 0);
}

TEST_F(TimedMessage, EachTimeChoiceSetsTheNextReminder) {
  const TDateTime Saturday = Clock;  // 2024-03-09 09:00
  const TDateTime EndOfDay = EncodeTime(23, 59, 59, 999);
  struct TCase {
    int Item;
    int QuotaKind;
    TDateTime Expected;
  };
  // Item 4 is "Never in this period" and runs to the last millisecond of the quota period
  // containing Saturday, 9 March: the end of the month, the Sunday after it, or the same day.
  const std::vector<TCase> Cases = {
      {0, 2, Saturday + 1.0 / 24},
      {1, 2, Saturday + 1},
      {2, 2, Saturday + 3},
      {3, 2, Saturday + 7},
      {4, 2, EncodeDate(2024, 3, 31) + EndOfDay},   // monthly quota
      {4, 1, EncodeDate(2024, 3, 10) + EndOfDay},   // weekly, weeks from Monday
      {4, 0, EncodeDate(2024, 3, 9) + EndOfDay},    // daily
  };
  for (const TCase& C : Cases) {
    Quota().Kind = C.QuotaKind;
    // Starts from reminding by percentage, so that each case proves that picking a time switches
    // the type back to 0.
    Settings().QuotaReminderType = 1;
    Settings().QuotaNotifyThreshold = 75;
    auto* Window = TfmTimedMessage::ShowTimed<TfmTimedMessagePostpone>(60, "Quota");
    ASSERT_NE(Window, nullptr);
    QComboBox* Times = Child<QComboBox>(Window, "cmbRemindTime");
    // Picking a time means reminding by time.
    if (C.Item == 0) {
      // Item 0 is already current, so it cannot be picked directly. Going down and up again ends
      // on it through real selections.
      Press(Times, Qt::Key_Down);
      Press(Times, Qt::Key_Up);
    }
    for (int I = 0; I < C.Item; ++I) Press(Times, Qt::Key_Down);
    EXPECT_EQ(Times->currentIndex(), C.Item);
    EXPECT_TRUE(Child<QRadioButton>(Window, "rbRemindTime")->isChecked());
    // Closing stores the choice and frees the class for the next pass straight away, even though
    // the window itself is not deleted until the end of the test.
    Window->close();
    EXPECT_NEAR(Settings().QuotaNextNotify, C.Expected, 1e-9) << C.Item << " " << C.QuotaKind;
    EXPECT_EQ(Settings().QuotaReminderType, 0);
    EXPECT_EQ(Settings().QuotaNotifyThreshold, 75);
  }
  FlushDeletes();
}

TEST_F(TimedMessage, PickingAPercentageRaisesTheThreshold) {
  auto* Window = TfmTimedMessage::ShowTimed<TfmTimedMessagePostpone>(60, "Quota");
  ASSERT_NE(Window, nullptr);
  QComboBox* Sizes = Child<QComboBox>(Window, "cmbRemindSize");
  // With the threshold at 75 the list opens on 80%, so one step down selects 85%.
  Press(Sizes, Qt::Key_Down);
  EXPECT_EQ(Sizes->currentText().toStdString(), "85%");
  EXPECT_TRUE(Child<QRadioButton>(Window, "rbRemindSize")->isChecked());
  EXPECT_FALSE(Child<QRadioButton>(Window, "rbRemindTime")->isChecked());
  Clock += 5.0 / SecsPerDay;
  Window->close();
  // In percentage mode the next reminder time is the moment of closing, with no delay added, and
  // the raised threshold does the holding back.
  EXPECT_NEAR(Settings().QuotaNextNotify, Clock, 1e-9);
  EXPECT_EQ(Settings().QuotaReminderType, 1);
  EXPECT_EQ(Settings().QuotaNotifyThreshold, 85);
  FlushDeletes();

  Settings().QuotaNotifyThreshold = 0;
  Settings().QuotaReminderType = 0;
  Settings().Load();
  EXPECT_EQ(Settings().QuotaNotifyThreshold, 85);
  EXPECT_EQ(Settings().QuotaReminderType, 1);
}

TEST_F(TimedMessage, OnlyTheCancelButtonCancelsTheShutdown) {
  enum TWay { Button, CloseBox, CountdownEnd };
  for (TWay Way : {Button, CloseBox, CountdownEnd}) {
    int Calls = 0;
    bool Cancelled = false;
    // The flag is read inside the handler, which is where a caller would decide whether to shut
    // down, so it must be set before the handler runs.
    auto* Window = TfmTimedMessage::ShowTimed<TfmTimedMessageShutdown>(
        60, "Warning: Your system will shut down shortly according to the configured settings.",
        [&](TfmTimedMessageShutdown& Sender) { ++Calls, Cancelled = Sender.Cancelled(); });
    ASSERT_NE(Window, nullptr);
    EXPECT_FALSE(Window->Cancelled());
    QPointer<TfmTimedMessage> Alive(Window);
    switch (Way) {
      case Button:
        Child<QPushButton>(Window, "btCancel")->click();
        break;
      case CloseBox:
        Window->close();
        break;
      case CountdownEnd:
        Steps(Window, 60);
        break;
    }
    EXPECT_EQ(Calls, 1) << Way;
    // Closing by the title bar or by running out of time counts as consent, and both leave the
    // flag false.
    EXPECT_EQ(Cancelled, Way == Button) << Way;
    EXPECT_TRUE(TfmTimedMessage::OpenWindows().empty());
    FlushDeletes();
    EXPECT_TRUE(Alive.isNull());
  }
}

TEST_F(TimedMessage, ScreenshotsOfTheThreeWindows) {
  // Saving an image does not create missing folders, so the target has to exist first.
  std::filesystem::create_directories(METERIX_ARTIFACT_DIR);
  const std::string Dir = METERIX_ARTIFACT_DIR;
  TfmTimedMessage* Plain = TfmTimedMessage::ShowTimed(60, "Downloads in the last hour passed 500 MB on Test uplink.");
  auto* Reminder = TfmTimedMessage::ShowTimed<TfmTimedMessagePostpone>(
      60, "Your quota has reached 80%. Choose 'Quota' from the pop-up menu for details.");
  auto* Shutdown = TfmTimedMessage::ShowTimed<TfmTimedMessageShutdown>(
      60, "Warning: Your system will shut down shortly according to the configured settings.");
  ASSERT_TRUE(Plain && Reminder && Shutdown);
  // grab renders the widget itself and not the screen, so the windows may overlap. save returns
  // false when the file cannot be written, which fails the test.
  EXPECT_TRUE(Plain->grab().save(QString::fromStdString(Dir + "/timed_message.png")));
  EXPECT_TRUE(Reminder->grab().save(QString::fromStdString(Dir + "/timed_message_postpone.png")));
  EXPECT_TRUE(Shutdown->grab().save(QString::fromStdString(Dir + "/timed_message_shutdown.png")));
  delete Plain;
  delete Reminder;
  delete Shutdown;
}

}  // namespace
}  // namespace Meterix
