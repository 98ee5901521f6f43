/*
 * Wraps one keyed THMAC: Update checks its input and feeds it, Finish closes the message, and
 * Reset starts over under the same key without needing it again.
 */
#include "kinlet/crypto/kinlet_crypto_hmac.h"

#include "kinlet/crypto/crypto_checks.h"

namespace Kinlet::Crypto {

TKinletCryptoHmac::TKinletCryptoHmac(TKinletCryptoHashAlgorithm Kind, const TBytes& Key)
    : FEngine(std::make_unique<THMAC>(HashAlgorithmClass(Kind), Key)), FKind(Kind) {}

TKinletCryptoHmac::~TKinletCryptoHmac() = default;

int TKinletCryptoHmac::MacSize() const { return FEngine->GetHashSize(); }

void TKinletCryptoHmac::Reset() { FEngine->Initialize(); }

void TKinletCryptoHmac::Update(const TBytes& Data) {
  CheckSizeLimit(Data, "Data");
  Update(Data, 0, static_cast<int32_t>(Data.size()));
}

void TKinletCryptoHmac::Update(const TBytes& Data, int32_t Offset, int32_t Count) {
  CheckBufferRange(Data, Offset, Count);
  // An empty range is valid but never reaches the engine.
  if (Count > 0) FEngine->TransformBytes(Data.data() + Offset, Count);
}

void TKinletCryptoHmac::Update(const void* Buffer, int64_t Size) {
  CheckBuffer(Buffer, Size);
  if (Size > 0) FEngine->TransformBytes(Buffer, Size);
}

TBytes TKinletCryptoHmac::Finish() { return FEngine->ComputeHash(TBytes()); }

void TKinletCryptoHmac::Finish(uint8_t* Out) {
  // Out carries no length, so the caller must provide MacSize() bytes; a truncated MAC has to be
  // cut from a full one.
  CheckBuffer(Out, MacSize());
  FEngine->TransformFinalInto(nullptr, 0, Out);
}

}  // namespace Kinlet::Crypto
