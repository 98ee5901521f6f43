// Global hot keys against a real X server.  The program starts its own
// Xvfb on a display number the server picks itself (-displayfd), runs its
// QApplication on Qt's xcb platform on that display, and presses keys with
// xdotool, which goes through the server's input path like a keyboard.  A
// second xcb connection plays the other program that holds a combination.
//
// It has its own main because every other Qt test runs offscreen; when
// Xvfb or xdotool is missing, every test is skipped with the reason.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "platform/os/process_spawn.h"
#include "shell/platform_hot_key_grabber.h"

namespace Meterix {
namespace {

constexpr uint16_t CtrlAlt = XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1;

std::string SkipReason;
std::string FailReason;

bool OnPath(const std::string& Program) {
  const char* Path = std::getenv("PATH");
  std::string List = Path ? Path : "/usr/bin:/bin";
  size_t Start = 0;
  while (Start <= List.size()) {
    const size_t End = std::min(List.find(':', Start), List.size());
    if (access((List.substr(Start, End - Start) + "/" + Program).c_str(), X_OK) == 0) return true;
    Start = End + 1;
  }
  return false;
}

// Xvfb on a free display, and the application on it.
class TXServer : public ::testing::Environment {
 public:
  void SetUp() override {
    if (!OnPath("Xvfb")) return Skip("Xvfb is not installed (package xvfb)");
    if (!OnPath("xdotool")) return Skip("xdotool is not installed (package xdotool)");
    int Pipe[2];
    ASSERT_EQ(pipe2(Pipe, O_CLOEXEC), 0);
    FServer = fork();
    ASSERT_GE(FServer, 0);
    if (FServer == 0) {
      // The server must not outlive a test program that crashed.
      prctl(PR_SET_PDEATHSIG, SIGTERM);
      const int Null = open("/dev/null", O_RDWR);
      dup2(Null, 0);
      dup2(Null, 1);
      dup2(Null, 2);
      if (Pipe[1] == 3) fcntl(3, F_SETFD, 0);
      else dup2(Pipe[1], 3);  // the copy is not closed on exec
      execlp("Xvfb", "Xvfb", "-displayfd", "3", "-nolisten", "tcp", "-screen", "0", "640x480x24", nullptr);
      _exit(127);
    }
    close(Pipe[1]);
    std::string Number;
    char C;
    pollfd P{Pipe[0], POLLIN, 0};
    while (poll(&P, 1, 20000) > 0 && read(Pipe[0], &C, 1) == 1 && C != '\n') Number += C;
    close(Pipe[0]);
    // Installed but not working is a fault of the machine, not a reason to skip.
    if (Number.empty()) {
      FailReason = "Xvfb did not report its display";
      return;
    }

    setenv("DISPLAY", (":" + Number).c_str(), 1);
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    unsetenv("WAYLAND_DISPLAY");
    unsetenv("XDG_SESSION_TYPE");
    static int Argc = 1;
    static char Name[] = "x11_hot_keys";
    static char* Argv0[] = {Name, nullptr};
    FApp = std::make_unique<QApplication>(Argc, Argv0);
    ASSERT_EQ(QGuiApplication::platformName(), QLatin1String("xcb"));
  }

  void TearDown() override {
    FApp.reset();
    if (FServer > 0) {
      kill(FServer, SIGTERM);
      waitpid(FServer, nullptr, 0);
    }
  }

 private:
  void Skip(const std::string& Why) { SkipReason = Why; }
  pid_t FServer = 0;
  std::unique_ptr<QApplication> FApp;
};

// Another X client on the same display.  Closing its connection drops
// every grab it holds.
class TOtherClient {
 public:
  TOtherClient() {
    int Screen = 0;
    FConnection = xcb_connect(nullptr, &Screen);
    xcb_screen_iterator_t It = xcb_setup_roots_iterator(xcb_get_setup(FConnection));
    for (int I = 0; I < Screen && It.rem; ++I) xcb_screen_next(&It);
    FRoot = It.data->root;
    FSymbols = xcb_key_symbols_alloc(FConnection);
  }
  ~TOtherClient() {
    xcb_key_symbols_free(FSymbols);
    xcb_disconnect(FConnection);
  }
  // The X error code of grabbing the key with KeySym under Modifiers; 0
  // when granted.
  int Grab(uint32_t KeySym, uint16_t Modifiers) {
    xcb_keycode_t* Codes = xcb_key_symbols_get_keycode(FSymbols, KeySym);
    if (!Codes) return -1;
    const xcb_keycode_t Code = Codes[0];
    free(Codes);
    xcb_generic_error_t* Error = xcb_request_check(
        FConnection,
        xcb_grab_key_checked(FConnection, 0, FRoot, Modifiers, Code, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
    const int Code2 = Error ? Error->error_code : 0;
    free(Error);
    return Code2;
  }

 private:
  xcb_connection_t* FConnection;
  xcb_window_t FRoot;
  xcb_key_symbols_t* FSymbols;
};

class X11HotKeys : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!SkipReason.empty()) GTEST_SKIP() << SkipReason;
    ASSERT_TRUE(FailReason.empty()) << FailReason;
    InstallHotKeyGrabberFactory();
    ASSERT_TRUE(THotKeyGrabber::IsSupported());
  }
  void TearDown() override { SetHotKeyGrabberFactory(nullptr); }

