// The taskbar widget of the real program on tint2 (30 pixels, with a tray
// that takes the program's icon) under openbox, at scale 1 and 2: the
// widget lies inside the panel with both rate lines on screen.  A second
// instance on the same data folder adds no widget of its own while the
// first counts (it would cover the first's with zero rates), and shows
// its widget once it has taken the counting over.  What the X server says
// is the evidence (xdotool, xwininfo, xprop, the screen's pixels); the
// pictures stay for a person to judge.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <QColor>
#include <QImage>
#include <QRect>
#include <QString>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "app/tests/desktop_launch.h"
#include "core/storage/meterix_db.h"
#include "tests/support/desktop_program.h"
#include "tests/support/temp_data_folder.h"
#include "tests/support/tint2_panel.h"
#include "tests/support/wait_for.h"
#include "tests/support/x11_tools.h"
#include "tests/support/xvfb_server.h"
#include "tests/support/netns_lab.h"

namespace Meterix {
namespace {

using Testing::TVethLab;

bool WaitFor(const std::function<bool()>& Done) {
  return Testing::WaitFor(Done, Testing::DefaultWaitLimit, std::chrono::milliseconds(100));
}

QRect Rect(const Testing::TX11WindowFacts& F) { return F.Found ? QRect(F.X, F.Y, F.Width, F.Height) : QRect(); }

std::string Describe(const QRect& R) {
  return std::to_string(R.x()) + "," + std::to_string(R.y()) + " " + std::to_string(R.width()) + "x" +
         std::to_string(R.height());
}

std::vector<std::string> Words(const std::string& Text) {
  std::vector<std::string> Out;
  std::istringstream S(Text);
  for (std::string W; S >> W;) Out.push_back(W);
  return Out;
}

// The visible dock windows a process made (_NET_WM_PID): its widget.
std::vector<std::string> DockWindows(pid_t Pid) {
  std::vector<std::string> Docks;
  for (const std::string& Id :
       Words(Testing::ToolOutput({"/usr/bin/xdotool", "search", "--onlyvisible", "--pid", std::to_string(Pid)})))
    if (Testing::ToolOutput({"/usr/bin/xprop", "-id", Id, "_NET_WM_WINDOW_TYPE"}).find("_NET_WM_WINDOW_TYPE_DOCK") !=
        std::string::npos)
      Docks.push_back(Id);
  return Docks;
}

class TaskbarWidgetProgram : public Testing::TempDataFolderTest {
 protected:
  void SetUp() override {
    METERIX_REQUIRE_NETNS();
    if (const std::string Tool =
            Testing::MissingProgram({"/usr/bin/Xvfb", "/usr/bin/openbox", "/usr/bin/tint2", "/usr/bin/dbus-daemon",
                                     "/usr/bin/xdotool", "/usr/bin/xprop", "/usr/bin/xwininfo", "/usr/bin/import"});
        !Tool.empty())
      GTEST_SKIP() << Tool << " is not installed (scripts/install-deps brings it)";
    ASSERT_TRUE(Server.Up());
    setenv("DISPLAY", Server.Display().c_str(), 1);
    Testing::ForgetWindowManager();
    Manager = std::make_unique<Testing::TDesktopProgram>(std::vector<std::string>{"/usr/bin/openbox"},
                                                         DataFolder.File("openbox.log"));
    ASSERT_TRUE(WaitFor([] { return Testing::WindowManagerAnnounced(); }) &&
                Testing::WindowManagerFramesWindows(Testing::DefaultWaitLimit))
        << Testing::ReadFile(DataFolder.File("openbox.log"));
    Testing::WriteFile(DataFolder.File("tint2rc"), Testing::Tint2Config("bottom center horizontal", true));
    Panel = Testing::StartTint2(DataFolder.File("tint2rc"), DataFolder.File("tint2.log"));
    ASSERT_TRUE(Panel->Started());
    ASSERT_TRUE(WaitFor([&] {
      const std::vector<std::string> Ids =
          Words(Testing::ToolOutput({"/usr/bin/xdotool", "search", "--onlyvisible", "--class", "tint2"}));
      for (const std::string& Id : Ids) {
        const QRect R = Rect(Testing::QueryX11Window(Id));
        if (R.height() == 30) PanelRect = R;
      }
      return PanelRect.isValid();
    })) << Testing::ReadFile(DataFolder.File("tint2.log"));
    ASSERT_TRUE(Bus.Start(DataFolder.Path()));
    Lab = std::make_unique<TVethLab>();
    { auto Db = TMeterixDB::Open(DbFile); }
    // Send green above, receive red below (the default order) on black;
    // colours are stored blue-green-red.
    Testing::Sqlite3(DbFile, "INSERT INTO ADAPTER (NAME, KIND, DESC, ACTIVE) VALUES ('mtx0', 0, 'mtx0', 1); "
                             "INSERT INTO CONFIG VALUES ('GraphDataFile', '" + TrafficLog + "'), ('TaskBar', '1'), "
                             "('TaskWidth', '160'), ('TaskShowRates', '1'), ('TaskShowGraph', '1'), "
                             "('Transparent', '0'), ('EnableGradient', '0'), ('BackColor', '0'), "
                             "('RecvColor', '255'), ('SendColor', '65280'), ('DisplayOrder', '1'), "
                             "('TrayHover', '0');");
  }
  void TearDown() override {
    for (pid_t P : Pids)
      if (P > 0 && kill(P, SIGKILL) == 0) waitpid(P, nullptr, 0);
    Panel.reset();
    Manager.reset();
    unsetenv("DISPLAY");
  }

