// Fuzz target: a peer's usage answer as the client reads it, bare or keyed;
// the byte after the form picks the first day asked for.  Findings: an
// answer taken with a record out of range or an hour twice, more records
// than one answer may hold, or records that do not encode back to exactly
// what was received.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <set>
#include <utility>

#include "fuzz/peer_fuzz_input.h"

using namespace Meterix;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  PeerFuzz::TInput In = PeerFuzz::Split(Data, Size);
  if (In.Message.empty()) return 0;
  const double FromDay = PeerFuzz::Today - In.Message[0];
  TPeerBytes M(In.Message.begin() + 1, In.Message.end());
  const TPeerNonce Ns = PeerFuzz::Nonce(0x5A), Nc = PeerFuzz::Nonce(0xC3);
  if (In.SignIt && M.size() >= 4 + PeerTagSize) {
    const size_t Body = M.size() - PeerTagSize;
    const TPeerBytes T = In.Key->Tag({{reinterpret_cast<const uint8_t*>("MXP1R"), 5},
                                      {Ns.data(), PeerNonceSize},
                                      {Nc.data(), PeerNonceSize},
                                      {M.data(), Body}});
    std::memcpy(M.data() + Body, T.data(), PeerTagSize);
  }
  std::vector<TPeerUsageRecord> Records;
  if (DecodePeerAnswer(M.data(), M.size(), *In.Key, Ns, Nc, FromDay, PeerFuzz::Today, Records) !=
      TPeerRefusal::prNone)
    return 0;
  if (Records.size() > PeerMaxRecords) abort();
  std::set<std::pair<double, int32_t>> Seen;
  for (const TPeerUsageRecord& R : Records) {
    if (!ValidPeerUsageDay(R.Day, PeerFuzz::Today) || R.Day != std::floor(R.Day) || R.Day < FromDay) abort();
    if (R.Hour < 0 || R.Hour > 23 || !Seen.insert({R.Day, R.Hour}).second) abort();
    if (R.DataIn < 0 || R.DataIn > PeerMaxHourBytes || R.DataOut < 0 || R.DataOut > PeerMaxHourBytes) abort();
  }
  if (EncodePeerAnswer(Records, *In.Key, Ns, Nc) != M) abort();
  return 0;
}
