// The peer starter's readiness: a test that talks to a peer on several
// addresses must not begin while one of them still refuses, which a peer
// binding its sockets one by one (and retrying a taken port) allows.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/peer_process.h"

namespace Meterix::Testing {
namespace {

TEST(PeerProcess, ReadyOnlyOnceEveryListedAddressAccepts) {
  uint16_t First = FreeLoopbackPort(), Late = 0;
  do Late = FreeLoopbackPort();
  while (Late == First);
  // The first port at once, the second only after a while; every
  // connection is taken and closed, so the polling never fills a queue.
  const std::string Script =
      "import select, socket, time\n"
      "def listen(port):\n"
      "    s = socket.socket(); s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)\n"
      "    s.bind(('127.0.0.1', port)); s.listen(64); return s\n"
      "open_ = [listen(" + std::to_string(First) + ")]\n"
      "start = time.time()\n"
      "while time.time() - start < 60:\n"
      "    if len(open_) == 1 and time.time() - start > 0.8: open_.append(listen(" + std::to_string(Late) + "))\n"
      "    for s in select.select(open_, [], [], 0.05)[0]: s.accept()[0].close()\n";
  TPeerProcess Peer;
  TPeerOptions O;
  O.Args = {"python3", "-c", Script};
  O.ReadyPort = First;
  O.AlsoReady = {{"127.0.0.1", Late}};
  ASSERT_TRUE(Peer.Start(O));
  EXPECT_TRUE(Accepts("127.0.0.1", First));
  EXPECT_TRUE(Accepts("127.0.0.1", Late)) << "started before the second port listened";
}

TEST(PeerProcess, APortBoundElsewhereCannotBeBound) {
  TPeerProcess Peer;
  TPeerOptions O;
  const uint16_t Port = FreeLoopbackPort();
  ASSERT_TRUE(CanBind("127.0.0.1", Port));
  O.Args = {"python3", "-c",
            "import socket\ns = socket.socket(); s.bind(('127.0.0.1', " + std::to_string(Port) +
                ")); s.listen(64)\nwhile True: s.accept()[0].close()\n"};
  O.ReadyPort = Port;
  ASSERT_TRUE(Peer.Start(O));
  EXPECT_FALSE(CanBind("127.0.0.1", Port));
  Peer.Stop();
}

}  // namespace
}  // namespace Meterix::Testing
