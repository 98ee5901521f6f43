#include "shell/main_view.h"
#include "shell/main_view_link.h"
#include "shell/adapter_item_ex.h"
#include "shell/adapter_list_ex.h"
#include "shell/pass_prompt.h"
#include "shell/histogram.h"
#include "shell/gui_dispatcher_qt.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLineEdit>
#include <QLabel>
#include <QComboBox>
#include <QGroupBox>
#include <QPushButton>
#include <QTabWidget>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <typeinfo>
#include <functional>

#include "core/formats/report_writer_csv.h"
#include "core/formats/stream.h"
#include "core/settings/language.h"
#include "core/settings/secret_file.h"
#include "core/settings/settings.h"
#include "core/settings/text_format.h"
#include "core/storage/meterix_db.h"
#include "core/system/hot_key_grabber.h"
#include "kinlet/net/tls/tls_policy.h"
#include "platform/os/locale_info.h"
#include "platform/ui/action_list.h"
#include "traffic/rate_history.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/tests/modal_answer.h"
#include "shell/timed_message.h"
#include "shell/tray_click_popup.h"
#include "shell/tray_icon.h"
#include "shell/update_checker.h"
#include "shell/window_openers.h"
#include "tests/support/damaged_page.h"
#include "tests/support/temp_data_folder.h"
#include "tests/support/wait_for.h"
#include "traffic/tests/fake_uplink.h"
#include "traffic/adapter_list.h"
#include "traffic/custom_ranges.h"
#include "traffic/multi_sync.h"
#include "traffic/process_device.h"
#include "traffic/process_track.h"
#include "traffic/traffic_monitor.h"

namespace Meterix {
namespace {

using Testing::ReadFile;
using Testing::Sqlite3;

using TFakeSystem = Testing::TFakeUplink;
using TFakeIfList = Testing::TFakeUplinkList;

// Handles what the event loop has queued (posted events, deferred
// deletions) until Done holds; false when it never does.
bool PumpUntil(const std::function<bool()>& Done) {
  return Testing::WaitFor([&] {
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return Done();
  });
}

// Counts the events the application delivers while it lives.
class TEventCount : public QObject {
 public:
  TEventCount() { QCoreApplication::instance()->installEventFilter(this); }
  ~TEventCount() override { QCoreApplication::instance()->removeEventFilter(this); }
  int Count = 0;

 protected:
  bool eventFilter(QObject*, QEvent*) override {
    ++Count;
    return false;
  }
};

// For what must NOT happen: handles everything queued so far, and what
// that queues in turn, until a round delivers nothing but its own marker.
// It waits for no time, so a loaded machine cannot make it pass early.
void Settle() {
  for (int Round = 0; Round < 1000; ++Round) {
    TEventCount Events;
    bool Reached = false;
    QMetaObject::invokeMethod(QCoreApplication::instance(), [&] { Reached = true; }, Qt::QueuedConnection);
    while (!Reached) QCoreApplication::processEvents(QEventLoop::AllEvents);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    if (Events.Count <= 1) return;
  }
  ADD_FAILURE() << "the event loop never settled";
}

// Every modal window that comes up while it lives is noted and closed, as
// a person closes a box after reading it.  A box opened inside a tick runs
// its own loop, in which every tick returns at once: none may come up
// there.
class TModalWatch {
 public:
  TModalWatch() {
    QObject::connect(&FTimer, &QTimer::timeout, [this] {
      QWidget* W = QApplication::activeModalWidget();
      if (!W) return;
      std::string Text = W->windowTitle().toStdString();
      if (auto* Box = qobject_cast<QMessageBox*>(W)) Text += ": " + Box->text().toStdString();
      Seen.push_back(Text + (TrafficMonitor().InTick() ? " (inside a tick)" : ""));
      if (auto* D = qobject_cast<QDialog*>(W)) D->done(0);
      else W->close();
    });
    FTimer.start(5);
  }
  std::vector<std::string> Seen;

