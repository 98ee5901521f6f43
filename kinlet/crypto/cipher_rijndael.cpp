/*
 * Encrypts and decrypts AES blocks and computes the GCM tag, trying an accelerated routine first
 * and using portable code when there is none or it returns false. ExpandKey prepares the schedules
 * and picks the routines, and InitAuthentication derives the hash key from them. For a message,
 * BeginAuthentication, AuthenticateData and EndAuthentication then run in that order. They share
 * FAccumulator, the running hash, while FIV supplies the counter block.
 */
#include "kinlet/crypto/cipher_rijndael.h"

#include <algorithm>
#include <cstring>

#include "kinlet/crypto/aes_core.h"
#include "kinlet/crypto/aes_gcm_bulk.h"
#include "kinlet/crypto/byte_routines.h"
#include "kinlet/crypto/crypto_error.h"
#include "kinlet/crypto/ghash.h"
#include "kinlet/crypto/secure_wipe.h"

namespace Kinlet::Crypto {

TCipher_Rijndael::TCipher_Rijndael() : TSymmetricAlgorithm(16, 240, TKeySizes{256, 128, 64}) {}

TCipher_Rijndael::~TCipher_Rijndael() {
  SecureWipe(FH, sizeof FH);
  SecureWipe(FDecryptionSchedule, sizeof FDecryptionSchedule);
  SecureWipe(FHPowers, sizeof FHPowers);
  SecureRelease(FAccumulator);
}

void TCipher_Rijndael::ExpandKey(const TBytes& Key, const uint8_t* IV) {
  CheckKeyLength(Key.size());
  FRounds = AesExpandKey(Key.data(), Key.size(), FKeySchedule.data());
  FEncryptRoutine = SelectAesEncryption();
  FDecryptRoutine = SelectAesDecryption();
  FGhashRoutine = SelectGhashMultiplication();
  FCtrBulk = SelectAesCtrBulk();
  FGhashBulk = SelectGhashBulk();
  // Powers of the former key's H must not outlive that key; InitAuthentication fills them again.
  SecureWipe(FHPowers, sizeof FHPowers);
  // Built from the schedule expanded above, so it has to come after AesExpandKey. Only the
  // accelerated path of DecryptBlock reads it; the portable path works from FKeySchedule.
  if (FDecryptRoutine != nullptr)
    AesBuildDecryptionSchedule(FKeySchedule.data(), FRounds, FDecryptionSchedule);
  else
    SecureWipe(FDecryptionSchedule, sizeof FDecryptionSchedule);
  FinishKey(IV);
}

void TCipher_Rijndael::EncryptBlock(uint8_t* Block) {
  if (FEncryptRoutine != nullptr && FEncryptRoutine(Block, FKeySchedule.data(), FRounds)) return;
  AesEncryptBlockPortable(Block, FKeySchedule.data(), FRounds);
}

void TCipher_Rijndael::DecryptBlock(uint8_t* Block) {
  if (FDecryptRoutine != nullptr && FDecryptRoutine(Block, FDecryptionSchedule, FRounds)) return;
  AesDecryptBlockPortable(Block, FKeySchedule.data(), FRounds);
}

void TCipher_Rijndael::SetIV(const uint8_t* Data, size_t Count) {
  if (GetMode() != ModeAuthenticated) {
    TSymmetricAlgorithm::SetIV(Data, Count);
    return;
  }
  if (Count != 12 || Data == nullptr) throw EKinletCryptoError::Create("The initialization vector is invalid");
  std::memcpy(FIV.data(), Data, 12);
  PutUInt32BE(1, FIV.data(), 12);
  FWorking = FIV;
}

void TCipher_Rijndael::IncrementCounter() {
  if (GetMode() != ModeAuthenticated) {
    TSymmetricAlgorithm::IncrementCounter();
    return;
  }
  // The sum wraps at 32 bits: FFFFFFFF becomes 00000000 with no carry into the 12 IV bytes.
  PutUInt32BE(LoadUInt32BE(FIV.data() + 12) + 1, FIV.data(), 12);
}

void TCipher_Rijndael::InitAuthentication() {
  RequireKey();
  if (FAccumulator.empty()) FAccumulator.resize(16);
  SecureWipe(FAccumulator);
  std::memset(FH, 0, sizeof FH);
  // H is the encryption of a zero block, made in place, hence the memset before it. The powers
  // below need the finished H.
  EncryptBlock(FH);
  // Clearing both pointers makes AuthenticateData hash block by block instead of using powers that
  // were not computed.
  if (FGhashBulk.Powers == nullptr || !FGhashBulk.Powers(FH, FHPowers)) FGhashBulk = {};
}

size_t TCipher_Rijndael::BulkBlockCount(size_t N) {
  if (FCtrBulk == nullptr || (GetMode() != ModeCTR && GetMode() != ModeAuthenticated)) return 0;
  // Rounds down to a multiple of AesBulkWidth, because the bulk routine takes whole groups only.
  return N / AesBulkWidth * AesBulkWidth;
}

void TCipher_Rijndael::BulkTransform(uint8_t* Buffer, size_t BlockCount, bool PreIncrement) {
  if (FCtrBulk(Buffer, BlockCount, FKeySchedule.data(), FRounds, FIV.data(), PreIncrement,
               GetMode() == ModeAuthenticated))
    return;
  // Not reached with the routines of this library, which never decline.
  for (size_t B = 0; B < BlockCount; ++B) {
    // The flag decides whether the counter moves before or after use. From counter 5, two blocks
    // use 6 and 7 when it is set, 5 and 6 when it is not; both ways end at 7.
    if (PreIncrement) IncrementCounter();
    std::memcpy(FScratch.data(), FIV.data(), 16);
    EncryptBlock(FScratch.data());
    for (size_t I = 0; I < 16; ++I) Buffer[16 * B + I] ^= FScratch[I];
    if (!PreIncrement) IncrementCounter();
  }
  SecureWipe(FScratch);
}

void TCipher_Rijndael::MultiplyByH() {
  if (FGhashRoutine != nullptr && FGhashRoutine(FAccumulator.data(), FH)) return;
  GhashMultiplyPortable(FAccumulator.data(), FH);
}

void TCipher_Rijndael::AbsorbBlock(const uint8_t* Data, size_t Count) {
  // A short block changes only its first Count bytes of the accumulator, which equals padding it
  // with zeros.
  for (size_t I = 0; I < Count; ++I) FAccumulator[I] ^= Data[I];
  MultiplyByH();
}

void TCipher_Rijndael::BeginAuthentication() {
  RequireKey();
  if (FAccumulator.empty()) FAccumulator.resize(16);
  // FIV must still hold J0 here, before the counter moves. Its encryption waits in the tag buffer
  // until EndAuthentication XORs the hash into it.
  std::memcpy(Tag(), FIV.data(), 16);
  EncryptBlock(Tag());
  SecureWipe(FAccumulator);
  const TBytes& Aad = AdditionalData();
  for (size_t Pos = 0; Pos < Aad.size(); Pos += 16) AbsorbBlock(Aad.data() + Pos, std::min<size_t>(16, Aad.size() - Pos));
}

void TCipher_Rijndael::AuthenticateData(const uint8_t* Data, size_t Count) {
  if (FGhashBulk.Blocks != nullptr && Count >= 64) {
    // For 150 bytes the bulk routine takes 128 (8 blocks), and the loop below takes 16 and then a
    // padded 6. Since a short tail is padded at once, only the last call of a message may have a
    // Count that is not a multiple of 16.
    const size_t Whole = Count / 64 * 64;
    if (FGhashBulk.Blocks(FAccumulator.data(), FHPowers, Data, Whole / 16)) {
      Data += Whole;
      Count -= Whole;
    }
  }
  for (size_t Pos = 0; Pos < Count; Pos += 16) AbsorbBlock(Data + Pos, std::min<size_t>(16, Count - Pos));
}

void TCipher_Rijndael::EndAuthentication(uint64_t Length) {
  // GCM closes the hash with both lengths in bits, additional data first: 20 bytes are written as
  // 160.
  PutUInt64BE(static_cast<uint64_t>(AdditionalData().size()) * 8, FScratch.data(), 0);
  PutUInt64BE(Length * 8, FScratch.data(), 8);
  AbsorbBlock(FScratch.data(), 16);
  SecureWipe(FScratch);
  for (int I = 0; I < 16; ++I) Tag()[I] ^= FAccumulator[I];
}

}  // namespace Kinlet::Crypto
