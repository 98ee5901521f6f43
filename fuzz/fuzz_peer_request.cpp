// Fuzz target: a peer's usage request as the server reads it, bare or
// keyed.  Findings: a first day taken that is not finite or outside the
// range, or a request that does not encode back to what was received.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "fuzz/peer_fuzz_input.h"

using namespace Meterix;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  PeerFuzz::TInput In = PeerFuzz::Split(Data, Size);
  TPeerBytes& M = In.Message;
  const TPeerNonce Ns = PeerFuzz::Nonce(0x5A);
  if (In.SignIt && M.size() == PeerKeyedRequestSize) {
    const TPeerBytes T = In.Key->Tag({{reinterpret_cast<const uint8_t*>("MXP1Q"), 5},
                                      {Ns.data(), PeerNonceSize},
                                      {M.data() + PeerRequestSize, PeerNonceSize},
                                      {M.data(), PeerRequestSize}});
    std::memcpy(M.data() + PeerRequestSize + PeerNonceSize, T.data(), PeerTagSize);
  }
  double FromDay = -1;
  TPeerNonce Nc{};
  if (DecodePeerRequest(M.data(), M.size(), *In.Key, Ns, PeerFuzz::Today, FromDay, Nc) != TPeerRefusal::prNone)
    return 0;
  if (!ValidPeerDay(FromDay, PeerFuzz::Today)) abort();
  if (EncodePeerRequest(FromDay, *In.Key, Ns, Nc) != M) abort();
  return 0;
}
