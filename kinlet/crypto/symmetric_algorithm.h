// The abstract cipher engine.  It owns the key schedule and the block-sized
// registers, checks key lengths, and runs ECB, CBC, CTR and the
// authenticated mode over the block operations a concrete cipher supplies.
// The authenticated mode (3) is GCM for AES and, through the same hooks,
// ChaCha20-Poly1305: the counter steps before each block there, so block 0
// stays reserved for the tag (J0 in GCM, the one-time Poly1305 key in
// ChaCha20).
//
// Every buffer that held key material or data is wiped when the key is set
// again and when the engine is freed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "kinlet/crypto/crypto_types.h"

namespace Kinlet::Crypto {

// Valid key lengths in bits: MinSize, MinSize + SkipSize, ... up to MaxSize.
struct TKeySizes {
  int32_t MaxSize = 0;
  int32_t MinSize = 0;
  int32_t SkipSize = 0;

  bool IsValid(int32_t Bits) const;
  std::string Describe() const;  // "128, 192, 256"
};

class TSymmetricAlgorithm {
 public:
  static constexpr uint8_t ModeECB = 0, ModeCBC = 1, ModeCTR = 2, ModeAuthenticated = 3;

  virtual ~TSymmetricAlgorithm();
  TSymmetricAlgorithm(const TSymmetricAlgorithm&) = delete;
  TSymmetricAlgorithm& operator=(const TSymmetricAlgorithm&) = delete;

  virtual const char* ClassName() const = 0;

  void SetKey(const TBytes& Key);
  void SetMode(uint8_t Mode);
  uint8_t GetMode() const { return FMode; }
  bool KeySet() const { return FKeySet; }
  int KeySize() const { return FKeySize; }
  const TKeySizes& KeySizes() const { return FKeySizes; }

  // Copies Count bytes to the output position (unless it is the input
  // position) and transforms them there in the current mode.
  void Encrypt(const TBytes& Input, int32_t InputOffset, int32_t Count, TBytes& Output, int32_t OutputOffset);
  void Decrypt(const TBytes& Input, int32_t InputOffset, int32_t Count, TBytes& Output, int32_t OutputOffset);
  // In place.
  void EncryptInPlace(uint8_t* Data, size_t Count) { Transform(Data, Count, true); }
  void DecryptInPlace(uint8_t* Data, size_t Count) { Transform(Data, Count, false); }

  void SetAdditionalData(const TBytes& Data);
  void SetAdditionalData(const uint8_t* Buffer, size_t Count);
  void SetExpectedTag(const uint8_t* Buffer, size_t Count);
  TBytes GetTag() const;
  // A tag over Buffer without encryption.
  TBytes ComputeMac(const uint8_t* Buffer, size_t Count);

  virtual int GetBlockSize() const { return FBlockSize; }
  virtual void GenerateIV();
  virtual void GenerateKey();
  virtual void SetIV(const uint8_t* Data, size_t Count);
  void SetIV(const TBytes& Data) { SetIV(Data.data(), Data.size()); }
  // The IV register as one big-endian number, plus one, wrapping at the block width.
  virtual void IncrementCounter();

  // The registers, for tests and the subclasses' own use.
  const uint8_t* IVRegister() const { return FIV.data(); }
  const uint8_t* WorkingRegister() const { return FWorking.data(); }

 protected:
  TSymmetricAlgorithm(int BlockSize, int KeyScheduleSize, TKeySizes Sizes);

  virtual void InitAuthentication() {}
  virtual void BeginAuthentication() {}
  // Absorbs ciphertext (or additional data); only the last piece of a
  // message may end in a partial 16-byte block, which counts as zero-padded.
  virtual void AuthenticateData(const uint8_t* /*Data*/, size_t /*Count*/) {}
  virtual void EndAuthentication(uint64_t /*Length*/) {}
  virtual void Reset();
  virtual bool SupportsAead() const { return FBlockSize == 16; }
  virtual void EncryptBlock(uint8_t* Block) = 0;
  virtual void DecryptBlock(uint8_t* Block) = 0;
  // How many of N whole blocks a bulk routine takes at once (0: none).
  virtual size_t BulkBlockCount(size_t /*N*/) { return 0; }
  // XORs keystream for BlockCount blocks into Buffer; with PreIncrement the
  // counter steps before each block, otherwise after.
  virtual void BulkTransform(uint8_t* /*Buffer*/, size_t /*BlockCount*/, bool /*PreIncrement*/) {}
  // Builds the key schedule.  Starts with CheckKeyLength, ends with FinishKey.
  virtual void ExpandKey(const TBytes& Key, const uint8_t* IV) = 0;

  // Clears every register and the schedule, then checks the length.
  void CheckKeyLength(size_t Bytes);
  // With no IV the IV register becomes its own encryption; another buffer
  // is copied in.  The working register takes the IV register.
  void FinishKey(const uint8_t* IV);
  void Clear();
  [[noreturn]] void RaiseNotInitialized() const;
  void RequireKey() const;

  const TBytes& AdditionalData() const { return FAdditionalData; }
  uint8_t* Tag() { return FTag; }

  int FBlockSize;
  TBytes FKeySchedule;
  TBytes FWorking;
  TBytes FIV;
  TBytes FScratch;

 private:
  void Transform(uint8_t* Data, size_t Count, bool Encrypting);
  void TransformCbc(uint8_t* Data, size_t Count, bool Encrypting);
  void TransformCtr(uint8_t* Data, size_t Count);
  void TransformAuthenticated(uint8_t* Data, size_t Count, bool Encrypting);
  void XorKeystreamPartial(uint8_t* Data, size_t Count);

  TKeySizes FKeySizes;
  bool FKeySet = false;
  uint8_t FMode = ModeCBC;
  int FKeySize = 0;
  uint8_t FTag[16] = {};
  TBytes FAdditionalData;
  TBytes FExpectedTag;
};

}  // namespace Kinlet::Crypto