  pid_t Start(const std::string& Scale, const std::string& Log) {
    const pid_t Pid = Testing::StartProgram(
        Lab->A, METERIX_PROGRAM,
        Testing::ProgramEnvironment({"DISPLAY=" + Server.Display(), Bus.Variable(), "QT_QPA_PLATFORM=xcb",
                                     "QT_SCALE_FACTOR=" + Scale, "XDG_CONFIG_HOME=" + DataFolder.File("config"),
                                     "LANG=en_US.UTF-8"}),
        Log);
    if (Pid > 0) Pids.push_back(Pid);
    return Pid;
  }
  // Ends Pid by SIGTERM; its exit status, -1 when it did not end.
  int End(pid_t Pid) {
    kill(Pid, SIGTERM);
    int Status = -1;
    if (!Testing::WaitFor([&] { return waitpid(Pid, &Status, WNOHANG) == Pid; }, Testing::DefaultWaitLimit)) return -1;
    std::erase(Pids, Pid);
    return Status;
  }
  long Ticks() const {
    const std::string Log = Testing::FileExists(TrafficLog) ? Testing::ReadFile(TrafficLog) : "";
    return static_cast<long>(std::count(Log.begin(), Log.end(), '\n'));
  }
  bool MoreTicks(long Count) {
    const long Now = Ticks();
    return WaitFor([&] { return Ticks() >= Now + Count; });
  }
  std::string Said(const std::string& Log) const {
    return Testing::FileExists(Log) ? Testing::ReadFile(Log) : std::string();
  }

