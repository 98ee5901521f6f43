#include "kinlet/crypto/hmac.h"

#include <algorithm>

#include "kinlet/crypto/crypto_error.h"
#include "kinlet/crypto/secure_wipe.h"

namespace Kinlet::Crypto {

THMAC::THMAC(THashAlgorithmClass HashClass, const TBytes& Key) {
  if (HashClass == nullptr) throw EKinletCryptoError::CreateCode(TKinletCryptoErrorCode::seInvalidInputArgs);
  FInner = HashClass->Create();
  FBlockSize = FInner->GetHashSize() >= 33 ? 128 : 64;
  FKey = Key;
  const auto block = static_cast<size_t>(FBlockSize);
  // K0 is sized once so that no reallocation leaves key bytes behind.
  TBytes k0(block, 0);
  TWipeGuard wipeK0(k0);
  if (FKey.size() <= block) {
    std::copy(FKey.begin(), FKey.end(), k0.begin());
  } else {
    FInner->Initialize();
    TBytes digest = FInner->ComputeHash(FKey);
    TWipeGuard wipeDigest(digest);
    std::copy(digest.begin(), digest.end(), k0.begin());
  }
  FInnerPad.resize(block);
  FOuterPad.resize(block);
  for (size_t i = 0; i < block; ++i) {
    FInnerPad[i] = k0[i] ^ 0x36;
    FOuterPad[i] = k0[i] ^ 0x5C;
  }
  Initialize();
}

THMAC::~THMAC() {
  SecureRelease(FKey);
  SecureRelease(FInnerPad);
  SecureRelease(FOuterPad);
  if (FInner) FInner->Initialize();
}

void THMAC::Initialize() {
  FInner->Initialize();
  FInnerStarted = false;
  FStarted = false;
}

int THMAC::GetHashSize() const { return FInner->GetHashSize(); }

void THMAC::FeedInnerPad() {
  if (FInnerStarted) return;
  FInner->TransformBytes(FInnerPad.data(), static_cast<int64_t>(FInnerPad.size()));
  FInnerStarted = true;
}

void THMAC::HashCore(const uint8_t* Data, int64_t Count) {
  FeedInnerPad();
  FInner->TransformBytes(Data, Count);
}

TBytes THMAC::HashFinal() {
  FeedInnerPad();
  FInner->TransformFinalBytes(nullptr, 0);
  TBytes innerDigest = FInner->HashValue();
  TWipeGuard wipeDigest(innerDigest);
  FInner->Initialize();
  FInner->TransformBytes(FOuterPad.data(), static_cast<int64_t>(FOuterPad.size()));
  FInner->TransformFinalBytes(innerDigest.data(), static_cast<int64_t>(innerDigest.size()));
  FInnerStarted = false;
  return FInner->HashValue();
}

}  // namespace Kinlet::Crypto