 private:
  QTimer FTimer;
};

// The texts of the open self-closing notifications, one line each.
std::vector<std::string> Notifications() {
  std::vector<std::string> Texts;
  for (TfmTimedMessage* W : TfmTimedMessage::OpenWindows())
    if (typeid(*W) == typeid(TfmTimedMessage)) Texts.push_back(W->MessageText());
  return Texts;
}

void CloseNotifications() {
  for (TfmTimedMessage* W : std::vector<TfmTimedMessage*>(TfmTimedMessage::OpenWindows())) W->close();
  PumpUntil([] { return TfmTimedMessage::OpenWindows().empty(); });
}

class MainView : public Testing::TempDataFolderTest {
 protected:
  void SetUp() override {
    Platform::SetUserLocaleName("en_US.UTF-8");
    setenv("XDG_CONFIG_HOME", DataFolder.File("config").c_str(), 1);
    Clock = ComposeDateTime(EncodeDate(2024, 3, 9), EncodeTime(9, 0, 0));
    SetClockForTests([this] { return Clock; });
    AdapterList().CreateIfList = [this] { return std::make_unique<TFakeIfList>(System); };
    // This instance is the collecting one before the first tick.
    ASSERT_TRUE(PumpUntil([] { return MultiSync().Active(); }));
  }
  void TearDown() override {
    View.reset();
    FreeTrafficMonitor();
    FreeAdapterList();
    FreeMultiSync();
    FreeDatabase();
    SetClockForTests(nullptr);
    unsetenv("XDG_CONFIG_HOME");
    Platform::SetUserLocaleName("");
  }
  // A database that has seen the adapter before: no first run.
  void KnownAdapter() {
    Database();
    Sqlite3(DataFolder.File("Meterix.db3"),
            "INSERT INTO ADAPTER (NAME, KIND, DESC, ACTIVE) VALUES ('eth9', 0, 'Test uplink', 1)");
  }
  void Ticks(int N) {
    for (int I = 0; I < N; ++I) {
      Clock += 1.0 / SecsPerDay;
      TrafficMonitor().Tick();
    }
  }
  std::string Usage() {
    return Sqlite3(DataFolder.File("Meterix.db3"), "SELECT HOUR, DATA_IN, DATA_OUT FROM USAGE ORDER BY ID");
  }
  TFakeSystem System;
  TDateTime Clock;
  std::unique_ptr<TfmMainView> View;
  std::vector<std::string> Shown;
};

TEST_F(MainView, SavesEveryMinuteAndOnDestruction) {
  KnownAdapter();
  System.StepIn = 1000;
  System.StepOut = 10;
  View = std::make_unique<TfmMainView>();
  View->ShowMessage = [this](const std::string& M) { Shown.push_back(M); };
  ASSERT_TRUE(View->Started());
  EXPECT_TRUE(View->TimerActive());
  EXPECT_TRUE(View->TrayIcon().Visible());
  Ticks(59);
  EXPECT_EQ(Usage(), "");
  Ticks(1);  // tick 60
  EXPECT_EQ(Usage(), "9|60000|600\n");
  Ticks(60);  // tick 120
  EXPECT_EQ(Usage(), "9|120000|1200\n");
  Ticks(7);
  // The last seven seconds are not lost, nor what came in since the last
  // tick: a last reading is taken on the way out.
  View.reset();
  EXPECT_EQ(Usage(), "9|128000|1280\n");
  EXPECT_TRUE(Shown.empty()) << Shown.front();
}

// The adapters dialog removes and switches adapters on the live list; the
// tray's adapter menu follows at once, not at the next language change.
TEST_F(MainView, TheAdapterMenuFollowsTheListWhenAnAdapterGoes) {
  KnownAdapter();
  View = std::make_unique<TfmMainView>();
  auto Entries = [this] {
    std::vector<std::string> Texts;
    for (QAction* A : View->TrayMenu().actions()) {
      if (A->isSeparator()) break;
      Texts.push_back(A->text().toStdString());
    }
    return Texts;
  };
  ASSERT_EQ(Entries(), (std::vector<std::string>{"Test uplink"}));
  TAdapterItem* Item = nullptr;
  for (int I = 0; I < AdapterList().Count(); ++I)
    if (AdapterList()[I].Name == "eth9") Item = &AdapterList()[I];
  ASSERT_NE(Item, nullptr);
  ASSERT_TRUE(AdapterList().Remove(Item));
  EXPECT_EQ(Entries(), (std::vector<std::string>{"Not Configured"}));
}

TEST_F(MainView, TheTrayIconFollowsTheLoopsStateAndGraph) {
  KnownAdapter();
  System.StepIn = 500;
  Sqlite3(DataFolder.File("Meterix.db3"), "INSERT INTO CONFIG VALUES ('NetSelection', 1)");
  View = std::make_unique<TfmMainView>();
  const uint64_t AtStart = View->TrayIcon().IconUpdates();
  Ticks(1);
  ASSERT_TRUE(TrafficMonitor().Paused()) << "no monitored gateway is present";
  EXPECT_EQ(View->TrayIcon().IconUpdates(), AtStart + 1) << "the logo turns grey";
  Ticks(3);
  EXPECT_EQ(View->TrayIcon().IconUpdates(), AtStart + 1);
  Settings().NetSelection = 0;
  Ticks(1);
  EXPECT_EQ(View->TrayIcon().IconUpdates(), AtStart + 2) << "and back to colour";

  Settings().GraphIconKind = 3;  // the live graph
  const uint64_t Before = View->TrayIcon().IconUpdates();
  Ticks(2);
  EXPECT_GT(View->TrayIcon().IconUpdates(), Before) << "the graph is drawn while counting";
}

// With no popup and no chart open (the tray graph on, as most of the time)
// the tick asks for no snapshot: stored totals asked for again are not read
// until something is shown.
TEST_F(MainView, TicksWithNothingOpenBuildNoSnapshot) {
  KnownAdapter();
  System.StepIn = 500;
  View = std::make_unique<TfmMainView>();
  Settings().GraphIconKind = 3;
  Ticks(2);
  TrafficMonitor().ReloadStoredTotals();
  const uint64_t Before = Database().StatementsRun();
  const uint32_t Counted = TrafficMonitor().Ticks();
  Ticks(3);
  ASSERT_EQ(TrafficMonitor().Ticks(), Counted + 3);
  EXPECT_EQ(Database().StatementsRun(), Before) << "a tick nobody reads built a snapshot";
  EXPECT_EQ(PublishedSnapshot()->Tick, TrafficMonitor().Ticks());
  EXPECT_GT(Database().StatementsRun(), Before) << "the first reader did not get a fresh snapshot";
}

// While nothing on screen can change but by traffic, the timer rests and
// the counters are asked once a second on the watch's thread.  Anything
// that happens on the GUI thread ends the rest, and so does the tick that
// must run (the minute's save); the seconds found quiet are booked as the
// ticks they stand for, so the save comes at its own tick with every byte.
TEST_F(MainView, TheTimerRestsWhileNothingShownCanChangeAndBooksTheQuietSeconds) {
  KnownAdapter();
  System.StepIn = 100;
  View = std::make_unique<TfmMainView>();
  Settings().GraphIconKind = 3;  // the tray's graph, a column a second
  std::atomic<int> Probes{0};
  AdapterList().LinksUnchanged = [&Probes](const TLinkBaseline& B) {
    ++Probes;
    return B.size() == 1 && B[0].Index == 9;
  };
  Ticks(2);
  System.StepIn = 0;
  // The graph draws as many seconds as the icon is wide, and more than the
  // rate's mean: the second of traffic 2 leaves it after tick Drawn + 1.
  const int32_t Drawn = View->TrayIcon().GetIconSize().X;
  ASSERT_GT(Drawn, Settings().Hidden().MeanSamples.Get());
  Ticks(Drawn - 2);
  View->ReadTick();  // tick Drawn + 1: the graph's oldest column had traffic
  EXPECT_FALSE(View->TickRest().Resting());
  View->ReadTick();
  ASSERT_TRUE(View->TickRest().Resting());
  EXPECT_FALSE(View->TimerActive());
  const uint32_t Rested = TrafficMonitor().Ticks();
  const uint32_t Pushes = AdapterList().TotalIn.TotalPushes;
  ASSERT_TRUE(Testing::WaitFor([&] { return Probes >= 2; }));
  QCoreApplication::postEvent(View.get(), new QEvent(QEvent::User));
  QCoreApplication::processEvents();
  EXPECT_FALSE(View->TickRest().Resting()) << "an event ended the rest";
  EXPECT_TRUE(View->TimerActive());
  const uint32_t Quiet = TrafficMonitor().Ticks() - Rested;
  EXPECT_GE(Quiet, 1u);
  EXPECT_EQ(AdapterList().TotalIn.TotalPushes, Pushes + Quiet);

  // Up to the 58th tick; the 59th may be left out, the 60th saves.
  Ticks(int(57 - TrafficMonitor().Ticks()));
  View->ReadTick();
  ASSERT_TRUE(View->TickRest().Resting());
  ASSERT_TRUE(PumpUntil([] { return TrafficMonitor().Ticks() >= 60; }));
  EXPECT_EQ(Usage(), "9|200|0\n");
  ASSERT_TRUE(PumpUntil([this] { return View->TickRest().Resting(); })) << "at rest again after the minute";

  // A window on screen may be fed by every tick.
  QCoreApplication::postEvent(View.get(), new QEvent(QEvent::User));
  QCoreApplication::processEvents();
  QWidget Window;
  Window.show();
  View->ReadTick();
  EXPECT_FALSE(View->TickRest().Resting());
}

// The program's actions show only in the tray's and the widget's menus:
// while both are closed, the event loop's idle passes (every second of a
// program at rest) update none of them; a menu opening does, and so does
// each idle pass while it is open.
TEST_F(MainView, ActionsAreUpdatedOnlyWhileAMenuShowsThem) {
  KnownAdapter();
  View = std::make_unique<TfmMainView>();
  Platform::TAction& Action = View->DisplayTaskBarAction();
  int Updates = 0;
  const auto Handler = Action.OnUpdate;
  ASSERT_TRUE(Handler);
  Action.OnUpdate = [&](Platform::TAction& A) {
    ++Updates;
    Handler(A);
  };
  const auto IdlePasses = [] {
    // Each posted call ends in an idle pass as the loop goes to sleep.
    QEventLoop Loop;
    for (int I = 1; I <= 3; ++I) QTimer::singleShot(20 * I, [] {});
    QTimer::singleShot(100, &Loop, &QEventLoop::quit);
    Loop.exec();
  };
  IdlePasses();
  EXPECT_EQ(Updates, 0) << "idle passes updated actions no open menu shows";

  QMenu& Menu = View->TaskbarWidgetMenu();
  Menu.popup(QPoint(10, 10));
  ASSERT_TRUE(PumpUntil([&] { return Menu.isVisible(); }));
  EXPECT_GE(Updates, 1) << "the menu opened with its actions not updated";
  const int Opened = Updates;
  IdlePasses();
  EXPECT_GT(Updates, Opened) << "an open menu's actions were not kept up to date";
  Menu.hide();
  ASSERT_TRUE(PumpUntil([&] { return !Menu.isVisible(); }));
  IdlePasses();
  const int Closed = Updates;
  IdlePasses();
  EXPECT_EQ(Updates, Closed) << "updates went on after the menu closed";
  Action.OnUpdate = Handler;
}

TEST_F(MainView, AppliedSettingsSetTheClickThroughMark) {
  KnownAdapter();
  Sqlite3(DataFolder.File("Meterix.db3"), "INSERT INTO CONFIG VALUES ('ClickThrough', 1), ('EnableOpacity', 1)");
  View = std::make_unique<TfmMainView>();
  QAction* Item = nullptr;
  for (QAction* A : View->TrayMenu().actions())
    if (A->text() == "Click-Through Mode") Item = A;
  ASSERT_NE(Item, nullptr);
  EXPECT_TRUE(Item->isChecked());
  EXPECT_TRUE(Item->isVisible()) << "its update rule ran with the options";
  EXPECT_FALSE(Item->isEnabled()) << "no graph window is open";
  Settings().ClickThrough = false;
  View->ApplySettings();
  EXPECT_FALSE(Item->isChecked());
}

// The taskbar widget's glue: the element exists while the option is on,
// the settings submenu shows once the widget asks for it, and a failed
// start switches the widget off for this run only: the stored option stays
// on, so the next start tries again.
TEST_F(MainView, TheTaskbarWidgetFollowsItsOptionAndAFailureIsForThisRunOnly) {
  KnownAdapter();
  auto Config = [this] {
    return Sqlite3(DataFolder.File("Meterix.db3"), "SELECT PARAM_VALUE FROM CONFIG WHERE PARAM_NAME = 'TaskBar'");
  };
  View = std::make_unique<TfmMainView>();
  PumpUntil([this] { return View->TaskbarElement() != nullptr; });
  Platform::TAction& Display = View->DisplayTaskBarAction();
  ASSERT_NE(View->TaskbarElement(), nullptr) << "applied settings queue the element";
  EXPECT_TRUE(Display.isVisible());
  EXPECT_TRUE(Display.isChecked());
  EXPECT_FALSE(View->TaskbarWidgetMenu().menuAction()->isVisible()) << "hidden until the widget asks";
  View->BuildTaskbarMonitorMenu();
  EXPECT_TRUE(View->TaskbarWidgetMenu().menuAction()->isVisible());

  View->TaskbarElementFailed(View->TaskbarElement());
  EXPECT_EQ(View->TaskbarElement(), nullptr);
  EXPECT_FALSE(Display.isChecked());
  EXPECT_FALSE(View->TaskbarWidgetMenu().menuAction()->isVisible());
  View->ApplySettings();
  Settle();
  EXPECT_EQ(View->TaskbarElement(), nullptr) << "off for the rest of this run";
  EXPECT_FALSE(Display.isChecked());
  EXPECT_TRUE(Settings().TaskBar);
  Settings().Save();
  EXPECT_EQ(Config(), "1\n");

  Display.trigger();
  PumpUntil([this] { return View->TaskbarElement() != nullptr; });
  EXPECT_NE(View->TaskbarElement(), nullptr) << "checked again: tried again";
  Display.trigger();
  Settle();
  EXPECT_EQ(View->TaskbarElement(), nullptr);
  EXPECT_EQ(Config(), "0\n");

  // The widget's three show options follow the settings into their marks.
  QMenu& Menu = View->TaskbarWidgetMenu();
  for (const auto& [Caption, Option] :
       {std::pair{"Display Upload/Download Rates", &Settings().TaskShowRates},
        std::pair{"Display the Graph", &Settings().TaskShowGraph},
        std::pair{"Display the Graph Labels", &Settings().TaskShowLabels}}) {
    SCOPED_TRACE(Caption);
    QAction* Item = nullptr;
    for (QAction* A : Menu.actions())
      if (A->text() == Caption) Item = A;
    ASSERT_NE(Item, nullptr);
    for (bool Value : {true, false}) {
      *Option = Value;
      View->ApplySettings();
      EXPECT_EQ(Item->isChecked(), Value);
    }
  }
}

// The hidden TlsCaFile option is what https and mail connections trust
// besides the system store, TlsMinVersion the oldest version they speak:
// installed as the process's TLS policy when the
// view starts and again whenever settings are applied.
TEST_F(MainView, TheTlsOptionsBecomeTheProcessTlsPolicy) {
  KnownAdapter();
  Kinlet::TKinletTlsPolicy::Install(nullptr);
  Sqlite3(DataFolder.File("Meterix.db3"), "INSERT INTO CONFIG VALUES ('TlsCaFile', '/srv/private-ca/first.pem')");
  Sqlite3(DataFolder.File("Meterix.db3"), "INSERT INTO CONFIG VALUES ('TlsMinVersion', '10')");
  View = std::make_unique<TfmMainView>();
  EXPECT_EQ(Kinlet::TKinletTlsPolicy::Current()->ExtraCaFile, "/srv/private-ca/first.pem");
  EXPECT_EQ(Kinlet::TKinletTlsPolicy::Current()->MinVersion, Kinlet::TKinletTlsVersion::tvTls10);
  // A value outside 10..13 keeps the default minimum, TLS 1.2.
  const struct {
    std::string File;
    int32_t Minimum;
    Kinlet::TKinletTlsVersion Version;
  } Steps[] = {{"/srv/private-ca/second.pem", 13, Kinlet::TKinletTlsVersion::tvTls13},
               {"", 9, Kinlet::TKinletTlsVersion::tvTls12},
               {"", 11, Kinlet::TKinletTlsVersion::tvTls11}};
  for (const auto& Step : Steps) {
    Settings().Hidden().TlsCaFile = Step.File;
    Settings().Hidden().TlsMinVersion = Step.Minimum;
    View->ApplySettings();
    const auto Policy = Kinlet::TKinletTlsPolicy::Current();
    EXPECT_EQ(Policy->ExtraCaFile, Step.File);
    EXPECT_EQ(Policy->MinVersion, Step.Version) << Step.Minimum;
    EXPECT_EQ(Policy->StorePath, Kinlet::TKinletTlsPolicy().StorePath) << "the system store stays";
  }
  Kinlet::TKinletTlsPolicy::Install(nullptr);
}

// Grabbers that record what they were asked to hold.
class THeldKeys : public THotKeyGrabberFactory {
 public:
  struct TGrabber : THotKeyGrabber {
    TGrabber(std::vector<TGrabber*>& Made, uint16_t& Missing) : Missing(Missing) { Made.push_back(this); }
    uint16_t& Missing;
    uint16_t Held = 0;
    void RegisterKey() override {
      if (KeyWanted() && Key() == Missing) throw EHotKeyError("This key cannot be used as a hotkey on this keyboard.");
      Held = KeyWanted() ? Key() : 0;
    }
  };
  std::vector<TGrabber*> Made;
  // A key this "keyboard" lacks: its grab fails as the X11 grabber's does.
  uint16_t Missing = 0;
  std::unique_ptr<THotKeyGrabber> Create() override { return std::make_unique<TGrabber>(Made, Missing); }
  bool Supported() override { return true; }
};

TEST_F(MainView, HotKeysAreTakenOnlyForWindowsThatExist) {
  KnownAdapter();
  Sqlite3(DataFolder.File("Meterix.db3"),
          "INSERT INTO CONFIG VALUES ('GraphHotkey', " + std::to_string(scCtrl | scAlt | 'G') + "), ('UsageHotkey', " +
              std::to_string(scCtrl | scAlt | 'U') + ")");
  THeldKeys Keys;
  SetHotKeyGrabberFactory(&Keys);
  View = std::make_unique<TfmMainView>();
  ASSERT_EQ(Keys.Made.size(), 2u);
  // Neither the graph windows nor the usage report exist in this program.
  EXPECT_EQ(Keys.Made[0]->Held, 0);
  EXPECT_EQ(Keys.Made[1]->Held, 0);
  View.reset();

  // A list whose items can show graph windows gets its key.
  struct TListWithGraphs : TAdapterList {
    bool SupportsGraphs() const override { return true; }
  };
  SetAdapterList(std::make_unique<TListWithGraphs>());
  AdapterList().CreateIfList = [this] { return std::make_unique<TFakeIfList>(System); };
  Keys.Made.clear();
  View = std::make_unique<TfmMainView>();
  ASSERT_EQ(Keys.Made.size(), 2u);
  EXPECT_EQ(Keys.Made[0]->Held, 'G');
  EXPECT_EQ(Keys.Made[1]->Held, 0);
  View.reset();
  SetHotKeyGrabberFactory(nullptr);
}

// A stored key the keyboard cannot make (Ctrl+F24 here) stops nothing: the
// program starts, the key stays unregistered, and it is told once.
TEST_F(MainView, AHotKeyTheKeyboardLacksIsToldOnceAndStopsNothing) {
  KnownAdapter();
  constexpr uint16_t F24 = 0x87;
  Sqlite3(DataFolder.File("Meterix.db3"), "INSERT INTO CONFIG VALUES ('GraphHotkey', 16519)");
  ASSERT_EQ(16519, scCtrl | F24);
  THeldKeys Keys;
  Keys.Missing = F24;
  SetHotKeyGrabberFactory(&Keys);
  struct TListWithGraphs : TAdapterList {
    bool SupportsGraphs() const override { return true; }
  };
  SetAdapterList(std::make_unique<TListWithGraphs>());
  AdapterList().CreateIfList = [this] { return std::make_unique<TFakeIfList>(System); };
  ASSERT_NO_THROW(View = std::make_unique<TfmMainView>());
  EXPECT_TRUE(View->Started());
  ASSERT_EQ(Keys.Made.size(), 2u);
  EXPECT_EQ(Keys.Made[0]->Held, 0);
  const auto& Open = TfmTimedMessage::OpenWindows();
  ASSERT_EQ(Open.size(), 1u);
  bool Told = false;
  for (const QLabel* L : Open[0]->findChildren<QLabel*>()) Told = Told || L->text().contains("cannot be used");
  EXPECT_TRUE(Told);
  for (auto* W : std::vector<TfmTimedMessage*>(Open)) W->close();
  PumpUntil([] { return TfmTimedMessage::OpenWindows().empty(); });
  View->ApplySettings();  // registering again tells nothing new
  EXPECT_TRUE(TfmTimedMessage::OpenWindows().empty());
  View.reset();
  SetHotKeyGrabberFactory(nullptr);
}

// The opener table: windows/ registers its windows' makers, and the main
// form's action for each shows only then and opens one window of its kind.
class TCountedWindow : public QWidget {
 public:
  explicit TCountedWindow(int& Closes) : FCloses(Closes) { setWindowTitle("Counted"); }

