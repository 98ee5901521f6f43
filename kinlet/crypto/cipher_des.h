// DES and triple DES (encrypt-decrypt-encrypt) over the DES routine.  A
// 16-byte triple-DES key is keying option 2: the third key is the first.
#pragma once

#include "kinlet/crypto/des_core.h"
#include "kinlet/crypto/symmetric_algorithm.h"

namespace Kinlet::Crypto {

class TCipher_1DES : public TSymmetricAlgorithm {
 public:
  TCipher_1DES() : TSymmetricAlgorithm(8, 256, TKeySizes{64, 64, 0}) {}
  const char* ClassName() const override { return "TCipher_1DES"; }

 protected:
  TCipher_1DES(int KeyScheduleSize, TKeySizes Sizes) : TSymmetricAlgorithm(8, KeyScheduleSize, Sizes) {}
  void EncryptBlock(uint8_t* Block) override;
  void DecryptBlock(uint8_t* Block) override;
  void ExpandKey(const TBytes& Key, const uint8_t* IV) override;
  // Subkey set Index (0..5) inside the schedule buffer.
  TDesSubkeys& SubkeySet(int Index);
};

class TCipher_3DES final : public TCipher_1DES {
 public:
  TCipher_3DES() : TCipher_1DES(768, TKeySizes{192, 128, 64}) {}
  const char* ClassName() const override { return "TCipher_3DES"; }

 protected:
  void EncryptBlock(uint8_t* Block) override;
  void DecryptBlock(uint8_t* Block) override;
  void ExpandKey(const TBytes& Key, const uint8_t* IV) override;
};

}  // namespace Kinlet::Crypto
