/*
 * Reads big-endian integers and length-prefixed byte strings from a bounded range of a TLS
 * message. The reads all go through Take, which checks the range and moves the position; callers
 * finish with ExpectEnd when nothing may follow.
 */
#include "kinlet/net/tls/tls_reader.h"

#include "kinlet/net/tls/tls_error.h"

namespace Kinlet {

TKinletTlsReader::TKinletTlsReader(const TBytes& Bytes)
    : FData(Bytes), FPosition(0), FLimit(static_cast<int32_t>(Bytes.size())) {}

TKinletTlsReader::TKinletTlsReader(const TBytes& Bytes, int32_t Offset, int32_t Count) : FData(Bytes) {
  if (!TlsRangeInside(static_cast<int64_t>(Bytes.size()), Offset, Count))
    throw EKinletTlsError("TLS message range is out of bounds", TlsAlert::DecodeError);
  FPosition = Offset;
  FLimit = Offset + Count;
}

const uint8_t* TKinletTlsReader::Take(int32_t N) {
  // Comparing with Remaining avoids the overflow that FPosition + N could cause. The throw comes
  // before the position moves.
  if (N < 0 || N > Remaining()) throw EKinletTlsError("Truncated TLS message", TlsAlert::DecodeError);
  const uint8_t* At = FData.data() + FPosition;
  FPosition += N;
  return At;
}

uint8_t TKinletTlsReader::ReadUInt8() { return *Take(1); }

uint16_t TKinletTlsReader::ReadUInt16() {
  const uint8_t* P = Take(2);
  return static_cast<uint16_t>((P[0] << 8) | P[1]);
}

uint32_t TKinletTlsReader::ReadUInt24() {
  const uint8_t* P = Take(3);
  return (static_cast<uint32_t>(P[0]) << 16) | (static_cast<uint32_t>(P[1]) << 8) | P[2];
}

uint32_t TKinletTlsReader::ReadUInt32() {
  const uint8_t* P = Take(4);
  return (static_cast<uint32_t>(P[0]) << 24) | (static_cast<uint32_t>(P[1]) << 16) |
         (static_cast<uint32_t>(P[2]) << 8) | P[3];
}

TBytes TKinletTlsReader::ReadBytes(int32_t N) {
  const uint8_t* P = Take(N);
  return TBytes(P, P + N);
}

// The length is read first, then that many bytes: 2, 7, 9 yields 7, 9, and a zero length yields an
// empty array. If the body is short, the position stays after the length.
TBytes TKinletTlsReader::ReadVector8() { return ReadBytes(ReadUInt8()); }
TBytes TKinletTlsReader::ReadVector16() { return ReadBytes(ReadUInt16()); }
TBytes TKinletTlsReader::ReadVector24() { return ReadBytes(static_cast<int32_t>(ReadUInt24())); }

void TKinletTlsReader::ExpectEnd() const {
  if (Remaining() != 0) throw EKinletTlsError("Trailing data in TLS message", TlsAlert::DecodeError);
}

}  // namespace Kinlet
