// Byte building and picking for tests that script one side of a TLS
// handshake by hand: the scripted peers and the record tests assemble
// messages from big-endian fields, and several read the client's x25519
// share back out of the ClientHello it sent.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <vector>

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

// The data of one extension of a ClientHello record (record header,
// handshake header, version, random, session id, suites, compression,
// then the extensions); empty when the hello carries none of that type.
inline Kinlet::TBytes ClientHelloExtension(const Kinlet::TBytes& Record, size_t Wanted) {
  size_t At = 5 + 4 + 2 + 32;
  At += 1 + Record.at(At);
  At += 2 + ((Record.at(At) << 8) | Record.at(At + 1));
  At += 1 + Record.at(At);
  const size_t End = At + 2 + ((Record.at(At) << 8) | Record.at(At + 1));
  for (At += 2; At + 4 <= End;) {
    const size_t Type = (Record.at(At) << 8) | Record.at(At + 1);
    const size_t Length = (Record.at(At + 2) << 8) | Record.at(At + 3);
    if (Type == Wanted && At + 4 + Length <= Record.size())
      return Kinlet::TBytes(Record.begin() + static_cast<std::ptrdiff_t>(At + 4),
                            Record.begin() + static_cast<std::ptrdiff_t>(At + 4 + Length));
    At += 4 + Length;
  }
  return {};
}

// The 32-byte x25519 key share of a ClientHello record (the first share of
// its key_share extension); empty when the hello carries none.
inline Kinlet::TBytes ClientHelloKeyShare(const Kinlet::TBytes& Record) {
  const Kinlet::TBytes Shares = ClientHelloExtension(Record, 51);
  if (Shares.size() < 38) return {};
  return Kinlet::TBytes(Shares.begin() + 6, Shares.begin() + 38);
}

// The signature schemes a ClientHello record offers, in its order.
inline std::vector<uint16_t> ClientHelloSignatureSchemes(const Kinlet::TBytes& Record) {
  const Kinlet::TBytes List = ClientHelloExtension(Record, 13);
  std::vector<uint16_t> Codes;
  for (size_t At = 2; At + 1 < List.size(); At += 2) Codes.push_back(static_cast<uint16_t>((List[At] << 8) | List[At + 1]));
  return Codes;
}

}  // namespace Meterix::Testing
