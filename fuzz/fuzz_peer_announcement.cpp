// Fuzz target: a peer announcement datagram, bare or keyed (with the time
// it was sent under the tag).  Findings: an
// announcement taken with a day outside the range, an unusable name, this
// computer's own name or instance, or bytes that do not encode back to
// exactly what was received.
#include <cstdint>
#include <cstdlib>

#include "fuzz/peer_fuzz_input.h"

using namespace Meterix;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  PeerFuzz::TInput In = PeerFuzz::Split(Data, Size);
  TPeerBytes& M = In.Message;
  if (In.SignIt && M.size() == PeerAnnouncementSize + PeerSentSize) {
    const TPeerBytes T = In.Key->Tag({{reinterpret_cast<const uint8_t*>("MXP2A"), 5}, {M.data(), M.size()}});
    M.insert(M.end(), T.begin(), T.end());
  }
  TPeerLimits Limits;
  Limits.Today = PeerFuzz::Today;
  Limits.OwnName = "desk";
  Limits.OwnInstance = PeerFuzz::Nonce(0xAA);
  TPeerAnnouncement A;
  if (DecodePeerAnnouncement(M.data(), M.size(), *In.Key, Limits, A) != TPeerRefusal::prNone) return 0;
  if (A.MaxDay != 0 && !ValidPeerUsageDay(A.MaxDay, Limits.Today)) abort();
  if (!ValidPeerName(reinterpret_cast<const uint8_t*>(A.Name.data()), A.Name.size())) abort();
  if (A.Name == Limits.OwnName || A.InstanceId == Limits.OwnInstance) abort();
  if (EncodePeerAnnouncement(A, *In.Key) != M) abort();
  return 0;
}
