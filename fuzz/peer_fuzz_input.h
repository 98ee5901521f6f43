// What the peer decoders' fuzz targets share: the first byte picks the form
// (bare, keyed with a tag the target computes over the rest, so the checks
// behind the tag are reached, or keyed as received), the rest is the
// message.
#pragma once

#include <cstddef>
#include <cstdint>

#include "services/peer_wire.h"

namespace Meterix::PeerFuzz {

constexpr double Today = 46000;

inline const TPeerKey& Key() {
  static const TPeerKey K = TPeerKey::Derive("fuzzing shared key");
  return K;
}

inline TPeerNonce Nonce(uint8_t Fill) {
  TPeerNonce N;
  N.fill(Fill);
  return N;
}

struct TInput {
  const TPeerKey* Key = nullptr;
  bool SignIt = false;
  TPeerBytes Message;
};

inline TInput Split(const uint8_t* Data, size_t Size) {
  static const TPeerKey Bare;
  TInput In;
  const uint8_t Mode = Size ? Data[0] % 3 : 0;
  In.Key = Mode == 0 ? &Bare : &Key();
  In.SignIt = Mode == 1;
  if (Size) In.Message.assign(Data + 1, Data + Size);
  return In;
}

}  // namespace Meterix::PeerFuzz