 protected:
  void closeEvent(QCloseEvent* E) override {
    ++FCloses;
    QWidget::closeEvent(E);
  }

 private:
  int& FCloses;
};

// Registers a maker for the test's span and takes it away again.
struct TRegisteredWindow {
  TMainAction Action;
  int Makes = 0, Closes = 0;
  explicit TRegisteredWindow(TMainAction A) : Action(A) {
    RegisterWindowOpener(Action, [this] {
      ++Makes;
      return std::make_unique<TCountedWindow>(Closes);
    });
  }
  ~TRegisteredWindow() { RegisterWindowOpener(Action, {}); }
};

Platform::TAction* FindAction(TfmMainView& View, const std::string& Caption) {
  for (auto* A : View.findChildren<Platform::TAction*>())
    if (A->CaptionKey() == Caption) return A;
  return nullptr;
}

const std::pair<TMainAction, const char*> WindowActions[] = {
    {TMainAction::SpeedTest, "Speed Test"},
    {TMainAction::UsageReport, "Usage Report"},
    {TMainAction::Quota, "Quota..."},
    {TMainAction::Settings, "Settings..."},
    {TMainAction::ConnectionMonitor, "Connection Monitor"},
    {TMainAction::Netstat, "Netstat"},
    {TMainAction::About, "About Meterix"},
};

TEST_F(MainView, AWindowsActionShowsOnceItsWindowIsRegisteredAndOpensOneWindow) {
  KnownAdapter();
  View = std::make_unique<TfmMainView>();
  const int TopLevels = QApplication::topLevelWidgets().size();
  for (const auto& [Action, Caption] : WindowActions) {
    SCOPED_TRACE(Caption);
    Platform::TAction* A = FindAction(*View, Caption);
    ASSERT_NE(A, nullptr);
    EXPECT_FALSE(A->isVisible()) << "no window of this kind is registered";
    A->trigger();
    EXPECT_EQ(ShowSingleForm(Action), nullptr);
    EXPECT_EQ(SingleForm(Action), nullptr);
    EXPECT_EQ(QApplication::topLevelWidgets().size(), TopLevels) << "nothing was made";
  }

  for (const auto& [Action, Caption] : WindowActions) {
    SCOPED_TRACE(Caption);
    TRegisteredWindow Registered(Action);
    Platform::TAction* A = FindAction(*View, Caption);
    // As when the user opens the tray menu.
    emit View->TrayMenu().aboutToShow();
    EXPECT_TRUE(A->isVisible());
    for (const auto& [Other, OtherCaption] : WindowActions) {
      if (Other == Action) continue;
      EXPECT_FALSE(FindAction(*View, OtherCaption)->isVisible()) << OtherCaption;
    }

    A->trigger();
    QWidget* First = SingleForm(Action);
    ASSERT_NE(First, nullptr);
    EXPECT_TRUE(First->isVisible());
    EXPECT_TRUE(First->isWindow());
    A->trigger();
    EXPECT_EQ(SingleForm(Action), First) << "the open window is raised, not made again";
    EXPECT_EQ(Registered.Makes, 1);

    QPointer<QWidget> Closed = First;
    First->close();
    EXPECT_EQ(SingleForm(Action), nullptr) << "a closed window is gone at once";
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(Closed.isNull()) << "a closed window is freed";
    A->trigger();
    ASSERT_NE(SingleForm(Action), nullptr);
    EXPECT_EQ(Registered.Makes, 2) << "the next open makes a new window";

    // Closed and reopened before the deferred delete ran: still a new one,
    // never the dying window.
    QPointer<QWidget> Dying = SingleForm(Action);
    Dying->close();
    A->trigger();
    EXPECT_EQ(Registered.Makes, 3);
    EXPECT_NE(SingleForm(Action), Dying.data());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(Dying.isNull());
    ASSERT_NE(SingleForm(Action), nullptr);
    SingleForm(Action)->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  emit View->TrayMenu().aboutToShow();
  for (const auto& [Action, Caption] : WindowActions)
    EXPECT_FALSE(FindAction(*View, Caption)->isVisible()) << Caption << ": its opener was taken away";
}

// The update check joins the main form through its registered checker:
// the action shows only with one and runs the user's check, the applied
// settings reach it (the automatic check's start), and so does the
// language the form is translated into.
struct TUpdateCheckerCalls {
  int Applied = 0;
  int Checks = 0;
  std::string LanguageName;
};

class TCountingUpdateChecker : public TUpdateChecker {
 public:
  explicit TCountingUpdateChecker(std::shared_ptr<TUpdateCheckerCalls> Calls) : FCalls(std::move(Calls)) {}
  void ApplySettings() override { ++FCalls->Applied; }
  void Check() override { ++FCalls->Checks; }
  void SetLanguageName(const std::string& Name) override { FCalls->LanguageName = Name; }

 private:
  std::shared_ptr<TUpdateCheckerCalls> FCalls;
};

TEST_F(MainView, TheUpdateCheckShowsWithItsCheckerAndGetsTheSettingsTheLanguageAndTheUsersCheck) {
  KnownAdapter();
  View = std::make_unique<TfmMainView>();
  emit View->TrayMenu().aboutToShow();
  ASSERT_NE(FindAction(*View, "Check for Updates"), nullptr);
  EXPECT_FALSE(FindAction(*View, "Check for Updates")->isVisible()) << "no checker is registered";
  View.reset();

  auto Calls = std::make_shared<TUpdateCheckerCalls>();
  RegisterUpdateChecker([Calls] { return std::make_unique<TCountingUpdateChecker>(Calls); });
  struct TUnregister {
    ~TUnregister() { RegisterUpdateChecker({}); }
  } Unregister;
  View = std::make_unique<TfmMainView>();
  ASSERT_TRUE(View->Started());
  EXPECT_EQ(Calls->Applied, 1);
  EXPECT_EQ(Calls->LanguageName, Language().CurrentLanguage());
  emit View->TrayMenu().aboutToShow();
  Platform::TAction* A = FindAction(*View, "Check for Updates");
  EXPECT_TRUE(A->isVisible());
  A->trigger();
  EXPECT_EQ(Calls->Checks, 1);
  View->ApplySettings();
  EXPECT_EQ(Calls->Applied, 2);
}

TEST_F(MainView, TrayClickEightOpensTheNetstatWindowOnceRegistered) {
  KnownAdapter();
  View = std::make_unique<TfmMainView>();
  Settings().TrayClick = 8;
  View->TrayIconClick();
  EXPECT_EQ(SingleForm(TMainAction::Netstat), nullptr) << "nothing to open yet";
  TRegisteredWindow Registered(TMainAction::Netstat);
  View->TrayIconClick();
  EXPECT_EQ(Registered.Makes, 1);
  EXPECT_NE(SingleForm(TMainAction::Netstat), nullptr);
  View->TrayIconClick();
  EXPECT_EQ(Registered.Makes, 1) << "the open window is raised, not made again";
  CloseSingleForms();
  Settings().TrayClick = 0;
}

TEST_F(MainView, TheMainFormsEndClosesItsOpenWindows) {
  KnownAdapter();
  TRegisteredWindow Registered(TMainAction::About);
  View = std::make_unique<TfmMainView>();
  QPointer<QWidget> Window = ShowSingleForm(TMainAction::About);
  ASSERT_FALSE(Window.isNull());
  View.reset();
  EXPECT_EQ(Registered.Closes, 1) << "the window heard its close while the database was open";
  EXPECT_TRUE(Window.isNull());
}

TEST_F(MainView, TheUsageHotKeyOpensTheUsageReportOnceItIsRegistered) {
  KnownAdapter();
  Sqlite3(DataFolder.File("Meterix.db3"),
          "INSERT INTO CONFIG VALUES ('UsageHotkey', " + std::to_string(scCtrl | scAlt | 'U') + ")");
  THeldKeys Keys;
  SetHotKeyGrabberFactory(&Keys);
  TRegisteredWindow Registered(TMainAction::UsageReport);
  View = std::make_unique<TfmMainView>();
  ASSERT_EQ(Keys.Made.size(), 2u);
  THeldKeys::TGrabber& Usage = *Keys.Made[1];
  EXPECT_EQ(Usage.Held, 'U');
  ASSERT_TRUE(Usage.OnHotKey);
  Usage.OnHotKey(Usage);
  QWidget* Report = SingleForm(TMainAction::UsageReport);
  ASSERT_NE(Report, nullptr);
  Usage.OnHotKey(Usage);
  EXPECT_EQ(SingleForm(TMainAction::UsageReport), Report);
  EXPECT_EQ(Registered.Makes, 1);
  View.reset();
  SetHotKeyGrabberFactory(nullptr);
}

TEST_F(MainView, TheQuotaReminderOpensItsWindow) {
  KnownAdapter();
  Sqlite3(DataFolder.File("Meterix.db3"),
          "INSERT INTO USER (ID, NAME) VALUES (7, 'other');"
          "INSERT INTO USAGE (ADAPTER_ID, USER_ID, DAY, HOUR, DATA_IN, DATA_OUT) VALUES (1, 7, '2024-03-09', 8, "
          "20000000000, 0);"
          "INSERT INTO CONFIG VALUES ('QuotaNotifyEnabled', 1)");
  View = std::make_unique<TfmMainView>();
  Ticks(60);
  const auto& Open = TfmTimedMessage::OpenWindows();
  ASSERT_EQ(Open.size(), 1u);
  EXPECT_TRUE(dynamic_cast<TfmTimedMessagePostpone*>(Open[0]));
  bool Told = false;
  for (const QLabel* L : Open[0]->findChildren<QLabel*>()) Told = Told || L->text().contains("Your quota has reached");
  EXPECT_TRUE(Told);
  for (auto* W : std::vector<TfmTimedMessage*>(Open)) W->close();
  PumpUntil([] { return TfmTimedMessage::OpenWindows().empty(); });
}

TEST_F(MainView, FirstRunRecordsTheAdaptersAndStartsAfterCreation) {
  View = std::make_unique<TfmMainView>();
  EXPECT_FALSE(View->Started()) << "the first run goes on after creation";
  EXPECT_EQ(Sqlite3(DataFolder.File("Meterix.db3"), "SELECT NAME, DESC, ACTIVE FROM ADAPTER WHERE KIND = 0"),
            "eth9|Test uplink|1\n");
  PumpUntil([this] { return View->Started(); });
  EXPECT_TRUE(View->Started());
  EXPECT_TRUE(View->TimerActive());
}

// The first-run window asks before anything is counted: no tray icon, no
// timer, and what went through while it was open is no part of the first
// second counted after it closes.
TEST_F(MainView, AFirstRunWaitsForTheWelcomeWindowAndBooksTheWaitQuietlyAtItsClose) {
  int LanguageCalls = 0;
  QPointer<QWidget> Shown;
  std::function<void()> ChangeLanguage;
  bool NotificationArea = false;
  RegisterWelcomeWindow([&](std::function<void()> OnLanguageChange, bool Area) {
    ChangeLanguage = std::move(OnLanguageChange);
    NotificationArea = Area;
    auto W = std::make_unique<QWidget>();
    W->setWindowTitle("Welcome");
    Shown = W.get();
    return W;
  });
  View = std::make_unique<TfmMainView>();
  PumpUntil([&] { return !Shown.isNull(); });
  ASSERT_FALSE(Shown.isNull());
  EXPECT_EQ(View->WelcomeWindow(), Shown.data());
  EXPECT_FALSE(View->Started());
  EXPECT_FALSE(View->TimerActive());
  EXPECT_FALSE(View->TrayIcon().Visible()) << "no icon while the first run asks";
  EXPECT_TRUE(NotificationArea) << "outside Wayland a tray may still come: the icon is promised";
  ASSERT_TRUE(ChangeLanguage);
  ChangeLanguage();
  ++LanguageCalls;

  System.Out += 30'000'000;  // sent while the window was open
  Shown->close();
  PumpUntil([&] { return Shown.isNull() && View->Started(); });
  EXPECT_TRUE(Shown.isNull());
  EXPECT_TRUE(View->Started());
  EXPECT_TRUE(View->TimerActive());
  EXPECT_TRUE(View->TrayIcon().Visible());

  System.In += 5000;
  System.Out += 700;
  Ticks(1);
  TrafficMonitor().SaveNow();
  EXPECT_EQ(Usage(), "9|5000|30000700\n") << "what crossed the link while the window waited is booked too";
  // ...but drawn as a quiet second, not as one second of 30 MB.
  uint64_t Highest = 0;
  for (int A = 0; A < AdapterList().Count(); ++A) {
    TRateHistory In, Out;
    AdapterList()[A].GetHistories(In, Out);
    for (int32_t I = 0; I < Out.Count; ++I) Highest = std::max(Highest, Out.GetSample(I));
  }
  EXPECT_EQ(Highest, 700u) << "the wait was drawn as one second";
  RegisterWelcomeWindow({});
  EXPECT_EQ(LanguageCalls, 1);
}

TEST_F(MainView, NoAdapterWithAGatewayMeansTheFirstRunComesAgain) {
  System.Gateway = false;
  View = std::make_unique<TfmMainView>();
  Settle();
  EXPECT_EQ(Sqlite3(DataFolder.File("Meterix.db3"), "SELECT COUNT(*) FROM ADAPTER WHERE KIND = 0"), "0\n");
}

TEST_F(MainView, ExitAsksForThePasswordWhenOneIsSet) {
  KnownAdapter();
  View = std::make_unique<TfmMainView>();
  int Exits = 0;
  QObject::connect(View.get(), &TfmMainView::ExitRequested, [&] { ++Exits; });
  View->Exit();
  EXPECT_EQ(Exits, 1);
  Settings().SetUserPassword("secret");
  Testing::AnswerNextModal<TfmPassPrompt>([](TfmPassPrompt& D) { D.reject(); });
  View->Exit();
  EXPECT_EQ(Exits, 1) << "cancelled: the program keeps running";
  Testing::AnswerNextModal<TfmPassPrompt>([](TfmPassPrompt& D) {
    D.lePassword->setText(QStringLiteral("secret"));
    D.accept();
  });
  View->Exit();
  EXPECT_EQ(Exits, 2);
  Settings().SetUserPassword("");
}

TEST_F(MainView, TheTrayMenuEndsWithExit) {
  KnownAdapter();
  View = std::make_unique<TfmMainView>();
  const auto Actions = View->TrayMenu().actions();
  ASSERT_FALSE(Actions.isEmpty());
  EXPECT_EQ(Actions.last()->text().toStdString(), "Exit");
}

}  // namespace
}  // namespace Meterix

namespace Meterix {
namespace {

std::vector<std::string> VisibleTexts(QMenu& Menu) {
  std::vector<std::string> Out;
  for (QAction* A : Menu.actions())
    if (A->isVisible()) Out.push_back(A->isSeparator() ? "-" : A->text().toStdString());
  return Out;
}

TEST_F(MainView, TheTrayMenuShowsTheActiveAdaptersAndWhatIsBuilt) {
  KnownAdapter();
  Sqlite3(DataFolder.File("Meterix.db3"),
          "INSERT INTO ADAPTER (NAME, KIND, DESC, ACTIVE) VALUES ('wlan7', 0, 'Radio', 1), ('off0', 0, 'Off', 0)");
  View = std::make_unique<TfmMainView>();
  // Adapters in reverse list order, then the built parts of the menu; the
  // actions of windows that do not exist yet are hidden.
  const auto Texts = VisibleTexts(View->TrayMenu());
  ASSERT_GE(Texts.size(), 3u);
  EXPECT_EQ(Texts[0], "Radio");
  EXPECT_EQ(Texts[1], "Test uplink");
  EXPECT_EQ(Texts.back(), "Exit");
  EXPECT_EQ(std::count(Texts.begin(), Texts.end(), "Off"), 0);
  for (const char* Hidden : {"Speed Test", "Settings...", "Usage Report", "Quota...", "Netstat"})
    EXPECT_EQ(std::count(Texts.begin(), Texts.end(), Hidden), 0) << Hidden;
  EXPECT_EQ(std::count(Texts.begin(), Texts.end(), "Help"), 1) << "it opens the HelpUrl page";
}

TEST_F(MainView, TheSettingsWindowReachesTheFormOnlyWhileItExists) {
  KnownAdapter();
  View = std::make_unique<TfmMainView>();
  ASSERT_TRUE(MainViewLink().ApplySettings);
  ASSERT_TRUE(MainViewLink().ReleaseHotKeys);
  MainViewLink().ReleaseHotKeys(true);
  MainViewLink().ReleaseHotKeys(false);
  Settings().TrayHover = 3;
  MainViewLink().ApplySettings();
  EXPECT_TRUE(View->TrayIcon().CustomPopup()) << "the options were applied";
  View.reset();
  EXPECT_FALSE(MainViewLink().ApplySettings);
  EXPECT_FALSE(MainViewLink().ReleaseHotKeys);
}

TEST_F(MainView, WithoutActiveAdaptersTheMenuSaysNotConfigured) {
  KnownAdapter();
  Sqlite3(DataFolder.File("Meterix.db3"), "UPDATE ADAPTER SET ACTIVE = 0");
  // An inactive known adapter: no first run, and no adapter item.
  View = std::make_unique<TfmMainView>();
  QAction* First = View->TrayMenu().actions().first();
  EXPECT_EQ(First->text().toStdString(), "Not Configured");
  EXPECT_FALSE(First->isEnabled());
}

TEST_F(MainView, ChoosingALanguageTranslatesTheMenuAndIsSaved) {
  KnownAdapter();
  View = std::make_unique<TfmMainView>();
  QMenu* Product = nullptr;
  for (QAction* A : View->TrayMenu().actions())
    if (A->menu()) Product = A->menu();
  ASSERT_NE(Product, nullptr);
  QMenu* Languages = Product->actions().last()->menu();
  ASSERT_NE(Languages, nullptr);
  ASSERT_EQ(Languages->actions().size(), 26);
  EXPECT_EQ(Languages->actions().first()->text().toStdString(), "Bulgarian");
  for (QAction* A : Languages->actions())
    if (A->text() == "German") A->trigger();
  EXPECT_EQ(View->TrayMenu().actions().last()->text().toStdString(), "Beenden");
  EXPECT_EQ(Sqlite3(DataFolder.File("Meterix.db3"), "SELECT CAST(PARAM_VALUE AS TEXT) FROM CONFIG WHERE PARAM_NAME = "
                                                      "'CurrLang'"),
            "German\n");
  Language().SetLanguage("English");
}

}  // namespace
}  // namespace Meterix

namespace Meterix {
namespace {

TEST_F(MainView, TrayClicksOpenAndClosePopupsByTheClickOption) {
  KnownAdapter();
  View = std::make_unique<TfmMainView>();
  struct Case {
    uint8_t Click, TrackMode;
    int Kind;  // -1: nothing opens
    const char* Title;
  } Cases[] = {
      {0, 0, 0, "Current transfer rate"}, {1, 0, 1, "Session traffic"}, {3, 0, 3, "March, 03 2024 - March, 09 2024"},
      {10, 0, -1, ""},                    {10, 1, 5, "Applications"},   {5, 0, -1, ""},
  };
  Settings().WeekStartsOn = 7;
  for (const auto& C : Cases) {
    Settings().TrayClick = C.Click;
    Settings().TrackMode = C.TrackMode;
    View->TrayIconClick();
    TfmTrayClickPopup* P = FindTrayClickPopup();
    if (C.Kind < 0) {
      EXPECT_EQ(P, nullptr) << int(C.Click);
      continue;
    }
    ASSERT_NE(P, nullptr) << int(C.Click);
    EXPECT_EQ(P->Info().Tag, C.Kind);
    EXPECT_EQ(P->Info().Caption, C.Title);
    View->TrayIconClick();  // a second click only closes it
    PumpUntil([] { return FindTrayClickPopup() == nullptr; });
    EXPECT_EQ(FindTrayClickPopup(), nullptr);
  }
  Settings().TrackMode = 0;
}

TEST_F(MainView, TrayClickFiveOpensTheUsageReportsWindow) {
  KnownAdapter();
  // The shell cannot name the report; any registered window stands in.
  RegisterWindowOpener(TMainAction::UsageReport, [] { return std::make_unique<QWidget>(); });
  View = std::make_unique<TfmMainView>();
  Settings().TrayClick = 5;
  View->TrayIconClick();
  EXPECT_NE(SingleForm(TMainAction::UsageReport), nullptr);
  EXPECT_EQ(FindTrayClickPopup(), nullptr);
  CloseSingleForms();
  RegisterWindowOpener(TMainAction::UsageReport, {});
  Settings().TrayClick = 0;
}

TEST_F(MainView, TrayClickNineOpensTheConnectionMonitor) {
  KnownAdapter();
  View = std::make_unique<TfmMainView>();
  TRegisteredWindow Monitor(TMainAction::ConnectionMonitor);
  Settings().TrayClick = 9;
  View->TrayIconClick();
  EXPECT_EQ(Monitor.Makes, 1);
  ASSERT_NE(SingleForm(TMainAction::ConnectionMonitor), nullptr);
  // Once open, a click raises the same window.
  View->TrayIconClick();
  EXPECT_EQ(Monitor.Makes, 1);
  EXPECT_EQ(FindTrayClickPopup(), nullptr);
  CloseSingleForms();
  Settings().TrayClick = 0;
}

TEST_F(MainView, APopupClosesAtItsEleventhTickAlsoWhilePaused) {
  KnownAdapter();
  View = std::make_unique<TfmMainView>();
  // The view's own one-second timer ticks too whenever the events are let
  // through and a second has passed, which a loaded machine makes likely:
  // every tick is recorded, whoever drove it, with whether the popup was
  // still open after it.
  std::vector<bool> OpenAfterTick;
  struct TSubscription {
    int Id;
    ~TSubscription() { TrafficMonitor().Unsubscribe(Id); }
  } Subscription{TrafficMonitor().SubscribeTick(
      [&](const TTrafficMonitor::TTick&) { OpenAfterTick.push_back(FindTrayClickPopup() != nullptr); })};
  Settings().TrayClick = 0;
  View->TrayIconClick();
  ASSERT_NE(FindTrayClickPopup(), nullptr);
  OpenAfterTick.clear();
  Settings().NetSelection = 1;  // no monitored network: the ticks pause
  Ticks(10);
  EXPECT_TRUE(TrafficMonitor().Paused());
  Settle();
  while (OpenAfterTick.size() < 11) Ticks(1);
  OpenAfterTick.resize(11);
  EXPECT_EQ(OpenAfterTick, std::vector<bool>({true, true, true, true, true, true, true, true, true, true, false}));
  PumpUntil([] { return FindTrayClickPopup() == nullptr; });
  EXPECT_EQ(FindTrayClickPopup(), nullptr);
  Settings().NetSelection = 0;
}

}  // namespace
}  // namespace Meterix

#include "platform/os/tests/fake_program.h"

namespace Meterix {
namespace {

// The notification's shut-down: the usage of the running minute is in the
// database before the power service is asked, with its fixed arguments;
// a cancelled countdown runs nothing.
TEST_F(MainView, ShutDownSavesUsageFirstAndCancellingRunsNothing) {
  KnownAdapter();
  System.StepIn = 100;
  const std::string Bin = DataFolder.File("bin");
  ASSERT_EQ(mkdir(Bin.c_str(), 0700), 0);
  const std::string Db = DataFolder.File("Meterix.db3");
  // The stand-in records what the database held when it was called.
  Testing::WriteFakeProgram(Bin, "systemctl", {}, 0,
                            "sqlite3 '" + Db + "' 'SELECT COALESCE(SUM(DATA_IN), 0) FROM USAGE' > '" + Bin +
                                "/usage-at-call'\n");
  Testing::TScopedEnv Path("PATH", Bin + ":/usr/bin:/bin");
  View = std::make_unique<TfmMainView>();
  int Exits = 0;
  QObject::connect(View.get(), &TfmMainView::ExitRequested, [&] { ++Exits; });
  Ticks(5);
  Settings().NotifyShutdown = 0;  // power off
  View->ShutdownComputer(true);
  EXPECT_FALSE(Testing::RecordedArgs(Bin, "systemctl", std::chrono::milliseconds(0))) << "a cancelled countdown ran the power service";
  EXPECT_EQ(Usage(), "");
  View->ShutdownComputer(false);
  EXPECT_EQ(Testing::RecordedArgs(Bin, "systemctl"), std::optional<std::vector<std::string>>(std::vector<std::string>{"poweroff"}));
  // Five ticks and the save's own reading of the second begun since.
  EXPECT_EQ(ReadFile(Bin + "/usage-at-call"), "600\n");
  EXPECT_EQ(Exits, 1) << "power off ends the program";
}

}  // namespace
}  // namespace Meterix

namespace Meterix {
namespace {

TEST_F(MainView, HoverOpensPopupsByTheHoverOption) {
  KnownAdapter();
  View = std::make_unique<TfmMainView>();
  struct Case {
    uint8_t Hover, TrackMode;
    int Kind;
    const char* Title;
  } Cases[] = {{0, 0, -1, ""}, {1, 0, 0, "Current transfer rate"}, {2, 0, 1, "Current session"},
               {6, 0, -1, ""}, {6, 1, 5, "Applications"}};
  for (const auto& C : Cases) {
    Settings().TrayHover = C.Hover;
    Settings().TrackMode = C.TrackMode;
    View->TrayIconPopupOpen();
    TfmTrayClickPopup* P = FindTrayClickPopup();
    if (C.Kind < 0) {
      EXPECT_EQ(P, nullptr) << int(C.Hover);
      continue;
    }
    ASSERT_NE(P, nullptr) << int(C.Hover);
    EXPECT_EQ(P->Info().Tag, C.Kind);
    EXPECT_EQ(P->Info().Caption, C.Title);
    P->close();
    PumpUntil([] { return FindTrayClickPopup() == nullptr; });
  }
  Settings().TrayHover = 0;
  Settings().TrackMode = 0;
}

}  // namespace
}  // namespace Meterix

namespace Meterix {
namespace {

TEST_F(MainView, AnUnusableDatabaseIsReportedOnce) {
  Testing::WriteFile(DataFolder.File("Meterix.db3"), std::string(4096, 'x'));
  View = std::make_unique<TfmMainView>();
  View->ShowMessage = [this](const std::string& M) { Shown.push_back(M); };
  PumpUntil([this] { return !Shown.empty(); });
  Settle();
  ASSERT_EQ(Shown.size(), 1u);
  EXPECT_NE(Shown[0].find("not a database"), std::string::npos) << Shown[0];
  // Told with the name it is kept under; a fresh file takes the session.
  EXPECT_NE(Shown[0].find(DataFolder.File("Meterix.db3") + ".damaged-"), std::string::npos) << Shown[0];
  EXPECT_FALSE(Database().IsFallback()) << Database().FallbackReason();
  Ticks(3);
  EXPECT_EQ(Shown.size(), 1u);
}

// A damaged page in the file in use: the check runs off the GUI thread, so
// the tray icon is there as soon as the form is; once the file has been
// dealt with, the user is told once what was found, where the file is kept
// and that counting goes on, and the minute's save goes into the new file.
TEST_F(MainView, ADamagedFileIsToldOnceAndTheMinutesSaveGoesIntoTheNewFile) {
  TQtGuiDispatcher Dispatcher;
  const std::string File = DataFolder.File("Meterix.db3");
  { ASSERT_FALSE(TMeterixDB::Open(File)->IsFallback()); }
  Sqlite3(File, "INSERT INTO ADAPTER (NAME, KIND, DESC, ACTIVE) VALUES ('eth9', 0, 'Test uplink', 1)");
  const Testing::TDamagedPage Damage = Testing::DamageOneUsagePage(File);
  System.StepIn = 1000;
  View = std::make_unique<TfmMainView>();
  View->ShowMessage = [this](const std::string& M) { Shown.push_back(M); };
  EXPECT_TRUE(View->TrayIcon().Visible());
  ASSERT_TRUE(PumpUntil([this] { return !Shown.empty(); })) << "the damage was never told";
  Settle();
  ASSERT_EQ(Shown.size(), 1u);
  EXPECT_NE(Shown[0].find("The usage database " + File + " is damaged ("), std::string::npos) << Shown[0];
  EXPECT_NE(Shown[0].find("It is kept as " + File + ".damaged-"), std::string::npos) << Shown[0];
  EXPECT_NE(Shown[0].find("counting goes on"), std::string::npos) << Shown[0];
  Ticks(60);
  EXPECT_EQ(Sqlite3(File, "SELECT HOUR, DATA_IN FROM USAGE JOIN ADAPTER A ON A.ID = ADAPTER_ID WHERE A.NAME = 'eth9'"),
            "9|60000\n");
  EXPECT_EQ(static_cast<int64_t>(Testing::UsageRows(File).size()), Damage.RowsBefore - Damage.RowsLost + 1);
  EXPECT_EQ(Shown.size(), 1u);
}

}  // namespace
}  // namespace Meterix

namespace Meterix {
namespace {

// Stored values the program cannot use must not stop it: a custom range
// list with an empty item, a mail password file others can read.  Both are
// told once, together, after creation.
TEST_F(MainView, BadStoredValuesAreReportedOnceAfterStartUp) {
  KnownAdapter();
  Sqlite3(DataFolder.File("Meterix.db3"),
          "INSERT INTO CONFIG VALUES ('CustomRanges', '10.0.0.0/8,'), ('MeanSamples', 3)");
  const std::string File = MailPasswordFileName();
  ASSERT_EQ(Testing::RunProgram({"/bin/mkdir", "-p", File.substr(0, File.find_last_of('/'))}), 0);
  Testing::WriteFile(File, "hunter2");
  ASSERT_EQ(chmod(File.c_str(), 0644), 0);

  ASSERT_NO_THROW(View = std::make_unique<TfmMainView>());
  View->ShowMessage = [this](const std::string& M) { Shown.push_back(M); };
  EXPECT_TRUE(View->Started());
  EXPECT_TRUE(View->TimerActive());
  EXPECT_EQ(Settings().Hidden().MeanSamples, 3) << "an option after the mail password was not loaded";
  EXPECT_FALSE(CustomIPRanges().Enabled());
  EXPECT_TRUE(Shown.empty()) << "nothing is shown while the form is made";
  PumpUntil([this] { return !Shown.empty(); });
  Settle();
  ASSERT_EQ(Shown.size(), 1u);
  EXPECT_NE(Shown[0].find("custom IP ranges"), std::string::npos) << Shown[0];
  EXPECT_NE(Shown[0].find("Erroneus string"), std::string::npos) << Shown[0];
  EXPECT_NE(Shown[0].find(File), std::string::npos) << Shown[0];
  Ticks(3);
  View->ApplySettings();
  Settle();
  EXPECT_EQ(Shown.size(), 1u);
  EXPECT_EQ(ReadFile(File), "hunter2");
}

// Exporting needs the report writers' locale and, as the program ships,
// UTF-8 CSV files with a byte-order mark: both are in place once the main
// form exists.
TEST_F(MainView, CreationInstallsTheReportLocaleAndUtf8Csv) {
  KnownAdapter();
  SetReportLocale(nullptr);
  CSVEncoding = 0;
  View = std::make_unique<TfmMainView>();
  ASSERT_NO_THROW(ReportLocale());
  EXPECT_EQ(CSVEncoding.load(), 1);

  // The installed locale is the user's, read when a writer asks.
  Platform::SetUserLocaleName("de_DE.UTF-8");
  TMemoryStream Stream;
  {
    TCSVReportWriter Writer(Stream);
    Writer.BeginTable("", "");
    Writer.WriteHeader({"Day", "Bytes"});
    Writer.BeginRecord();
    Writer.WriteDate(EncodeDate(2024, 3, 9));
    Writer.WriteValue("12");
    Writer.EndRecord();
    Writer.EndTable();
    Writer.Close();
  }
  EXPECT_EQ(Stream.Data(), "\xEF\xBB\xBF\r\n\"Day\";\"Bytes\"\r\n2024-03-09;12\r\n\r\n");
  EXPECT_EQ(ReportLocale().ShortDate(EncodeDate(2024, 3, 9)), "09.03.2024");
  EXPECT_EQ(ReportLocale().LongTime(EncodeTime(13, 15, 0, 0)), "13:15:00");
  Platform::SetUserLocaleName("en_US.UTF-8");
  EXPECT_EQ(ReportLocale().ListSeparator(), ',');
  EXPECT_EQ(ReportLocale().ShortDate(EncodeDate(2024, 3, 9)), "03/09/2024");
}

}  // namespace
}  // namespace Meterix

namespace Meterix {
namespace {

// The message boxes' buttons follow the program's language once the main
// form exists.
TEST_F(MainView, MessageBoxButtonsSpeakTheProgramsLanguage) {
  KnownAdapter();
  Platform::SetDialogTranslator(nullptr);
  View = std::make_unique<TfmMainView>();
  Language().SetLanguage("German");
  QString Yes, No;
  Testing::AnswerNextModal<QMessageBox>([&](QMessageBox& Box) {
    Yes = Box.button(QMessageBox::Yes)->text();
    No = Box.button(QMessageBox::No)->text();
    Box.button(QMessageBox::No)->click();
  });
  EXPECT_FALSE(Platform::AskYesNo("?"));
  Language().SetLanguage("English");
  EXPECT_EQ(Yes.toStdString(), "Ja");
  EXPECT_EQ(No.toStdString(), "Nein");
}

}  // namespace
}  // namespace Meterix

namespace Meterix {
namespace {

// A lock file this instance cannot use (here a link, as a hostile or
// careless hand leaves it): the program starts, never counts, and says why
// once.
// A per-application collector that cannot run is told in words once, with
// its reason and what mends it, in the notification that closes itself:
// the tick meets it, and a box there would stop counting until it is
// closed.  Every kind of tray icon wears the failure's badge, the graphs
// too.
TEST_F(MainView, ACollectorThatCannotRunIsToldOnceAndBadgesEveryIconKind) {
  KnownAdapter();
  Sqlite3(DataFolder.File("Meterix.db3"),
          std::string("INSERT INTO CONFIG VALUES ('TrackMode', '1'); INSERT INTO ADAPTER (NAME, KIND, DESC, ACTIVE) "
                      "VALUES ('") + ApplicationsAdapterName + "', 3, 'Applications', 1)");
  TProcessCollector::RegisterPlatform(
      {[] { return true; },
       []() -> std::unique_ptr<TProcessCollector> { throw std::runtime_error("cgroup2 is not mounted"); }});
  RegisterProcessDevice();
  System.StepIn = 3000;
  TModalWatch Boxes;
  View = std::make_unique<TfmMainView>();
  Settle();
  // The device's thread fails on its own; each tick looks at it.
  PumpUntil([this] {
    Ticks(1);
    return TrafficMonitor().DeviceError();
  });
  ASSERT_TRUE(TrafficMonitor().DeviceError());
  Ticks(5);
  PumpUntil([] { return !Notifications().empty(); });
  Settle();
  EXPECT_EQ(Boxes.Seen, std::vector<std::string>{}) << "no box may open from the tick";
  const std::vector<std::string> Told = Notifications();
  ASSERT_EQ(Told.size(), 1u);
  EXPECT_NE(Told[0].find("cgroup2 is not mounted"), std::string::npos) << Told[0];
  EXPECT_NE(Told[0].find("meterix -install"), std::string::npos) << Told[0];
  // The loop kept its pace meanwhile: the minute's save came on time.
  const uint32_t Before = TrafficMonitor().Ticks();
  Ticks(60);
  EXPECT_EQ(TrafficMonitor().Ticks(), Before + 60);
  EXPECT_NE(Usage(), "") << "the minute's save never came";

  // The badge's red fills much of the bottom-right quarter, whatever the
  // icon shows.
  auto BadgePixels = [](const Platform::TBitmap32& B) {
    int N = 0;
    for (int Y = B.Height() / 2; Y < B.Height(); ++Y)
      for (int X = B.Width() / 2; X < B.Width(); ++X) {
        const Platform::TPixel32 P = B.Pixel(X, Y);
        if ((P >> 24) == 0xFF && ((P >> 16) & 0xFF) > 180 && ((P >> 8) & 0xFF) < 90 && (P & 0xFF) < 90) ++N;
      }
    return N;
  };
  for (int Kind = 0; Kind <= 5; ++Kind) {
    Settings().GraphIconKind = Kind;
    View->ApplySettings();
    Ticks(2);
    const Platform::TBitmap32& Icon = View->TrayIcon().Icon();
    EXPECT_GT(BadgePixels(Icon), (Icon.Width() / 2) * (Icon.Height() / 2) / 5) << "kind " << Kind;
  }
  Settings().GraphIconKind = 0;
  CloseNotifications();
  Ticks(60);
  Settle();
  EXPECT_TRUE(Notifications().empty()) << "told once, not at every tick";
  EXPECT_EQ(Boxes.Seen, std::vector<std::string>{});
  TProcessCollector::RegisterPlatform({});
  ProcessTracker().Clear();
}

// A router that stands for any remote device: it fails with its text
// while the switch says so, and reads otherwise.
class TSwitchedRouter : public TRemoteDevice {
 public:
  explicit TSwitchedRouter(std::shared_ptr<std::atomic<bool>> Failing) : FFailing(std::move(Failing)) {
    FCycleMs = 5;
  }
  ~TSwitchedRouter() override { Stop(); }
  static constexpr const char* Why = "the router's own reason";

