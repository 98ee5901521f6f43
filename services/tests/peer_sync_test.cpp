// Two sync engines on loopback addresses of a network namespace of the
// test's own, each on its own database file:
// they exchange their usage in the bare form and with the same key, not
// with different keys, and strangers outside the subnets get nothing.
#include "services/peer_sync.h"

#include <gtest/gtest.h>

#include <string>

#include "kinlet/net/socket/tcp_socket.h"
#include "kinlet/net/socket/udp_socket.h"
#include "services/tests/peer_instance.h"
#include "tests/support/own_network_namespace.h"
#include "tests/support/wait_for.h"

namespace Meterix {
namespace {

// The fixed sync port is bound in a network namespace of each case's own,
// never in the machine's, where a running program may hold it.
class PeerSyncEngine : public ::testing::Test {
 protected:
  void SetUp() override { METERIX_OWN_NETWORK_NAMESPACE(); }
};

using Testing::Sqlite3;
using Testing::Told;
using TInstance = Testing::TPeerInstance;

const std::string AlphaHours =
    "(1, 1, '2026-03-01', 5, 100, 10), (2, 2, '2026-03-01', 5, 20, 2), (1, 2, '2026-03-02', 23, 7, 7)";
const std::string BetaHours = "(1, 1, '2026-03-02', 1, 5, 50), (2, 1, '2026-03-02', 2, 1, 1)";

TEST_F(PeerSyncEngine, TwoInstancesExchangeTheirHourlyUsage) {
  struct TCase {
    const char* What;
    std::string KeyA, KeyB;
  };
  for (const TCase& C : {TCase{"bare form", "", ""}, TCase{"same key", "twelve chars+", "twelve chars+"}}) {
    TInstance A("alpha", "127.0.0.2", "127.0.0.3", C.KeyA), B("beta", "127.0.0.3", "127.0.0.2", C.KeyB);
    A.Seed(AlphaHours);
    B.Seed(BetaHours);
    A.Sync->SetEnabled(true);
    B.Sync->SetEnabled(true);
    ASSERT_TRUE(A.WaitStores(1) && B.WaitStores(1)) << C.What << Told(A) << Told(B);
    EXPECT_EQ(B.Copy("alpha"), A.Offered()) << C.What;
    EXPECT_EQ(A.Copy("beta"), B.Offered()) << C.What;
    // A new hour spreads at the next announcement.
    A.Seed("(1, 1, '2026-03-02', 23, 1000, 1000)");
    ASSERT_TRUE(B.Stored.WaitFor([&] { return B.Copy("alpha") == A.Offered(); })) << C.What;
    EXPECT_EQ(B.Sync->Refused(TPeerRefusal::prTag), 0u) << C.What;
    A.Sync->SetEnabled(false);
    B.Sync->SetEnabled(false);
    EXPECT_EQ(A.Sync->Connections() + B.Sync->Connections(), 0) << C.What << ": switching off cuts every exchange";
  }
}

TEST_F(PeerSyncEngine, DifferentKeysDoNotSync) {
  TInstance A("alpha", "127.0.0.4", "127.0.0.5", "the key of alpha"), B("beta", "127.0.0.5", "127.0.0.4", "");
  A.Seed(AlphaHours);
  B.Seed(BetaHours);
  A.Sync->SetEnabled(true);
  B.Sync->SetEnabled(true);
  // Each hears the other's form and refuses it by its length.
  ASSERT_TRUE(Testing::WaitFor([&] {
    return A.Sync->Refused(TPeerRefusal::prLength) >= 2 && B.Sync->Refused(TPeerRefusal::prLength) >= 2;
  }));
  EXPECT_EQ(A.Copy("beta"), "");
  EXPECT_EQ(B.Copy("alpha"), "");
}

TEST_F(PeerSyncEngine, StrangersAndSpoofedPortsGetNothing) {
  TInstance A("alpha", "127.0.0.6", "127.0.0.7", "");
  A.Seed(AlphaHours);
  A.Sync->SetEnabled(true);
  TPeerAnnouncement Ann;
  Ann.InstanceId.fill(1);
  Ann.Name = "stranger";
  Ann.MaxDay = 1;
  const TPeerBytes D = EncodePeerAnnouncement(Ann, TPeerKey());
  struct TCase {
    const char* What;
    std::string From;
    uint16_t Port;
    TPeerRefusal Reason;
  };
  for (const TCase& C : {TCase{"outside the subnets", "127.0.1.9", PeerSyncPort, TPeerRefusal::prOutsideSubnets},
                         TCase{"from port 4444", "127.0.0.9", 4444, TPeerRefusal::prSourcePort}}) {
    Kinlet::TKinletUdpSocket U;
    U.Bind(C.From, C.Port);
    // Sent again every 20 ms until counted: the first may come before the
    // instance's thread has bound its port.
    ASSERT_TRUE(Testing::WaitFor([&] {
      U.SendTo({false, "127.0.0.6", PeerSyncPort, 0}, D.data(), D.size());
      U.WaitReadable(20);
      return A.Sync->Refused(C.Reason) > 0;
    })) << C.What;
  }
  // A TCP client from outside is closed without a byte.
  Kinlet::TKinletTcpSocket T;
  T.Bind("127.0.1.9", 0);
  T.Connect({false, "127.0.0.6", PeerSyncPort, 0});
  uint8_t Byte;
  EXPECT_EQ(T.Receive(&Byte, 1), 0u);
  EXPECT_EQ(Sqlite3(A.File(), "SELECT COUNT(*) FROM PEER"), "0\n");
  EXPECT_EQ(A.Sync->Connections(), 0);
}

}  // namespace
}  // namespace Meterix
