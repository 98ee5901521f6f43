/*
 * Drives a subclass's HashCore, HashFinal and Initialize on behalf of callers, and keeps the
 * latest digest in FHashValue. The array overloads check the range and then pass a raw pointer on.
 * Of the finishing paths, TransformFinalBytes leaves the state finished, so Initialize must run
 * before a new message, while ComputeHash and TransformFinalInto initialise it themselves.
 */
#include "kinlet/crypto/hash_algorithm.h"

#include <cstring>
#include <typeinfo>

#include "kinlet/crypto/crypto_checks.h"
#include "kinlet/crypto/crypto_error.h"
#include "kinlet/crypto/secure_wipe.h"

namespace Kinlet::Crypto {

THashAlgorithm::~THashAlgorithm() { SecureRelease(FHashValue); }

void THashAlgorithm::TransformBlock(const TBytes& Data, int32_t Offset, int32_t Count) {
  CheckBufferRange(Data, Offset, Count);
  TransformBytes(Data.data() + Offset, Count);
}

int32_t THashAlgorithm::TransformBlock(const TBytes& Input, int32_t InputOffset, int32_t Count, TBytes& Output,
                                       int32_t OutputOffset) {
  CheckBufferRange(Input, InputOffset, Count);
  TransformBytes(Input.data() + InputOffset, Count);
  // The same array at another offset still gets the copy. The input is already absorbed by then,
  // so overwriting part of it cannot change the digest.
  if (&Output != &Input || OutputOffset != InputOffset) {
    CheckBufferRange(Output, OutputOffset, Count);
    // memmove, because the two ranges may overlap within one array.
    if (Count > 0) std::memmove(Output.data() + OutputOffset, Input.data() + InputOffset, static_cast<size_t>(Count));
  }
  return Count;
}

void THashAlgorithm::TransformBytes(const void* Data, int64_t Count) {
  FStarted = true;
  HashCore(static_cast<const uint8_t*>(Data), Count);
}

void THashAlgorithm::TransformFinalBlock(const TBytes& Data, int32_t Offset, int32_t Count) {
  CheckBufferRange(Data, Offset, Count);
  TransformFinalBytes(Data.data() + Offset, Count);
}

void THashAlgorithm::TransformFinalBytes(const void* Data, int64_t Count) {
  HashCore(static_cast<const uint8_t*>(Data), Count);
  ReplaceHashValue(HashFinal());
  FStarted = false;
}

void THashAlgorithm::TransformFinalInto(const void* Data, int64_t Count, uint8_t* Out) {
  HashCore(static_cast<const uint8_t*>(Data), Count);
  HashFinalInto(Out);
  Initialize();
  FStarted = false;
}

void THashAlgorithm::HashFinalInto(uint8_t* Out) {
  TBytes Digest = HashFinal();
  std::memcpy(Out, Digest.data(), Digest.size());
  SecureRelease(Digest);
}

TBytes THashAlgorithm::ComputeHash(const TBytes& Data) {
  // Must precede the narrowing of the size to int32_t below.
  CheckSizeLimit(Data, "Data");
  return ComputeHash(Data, 0, static_cast<int32_t>(Data.size()));
}

TBytes THashAlgorithm::ComputeHash(const TBytes& Data, int32_t Offset, int32_t Count) {
  CheckBufferRange(Data, Offset, Count);
  HashCore(Data.data() + Offset, Count);
  ReplaceHashValue(HashFinal());
  Initialize();
  return FHashValue;
}

void THashAlgorithm::CheckSameClass(const THashAlgorithm& Source) const {
  // Compares exact dynamic types, so even a derived class is refused; the static_cast in SameClass
  // relies on this.
  if (typeid(Source) != typeid(*this)) throw EKinletCryptoError::CreateCode(TKinletCryptoErrorCode::seInvalidInputArgs);
}

void THashAlgorithm::ReplaceHashValue(TBytes Digest) {
  // The old digest is wiped before the move, which would otherwise release its bytes unwiped.
  SecureRelease(FHashValue);
  FHashValue = std::move(Digest);
}

}  // namespace Kinlet::Crypto