 protected:
  void Poll() override {
    if (FFailing->load()) throw std::runtime_error(Why);
    TDeviceReading R;
    R.Width = 64;
    R.Valid = true;
    Publish(R);
  }

 private:
  std::shared_ptr<std::atomic<bool>> FFailing;
};

// A router adapter that stops counting is badged, and its device's reason
// is told with the adapter's name: once while it stays failed, and again
// when it fails anew after it had read again.  Each outage is told in one
// notification that closes itself, never in boxes that stay and pile up.
TEST_F(MainView, ARouterThatStopsCountingIsToldWithItsReason) {
  KnownAdapter();
  Sqlite3(DataFolder.File("Meterix.db3"),
          "INSERT INTO ADAPTER (NAME, KIND, DESC, ACTIVE) VALUES ('{\"target\":\"192.0.2.1\"}', 1, 'Home router', 1)");
  auto Failing = std::make_shared<std::atomic<bool>>(true);
  RegisterRemoteDevice(akSNMPRouter, [Failing] { return std::make_unique<TSwitchedRouter>(Failing); });
  TModalWatch Boxes;
  View = std::make_unique<TfmMainView>();
  const std::string Told = FormatText(Language().Translate("The router adapter %s is not counting: %s"),
                                      {"Home router", TSwitchedRouter::Why});
  auto TickUntil = [&](auto Condition) {
    QElapsedTimer T;
    T.start();
    while (!Condition() && T.elapsed() < 20000) {
      Ticks(1);
      QCoreApplication::processEvents();
    }
    return Condition();
  };
  ASSERT_TRUE(TickUntil([&] { return !Notifications().empty(); }))
      << "no notification; boxes: " << (Boxes.Seen.empty() ? "none" : Boxes.Seen.front());
  EXPECT_TRUE(TrafficMonitor().DeviceError());
  EXPECT_EQ(Notifications(), std::vector<std::string>{Told});
  // The notification closes itself; while the router stays failed nothing
  // new comes.
  TfmTimedMessage* Shown = TfmTimedMessage::OpenWindows().front();
  while (Shown->SecondsLeft() > 0) Shown->CountDown();
  PumpUntil([] { return Notifications().empty(); });
  ASSERT_TRUE(Notifications().empty()) << "it never closed";
  Ticks(5);
  Settle();
  EXPECT_TRUE(Notifications().empty()) << "told once while it stays failed";

  Failing->store(false);
  ASSERT_TRUE(TickUntil([] { return !TrafficMonitor().DeviceError(); }));
  Settle();
  EXPECT_TRUE(Notifications().empty());
  // A second outage is told again, in one notification.
  Failing->store(true);
  ASSERT_TRUE(TickUntil([&] { return !Notifications().empty(); }));
  Settle();
  EXPECT_EQ(Notifications(), std::vector<std::string>{Told});
  EXPECT_EQ(Boxes.Seen, std::vector<std::string>{}) << "a router's failure is no box";
  CloseNotifications();
  RegisterRemoteDevice(akSNMPRouter, nullptr);
}

// A database that knows only routers, or only the applications, was set up
// by a choice as much as one with an adapter of this computer: no welcome
// window, and the timer runs at once.
TEST_F(MainView, RoutersOrApplicationsAloneAreNoFirstRun) {
  struct TCase {
    const char* What;
    std::string Row;
  };
  const TCase Cases[] = {
      {"an SNMP router", "('{\"target\":\"192.0.2.1\"}', 1, 'Home router', 1)"},
      {"a UPnP router", "('uuid:4d696e69-444c-164e-9d41-001ec92f0a4b', 2, 'Gateway', 1)"},
      {"the applications", std::string("('") + ApplicationsAdapterName + "', 3, 'Applications', 1)"},
      {"an inactive router", "('{\"target\":\"192.0.2.2\"}', 1, 'Old router', 0)"},
  };
  int Welcomes = 0;
  RegisterWelcomeWindow([&](std::function<void()>, bool) {
    ++Welcomes;
    return std::make_unique<QWidget>();
  });
  RegisterRemoteDevice(akSNMPRouter, [] { return std::make_unique<TSwitchedRouter>(
                                                 std::make_shared<std::atomic<bool>>(false)); });
  RegisterRemoteDevice(akUPnPRouter, [] { return std::make_unique<TSwitchedRouter>(
                                                 std::make_shared<std::atomic<bool>>(false)); });
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.What);
    Database();
    Sqlite3(DataFolder.File("Meterix.db3"), "DELETE FROM ADAPTER; INSERT INTO ADAPTER (NAME, KIND, DESC, ACTIVE) "
                                            "VALUES " + C.Row);
    AdapterList().Load(Database());
    View = std::make_unique<TfmMainView>();
    EXPECT_TRUE(View->Started());
    EXPECT_TRUE(View->TimerActive());
    Settle();
    EXPECT_EQ(Welcomes, 0);
    EXPECT_EQ(View->WelcomeWindow(), nullptr);
    View.reset();
  }
  RegisterWelcomeWindow({});
  RegisterRemoteDevice(akSNMPRouter, nullptr);
  RegisterRemoteDevice(akUPnPRouter, nullptr);
}

TEST_F(MainView, AnUnusableLockFileIsToldAndTheProgramRunsWithoutCounting) {
  KnownAdapter();
  FreeMultiSync();
  const std::string Lock = DataFolder.File(TMultiSync::LockFileBaseName);
  ASSERT_EQ(unlink(Lock.c_str()), 0);
  ASSERT_EQ(symlink("/dev/null", Lock.c_str()), 0);
  ASSERT_NO_THROW(View = std::make_unique<TfmMainView>());
  View->ShowMessage = [this](const std::string& M) { Shown.push_back(M); };
  EXPECT_TRUE(View->Started());
  PumpUntil([this] { return !Shown.empty(); });
  Settle();
  ASSERT_EQ(Shown.size(), 1u);
  EXPECT_NE(Shown[0].find("cannot take part in counting"), std::string::npos) << Shown[0];
  EXPECT_NE(Shown[0].find(Lock), std::string::npos) << Shown[0];
  System.StepIn = 1000;
  Ticks(61);
  EXPECT_FALSE(MultiSync().Active());
  EXPECT_EQ(Usage(), "") << "an instance that cannot lock never counts";
}

}  // namespace
}  // namespace Meterix

