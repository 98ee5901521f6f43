#include "kinlet/crypto/symmetric_algorithm.h"

#include <algorithm>
#include <cstring>

#include "kinlet/crypto/byte_routines.h"
#include "kinlet/crypto/crypto_checks.h"
#include "kinlet/crypto/crypto_error.h"
#include "kinlet/crypto/secure_wipe.h"
#include "kinlet/crypto/system_random.h"

namespace Kinlet::Crypto {

bool TKeySizes::IsValid(int32_t Bits) const {
  if (SkipSize <= 0) return Bits == MinSize;
  for (int32_t size = MinSize; size <= MaxSize; size += SkipSize)
    if (Bits == size) return true;
  return false;
}

std::string TKeySizes::Describe() const {
  std::string text = std::to_string(MinSize);
  if (SkipSize >= 1)
    for (int32_t size = MinSize + SkipSize; size <= MaxSize; size += SkipSize) text += ", " + std::to_string(size);
  return text;
}

TSymmetricAlgorithm::TSymmetricAlgorithm(int BlockSize, int KeyScheduleSize, TKeySizes Sizes)
    : FBlockSize(BlockSize),
      FKeySchedule(static_cast<size_t>(KeyScheduleSize)),
      FWorking(static_cast<size_t>(BlockSize)),
      FIV(static_cast<size_t>(BlockSize)),
      FScratch(static_cast<size_t>(BlockSize)),
      FKeySizes(Sizes),
      FKeySize(Sizes.MaxSize / 8) {}

TSymmetricAlgorithm::~TSymmetricAlgorithm() { Clear(); }

void TSymmetricAlgorithm::Clear() {
  FKeySet = false;
  SecureWipe(FIV);
  SecureWipe(FWorking);
  SecureWipe(FScratch);
  SecureWipe(FKeySchedule);
  SecureWipe(FTag, sizeof FTag);
  SecureRelease(FAdditionalData);
  SecureRelease(FExpectedTag);
}

void TSymmetricAlgorithm::CheckKeyLength(size_t Bytes) {
  Clear();
  if (Bytes > 0x0FFFFFFF || !FKeySizes.IsValid(static_cast<int32_t>(Bytes * 8)))
    throw EKinletCryptoError::CreateFmt("Invalid key size for %s: expected %s bits",
                                        {ClassName(), FKeySizes.Describe()},
                                        TKinletCryptoErrorCode::seInvalidInputArgs);
}

void TSymmetricAlgorithm::FinishKey(const uint8_t* IV) {
  if (IV == nullptr) {
    EncryptBlock(FIV.data());
  } else if (IV != FIV.data()) {
    std::memcpy(FIV.data(), IV, FIV.size());
  }
  FWorking = FIV;
  FKeySet = true;
  if (FMode == ModeAuthenticated) InitAuthentication();
}

void TSymmetricAlgorithm::SetKey(const TBytes& Key) {
  FKeySize = static_cast<int>(Key.size());
  ExpandKey(Key, FIV.data());
}

void TSymmetricAlgorithm::SetMode(uint8_t Mode) {
  if (Mode == FMode) return;
  if (Mode == ModeAuthenticated && !SupportsAead())
    throw EKinletCryptoError::Create("GCM requires a 128-bit block cipher");
  if (Mode > ModeAuthenticated) throw EKinletCryptoError::Create("Unsupported cipher mode");
  FMode = Mode;
  if (FMode == ModeAuthenticated && FKeySet) InitAuthentication();
}

void TSymmetricAlgorithm::RaiseNotInitialized() const {
  throw EKinletCryptoError::CreateFmt("%s is not initialized; set its key first", {ClassName()});
}

void TSymmetricAlgorithm::RequireKey() const {
  if (!FKeySet) RaiseNotInitialized();
}

void TSymmetricAlgorithm::Reset() { FWorking = FIV; }

void TSymmetricAlgorithm::SetIV(const uint8_t* Data, size_t Count) {
  if (Count == 0 || Count > FIV.size() || Data == nullptr)
    throw EKinletCryptoError::Create("The initialization vector is invalid");
  std::memcpy(FIV.data(), Data, Count);
  FWorking = FIV;
}

void TSymmetricAlgorithm::IncrementCounter() {
  for (size_t i = FIV.size(); i-- > 0;)
    if (++FIV[i] != 0) break;
}

void TSymmetricAlgorithm::GenerateIV() {
  TBytes iv(FIV.size());
  TWipeGuard wipe(iv);
  FillRandom(iv.data(), static_cast<int64_t>(iv.size()));
  SetIV(iv);
}

void TSymmetricAlgorithm::GenerateKey() {
  TBytes key(static_cast<size_t>(FKeySize));
  TWipeGuard wipe(key);
  FillRandom(key.data(), static_cast<int64_t>(key.size()));
  SetKey(key);
}

void TSymmetricAlgorithm::SetAdditionalData(const TBytes& Data) { SetAdditionalData(Data.data(), Data.size()); }

void TSymmetricAlgorithm::SetAdditionalData(const uint8_t* Buffer, size_t Count) {
  SecureRelease(FAdditionalData);
  if (Count > 0) FAdditionalData.assign(Buffer, Buffer + Count);
}

void TSymmetricAlgorithm::SetExpectedTag(const uint8_t* Buffer, size_t Count) {
  SecureRelease(FExpectedTag);
  if (Count > 0) FExpectedTag.assign(Buffer, Buffer + Count);
}

TBytes TSymmetricAlgorithm::GetTag() const {
  if (FMode != ModeAuthenticated) throw EKinletCryptoError::Create("This operation requires GCM mode");
  return TBytes(FTag, FTag + 16);
}

TBytes TSymmetricAlgorithm::ComputeMac(const uint8_t* Buffer, size_t Count) {
  RequireKey();
  BeginAuthentication();
  IncrementCounter();
  const auto block = static_cast<size_t>(FBlockSize);
  for (size_t pos = 0; pos < Count; pos += block) AuthenticateData(Buffer + pos, std::min(block, Count - pos));
  EndAuthentication(Count);
  return TBytes(FTag, FTag + 16);
}

void TSymmetricAlgorithm::Encrypt(const TBytes& Input, int32_t InputOffset, int32_t Count, TBytes& Output,
                                  int32_t OutputOffset) {
  CheckBufferRange(Input, InputOffset, Count);
  CheckBufferRange(Output, OutputOffset, Count);
  if (&Input != &Output || InputOffset != OutputOffset)
    std::memmove(Output.data() + OutputOffset, Input.data() + InputOffset, static_cast<size_t>(Count));
  Transform(Output.data() + OutputOffset, static_cast<size_t>(Count), true);
}

void TSymmetricAlgorithm::Decrypt(const TBytes& Input, int32_t InputOffset, int32_t Count, TBytes& Output,
                                  int32_t OutputOffset) {
  CheckBufferRange(Input, InputOffset, Count);
  CheckBufferRange(Output, OutputOffset, Count);
  if (&Input != &Output || InputOffset != OutputOffset)
    std::memmove(Output.data() + OutputOffset, Input.data() + InputOffset, static_cast<size_t>(Count));
  Transform(Output.data() + OutputOffset, static_cast<size_t>(Count), false);
}

void TSymmetricAlgorithm::Transform(uint8_t* Data, size_t Count, bool Encrypting) {
  RequireKey();
  const auto block = static_cast<size_t>(FBlockSize);
  switch (FMode) {
    case ModeECB:
      // A trailing partial block is left as it is; the facade never passes one.
      for (size_t pos = 0; pos + block <= Count; pos += block)
        Encrypting ? EncryptBlock(Data + pos) : DecryptBlock(Data + pos);
      break;
    case ModeCBC: TransformCbc(Data, Count, Encrypting); break;
    case ModeCTR: TransformCtr(Data, Count); break;
    default: TransformAuthenticated(Data, Count, Encrypting); break;
  }
}

void TSymmetricAlgorithm::XorKeystreamPartial(uint8_t* Data, size_t Count) {
  std::memcpy(FScratch.data(), FIV.data(), FScratch.size());
  EncryptBlock(FScratch.data());
  for (size_t i = 0; i < Count; ++i) Data[i] ^= FScratch[i];
}

void TSymmetricAlgorithm::TransformCbc(uint8_t* Data, size_t Count, bool Encrypting) {
  const auto block = static_cast<size_t>(FBlockSize);
  const size_t whole = Count / block * block;
  if (Encrypting) {
    for (size_t pos = 0; pos < whole; pos += block) {
      for (size_t i = 0; i < block; ++i) Data[pos + i] ^= FWorking[i];
      EncryptBlock(Data + pos);
      std::memcpy(FWorking.data(), Data + pos, block);
    }
  } else {
    TBytes saved(block);
    TWipeGuard wipe(saved);
    for (size_t pos = 0; pos < whole; pos += block) {
      std::memcpy(saved.data(), Data + pos, block);
      DecryptBlock(Data + pos);
      for (size_t i = 0; i < block; ++i) Data[pos + i] ^= FWorking[i];
      std::memcpy(FWorking.data(), saved.data(), block);
    }
  }
  if (whole < Count) {
    std::memcpy(FScratch.data(), FWorking.data(), block);
    EncryptBlock(FScratch.data());
    for (size_t i = 0; i < Count - whole; ++i) Data[whole + i] ^= FScratch[i];
    for (size_t i = 0; i < block; ++i) FWorking[i] ^= FScratch[i];
  }
  SecureWipe(FScratch);
}

void TSymmetricAlgorithm::TransformCtr(uint8_t* Data, size_t Count) {
  const auto block = static_cast<size_t>(FBlockSize);
  size_t blocks = Count / block;
  size_t pos = 0;
  if (const size_t bulk = BulkBlockCount(blocks); bulk > 0) {
    BulkTransform(Data, bulk, false);
    pos = bulk * block;
  }
  for (; pos + block <= Count; pos += block) {
    XorKeystreamPartial(Data + pos, block);
    IncrementCounter();
  }
  if (pos < Count) {
    XorKeystreamPartial(Data + pos, Count - pos);
    IncrementCounter();
  }
  SecureWipe(FScratch);
}

void TSymmetricAlgorithm::TransformAuthenticated(uint8_t* Data, size_t Count, bool Encrypting) {
  const auto block = static_cast<size_t>(FBlockSize);
  BeginAuthentication();
  size_t pos = 0;
  if (const size_t bulk = BulkBlockCount(Count / block); bulk > 0) {
    if (Encrypting) {
      BulkTransform(Data, bulk, true);
      AuthenticateData(Data, bulk * block);
    } else {
      AuthenticateData(Data, bulk * block);
      BulkTransform(Data, bulk, true);
    }
    pos = bulk * block;
  }
  while (pos < Count) {
    const size_t n = std::min(block, Count - pos);
    IncrementCounter();
    if (!Encrypting) AuthenticateData(Data + pos, n);
    XorKeystreamPartial(Data + pos, n);
    if (Encrypting) AuthenticateData(Data + pos, n);
    pos += n;
  }
  SecureWipe(FScratch);
  EndAuthentication(Count);
  if (!Encrypting) {
    const bool tagMatches = FExpectedTag.size() == 16 && ConstantTimeDiff(FTag, FExpectedTag.data(), 16) == 0;
    if (!tagMatches) throw EKinletCryptoAuthenticationError::Create("Ciphertext authentication failed");
  }
}

}  // namespace Kinlet::Crypto
