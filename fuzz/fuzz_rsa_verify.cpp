// Fuzz target: RSA signature verification and the PSS encoding check on
// arbitrary bytes.  The first bytes choose the hash, the scheme (2 and
// above are no scheme), the salt length and how the rest splits into
// digest, signature, modulus and exponent.  Every call must answer True or
// False; nothing may raise for a hash of the table.
#include <cstdint>
#include <cstdlib>

#include "kinlet/crypto/public_key.h"

using namespace Kinlet::Crypto;

namespace {

// Takes the next Count bytes (fewer when the input ends).
TBytes Take(const uint8_t*& Data, size_t& Size, size_t Count) {
  if (Count > Size) Count = Size;
  TBytes Out(Data, Data + Count);
  Data += Count;
  Size -= Count;
  return Out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  if (Size < 8) return 0;
  const auto Hash = static_cast<TKinletCryptoHashAlgorithm>(Data[0] % 6);
  const auto Scheme = static_cast<TKinletCryptoRsaScheme>(Data[1] % 4);
  const int32_t Salt = static_cast<int8_t>(Data[2]);
  const size_t DigestLength = Data[3] % 80, ModulusLength = Data[4] * 2u % 520, ExponentLength = 1 + Data[5] % 8;
  const int32_t ModulusBits = (Data[6] << 8) | Data[7];
  Data += 8;
  Size -= 8;
  const TBytes Digest = Take(Data, Size, DigestLength);
  const TBytes Modulus = Take(Data, Size, ModulusLength);
  const TBytes Exponent = Take(Data, Size, ExponentLength);
  const TBytes Signature = Take(Data, Size, Size);
  (void)RsaVerifySignature(Hash, Scheme, Digest, Signature, Modulus, Exponent, Salt);
  // The encoding checks take the message as it is, any length.
  (void)EmsaPssVerify(Hash, Digest, Signature, ModulusBits, Salt);
  (void)EmsaPkcs1v15Verify(Hash, Digest, Signature);
  return 0;
}
