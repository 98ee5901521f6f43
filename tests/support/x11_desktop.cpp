#include "tests/support/x11_desktop.h"

#include <xcb/xcb.h>

#include <QCoreApplication>
#include <QGuiApplication>
#include <thread>

#include "tests/support/temp_data_folder.h"
#include "tests/support/x11_tools.h"

namespace Meterix::Testing {

bool WaitUntil(const std::function<bool()>& Done, std::chrono::milliseconds Limit) {
  const auto End = std::chrono::steady_clock::now() + Limit;
  while (!Done()) {
    if (std::chrono::steady_clock::now() > End) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

void Pump(int Ms) {
  WaitUntil([] { return false; }, std::chrono::milliseconds(Ms));
}

namespace {
// The X server answers a request only after every event it had queued for
// this connection before it.
void RoundTrip() {
  if (auto* X11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>()) {
    xcb_connection_t* Connection = X11->connection();
    free(xcb_get_input_focus_reply(Connection, xcb_get_input_focus(Connection), nullptr));
  }
}
}  // namespace

void SyncWithX() {
  RoundTrip();
  QCoreApplication::processEvents(QEventLoop::AllEvents);
  QCoreApplication::sendPostedEvents();
  // What the handlers drew reaches the server before anyone else looks.
  RoundTrip();
}

::testing::AssertionResult StartOpenbox(std::unique_ptr<TDesktopProgram>& Manager, const std::string& Log,
                                        std::chrono::milliseconds Limit) {
  ForgetWindowManager();
  Manager = std::make_unique<TDesktopProgram>(std::vector<std::string>{"/usr/bin/openbox", "--sm-disable"}, Log);
  if (!Manager->Started()) return ::testing::AssertionFailure() << "/usr/bin/openbox could not be started";
  // It never says it is ready: the root window tells that it has taken the
  // screen, a probe it frames that it handles the maps of windows.
  if (WaitUntil(WindowManagerAnnounced, Limit) && WindowManagerFramesWindows(Limit))
    return ::testing::AssertionSuccess();
  ::testing::AssertionResult Failure = ::testing::AssertionFailure() << "openbox did not take the screen";
  if (!Log.empty() && FileExists(Log)) Failure << "\n" << ReadFile(Log);
  return Failure;
}

namespace {
std::unique_ptr<TDesktopProgram> SharedManager;
}

::testing::AssertionResult UseSharedOpenbox(bool Wanted, std::chrono::milliseconds Limit) {
  if (!Wanted) {
    SharedManager.reset();
    return ::testing::AssertionSuccess();
  }
  if (SharedManager) return ::testing::AssertionSuccess();
  return StartOpenbox(SharedManager, "", Limit);
}

void StopSharedDesktop() { SharedManager.reset(); }

}  // namespace Meterix::Testing
