#include "kinlet/net/tls/tls_cbc_record_check.h"

#include "kinlet/crypto/byte_routines.h"
#include "kinlet/crypto/constant_time_declassify.h"
#include "kinlet/crypto/secure_wipe.h"

namespace Kinlet {

using Crypto::ConstantTimeEqualMask;
using Crypto::ConstantTimeLessMask;

bool CheckCbcRecordConstantTime(Crypto::TKinletCryptoHashAlgorithm MacHash, int32_t MacLength,
                                const TBytes& MacKey, uint64_t Sequence, uint8_t ContentType,
                                uint16_t RecordVersion, const TBytes& Decrypted, size_t& ContentLength) {
  ContentLength = 0;
  const size_t N = Decrypted.size();
  const auto M = static_cast<size_t>(MacLength);
  // Too short for a MAC and one padding byte: a public fact.
  if (M == 0 || M > 64 || N < M + 1) return false;

  const uint64_t Pad = Decrypted[N - 1];
  uint64_t Mismatch = 0;
  const size_t Scan = N < 256 ? N : 256;
  for (size_t I = 0; I < Scan; ++I) {
    const uint64_t InPadding = ConstantTimeLessMask(I, Pad + 1);
    Mismatch |= (Decrypted[N - 1 - I] ^ Pad) & InPadding;
  }
  uint64_t Good = ConstantTimeEqualMask(Mismatch, 0) & ~ConstantTimeLessMask(N, Pad + 1 + M);

  const size_t MaxLength = N - M - 1;
  const size_t MinLength = MaxLength > 255 ? MaxLength - 255 : 0;
  // With bad padding the length is a public dummy: the work stays the same.
  const uint64_t Length = ((MaxLength - Pad) & Good) | (MinLength & ~Good);

  TBytes Header(13);
  Crypto::PutUInt64BE(Sequence, Header.data(), 0);
  Header[8] = ContentType;
  Header[9] = static_cast<uint8_t>(RecordVersion >> 8);
  Header[10] = static_cast<uint8_t>(RecordVersion);
  Header[11] = static_cast<uint8_t>(Length >> 8);
  Header[12] = static_cast<uint8_t>(Length);
  TBytes Expected =
      Crypto::HmacSecretLength(MacHash, MacKey, Header, Decrypted.data(), Length, MinLength, MaxLength);

  // The received MAC starts at Length.  Every byte that may belong to it is
  // OR-ed into a ring of M bytes at a public index; the ring is then
  // rotated by the (secret) ring position of the MAC's first byte, in
  // log2(M) steps of masked selection.
  uint8_t Ring[64] = {};
  uint8_t Turned[64];
  uint64_t Started = 0, Offset = 0;
  size_t J = 0;
  for (size_t I = MinLength; I < N - 1; ++I) {
    const uint64_t AtStart = ConstantTimeEqualMask(I, Length);
    Started |= AtStart;
    const uint64_t InMac = Started & ConstantTimeLessMask(I, Length + M);
    Offset |= J & AtStart;
    Ring[J] |= static_cast<uint8_t>(Decrypted[I] & InMac);
    J = J + 1 == M ? 0 : J + 1;
  }
  for (unsigned Bit = 0; (size_t{1} << Bit) < M; ++Bit) {
    const size_t Shift = size_t{1} << Bit;
    const auto Take = static_cast<uint8_t>(0 - ((Offset >> Bit) & 1));
    for (size_t K = 0; K < M; ++K) {
      const uint8_t From = Ring[(K + Shift) % M];
      Turned[K] = static_cast<uint8_t>((From & Take) | (Ring[K] & ~Take));
    }
    for (size_t K = 0; K < M; ++K) Ring[K] = Turned[K];
  }
  Good &= ConstantTimeEqualMask(Crypto::ConstantTimeDiff(Expected.data(), Ring, M), 0);
  Crypto::SecureWipe(Ring, sizeof Ring);
  Crypto::SecureWipe(Turned, sizeof Turned);
  WipeTlsBytes(Expected);
  WipeTlsBytes(Header);

  uint8_t Outcome = static_cast<uint8_t>(Good & 1);
  Crypto::DeclassifySecretDerived(&Outcome, sizeof Outcome);
  if (Outcome == 0) return false;
  uint64_t Public = Length;
  Crypto::DeclassifySecretDerived(&Public, sizeof Public);
  ContentLength = static_cast<size_t>(Public);
  return true;
}

}  // namespace Kinlet