  // The widget of Pid, shown and inside the panel, one pixel of margin
  // being the least; both rate lines lit on screen in their colours.  The
  // screen goes into Picture.
  void ExpectWidgetInPanel(pid_t Pid, const std::string& Picture, const std::string& Log) {
    std::vector<std::string> Docks;
    ASSERT_TRUE(WaitFor([&] { return !(Docks = DockWindows(Pid)).empty(); }))
        << "no widget; it said:\n" << Said(Log);
    EXPECT_EQ(Docks.size(), 1u);
    QRect Widget;
    // Placed once the panel and its tray are known.
    const bool Inside = WaitFor([&] {
      Widget = Rect(Testing::QueryX11Window(Docks.front()));
      return PanelRect.contains(Widget) && Widget.height() == PanelRect.height() - 4;
    });
    EXPECT_TRUE(Inside) << "widget at " << Describe(Widget) << ", panel at " << Describe(PanelRect);
    std::filesystem::create_directories(METERIX_ARTIFACT_DIR);
    // The lines: send in the upper half, receive in the lower one.
    int Red = 0, Green = 0;
    const bool Lit = WaitFor([&] {
      if (Testing::RunProgram({"/usr/bin/import", "-window", "root", Picture}) != 0) return false;
      const QImage Screen(QString::fromStdString(Picture));
      Red = Green = 0;
      const QRect Seen = Widget.intersected(Screen.rect());
      for (int Y = Seen.top(); Y <= Seen.bottom(); ++Y)
        for (int X = Seen.left(); X <= Seen.right(); ++X) {
          const QColor C = Screen.pixelColor(X, Y);
          const bool Upper = Y < Widget.center().y();
          Green += Upper && C.green() > 200 && C.red() < 80 && C.blue() < 80;
          Red += !Upper && C.red() > 200 && C.green() < 80 && C.blue() < 80;
        }
      return Red > 5 && Green > 5;
    });
    EXPECT_TRUE(Lit) << "green " << Green << " above, red " << Red << " below; see " << Picture;
  }

  Testing::TXvfbServer Server{"1024x768x24"};
  std::unique_ptr<Testing::TDesktopProgram> Manager, Panel;
  Testing::TSessionBus Bus;
  std::unique_ptr<TVethLab> Lab;
  QRect PanelRect;
  std::vector<pid_t> Pids;
  const std::string DbFile = DataFolder.File("Meterix.db3"), TrafficLog = DataFolder.File("traffic.log");
};

TEST_F(TaskbarWidgetProgram, FitsThePanelAtEveryScaleAndASecondInstanceAddsNoWidgetUntilItCounts) {
  for (const std::string Scale : {"1", "2"}) {
    SCOPED_TRACE("scale " + Scale);
    const std::string LogA = DataFolder.File("first" + Scale + ".log"), LogB = DataFolder.File("second" + Scale + ".log");
    const std::string Artifacts = std::string(METERIX_ARTIFACT_DIR) + "/taskbar_widget_program_scale" + Scale;
    std::remove(TrafficLog.c_str());
    const pid_t First = Start(Scale, LogA);
    ASSERT_GT(First, 0);
    ASSERT_TRUE(WaitFor([&] { return Ticks() >= 1; })) << "the first never counted; it said:\n" << Said(LogA);
    ASSERT_NO_FATAL_FAILURE(ExpectWidgetInPanel(First, Artifacts + "_first.png", LogA));

    // The second is up once its icon is in the tray: a window of its own
    // the panel has taken in.  A few ticks later it has had every chance
    // to lay a widget over the first's.
    const pid_t Second = Start(Scale, LogB);
    ASSERT_GT(Second, 0);
    ASSERT_TRUE(WaitFor([&] {
      return !Testing::ToolOutput({"/usr/bin/xdotool", "search", "--onlyvisible", "--pid", std::to_string(Second)})
                  .empty();
    })) << "the second showed nothing; it said:\n" << Said(LogB);
    ASSERT_TRUE(MoreTicks(3));
    EXPECT_EQ(DockWindows(Second), std::vector<std::string>()) << "a second widget over the first's";
    EXPECT_EQ(DockWindows(First).size(), 1u);
    Testing::RunProgram({"/usr/bin/import", "-window", "root", Artifacts + "_both.png"});

    // The first ends; the second counts on and shows its widget.
    const int Status = End(First);
    EXPECT_TRUE(WIFEXITED(Status) && WEXITSTATUS(Status) == 0) << "status " << Status;
    ASSERT_TRUE(MoreTicks(1)) << "the second did not take over; it said:\n" << Said(LogB);
    ASSERT_NO_FATAL_FAILURE(ExpectWidgetInPanel(Second, Artifacts + "_second.png", LogB));
    const int Status2 = End(Second);
    EXPECT_TRUE(WIFEXITED(Status2) && WEXITSTATUS(Status2) == 0) << "status " << Status2;
  }
}

}  // namespace
}  // namespace Meterix
