// The X server of the whole-program tests.  Those tests have no connection
// of their own to it: they poll it with short-lived tools (xdotool, xprop)
// while the program under test is still connecting.  An X server that
// resets when its last client leaves drops every connection still in its
// set-up at that moment, and the program then dies with "could not connect
// to display" on a loaded machine.  Here a client waits in its set-up while
// tools come and go, and must still be served.
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <string>

#include "tests/support/temp_data_folder.h"
#include "tests/support/x11_tools.h"
#include "tests/support/xvfb_server.h"

namespace Meterix::Testing {
namespace {

// A stream connection to the server's abstract socket (the one the tools
// of this process use as well, so the server accepts in this order).
int ConnectAbstract(const std::string& Display) {
  const int Fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (Fd < 0) return -1;
  sockaddr_un Address{};
  Address.sun_family = AF_UNIX;
  const std::string Name = "/tmp/.X11-unix/X" + Display.substr(1);
  std::memcpy(Address.sun_path + 1, Name.data(), Name.size());
  const socklen_t Length = socklen_t(offsetof(sockaddr_un, sun_path) + 1 + Name.size());
  if (connect(Fd, reinterpret_cast<const sockaddr*>(&Address), Length) != 0) {
    close(Fd);
    return -1;
  }
  return Fd;
}

TEST(XvfbServer, AClientStillConnectingIsServedWhileOthersComeAndGo) {
  if (const std::string Tool = MissingProgram({"/usr/bin/Xvfb", "/usr/bin/xprop"}); !Tool.empty())
    GTEST_SKIP() << Tool << " is not installed (packages xvfb, x11-utils)";
  TXvfbServer Server;
  ASSERT_TRUE(Server.Up());
  const int Fd = ConnectAbstract(Server.Display());
  ASSERT_GE(Fd, 0) << strerror(errno);
  // Each tool is served after the waiting connection was accepted, and is
  // the only client that completes its set-up: when it leaves, no client
  // is left.  The second one is served after the first one has gone.
  for (int Round = 0; Round < 2; ++Round)
    EXPECT_EQ(RunProgram({"/usr/bin/xprop", "-display", Server.Display(), "-root", "_NET_SUPPORTING_WM_CHECK"}), 0);
  // The set-up request: little-endian, protocol 11.0, no authorisation.
  const unsigned char Request[12] = {'l', 0, 11, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  const bool Sent = send(Fd, Request, sizeof Request, MSG_NOSIGNAL) == ssize_t(sizeof Request);
  unsigned char Reply = 0;
  const ssize_t Read = Sent ? recv(Fd, &Reply, 1, 0) : -1;
  const int Error = errno;
  close(Fd);
  EXPECT_TRUE(Sent) << "the server dropped the connection: " << strerror(Error);
  // 1 is "Success"; the server answers 0 ("Failed") with a reason.
  EXPECT_EQ(Read, 1) << "the server dropped the connection" << (Read < 0 ? ": " + std::string(strerror(Error)) : "");
  EXPECT_EQ(Reply, 1);
}

}  // namespace
}  // namespace Meterix::Testing
