/*
 * Runs weston as a child process in a temporary folder and hands tests the environment that leads
 * clients to it. The constructor does not report a failed start itself: it leaves the reason in
 * FError, and Up turns that into a test failure, so a test asks Up before it uses the session.
 * Pictures come from a second, short-lived process that connects to the same socket. The folder
 * holds both the socket and the pictures, so a picture's path is good only while the session
 * lives.
 */
#include "tests/support/weston_session.h"

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

namespace Meterix::Testing {

namespace {
const char Weston[] = "/usr/bin/weston";
const char Screenshooter[] = "/usr/bin/weston-screenshooter";
}  // namespace

TWestonSession::TWestonSession(bool WithXWayland, int Width, int Height) {
  // An array, not a pointer to a literal: mkdtemp writes the chosen name over the X's.
  char Template[] = "/tmp/meterix-weston-XXXXXX";
  if (!mkdtemp(Template)) {
    FError = "no runtime folder";
    return;
  }
  FRuntimeDir = Template;  // mkdtemp makes it 0700, as a runtime folder must be
  FSocket = "wayland-meterix";
  TPeerOptions O;
  O.Args = {Weston, "--backend=headless-backend.so", "--use-pixman", "--no-config", "--debug",
            "--socket=" + FSocket, "--width=" + std::to_string(Width), "--height=" + std::to_string(Height)};
  if (WithXWayland) O.Args.push_back("--xwayland");
  O.Environment = {"XDG_RUNTIME_DIR=" + FRuntimeDir};
  // The shell's own client is the last thing weston starts; XWayland's
  // display is announced before it.
  O.ReadyPattern = WithXWayland ? "xserver listening on display (:[0-9]+)[\\s\\S]*launching '[^']*weston-desktop-shell'"
                                : "launching '[^']*weston-desktop-shell'";
  O.StartTimeoutMs = 30000;
  if (!FWeston.Start(O)) {
    FError = "weston did not start";
    return;
  }
  // Group 1 is the display captured by the pattern's brackets, such as ":1".
  if (WithXWayland && FWeston.ReadyGroups().size() > 1) FXDisplay = FWeston.ReadyGroups()[1];
}

TWestonSession::~TWestonSession() {
  // Weston goes first, as its socket lies in the folder removed next. The error_code overload
  // keeps a failed removal from throwing out of the destructor.
  FWeston.Stop();
  if (!FRuntimeDir.empty()) {
    std::error_code Ignored;
    std::filesystem::remove_all(FRuntimeDir, Ignored);
  }
}

::testing::AssertionResult TWestonSession::Up() const {
  if (!FError.empty()) return ::testing::AssertionFailure() << FError;
  struct stat St;
  // The log line alone does not prove that clients can connect, so the socket itself is looked
  // for.
  if (stat((FRuntimeDir + "/" + FSocket).c_str(), &St) != 0 || !S_ISSOCK(St.st_mode))
    return ::testing::AssertionFailure() << "weston made no socket; its log:\n" << Log();
  return ::testing::AssertionSuccess();
}

std::vector<std::string> TWestonSession::ClientEnvironment() const {
  std::vector<std::string> E = {"XDG_RUNTIME_DIR=" + FRuntimeDir, "WAYLAND_DISPLAY=" + FSocket,
                                "XDG_SESSION_TYPE=wayland"};
  if (!FXDisplay.empty()) E.push_back("DISPLAY=" + FXDisplay);
  return E;
}

std::string TWestonSession::Screenshot() {
  // The screenshooter names its file after the time, in its working folder:
  // a folder per picture finds it without guessing the name.
  const std::string Folder = FRuntimeDir + "/shot" + std::to_string(++FShots);
  std::filesystem::create_directory(Folder);
  TPeerProcess Shooter;
  TPeerOptions O;
  O.Args = {Screenshooter};
  O.WorkingDirectory = Folder;
  O.RunsToCompletion = true;
  O.Environment = {"XDG_RUNTIME_DIR=" + FRuntimeDir, "WAYLAND_DISPLAY=" + FSocket};
  // A failed start skips the wait; an exit code other than 0 counts as failure too.
  if (!Shooter.Start(O) || Shooter.Wait(30000) != 0) {
    ADD_FAILURE() << "weston-screenshooter failed: " << Shooter.Log();
    return "";
  }
  // The folder is new for this picture, so the first PNG found is the right one.
  for (const auto& Entry : std::filesystem::directory_iterator(Folder))
    if (Entry.path().extension() == ".png") return Entry.path().string();
  ADD_FAILURE() << "weston-screenshooter wrote no picture: " << Shooter.Log();
  return "";
}

}  // namespace Meterix::Testing