  // A grabber that counts its presses and refusals.
  struct TCounted {
    std::unique_ptr<THotKeyGrabber> Grabber = THotKeyGrabber::CreateGrabber();
    int Pressed = 0;
    int Refused = 0;
    TCounted() {
      Grabber->OnHotKey = [this](THotKeyGrabber& Sender) {
        EXPECT_EQ(&Sender, Grabber.get());
        ++Pressed;
      };
      Grabber->OnAlreadyRegistered = [this](THotKeyGrabber&) { ++Refused; };
    }
  };

  static void Press(const std::string& Keys) {
    std::string Output;
    ASSERT_TRUE(Platform::RunCaptured({"xdotool", "key", Keys}, Output, 20000)) << "xdotool key " << Keys;
  }
  // Runs the event loop until Done or 10 seconds.
  static bool PumpUntil(const std::function<bool()>& Done) {
    QElapsedTimer T;
    T.start();
    while (!Done() && T.elapsed() < 10000) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return Done();
  }
};

TEST_F(X11HotKeys, XdotoolFiresARegisteredHotKeyWhateverTheLockKeys) {
  TCounted K;
  K.Grabber->SetShortCut(scCtrl | scAlt | 'K');
  EXPECT_EQ(K.Refused, 0);

  // Presses are handled in order: the near misses come first, so when the
  // real one has arrived they have been seen and must not have counted.
  Press("k");
  Press("ctrl+k");
  Press("ctrl+alt+shift+k");
  Press("ctrl+alt+j");
  Press("ctrl+alt+k");
  ASSERT_TRUE(PumpUntil([&] { return K.Pressed >= 1; }));
  EXPECT_EQ(K.Pressed, 1);

  Press("Caps_Lock");  // Caps Lock on
  Press("ctrl+alt+k");
  EXPECT_TRUE(PumpUntil([&] { return K.Pressed >= 2; }));
  Press("Num_Lock");  // and Num Lock on
  Press("ctrl+alt+k");
  EXPECT_TRUE(PumpUntil([&] { return K.Pressed >= 3; }));
  Press("Caps_Lock");
  Press("Num_Lock");
  Press("ctrl+alt+k");
  EXPECT_TRUE(PumpUntil([&] { return K.Pressed >= 4; }));
  EXPECT_EQ(K.Pressed, 4);
}

// The stored key codes reach the right physical keys: each is grabbed and
// then pressed by its X name.  Ctrl+Shift, because the server keeps some
// Ctrl+Alt combinations (F-keys, keypad plus) for its own actions.
TEST_F(X11HotKeys, StoredKeyCodesMapToTheKeysXdotoolPresses) {
  const struct {
    uint16_t VirtualKey;
    const char* XName;
  } Keys[] = {
      {'Z', "z"},           {'0', "0"},          {'9', "9"},          {0x70, "F1"},
      {0x7B, "F12"},        {0x24, "Home"},      {0x22, "Next"},      {0x2E, "Delete"},
      {0x0D, "Return"},     {0x20, "space"},     {0x08, "BackSpace"}, {0x25, "Left"},
      {0x60, "KP_0"},       {0x6B, "KP_Add"},    {0xBA, "semicolon"}, {0xBB, "equal"},
      {0xBC, "comma"},      {0xBF, "slash"},     {0xC0, "grave"},     {0xDE, "apostrophe"},
      {0xDB, "bracketleft"},
  };
  for (const auto& K : Keys) {
    SCOPED_TRACE(K.XName);
    TCounted G;
    G.Grabber->SetShortCut(scCtrl | scShift | K.VirtualKey);
    EXPECT_EQ(G.Refused, 0);
    Press(std::string("ctrl+shift+") + K.XName);
    EXPECT_TRUE(PumpUntil([&] { return G.Pressed == 1; }));
  }
}

TEST_F(X11HotKeys, AKeyAnotherClientHoldsIsAlreadyRegistered) {
  auto Other = std::make_unique<TOtherClient>();
  ASSERT_EQ(Other->Grab('j', CtrlAlt), 0);

  TCounted J;
  J.Grabber->SetShortCut(scCtrl | scAlt | 'J');
  EXPECT_EQ(J.Refused, 1);

  // The combinations with lock keys that the server did grant were given
  // back: once the other client is gone, a third can take them all.
  Other.reset();
  {
    TOtherClient Third;
    EXPECT_EQ(Third.Grab('j', CtrlAlt), 0);
    EXPECT_EQ(Third.Grab('j', CtrlAlt | XCB_MOD_MASK_LOCK), 0);
    EXPECT_EQ(Third.Grab('j', CtrlAlt | XCB_MOD_MASK_2), 0);
  }

  // The grabber stays usable.
  J.Grabber->SetShortCut(scCtrl | scAlt | 'L');
  EXPECT_EQ(J.Refused, 1);
  Press("ctrl+alt+l");
  EXPECT_TRUE(PumpUntil([&] { return J.Pressed == 1; }));
}

TEST_F(X11HotKeys, TwoGrabbersHoldTwoKeysAndZeroReleases) {
  TCounted A, B, C;
  A.Grabber->SetShortCut(scCtrl | scAlt | 'K');
  B.Grabber->SetShortCut(scCtrl | scShift | 0x74);  // Ctrl+Shift+F5
  C.Grabber->SetShortCut(scCtrl | scShift | 'K');   // A's key with other modifiers
  Press("ctrl+shift+F5");
  Press("ctrl+shift+k");
  Press("ctrl+alt+k");
  ASSERT_TRUE(PumpUntil([&] { return A.Pressed == 1; }));
  EXPECT_EQ(B.Pressed, 1);
  EXPECT_EQ(C.Pressed, 1);

  A.Grabber->SetShortCut(0);
  TOtherClient Other;
  EXPECT_EQ(Other.Grab('k', CtrlAlt), 0);
  EXPECT_EQ(Other.Grab('k', CtrlAlt | XCB_MOD_MASK_LOCK), 0);
  EXPECT_EQ(Other.Grab(0xFFC2 /* F5 */, XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_SHIFT), XCB_ACCESS);
  EXPECT_EQ(A.Refused + B.Refused + C.Refused, 0);

  // Destroying a grabber lets go of its key as well.
  B.Grabber.reset();
  EXPECT_EQ(Other.Grab(0xFFC2, XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_SHIFT), 0);
}

TEST_F(X11HotKeys, ABareLetterIsRefusedAndNeverGrabbed) {
  TCounted A;
  A.Grabber->SetShortCut('A');
  EXPECT_EQ(A.Refused, 1);
  TOtherClient Other;
  EXPECT_EQ(Other.Grab('a', 0), 0);
  EXPECT_EQ(Other.Grab('a', XCB_MOD_MASK_LOCK), 0);
}

// A code that names no key is an error the caller sees, not an alert
// about another program; the grabber then holds nothing.
TEST_F(X11HotKeys, ACodeThatNamesNoKeyRaises) {
  TCounted G;
  G.Grabber->SetShortCut(scCtrl | scAlt | 'K');
  EXPECT_THROW(G.Grabber->SetShortCut(scCtrl | scAlt | 0x07), EHotKeyError);
  EXPECT_EQ(G.Refused, 0);
  TOtherClient Other;
  EXPECT_EQ(Other.Grab('k', CtrlAlt), 0);
}

// The login session's variables do not make a real X server a Wayland
// desktop: an X server nested in such a session (this Xvfb) grabs keys as
// any other.  XWayland is told by the server itself, and there the keys
// are off (app_wayland_session_test).
TEST_F(X11HotKeys, SessionVariablesAloneLeaveARealXServersKeysOn) {
  const std::pair<const char*, const char*> Variables[] = {{"WAYLAND_DISPLAY", "wayland-0"},
                                                           {"XDG_SESSION_TYPE", "wayland"}};
  for (const auto& [Name, Value] : Variables) {
    setenv(Name, Value, 1);
    EXPECT_TRUE(THotKeyGrabber::IsSupported()) << Name;
    TCounted G;
    G.Grabber->SetShortCut(scCtrl | scAlt | 'W');
    TOtherClient Other;
    EXPECT_NE(Other.Grab('w', CtrlAlt), 0) << Name << ": the key was not grabbed";
    unsetenv(Name);
  }
}

}  // namespace
}  // namespace Meterix

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  testing::AddGlobalTestEnvironment(new Meterix::TXServer);
  return RUN_ALL_TESTS();
}
