// The plain byte stream over a loopback connection.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <stdexcept>

#include "kinlet/net/socket/socket_transport.h"

namespace Kinlet {
namespace {

// The tests bind port 0, so the port the system chose has to be read back from the socket. An IPv4
// address structure is enough because the listener is bound to 127.0.0.1.
uint16_t LocalPort(int Fd) {
  sockaddr_in S{};
  socklen_t Length = sizeof S;
  EXPECT_EQ(getsockname(Fd, reinterpret_cast<sockaddr*>(&S), &Length), 0);
  return ntohs(S.sin_port);
}

TEST(SocketTransport, RefusesANullSocket) {
  try {
    TKinletSocketTransport T(nullptr);
    ADD_FAILURE() << "accepted a null socket";
  } catch (const std::invalid_argument& E) {
    EXPECT_STREQ(E.what(), "socket");
  }
}

TEST(SocketTransport, ReadsWritesAndNoticesAQuietOrClosedPeer) {
  TKinletTcpSocket Listener;
  Listener.Bind("127.0.0.1", 0);
  Listener.Listen(1);
  auto Client = std::make_unique<TKinletTcpSocket>();
  // One thread can connect before it accepts: the kernel completes the handshake and holds the
  // connection in the listen queue.
  Client->Connect(TEndpoint{false, "127.0.0.1", LocalPort(Listener.Handle()), 0});
  TKinletSocketTransport T(std::move(Client));
  auto Server = Listener.Accept();
  EXPECT_FALSE(T.IsSecure());
  EXPECT_EQ(T.PeerCertificateCount(), 0);
  try {
    T.PeerCertificate(0);
    ADD_FAILURE() << "a certificate from a plain stream";
  } catch (const std::out_of_range& E) {
    EXPECT_STREQ(E.what(), "peer certificate index 0 is out of range");
  }
  EXPECT_TRUE(T.Connected());
  EXPECT_FALSE(T.InputPending());
  T.Write("ping", 4);
  char Buffer[8];
  Server->ReceiveExact(Buffer, 4);
  EXPECT_EQ(std::string(Buffer, 4), "ping");
  Server->SendAll("pong", 4);
  EXPECT_TRUE(T.InputPending());
  // Read asks for 8 bytes and returns with the 4 that have arrived, where ReceiveExact would wait
  // for the full count.
  EXPECT_EQ(T.Read(Buffer, sizeof Buffer), 4u);
  EXPECT_FALSE(T.InputPending());
  T.SetTimeout(-1);
  EXPECT_EQ(T.Socket().Timeout(), 0);
  Server->Close();
  // A peer's close counts as pending input, so a caller that polls first still gets to the Read
  // that returns 0.
  EXPECT_TRUE(T.InputPending());
  EXPECT_EQ(T.Read(Buffer, sizeof Buffer), 0u);
  EXPECT_FALSE(T.Connected());
  T.Close();
  EXPECT_FALSE(T.InputPending());
}

}  // namespace
}  // namespace Kinlet
