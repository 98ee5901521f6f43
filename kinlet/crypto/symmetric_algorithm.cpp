/*
 * Runs the block modes in place over the EncryptBlock and DecryptBlock of a concrete cipher. A key
 * comes first: SetKey leads through ExpandKey to CheckKeyLength, which clears the registers, and
 * FinishKey, which marks the key as set. IV, additional data and expected tag therefore have to
 * follow the key. CBC chains through FWorking, while CTR and the authenticated mode count in FIV,
 * and both registers carry over from one call to the next.
 */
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
  // A step of zero would never end the loop below, so such a cipher has a single valid length.
  if (SkipSize <= 0) return Bits == MinSize;
  for (int32_t Size = MinSize; Size <= MaxSize; Size += SkipSize)
    if (Bits == Size) return true;
  return false;
}

std::string TKeySizes::Describe() const {
  std::string Text = std::to_string(MinSize);
  if (SkipSize >= 1)
    for (int32_t Size = MinSize + SkipSize; Size <= MaxSize; Size += SkipSize) Text += ", " + std::to_string(Size);
  return Text;
}

// Until SetKey stores another length, FKeySize is the longest one in bytes, for example 256 / 8 =
// 32, and GenerateKey uses it.
TSymmetricAlgorithm::TSymmetricAlgorithm(int BlockSize, int KeyScheduleSize, TKeySizes Sizes)
    : FBlockSize(BlockSize),
      FKeySchedule(static_cast<size_t>(KeyScheduleSize)),
      FWorking(static_cast<size_t>(BlockSize)),
      FIV(static_cast<size_t>(BlockSize)),
      FScratch(static_cast<size_t>(BlockSize)),
      FKeySizes(Sizes),
      FKeySize(Sizes.MaxSize / 8) {}

TSymmetricAlgorithm::~TSymmetricAlgorithm() { Clear(); }

// FKeySet drops first, so RequireKey refuses work from here until FinishKey has run again.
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
  // The upper bound keeps the product inside int32_t: 0x0FFFFFFF * 8 is 0x7FFFFFF8. Without it a
  // huge length could wrap to a valid one.
  if (Bytes > 0x0FFFFFFF || !FKeySizes.IsValid(static_cast<int32_t>(Bytes * 8)))
    throw EKinletCryptoError::CreateFmt("Invalid key size for %s: expected %s bits",
                                        {ClassName(), FKeySizes.Describe()},
                                        TKinletCryptoErrorCode::seInvalidInputArgs);
}

