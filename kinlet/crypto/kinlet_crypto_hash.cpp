/*
 * Checks each piece of input, passes it to the engine created for the chosen hash, and ends the
 * message in Finish.
 */
#include "kinlet/crypto/kinlet_crypto_hash.h"

#include "kinlet/crypto/crypto_checks.h"

namespace Kinlet::Crypto {

TKinletCryptoHash::TKinletCryptoHash(TKinletCryptoHashAlgorithm Kind)
    : FEngine(CreateHashAlgorithm(Kind)), FKind(Kind) {}

TKinletCryptoHash::~TKinletCryptoHash() = default;

int TKinletCryptoHash::HashSize() const { return FEngine->GetHashSize(); }

void TKinletCryptoHash::Update(const TBytes& Data) {
  CheckSizeLimit(Data, "Data");
  // The size check comes first because this cast would cut a larger size down to 32 bits.
  Update(Data, 0, static_cast<int32_t>(Data.size()));
}

void TKinletCryptoHash::Update(const TBytes& Data, int32_t Offset, int32_t Count) {
  CheckBufferRange(Data, Offset, Count);
  if (Count > 0) FEngine->TransformBytes(Data.data() + Offset, Count);
}

void TKinletCryptoHash::Update(const void* Buffer, int64_t Size) {
  CheckBuffer(Buffer, Size);
  if (Size > 0) FEngine->TransformBytes(Buffer, Size);
}

// The empty array adds no bytes; the call only closes the message fed through Update.
TBytes TKinletCryptoHash::Finish() { return FEngine->ComputeHash(TBytes()); }

}  // namespace Kinlet::Crypto
