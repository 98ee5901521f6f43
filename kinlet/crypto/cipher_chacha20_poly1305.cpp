/*
 * Runs ChaCha20 and Poly1305 together as an authenticated cipher. ExpandKey picks the routines and
 * lays out the state, SetIV places the nonce and BeginAuthentication spends block 0 on the
 * Poly1305 key before absorbing the additional data. Message data then goes through BulkTransform
 * and AuthenticateData, and EndAuthentication adds the lengths and writes the tag. The block
 * counter lives inside FIV at byte 48, which is word 12 of the state.
 */
#include "kinlet/crypto/cipher_chacha20_poly1305.h"

#include <cstring>

#include "kinlet/crypto/byte_routines.h"
#include "kinlet/crypto/chacha20_core.h"
#include "kinlet/crypto/crypto_error.h"
#include "kinlet/crypto/secure_wipe.h"

namespace Kinlet::Crypto {

TCipher_Chacha20Poly1305::~TCipher_Chacha20Poly1305() {
  SecureWipe(&FPoly, sizeof FPoly);
  SecureWipe(&FPowers, sizeof FPowers);
}

void TCipher_Chacha20Poly1305::ExpandKey(const TBytes& Key, const uint8_t* IV) {
  CheckKeyLength(Key.size());
  FBlockRoutine = SelectChaCha20Block();
  FBulk = SelectChaCha20Bulk();
  FPolyLevel = SelectPoly1305();
  static constexpr uint32_t Constants[4] = {0x61707865, 0x3320646E, 0x79622D32, 0x6B206574};
  uint32_t* State = StateWords();
  std::memcpy(State, Constants, sizeof Constants);
  // Key words fill state words 4 to 11; the counter and nonce follow in words 12 to 15.
  for (int I = 0; I < 8; ++I) State[4 + I] = LoadUInt32LE(Key.data() + 4 * I);
  FinishKey(IV);
}

uint32_t TCipher_Chacha20Poly1305::Counter() const { return LoadUInt32LE(FIV.data() + 48); }

void TCipher_Chacha20Poly1305::SetCounter(uint32_t Value) { std::memcpy(FIV.data() + 48, &Value, 4); }

void TCipher_Chacha20Poly1305::SetIV(const uint8_t* Data, size_t Count) {
  if (Count != 12 || Data == nullptr) throw EKinletCryptoError::Create("The initialization vector is invalid");
  // The counter is reset before the copy to FWorking, so both hold the same starting state.
  SetCounter(0);
  std::memcpy(FIV.data() + 52, Data, 12);
  FWorking = FIV;
}

void TCipher_Chacha20Poly1305::IncrementCounter() { SetCounter(Counter() + 1); }

void TCipher_Chacha20Poly1305::EncryptBlock(uint8_t* Block) {
  uint32_t In[16], Out[16];
  std::memcpy(In, Block, 64);
  // The block goes in as a state and comes out as keystream, so callers pass a scratch copy of
  // FIV. The portable routine steps in when no routine is set or it returns false.
  if (FBlockRoutine == nullptr || !FBlockRoutine(Out, In)) ChaCha20BlockPortable(Out, In);
  std::memcpy(Block, Out, 64);
  SecureWipe(In, sizeof In);
  SecureWipe(Out, sizeof Out);
}

size_t TCipher_Chacha20Poly1305::BulkBlockCount(size_t N) {
  // With a width of 8, 13 blocks give 8; the rest is left to the caller.
  return FBulk.Routine != nullptr ? N / FBulk.Width * FBulk.Width : 0;
}

void TCipher_Chacha20Poly1305::BulkTransform(uint8_t* Buffer, size_t BlockCount, bool PreIncrement) {
  if (PreIncrement) IncrementCounter();
  if (FBulk.Routine != nullptr && FBulk.Routine(Buffer, StateWords(), BlockCount)) {
    // With PreIncrement the counter names the last block used. From 0, eight blocks use 1 to 8,
    // the routine leaves 9, and this restores 8.
    if (PreIncrement) SetCounter(Counter() - 1);
    return;
  }
  // Undoes the early increment, since the loop below counts for each block itself.
  if (PreIncrement) SetCounter(Counter() - 1);
  for (size_t B = 0; B < BlockCount; ++B) {
    if (PreIncrement) IncrementCounter();
    std::memcpy(FScratch.data(), FIV.data(), 64);
    EncryptBlock(FScratch.data());
    for (size_t I = 0; I < 64; ++I) Buffer[64 * B + I] ^= FScratch[I];
    if (!PreIncrement) IncrementCounter();
  }
  SecureWipe(FScratch);
}

void TCipher_Chacha20Poly1305::BeginAuthentication() {
  RequireKey();
  SetCounter(0);
  std::memcpy(FScratch.data(), FIV.data(), 64);
  EncryptBlock(FScratch.data());
  Poly1305Init(FPoly, FScratch.data());
  SecureWipe(FScratch);
  // AuthenticateData hands these powers to the vector routine, so they must be ready before the
  // first data.
  if (FPolyLevel.Routine != nullptr) Poly1305BuildPowerTable(FPoly, FPowers);
  const TBytes& Aad = AdditionalData();
  AuthenticateData(Aad.data(), Aad.size());
}

void TCipher_Chacha20Poly1305::AuthenticateData(const uint8_t* Data, size_t Count) {
  if (Count == 0) return;
  if (FPolyLevel.Routine != nullptr && Count >= FPolyLevel.Stride) {
    const size_t Stride = Count / FPolyLevel.Stride * FPolyLevel.Stride;
    if (FPolyLevel.Routine(FPoly, FPowers, Data, Stride)) {
      Data += Stride;
      Count -= Stride;
    }
  }
  const size_t Whole = Count / 16 * 16;
  Poly1305Blocks(FPoly, Data, Whole);
  // A short tail is padded to a full block, so only the last piece of a section may have a length
  // that is not a multiple of 16.
  if (Whole < Count) Poly1305PaddedTail(FPoly, Data + Whole, Count - Whole);
}

void TCipher_Chacha20Poly1305::EndAuthentication(uint64_t Length) {
  uint8_t Lengths[16];
  const uint64_t AadLength = AdditionalData().size();
  std::memcpy(Lengths, &AadLength, 8);
  std::memcpy(Lengths + 8, &Length, 8);
  Poly1305Blocks(FPoly, Lengths, 16);
  Poly1305Finish(FPoly, Tag());
  SecureWipe(&FPoly, sizeof FPoly);
}

}  // namespace Kinlet::Crypto
