#include "kinlet/crypto/hmac.h"

#include <algorithm>

#include "kinlet/crypto/crypto_error.h"
#include "kinlet/crypto/secure_wipe.h"

namespace Kinlet::Crypto {

THMAC::THMAC(THashAlgorithmClass HashClass, const TBytes& Key) {
  if (HashClass == nullptr) throw EKinletCryptoError::CreateCode(TKinletCryptoErrorCode::seInvalidInputArgs);
  FInner = HashClass->Create();
  FOuter = HashClass->Create();
  FInnerKeyed = HashClass->Create();
  FOuterKeyed = HashClass->Create();
  FBlockSize = FInner->GetHashSize() >= 33 ? 128 : 64;
  const auto Block = static_cast<size_t>(FBlockSize);
  // K0 and the pad are sized once so that no reallocation leaves key
  // bytes behind.
  TBytes K0(Block, 0), Pad(Block, 0);
  TWipeGuard Wipe(K0, Pad);
  if (Key.size() <= Block) {
    std::copy(Key.begin(), Key.end(), K0.begin());
  } else {
    TBytes Digest = FInner->ComputeHash(Key);
    TWipeGuard WipeDigest(Digest);
    std::copy(Digest.begin(), Digest.end(), K0.begin());
  }
  for (size_t I = 0; I < Block; ++I) Pad[I] = K0[I] ^ 0x36;
  FInnerKeyed->TransformBytes(Pad.data(), static_cast<int64_t>(Block));
  for (size_t I = 0; I < Block; ++I) Pad[I] = K0[I] ^ 0x5C;
  FOuterKeyed->TransformBytes(Pad.data(), static_cast<int64_t>(Block));
  Initialize();
}

// The hash objects wipe their states and digests as they go.
THMAC::~THMAC() = default;

void THMAC::Initialize() {
  FInner->AssignState(*FInnerKeyed);
  FStarted = false;
}

int THMAC::GetHashSize() const { return FInner->GetHashSize(); }

void THMAC::AssignState(const THashAlgorithm& Source) {
  const auto& S = SameClass<THMAC>(Source);
  // The hash objects check that both sides hash alike.
  FInnerKeyed->AssignState(*S.FInnerKeyed);
  FOuterKeyed->AssignState(*S.FOuterKeyed);
  FInner->AssignState(*S.FInner);
  FBlockSize = S.FBlockSize;
  FStarted = S.FStarted;
}

void THMAC::HashCore(const uint8_t* Data, int64_t Count) { FInner->TransformBytes(Data, Count); }

TBytes THMAC::HashFinal() {
  TBytes Mac(static_cast<size_t>(GetHashSize()));
  HashFinalInto(Mac.data());
  return Mac;
}

void THMAC::HashFinalInto(uint8_t* Out) {
  uint8_t InnerDigest[64];
  FInner->TransformFinalInto(nullptr, 0, InnerDigest);
  FOuter->AssignState(*FOuterKeyed);
  FOuter->TransformFinalInto(InnerDigest, FInner->GetHashSize(), Out);
  SecureWipe(InnerDigest, sizeof InnerDigest);
  // Ready for the next message even when the caller goes on without
  // Initialize (a second TransformFinalBytes).
  FInner->AssignState(*FInnerKeyed);
}

}  // namespace Kinlet::Crypto