namespace Meterix {
namespace {

// The main form with the desktop's adapter list, whose items own graph
// windows, installed before anything asks for the list (as the program
// does).
class MainViewGraphs : public MainView {
 protected:
  void SetUp() override {
    FreeAdapterList();
    SetAdapterList(std::make_unique<TAdapterListEx>());
    MainView::SetUp();
  }
  TAdapterItemEx& Uplink() {
    TAdapterList& L = AdapterList();
    for (int I = 0; I < L.Count(); ++I)
      if (L[I].Name == "eth9") return dynamic_cast<TAdapterItemEx&>(L[I]);
    throw std::runtime_error("no eth9");
  }
  QAction* MenuItem() {
    for (QAction* A : View->TrayMenu().actions())
      if (A->text() == "Test uplink") return A;
    return nullptr;
  }
};

TEST_F(MainViewGraphs, APinnedAdapterOpensItsWindowAtStartAndTicksFeedIt) {
  KnownAdapter();
  Sqlite3(DataFolder.File("Meterix.db3"),
          "UPDATE ADAPTER SET GRAPH_PINNED = 1, GRAPH_LEFT = 20, GRAPH_TOP = 30, GRAPH_WIDTH = 400, "
          "GRAPH_HEIGHT = 150 WHERE NAME = 'eth9'");
  System.StepIn = 3000;
  View = std::make_unique<TfmMainView>();
  ASSERT_TRUE(View->Started());
  ASSERT_TRUE(Uplink().HasGraph()) << "the pinned adapter's window opens with monitoring";
  TfmGraph& G = *Uplink().Graph();
  EXPECT_EQ(G.OuterBounds(), QRect(20, 30, 400, 150));
  EXPECT_EQ(G.windowTitle().toStdString(), "Test uplink");
  Ticks(3);
  EXPECT_GT(G.Histogram().GetCurrentIn(), 0u) << "the one-second step feeds the window";
  // Paused (no monitored network present), the window is still fed: the
  // pause empties the histories, and the chart shows that.
  const uint64_t Before = G.Histogram().GetCurrentIn();
  Settings().NetSelection = 1;
  Ticks(3);
  ASSERT_TRUE(TrafficMonitor().Paused());
  EXPECT_NE(G.Histogram().GetCurrentIn(), Before);
  Settings().NetSelection = 0;
}

TEST_F(MainViewGraphs, TheMenuItemAndTheToggleOpenAndCloseWindows) {
  KnownAdapter();
  View = std::make_unique<TfmMainView>();
  ASSERT_TRUE(View->Started());
  EXPECT_FALSE(Uplink().HasGraph()) << "not pinned";
  QAction* Item = MenuItem();
  ASSERT_NE(Item, nullptr);
  EXPECT_TRUE(Item->isEnabled());
  EXPECT_FALSE(Item->isChecked());
  Item->trigger();
  ASSERT_TRUE(Uplink().HasGraph());
  ASSERT_NE(MenuItem(), nullptr);
  EXPECT_TRUE(MenuItem()->isChecked()) << "the menu follows the window";
  MenuItem()->trigger();
  EXPECT_FALSE(Uplink().HasGraph());
  EXPECT_FALSE(MenuItem()->isChecked());

  View->ToggleGraphWindows();
  EXPECT_TRUE(Uplink().HasGraph());
  View->ToggleGraphWindows();
  EXPECT_FALSE(Uplink().HasGraph());

  // Tray click choice 6 toggles too.
  Settings().TrayClick = 6;
  View->TrayIconClick();
  EXPECT_TRUE(Uplink().HasGraph());
  // A window closed by the user is dropped by its item.
  Uplink().Graph()->close();
  PumpUntil([this] { return !Uplink().HasGraph(); });
  EXPECT_FALSE(Uplink().HasGraph());
}

// A minute with the day's popup and two charts open: every second the views
// are fed the loop's snapshot, and nothing but the minute's save reaches the
// database.  The first tick, which looks for readings handed over by an
// ending instance, comes before the minute.
TEST_F(MainViewGraphs, AMinuteWithAPopupAndTwoChartsOpenRunsOnlyTheMinutesSave) {
  KnownAdapter();
  Sqlite3(DataFolder.File("Meterix.db3"),
          "INSERT INTO ADAPTER (NAME, KIND, DESC, ACTIVE) VALUES ('eth8', 0, 'Second link', 1)");
  System.StepIn = 1000;
  System.StepOut = 10;
  View = std::make_unique<TfmMainView>();
  ASSERT_TRUE(View->Started());
  TAdapterList& L = AdapterList();
  std::vector<TAdapterItemEx*> Charted;
  for (int I = 0; I < L.Count(); ++I)
    if (L[I].Name == "eth9" || L[I].Name == "eth8") {
      auto& Item = dynamic_cast<TAdapterItemEx&>(L[I]);
      Item.ShowGraph();
      Charted.push_back(&Item);
    }
  ASSERT_EQ(Charted.size(), 2u);
  // Only what the windows posted, not the view's own one-second timer: on a
  // loaded machine a second may have passed by now, and a tick of its own
  // would come between the counted ones.
  QCoreApplication::sendPostedEvents();
  Settings().TrayClick = 2;  // today's usage
  Ticks(1);
  const uint64_t Before = Database().StatementsRun();
  int Opened = 0;
  for (uint32_t T = 2; T <= 61; ++T) {
    // The popup closes itself at its eleventh tick: one is always open.
    if (!FindTrayClickPopup()) {
      View->TrayIconClick();
      ++Opened;
    }
    ASSERT_NE(FindTrayClickPopup(), nullptr);
    const uint64_t Ran = Database().StatementsRun();
    Ticks(1);
    const auto Snapshot = TrafficMonitor().Snapshot();
    ASSERT_EQ(Snapshot->Tick, T);
    if (T != 60) {
      EXPECT_EQ(Database().StatementsRun(), Ran) << "tick " << T << " ran a statement";
    }
    if (TfmTrayClickPopup* P = FindTrayClickPopup()) {
      EXPECT_EQ(&P->Snapshot(), Snapshot.get()) << "tick " << T;
    }
    for (TAdapterItemEx* Item : Charted) {
      ASSERT_NE(Item->Graph(), nullptr);
      ASSERT_NE(Snapshot->Find(Item->Name), nullptr);
      EXPECT_EQ(Item->Graph()->Histogram().HistoryIn().TotalPushes, Snapshot->Find(Item->Name)->InHistory->TotalPushes)
          << Item->Name << " at tick " << T;
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  EXPECT_GT(Database().StatementsRun(), Before) << "the minute saved";
  EXPECT_EQ(Usage(), "9|60000|600\n");
  EXPECT_GE(Opened, 6);
  EXPECT_GT(Uplink().Graph()->Histogram().HistoryIn().TotalPushes, 50u);
}

// A chart's Clear saves through the loop: the usage so far is in the
// database, and the loop's snapshot already shows the cleared chart.
TEST_F(MainViewGraphs, ClearSavesThroughTheLoopAndPublishesTheClearedChart) {
  KnownAdapter();
  System.StepIn = 1000;
  System.StepOut = 10;
  View = std::make_unique<TfmMainView>();
  ASSERT_TRUE(View->Started());
  Uplink().ShowGraph();
  Ticks(5);
  TfmGraph& G = *Uplink().Graph();
  ASSERT_GT(G.Histogram().HistoryIn().Count, 0);
  G.Actions().UpdateAll();
  G.acClear->Execute();
  EXPECT_EQ(Usage(), "9|6000|60\n") << "five ticks and the save's own reading";
  ASSERT_NE(TrafficMonitor().Snapshot()->Find("eth9"), nullptr);
  EXPECT_EQ(TrafficMonitor().Snapshot()->Find("eth9")->InHistory->Count, 0);
  EXPECT_EQ(G.Histogram().HistoryIn().Count, 0);
  Ticks(1);
  EXPECT_EQ(G.Histogram().HistoryIn().Count, 1) << "the chart counts on from the clear";
}

TEST_F(MainViewGraphs, WindowsSaveTheirPlaceBeforeTheDatabaseCloses) {
  KnownAdapter();
  View = std::make_unique<TfmMainView>();
  Uplink().ShowGraph();
  Uplink().Graph()->SetOuterBounds(QRect(70, 80, 300, 120));
  View.reset();
  EXPECT_EQ(Sqlite3(DataFolder.File("Meterix.db3"),
                    "SELECT GRAPH_LEFT, GRAPH_TOP, GRAPH_WIDTH, GRAPH_HEIGHT FROM ADAPTER WHERE NAME = 'eth9'"),
            "70|80|300|120\n");
}

}  // namespace
}  // namespace Meterix

namespace Meterix {
namespace {

// TrayClick 7 opens the quota window through its action: nothing while no
// window is registered for it, the registered one once it is.
TEST_F(MainView, TrayClickSevenOpensTheQuotaWindowOnceRegistered) {
  KnownAdapter();
  View = std::make_unique<TfmMainView>();
  Settings().TrayClick = 7;
  View->TrayIconClick();
  EXPECT_EQ(SingleForm(TMainAction::Quota), nullptr);
  RegisterWindowOpener(TMainAction::Quota, [] {
    auto W = std::make_unique<QWidget>();
    W->setWindowTitle("quota");
    return W;
  });
  View->TrayIconClick();
  QWidget* W = SingleForm(TMainAction::Quota);
  ASSERT_NE(W, nullptr);
  EXPECT_EQ(W->windowTitle(), "quota");
  EXPECT_EQ(FindTrayClickPopup(), nullptr);
  CloseSingleForms();
  RegisterWindowOpener(TMainAction::Quota, {});
  Settings().TrayClick = 0;
}

}  // namespace
}  // namespace Meterix

namespace Meterix {
namespace {

// The language's item in the tray menu's language submenu.
QAction* LanguageItem(QMenu& Menu, const QString& Name) {
  for (QAction* A : Menu.actions()) {
    if (A->menu())
      if (QAction* Found = LanguageItem(*A->menu(), Name)) return Found;
    if (A->isCheckable() && A->text() == Name && Menu.title() == QString::fromStdString(Language().Translate("Language")))
      return A;
  }
  return nullptr;
}

// A window already open when the tray's language menu switches reads the
// new language at once: its title, labels, buttons, group titles, tabs,
// lists of choices and placeholders; a name in it stays as it is.
TEST_F(MainView, ALanguageChosenInTheTrayMenuReachesTheOpenWindowsAtOnce) {
  KnownAdapter();
  View = std::make_unique<TfmMainView>();
  ASSERT_EQ(Language().CurrentLanguage(), "English");
  auto Tr = [](const char* Key) { return QString::fromStdString(Language().Translate(Key)); };
  QWidget Window;
  Window.setWindowTitle(Tr("Hidden Settings"));
  auto* Label = new QLabel(Tr("Usage Report"), &Window);
  auto* Name = new QLabel(QStringLiteral("Kabelgebundene Verbindung 1"), &Window);
  auto* Button = new QPushButton(Tr("Cancel"), &Window);
  auto* Group = new QGroupBox(Tr("Mode"), &Window);
  auto* Tabs = new QTabWidget(&Window);
  Tabs->addTab(new QWidget, Tr("Settings"));
  auto* Choice = new QComboBox(&Window);
  Choice->addItems({Tr("Monday"), QStringLiteral("eth0")});
  auto* Field = new QLineEdit(&Window);
  Field->setPlaceholderText(Tr("Value"));
  Window.show();
  int Changes = 0;
  struct TCounter : QObject {
    int* Count;
    explicit TCounter(int* C) : Count(C) {}
    bool eventFilter(QObject*, QEvent* E) override {
      if (E->type() == QEvent::LanguageChange) ++*Count;
      return false;
    }
  } Counter(&Changes);
  Window.installEventFilter(&Counter);

  for (const char* Chosen : {"German", "Japanese", "English"}) {
    SCOPED_TRACE(Chosen);
    QAction* Item = LanguageItem(View->TrayMenu(), QString::fromLatin1(Chosen));
    ASSERT_NE(Item, nullptr);
    const int Before = Changes;
    Item->trigger();
    ASSERT_EQ(Language().CurrentLanguage(), Chosen);
    // No event loop between: the switch itself translated them.
    EXPECT_EQ(Window.windowTitle(), Tr("Hidden Settings"));
    EXPECT_EQ(Label->text(), Tr("Usage Report"));
    EXPECT_EQ(Button->text(), Tr("Cancel"));
    EXPECT_EQ(Group->title(), Tr("Mode"));
    EXPECT_EQ(Tabs->tabText(0), Tr("Settings"));
    EXPECT_EQ(Choice->itemText(0), Tr("Monday"));
    EXPECT_EQ(Choice->itemText(1), QStringLiteral("eth0"));
    EXPECT_EQ(Field->placeholderText(), Tr("Value"));
    EXPECT_EQ(Name->text(), QStringLiteral("Kabelgebundene Verbindung 1"));
    EXPECT_EQ(Changes, Before + 1) << "the window heard of the switch, to compose its own texts again";
    // The tray menu's own items, the About item among them.
    Platform::TAction* About = FindAction(*View, "About Meterix");
    ASSERT_NE(About, nullptr);
    EXPECT_EQ(About->text(), Tr("About Meterix"));
    if (std::string(Chosen) != "English") {
      EXPECT_NE(About->text(), QStringLiteral("About Meterix")) << "translated";
    }
  }
  EXPECT_EQ(Label->text(), QStringLiteral("Usage Report"));
  Language().SetLanguage("English");
}

}  // namespace
}  // namespace Meterix
