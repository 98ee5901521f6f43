// The keyed form's tags checked against an independent implementation:
// Python's hashlib PBKDF2 and hmac compute the key and each message's tag
// from the secret and the bytes on the wire, so a slip in our key
// derivation, a label or the order of the tagged parts shows as a
// mismatch with what any other peer would compute.
#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "services/peer_wire.h"
#include "tests/support/temp_data_folder.h"

namespace Meterix {
namespace {

std::string Hex(const uint8_t* Data, size_t Size) {
  static const char Digits[] = "0123456789abcdef";
  std::string S;
  for (size_t I = 0; I < Size; ++I) S += {Digits[Data[I] >> 4], Digits[Data[I] & 15]};
  return S;
}
std::string Hex(const std::string& S) { return Hex(reinterpret_cast<const uint8_t*>(S.data()), S.size()); }

// Each input line: secret, label, the tagged bytes (all hex); each output
// line: the tag.  The key is derived once per secret, as the engine does.
constexpr char Oracle[] = R"(
import hashlib, hmac, sys
keys = {}
for line in sys.stdin:
    secret, label, data = (bytes.fromhex(x) for x in line.split())
    if secret not in keys:
        keys[secret] = hashlib.pbkdf2_hmac('sha256', secret, b'Meterix peer sync 1', 100000, 32)
    print(hmac.new(keys[secret], label + data, hashlib.sha256).hexdigest())
)";

TEST(PeerSyncWireOracle, TagsMatchAnIndependentPbkdf2AndHmac) {
  // ASCII of the shortest length allowed, UTF-8, and one longer than the
  // hash block, which HMAC hashes first.
  const std::vector<std::string> Secrets = {"twelve chars", "Schl\xC3\xBC" "ssel f\xC3\xBCr das B\xC3\xBCro \xE2\x82\xAC",
                                            std::string(100, 'k') + "!"};
  TPeerNonce Ns, Nc;
  for (size_t I = 0; I < Ns.size(); ++I) Ns[I] = uint8_t(I * 7 + 1), Nc[I] = uint8_t(0xF0 - I);
  TPeerAnnouncement A;
  A.InstanceId.fill(0x42);
  A.MaxDay = 46001;
  A.Name = "r\xC3\xA9" "ception";
  A.Sent = 1'800'000'000'123;
  std::vector<TPeerUsageRecord> Records;
  for (int H = 0; H < 30; ++H) Records.push_back({46000.0 + H / 24, H % 24, int64_t(H) << 40, H * 3});

  std::string Input;
  std::vector<std::string> Ours;
  for (const std::string& Secret : Secrets) {
    const TPeerKey Key = TPeerKey::Derive(Secret);
    const TPeerBytes Ann = EncodePeerAnnouncement(A, Key);
    const TPeerBytes Req = EncodePeerRequest(45990, Key, Ns, Nc);
    const TPeerBytes Ans = EncodePeerAnswer(Records, Key, Ns, Nc);
    ASSERT_EQ(Ann.size(), PeerKeyedAnnouncementSize);
    ASSERT_EQ(Req.size(), PeerKeyedRequestSize);
    ASSERT_EQ(Ans.size(), PeerAnswerSize(30, Key));
    const std::string S = Hex(Secret);
    // What the tag covers, as the other side would put it together from
    // what it sent and received.
    Input += S + " " + Hex(std::string("MXP2A")) + " " + Hex(Ann.data(), PeerAnnouncementSize + PeerSentSize) + "\n";
    Input += S + " " + Hex(std::string("MXP1Q")) + " " + Hex(Ns.data(), 16) + Hex(Nc.data(), 16) +
             Hex(Req.data(), PeerRequestSize) + "\n";
    Input += S + " " + Hex(std::string("MXP1R")) + " " + Hex(Ns.data(), 16) + Hex(Nc.data(), 16) +
             Hex(Ans.data(), Ans.size() - PeerTagSize) + "\n";
    Ours.push_back(Hex(Ann.data() + PeerAnnouncementSize + PeerSentSize, PeerTagSize));
    Ours.push_back(Hex(Req.data() + PeerRequestSize + PeerNonceSize, PeerTagSize));
    Ours.push_back(Hex(Ans.data() + Ans.size() - PeerTagSize, PeerTagSize));
    // The request carries the client's nonce in the clear after FromDay.
    EXPECT_EQ(Hex(Req.data() + PeerRequestSize, PeerNonceSize), Hex(Nc.data(), 16));
  }
  std::string Output;
  ASSERT_EQ(Testing::RunProgram({"python3", "-c", Oracle}, &Output, Input), 0);
  std::istringstream Lines(Output);
  for (size_t I = 0; I < Ours.size(); ++I) {
    std::string Theirs;
    ASSERT_TRUE(std::getline(Lines, Theirs)) << "the oracle gave " << I << " tags";
    EXPECT_EQ(Ours[I], Theirs) << "secret " << I / 3 << ", message " << I % 3;
  }
}

}  // namespace
}  // namespace Meterix
