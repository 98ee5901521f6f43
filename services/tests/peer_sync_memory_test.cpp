// The heap a whole answer of the most records one answer may hold takes
// while the real engine fetches, checks and stores it: at most twice the
// answer's own size, however the answer arrives.  The C++ heap is counted
// (tests/support/heap_peak.h); SQLite's page cache is not.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/formats/date_time.h"
#include "services/tests/fake_peer.h"
#include "services/tests/peer_instance.h"
#include "tests/support/own_network_namespace.h"
#include "tests/support/heap_peak.h"

namespace Meterix {
namespace {

// The fixed sync port is bound in a network namespace of each case's own,
// never in the machine's, where a running program may hold it.
class PeerSyncMemory : public ::testing::Test {
 protected:
  void SetUp() override { METERIX_OWN_NETWORK_NAMESPACE(); }
};

TEST_F(PeerSyncMemory, AWholeAnswerTakesAtMostTwiceItsSize) {
  const std::string Secret = "the office's shared key";
  const TPeerKey Key = TPeerKey::Derive(Secret);
  Testing::TPeerInstance A("alpha", "127.0.0.40", "127.0.0.99", Secret);
  A.Sync->SetEnabled(true);
  Testing::TFakePeer Peer("127.0.0.41");
  const double Day = Today();
  std::vector<TPeerUsageRecord> TenYears;
  for (uint32_t I = 0; I < PeerMaxRecords; ++I)
    TenYears.push_back({Day - PeerMaxRecords / 24 + 1 + I / 24, int32_t(I % 24), int64_t(I) * 1000, int64_t(I)});

  std::unique_ptr<Kinlet::TKinletTcpSocket> S =
      Peer.AnnounceUntilFetched(A.Host, [&] { return Testing::Announcement("archive", Day, Key); });
  ASSERT_TRUE(S);
  TPeerNonce Ns, Nc;
  Ns.fill(0x4E);
  S->SendAll(Ns.data(), Ns.size());
  uint8_t Request[PeerKeyedRequestSize];
  S->ReceiveExact(Request, sizeof Request);
  double FromDay = -1;
  ASSERT_EQ(DecodePeerRequest(Request, sizeof Request, Key, Ns, Day, FromDay, Nc), TPeerRefusal::prNone);
  const TPeerBytes Answer = EncodePeerAnswer(TenYears, Key, Ns, Nc);
  ASSERT_EQ(Answer.size(), PeerAnswerSize(PeerMaxRecords, Key));

  const int64_t Before = Testing::ResetHeapPeak();
  S->SendAll(Answer.data(), Answer.size());
  ASSERT_TRUE(A.WaitStores(1)) << Testing::Told(A);
  const int64_t Peak = Testing::HeapPeak - Before;
  EXPECT_LE(Peak, 2 * int64_t(PeerAnswerSize(PeerMaxRecords, TPeerKey()))) << "peak heap " << Peak << " bytes";
  EXPECT_EQ(A.Sync->Refused(TPeerRefusal::prRecord), 0u);
}

}  // namespace
}  // namespace Meterix
