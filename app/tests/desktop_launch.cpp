// See desktop_launch.h.
#include "app/tests/desktop_launch.h"

#include <fcntl.h>
#include <spawn.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include "tests/support/wait_for.h"
#include "tests/support/x11_tools.h"

// Launches the program and the desktop around it, and inspects both from outside through
// command-line X tools and /proc. ProgramEnvironment builds the variable list that StartProgram
// hands to the spawned process, and TSessionBus supplies an address to put in that list.
// TTrayDesktop works through the test's own environment instead: its Up sets DISPLAY, which the
// window searches and the OCR capture then rely on. OpenTrayMenu builds on EmbeddedTrayIcon and
// OpenMenus, looking and clicking in turn until a menu shows.
extern char** environ;

namespace Meterix::Testing {

std::vector<std::string> ProgramEnvironment(const std::vector<std::string>& Extra) {
  // The trailing "=" makes the prefix comparison match whole names: "DISPLAY=:0" is dropped, while
  // "DISPLAY_X=1" would stay.
  static const char* Dropped[] = {"DISPLAY=", "WAYLAND_DISPLAY=", "XDG_SESSION_TYPE=", "XDG_RUNTIME_DIR=",
                                  "QT_QPA_PLATFORM=", "DBUS_SESSION_BUS_ADDRESS=", "XDG_CURRENT_DESKTOP="};
  std::vector<std::string> Env;
  for (char** E = environ; *E; ++E)
    if (std::none_of(std::begin(Dropped), std::end(Dropped),
                     [E](const char* D) { return std::strncmp(*E, D, std::strlen(D)) == 0; }))
      Env.emplace_back(*E);
  Env.insert(Env.end(), Extra.begin(), Extra.end());
  return Env;
}

pid_t StartProgram(TNetns& Ns, const char* Program, const std::vector<std::string>& Environment,
                   const std::string& Log) {
  return Ns.Run([&] {
    // The pointers borrow the strings in Environment, which outlive the spawn call. posix_spawn
    // finds the end of the list by the closing null.
    std::vector<char*> Env;
    for (const std::string& E : Environment) Env.push_back(const_cast<char*>(E.c_str()));
    Env.push_back(nullptr);
    posix_spawn_file_actions_t Actions;
    posix_spawn_file_actions_init(&Actions);
    // Opened in the child as descriptor 2 and truncated, so a second start with the same Log loses
    // the first one's text.
    posix_spawn_file_actions_addopen(&Actions, 2, Log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    char* Argv[] = {const_cast<char*>(Program), nullptr};
    pid_t Pid = 0;
    // posix_spawn returns an error number and leaves Pid unspecified on failure, hence the reset
    // to 0.
    if (posix_spawn(&Pid, Program, &Actions, nullptr, Argv, Env.data()) != 0) Pid = 0;
    posix_spawn_file_actions_destroy(&Actions);
    return Pid;
  });
}

bool TSessionBus::Start(const std::string& Folder) {
  const std::string Config = Folder + "/session-bus.conf";
  WriteFile(Config, "<busconfig><type>session</type><listen>unix:dir=" + Folder +
                        "</listen><policy context=\"default\"><allow send_destination=\"*\"/>"
                        "<allow receive_sender=\"*\"/><allow own=\"*\"/></policy></busconfig>");
  // With unix:dir= the daemon picks the socket's name itself, so the address is known only once it
  // prints it. The pattern's group captures that line without its newline.
  if (!FDaemon.Start({.Args = {"/usr/bin/dbus-daemon", "--config-file=" + Config, "--nofork", "--print-address=1"},
                      .ReadyPattern = "(unix:[^\n]+)\n"}))
    return false;
  FAddress = FDaemon.ReadyGroups()[1];
  return true;
}

std::string EmbeddedTrayIcon() {
  std::istringstream Ids(ToolOutput({"/usr/bin/xdotool", "search", "--onlyvisible", "--class", "meterix"}));
  for (std::string Id; Ids >> Id;) {
    // A window framed by the window manager has a parent other than the root too; the width limit
    // of 64 keeps those normal windows out.
    const TX11WindowFacts F = QueryX11Window(Id, true);
    if (F.Found && F.Viewable && F.Parent != 0 && F.Parent != F.Root && F.Width <= 64) return Id;
  }
  return {};
}

std::vector<std::string> OpenMenus() {
  std::vector<std::string> Menus;
  std::istringstream Ids(ToolOutput({"/usr/bin/xdotool", "search", "--onlyvisible", "--class", "meterix"}));
  for (std::string Id; Ids >> Id;) {
    const TX11WindowFacts F = QueryX11Window(Id, true);
    // The cheap tests come first, so xwininfo runs only for windows that already look like menus.
    if (F.Found && F.Viewable && F.Parent == F.Root && F.Width > 40 &&
        ToolOutput({"/usr/bin/xwininfo", "-id", Id}).find("Override Redirect State: yes") != std::string::npos)
      Menus.push_back(Id);
  }
  return Menus;
}

std::string OpenTrayMenu(std::chrono::milliseconds Limit) {
  // Between looks: a look runs programs.
  constexpr std::chrono::milliseconds Step{100};
  std::string Menu;
  WaitFor(
      [&] {
        // Looking before clicking lets a menu opened by the previous round's click be found,
        // rather than clicked at again.
        if (const auto Menus = OpenMenus(); Menus.size() == 1) {
          Menu = Menus[0];
          return true;
        }
        // The icon is searched for anew at each attempt, because its window may have changed since
        // the last one.
        ToolOutput({"/usr/bin/xdotool", "mousemove", "--window", EmbeddedTrayIcon(), "6", "6", "click", "3"});
        WaitFor([] { return !OpenMenus().empty(); }, std::chrono::seconds(2), Step);
        return false;
      },
      Limit, Step);
  return Menu;
}

// This body runs before the members go; then the panel, the window manager and the server end in
// that order, so the server outlasts its clients.
TTrayDesktop::~TTrayDesktop() {
  unsetenv("DISPLAY");
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
}

::testing::AssertionResult TTrayDesktop::Up(const TTempDataFolder& Folder) {
  if (::testing::AssertionResult Started = Server.Up(); !Started) return Started;
  // Must precede openbox, trayer and the X tools, which find the server through this variable.
  setenv("DISPLAY", Server.Display().c_str(), 1);
  ForgetWindowManager();
  Manager = std::make_unique<TDesktopProgram>(std::vector<std::string>{"/usr/bin/openbox"}, Folder.File("openbox.log"));
  // Between looks: a look runs a program.
  if (!WaitFor([] { return WindowManagerAnnounced(); }, std::chrono::seconds(20), std::chrono::milliseconds(100)) ||
      !WindowManagerFramesWindows(std::chrono::seconds(20)))
    return ::testing::AssertionFailure() << "openbox: " << ReadFile(Folder.File("openbox.log"));
  Panel = std::make_unique<TDesktopProgram>(
      std::vector<std::string>{"/usr/bin/trayer", "--edge", "top", "--align", "left", "--widthtype", "pixel", "--width",
                               "160", "--height", "24", "--transparent", "false", "--SetDockType", "true"},
      Folder.File("trayer.log"));
  if (!Panel->Started()) return ::testing::AssertionFailure() << "trayer did not start";
  setenv("QT_QPA_PLATFORM", "xcb", 1);
  return ::testing::AssertionSuccess();
}

std::string MissingOcrDesktopProgram() {
  return MissingProgram({"/usr/bin/Xvfb", "/usr/bin/openbox", "/usr/bin/trayer", "/usr/bin/xdotool", "/usr/bin/xwininfo",
                         "/usr/bin/import", "/usr/bin/convert", "/usr/bin/tesseract"});
}

std::vector<TOcrWord> ReadWindow(const std::string& Window, const std::string& Png) {
  EXPECT_EQ(Testing::RunProgram({"/usr/bin/import", "-window", Window, "-resize", "300%", Png}), 0);
  std::string Tsv;
  // One thread: tesseract's own threads spin for minutes on a busy machine.
  Testing::RunProgram({"/usr/bin/env", "OMP_THREAD_LIMIT=1", "/usr/bin/tesseract", Png, "stdout", "tsv"}, &Tsv);
  std::vector<TOcrWord> Words;
  std::istringstream Lines(Tsv);
  for (std::string Line; std::getline(Lines, Line);) {
    std::vector<std::string> F;
    std::istringstream Fields(Line);
    for (std::string Field; std::getline(Fields, Field, '\t');) F.push_back(Field);
    // Level 5 also rules out the heading line, whose first field is not a number, before stoi
    // could throw on it. Boxes are in enlarged pixels: a Left of 300 is 100 in the window.
    if (F.size() == 12 && F[0] == "5" && !F[11].empty())
      Words.push_back({std::stoi(F[6]), std::stoi(F[7]), std::stoi(F[8]), std::stoi(F[9]), F[11]});
  }
  return Words;
}

int HelperLinks(pid_t Pid) {
  std::error_code Error;
  for (const auto& Proc : std::filesystem::directory_iterator("/proc", Error)) {
    std::ifstream Stat(Proc.path() / "stat");
    std::string Line;
    // Entries of /proc that are not processes have no stat file, and a process may end during the
    // scan; both are skipped.
    if (!std::getline(Stat, Line)) continue;
    // "pid (comm) state ppid ...": the name may hold spaces and parentheses.
    std::istringstream Rest(Line.substr(Line.rfind(')') + 1));
    std::string State;
    long Parent = 0;
    if (!(Rest >> State >> Parent) || Parent != Pid) continue;
    int Links = 0;
    for (const auto& Fd : std::filesystem::directory_iterator(Proc.path() / "fd", Error)) {
      // A descriptor closed since the listing yields an empty path here, which simply does not
      // count.
      std::error_code LinkError;
      if (std::filesystem::read_symlink(Fd.path(), LinkError) == "anon_inode:bpf_link") ++Links;
    }
    // Children without links are passed over, so the result is the count of the first child that
    // holds some, not a sum.
    if (Links > 0) return Links;
  }
  return 0;
}

}  // namespace Meterix::Testing
