// The ping probe the whole-program tests judge event-loop stalls by, on an
// X server of its own with windows of this test's own: one whose owner
// answers as the toolkit does, one whose owner never reads its events (a
// loop held for good), and one destroyed half-way.  The answers are taken,
// a silent window counts as held from its first ping to the end, and a
// window that went away is left out from then on.
#include <poll.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "tests/support/wait_for.h"
#include "tests/support/x11_ping_probe.h"
#include "tests/support/x11_tools.h"
#include "tests/support/xvfb_server.h"

namespace Meterix::Testing {
namespace {

using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;

xcb_atom_t Atom(xcb_connection_t* C, const char* Name) {
  xcb_intern_atom_reply_t* R =
      xcb_intern_atom_reply(C, xcb_intern_atom(C, 0, static_cast<uint16_t>(std::strlen(Name)), Name), nullptr);
  const xcb_atom_t A = R ? R->atom : xcb_atom_t(XCB_ATOM_NONE);
  free(R);
  return A;
}

xcb_window_t MakeWindow(xcb_connection_t* C, xcb_window_t Root) {
  const xcb_window_t W = xcb_generate_id(C);
  xcb_create_window(C, 0, W, Root, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
  free(xcb_get_input_focus_reply(C, xcb_get_input_focus(C), nullptr));
  return W;
}

TEST(X11PingProbe, TakesAnswersCountsASilentWindowAsHeldAndLeavesOutOneThatWentAway) {
  if (const std::string Tool = MissingProgram({"/usr/bin/Xvfb"}); !Tool.empty())
    GTEST_SKIP() << Tool << " is not installed (scripts/install-deps brings it)";
  TXvfbServer Server("320x200x24");
  ASSERT_TRUE(Server.Up());
  setenv("DISPLAY", Server.Display().c_str(), 1);
  struct TUnset {
    ~TUnset() { unsetenv("DISPLAY"); }
  } Unset;
  xcb_connection_t* Owner = xcb_connect(nullptr, nullptr);
  xcb_connection_t* Mute = xcb_connect(nullptr, nullptr);
  ASSERT_FALSE(xcb_connection_has_error(Owner) || xcb_connection_has_error(Mute));
  const xcb_window_t Root = xcb_setup_roots_iterator(xcb_get_setup(Owner)).data->root;
  const xcb_atom_t Protocols = Atom(Owner, "WM_PROTOCOLS"), Ping = Atom(Owner, "_NET_WM_PING");
  const xcb_window_t Answering = MakeWindow(Owner, Root), Doomed = MakeWindow(Owner, Root);
  const xcb_window_t Silent = MakeWindow(Mute, Root);

  // The owner answers as the toolkit does: the message back to the root
  // window, for StructureNotify and SubstructureRedirect.
  int Wake[2];
  ASSERT_EQ(pipe(Wake), 0);
  std::thread Answerer([&] {
    for (;;) {
      while (xcb_generic_event_t* E = xcb_poll_for_event(Owner)) {
        auto Reply = *reinterpret_cast<xcb_client_message_event_t*>(E);
        if ((E->response_type & 0x7f) == XCB_CLIENT_MESSAGE && Reply.type == Protocols &&
            Reply.data.data32[0] == Ping) {
          Reply.response_type = XCB_CLIENT_MESSAGE;
          Reply.window = Root;
          xcb_send_event(Owner, 0, Root, XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                         reinterpret_cast<const char*>(&Reply));
          xcb_flush(Owner);
        }
        free(E);
      }
      pollfd Fds[] = {{xcb_get_file_descriptor(Owner), POLLIN, 0}, {Wake[0], POLLIN, 0}};
      if (poll(Fds, 2, -1) < 0 || Fds[1].revents || xcb_connection_has_error(Owner)) return;
    }
  });
  struct TEnd {
    std::thread& Thread;
    int* Pipe;
    xcb_connection_t* Connections[2];
    ~TEnd() {
      (void)!write(Pipe[1], "x", 1);
      Thread.join();
      close(Pipe[0]);
      close(Pipe[1]);
      for (xcb_connection_t* C : Connections) xcb_disconnect(C);
    }
  } End{Answerer, Wake, {Owner, Mute}};

  TX11PingProbe Probe({Answering, Doomed, Silent}, milliseconds(20));
  ASSERT_TRUE(Probe.Started());
  ASSERT_TRUE(WaitFor([&] { return Probe.Figures(Silent).Sent >= 1; }, DefaultWaitLimit, milliseconds(1)));
  // The silent window's first ping went out before this.
  const Clock::time_point FirstPingSent = Clock::now();
  ASSERT_TRUE(WaitFor([&] { return Probe.Figures(Answering).Answered >= 25; }));
  EXPECT_GT(Probe.Figures(Doomed).Answered, 0);
  xcb_destroy_window(Owner, Doomed);
  xcb_flush(Owner);
  ASSERT_TRUE(WaitFor([&] { return Probe.Figures(Doomed).Gone; })) << "the probe did not see the window go";
  const int64_t SentToDoomed = Probe.Figures(Doomed).Sent;
  const int64_t SentToAnswering = Probe.Figures(Answering).Sent;
  ASSERT_TRUE(WaitFor([&] { return Probe.Figures(Answering).Sent >= SentToAnswering + 10; }));
  const Clock::time_point Stopped = Clock::now();
  Probe.Stop();

  const auto Seen = std::chrono::duration_cast<milliseconds>(Stopped - FirstPingSent);
  const auto Reference = Probe.Reference();
  EXPECT_GT(Reference.Answered, 0);
  const auto A = Probe.Figures(Answering), D = Probe.Figures(Doomed), S = Probe.Figures(Silent);
  EXPECT_FALSE(A.Gone);
  EXPECT_GE(A.Answered, 25);
  EXPECT_TRUE(D.Gone);
  EXPECT_EQ(D.Sent, SentToDoomed) << "pings to a window that went away were counted";
  EXPECT_FALSE(S.Gone);
  EXPECT_EQ(S.Answered, 0);
  EXPECT_EQ(S.Sent, A.Sent) << "the silent window was pinged in every round";
  EXPECT_GE(S.LongestSeen, Seen) << "an unanswered ping is held from its sending to the end";
  // The program's own share leaves out at most the reference window's wait
  // in the same round.
  EXPECT_GE(S.LongestOwn + Reference.LongestSeen + milliseconds(1), Seen);
}

}  // namespace
}  // namespace Meterix::Testing
