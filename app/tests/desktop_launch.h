// The program started by a test the way a desktop session starts it: in a
// network namespace whose adapter it counts, with the environment of a
// desktop the test made (display, session bus), its standard error kept in
// a file; a D-Bus session bus of the test's own for it, and an X desktop
// with a tray panel.
#pragma once

#include <sys/types.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/support/desktop_program.h"
#include "tests/support/peer_process.h"
#include "tests/support/temp_data_folder.h"
#include "tests/support/xvfb_server.h"
#include "tests/support/netns_lab.h"

#include "tests/support/wait_for.h"

namespace Meterix::Testing {

// The test's environment less whatever names a desktop (display, session
// bus, session type), plus Extra.
std::vector<std::string> ProgramEnvironment(const std::vector<std::string>& Extra);

// Starts Program inside the namespace, its standard error into Log; 0 when
// it could not be started.
pid_t StartProgram(TNetns& Ns, const char* Program, const std::vector<std::string>& Environment,
                   const std::string& Log);

// A session bus listening on a socket file in Folder: an abstract socket,
// as dbus-run-session makes, does not reach into a network namespace.  It
// starts no services.  Stopped with the object.
class TSessionBus {
 public:
  bool Start(const std::string& Folder);
  const std::string& Address() const { return FAddress; }
  // "DBUS_SESSION_BUS_ADDRESS=..." for a program's environment.
  std::string Variable() const { return "DBUS_SESSION_BUS_ADDRESS=" + FAddress; }

 private:
  TPeerProcess FDaemon;
  std::string FAddress;
};

// The window of ours that a tray panel has taken in (its parent is no
// longer the root window): the embedded tray icon.  Empty while none is.
// Looks on the X server DISPLAY names.
std::string EmbeddedTrayIcon();

// The program's open popup menus: override-redirect windows of its class
// on the root window.
std::vector<std::string> OpenMenus();

// The tray menu, opened by a right click on the embedded icon (clicked
// again when a click lands while the icon is being remapped), waited for
// up to Limit; its window, or "" when it never opened.
std::string OpenTrayMenu(std::chrono::milliseconds Limit = DefaultWaitLimit);

// An X server with openbox and a trayer panel along the top, DISPLAY
// pointing to it while it lives; the programs started meanwhile use Qt's
// X11 platform.
struct TTrayDesktop {
  TXvfbServer Server{"1024x768x24"};
  std::unique_ptr<TDesktopProgram> Manager, Panel;
  ~TTrayDesktop();
  ::testing::AssertionResult Up(const TTempDataFolder& Folder);
};

// The first program a desktop read by OCR needs that is not installed (X
// server, openbox, trayer, the X tools, ImageMagick's import and convert,
// tesseract); empty when all are.
std::string MissingOcrDesktopProgram();

// The window's picture, three times enlarged, read by tesseract: its words
// with their boxes in the enlarged picture (tesseract's TSV lines of level
// 5: left, top, width, height, text).
struct TOcrWord {
  int Left, Top, Width, Height;
  std::string Text;
};
std::vector<TOcrWord> ReadWindow(const std::string& Window, const std::string& Png);

// The BPF links the collector helper (a child of Pid) holds: it attaches
// its programs to the cgroup one by one, three once it counts.
int HelperLinks(pid_t Pid);

}  // namespace Meterix::Testing

// Skips the test when a program of an OCR-read desktop is missing, then
// brings DESKTOP (a TTrayDesktop) up on FOLDER or fails the test.
#define METERIX_OCR_DESKTOP_UP(DESKTOP, FOLDER)                                               \
  do {                                                                                          \
    const std::string MeterixMissingTool = ::Meterix::Testing::MissingOcrDesktopProgram();     \
    if (!MeterixMissingTool.empty())                                                            \
      GTEST_SKIP() << MeterixMissingTool << " is not installed (scripts/install-deps brings it)"; \
    ASSERT_TRUE((DESKTOP).Up(FOLDER));                                                          \
  } while (0)