void TSymmetricAlgorithm::FinishKey(const uint8_t* IV) {
  if (IV == nullptr) {
    // This uses the new key schedule, so ExpandKey must have finished it before calling FinishKey.
    EncryptBlock(FIV.data());
  } else if (IV != FIV.data()) {
    std::memcpy(FIV.data(), IV, FIV.size());
  }
  FWorking = FIV;
  FKeySet = true;
  // Covers a mode chosen before the key; SetMode covers the opposite order.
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

// Restarts the CBC chain. The CTR counter lives in FIV and is not rewound by this.
void TSymmetricAlgorithm::Reset() { FWorking = FIV; }

void TSymmetricAlgorithm::SetIV(const uint8_t* Data, size_t Count) {
  if (Count == 0 || Count > FIV.size() || Data == nullptr)
    throw EKinletCryptoError::Create("The initialization vector is invalid");
  std::memcpy(FIV.data(), Data, Count);
  // The CBC chain has to start from the new IV, not from the last block processed.
  FWorking = FIV;
}

void TSymmetricAlgorithm::IncrementCounter() {
  // A byte that wraps to zero carries into the one before it: 00 FF becomes 01 00, and the loop
  // stops at the 01.
  for (size_t I = FIV.size(); I-- > 0;)
    if (++FIV[I] != 0) break;
}

void TSymmetricAlgorithm::GenerateIV() {
  TBytes IV(FIV.size());
  TWipeGuard Wipe(IV);
  FillRandom(IV.data(), static_cast<int64_t>(IV.size()));
  SetIV(IV);
}

void TSymmetricAlgorithm::GenerateKey() {
  TBytes Key(static_cast<size_t>(FKeySize));
  TWipeGuard Wipe(Key);
  FillRandom(Key.data(), static_cast<int64_t>(Key.size()));
  SetKey(Key);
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
  const auto Block = static_cast<size_t>(FBlockSize);
  // Splits the data so that just the last piece can be short, as AuthenticateData requires: 40
  // bytes in 16-byte blocks go in as 16, 16 and 8.
  for (size_t Pos = 0; Pos < Count; Pos += Block) AuthenticateData(Buffer + Pos, std::min(Block, Count - Pos));
  EndAuthentication(Count);
  return TBytes(FTag, FTag + 16);
}

void TSymmetricAlgorithm::Encrypt(const TBytes& Input, int32_t InputOffset, int32_t Count, TBytes& Output,
                                  int32_t OutputOffset) {
  CheckBufferRange(Input, InputOffset, Count);
  CheckBufferRange(Output, OutputOffset, Count);
  // Both ranges may lie in one vector and overlap at different offsets, hence memmove.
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
  const auto Block = static_cast<size_t>(FBlockSize);
  switch (FMode) {
    case ModeECB:
      // A trailing partial block is left as it is; the facade never passes one.
      for (size_t Pos = 0; Pos + Block <= Count; Pos += Block)
        Encrypting ? EncryptBlock(Data + Pos) : DecryptBlock(Data + Pos);
      break;
    case ModeCBC: TransformCbc(Data, Count, Encrypting); break;
    case ModeCTR: TransformCtr(Data, Count); break;
    default: TransformAuthenticated(Data, Count, Encrypting); break;
  }
}

void TSymmetricAlgorithm::XorKeystreamPartial(uint8_t* Data, size_t Count) {
  // EncryptBlock overwrites its argument, so the counter is encrypted in a copy. The caller steps
  // the counter and wipes FScratch.
  std::memcpy(FScratch.data(), FIV.data(), FScratch.size());
  EncryptBlock(FScratch.data());
  for (size_t I = 0; I < Count; ++I) Data[I] ^= FScratch[I];
}

void TSymmetricAlgorithm::TransformCbc(uint8_t* Data, size_t Count, bool Encrypting) {
  const auto Block = static_cast<size_t>(FBlockSize);
  const size_t Whole = Count / Block * Block;
  if (Encrypting) {
    for (size_t Pos = 0; Pos < Whole; Pos += Block) {
      for (size_t I = 0; I < Block; ++I) Data[Pos + I] ^= FWorking[I];
      EncryptBlock(Data + Pos);
      std::memcpy(FWorking.data(), Data + Pos, Block);
    }
  } else {
    TBytes Saved(Block);
    TWipeGuard Wipe(Saved);
    for (size_t Pos = 0; Pos < Whole; Pos += Block) {
      // Decryption in place destroys the ciphertext block that the next block has to be XORed
      // with, so it is saved first.
      std::memcpy(Saved.data(), Data + Pos, Block);
      DecryptBlock(Data + Pos);
      for (size_t I = 0; I < Block; ++I) Data[Pos + I] ^= FWorking[I];
      std::memcpy(FWorking.data(), Saved.data(), Block);
    }
  }
  // A short tail is XORed with the encrypted chain register, so the length does not change: 20
  // bytes give one 16-byte block and 4 bytes of tail. FWorking holds the last ciphertext block in
  // both directions, which is why one branch serves both.
  if (Whole < Count) {
    std::memcpy(FScratch.data(), FWorking.data(), Block);
    EncryptBlock(FScratch.data());
    for (size_t I = 0; I < Count - Whole; ++I) Data[Whole + I] ^= FScratch[I];
    // Moves the chain on after a tail, in the same way on both sides, so that later calls stay in
    // step.
    for (size_t I = 0; I < Block; ++I) FWorking[I] ^= FScratch[I];
  }
  SecureWipe(FScratch);
}

void TSymmetricAlgorithm::TransformCtr(uint8_t* Data, size_t Count) {
  const auto Block = static_cast<size_t>(FBlockSize);
  size_t Blocks = Count / Block;
  size_t Pos = 0;
  if (const size_t Bulk = BulkBlockCount(Blocks); Bulk > 0) {
    BulkTransform(Data, Bulk, false);
    Pos = Bulk * Block;
  }
  // Continues with the counter as BulkTransform left it.
  for (; Pos + Block <= Count; Pos += Block) {
    XorKeystreamPartial(Data + Pos, Block);
    IncrementCounter();
  }
  if (Pos < Count) {
    XorKeystreamPartial(Data + Pos, Count - Pos);
    // A partial block uses up a whole counter value, so the next call starts with fresh keystream
    // instead of the unused rest.
    IncrementCounter();
  }
  SecureWipe(FScratch);
}

// One call handles one whole message, from BeginAuthentication to EndAuthentication. An empty
// message skips the loops but still finishes a tag.
void TSymmetricAlgorithm::TransformAuthenticated(uint8_t* Data, size_t Count, bool Encrypting) {
  const auto Block = static_cast<size_t>(FBlockSize);
  BeginAuthentication();
  size_t Pos = 0;
  if (const size_t Bulk = BulkBlockCount(Count / Block); Bulk > 0) {
    // The tag covers ciphertext and the data is changed in place, so encryption authenticates
    // afterwards and decryption beforehand.
    if (Encrypting) {
      BulkTransform(Data, Bulk, true);
      AuthenticateData(Data, Bulk * Block);
    } else {
      AuthenticateData(Data, Bulk * Block);
      BulkTransform(Data, Bulk, true);
    }
    Pos = Bulk * Block;
  }
  while (Pos < Count) {
    const size_t N = std::min(Block, Count - Pos);
    // Stepping before the block keeps the starting counter value out of the data keystream.
    IncrementCounter();
    if (!Encrypting) AuthenticateData(Data + Pos, N);
    XorKeystreamPartial(Data + Pos, N);
    if (Encrypting) AuthenticateData(Data + Pos, N);
    Pos += N;
  }
  SecureWipe(FScratch);
  EndAuthentication(Count);
  if (!Encrypting) {
    // An expected tag that was not set, or is not 16 bytes long, counts as a mismatch.
    const bool TagMatches = FExpectedTag.size() == 16 && ConstantTimeDiff(FTag, FExpectedTag.data(), 16) == 0;
    if (!TagMatches) throw EKinletCryptoAuthenticationError::Create("Ciphertext authentication failed");
  }
}

}  // namespace Kinlet::Crypto
