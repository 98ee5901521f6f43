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
  const auto Block = static_cast<size_t>(FBlockSize);
  // K0 is sized once so that no reallocation leaves key bytes behind.
  TBytes K0(Block, 0);
  TWipeGuard WipeK0(K0);
  if (FKey.size() <= Block) {
    std::copy(FKey.begin(), FKey.end(), K0.begin());
  } else {
    FInner->Initialize();
    TBytes Digest = FInner->ComputeHash(FKey);
    TWipeGuard WipeDigest(Digest);
    std::copy(Digest.begin(), Digest.end(), K0.begin());
  }
  FInnerPad.resize(Block);
  FOuterPad.resize(Block);
  for (size_t I = 0; I < Block; ++I) {
    FInnerPad[I] = K0[I] ^ 0x36;
    FOuterPad[I] = K0[I] ^ 0x5C;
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
  TBytes InnerDigest = FInner->HashValue();
  TWipeGuard WipeDigest(InnerDigest);
  FInner->Initialize();
  FInner->TransformBytes(FOuterPad.data(), static_cast<int64_t>(FOuterPad.size()));
  FInner->TransformFinalBytes(InnerDigest.data(), static_cast<int64_t>(InnerDigest.size()));
  FInnerStarted = false;
  return FInner->HashValue();
}

}  // namespace Kinlet::Crypto
