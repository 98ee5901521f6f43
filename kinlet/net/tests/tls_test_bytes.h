// Byte building and picking for tests that script one side of a TLS
// handshake by hand: the scripted peers and the record tests assemble
// messages from big-endian fields, and several read the client's x25519
// share back out of the ClientHello it sent.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>

#include "kinlet/net/tls/tls_bytes.h"

namespace Meterix::Testing {

inline Kinlet::TBytes Cat(std::initializer_list<Kinlet::TBytes> Parts) {
  Kinlet::TBytes Out;
  for (const Kinlet::TBytes& P : Parts) Out.insert(Out.end(), P.begin(), P.end());
  return Out;
}

inline Kinlet::TBytes U16(size_t V) { return {static_cast<uint8_t>(V >> 8), static_cast<uint8_t>(V)}; }

inline Kinlet::TBytes U24(size_t V) {
  return {static_cast<uint8_t>(V >> 16), static_cast<uint8_t>(V >> 8), static_cast<uint8_t>(V)};
}

// The 32-byte x25519 key share of a ClientHello record (record header,
// handshake header, version, random, session id, suites, compression,
// then the extensions); empty when the hello carries none.
inline Kinlet::TBytes ClientHelloKeyShare(const Kinlet::TBytes& Record) {
  size_t At = 5 + 4 + 2 + 32;
  At += 1 + Record.at(At);
  At += 2 + ((Record.at(At) << 8) | Record.at(At + 1));
  At += 1 + Record.at(At);
  const size_t End = At + 2 + ((Record.at(At) << 8) | Record.at(At + 1));
  for (At += 2; At + 4 <= End;) {
    const size_t Type = (Record.at(At) << 8) | Record.at(At + 1);
    const size_t Length = (Record.at(At + 2) << 8) | Record.at(At + 3);
    if (Type == 51 && At + 42 <= Record.size())
      return Kinlet::TBytes(Record.begin() + static_cast<std::ptrdiff_t>(At + 10),
                            Record.begin() + static_cast<std::ptrdiff_t>(At + 42));
    At += 4 + Length;
  }
  return {};
}

}  // namespace Meterix::Testing
