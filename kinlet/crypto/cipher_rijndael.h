// AES with GCM.  Block operations go to AES-NI when the processor has it,
// otherwise to the table-free portable code; GHASH multiplication goes to
// PCLMULQDQ or to the masked portable routine.  In the authenticated mode
// the IV register holds J0 = IV || 00000001 and only its last four bytes
// count (inc32).
#pragma once

#include "kinlet/crypto/crypto_backend.h"
#include "kinlet/crypto/symmetric_algorithm.h"

namespace Kinlet::Crypto {

class TCipher_Rijndael : public TSymmetricAlgorithm {
 public:
  TCipher_Rijndael();
  ~TCipher_Rijndael() override;
  const char* ClassName() const override { return "TCipher_Rijndael"; }

  void SetIV(const uint8_t* Data, size_t Count) override;
  using TSymmetricAlgorithm::SetIV;
  void IncrementCounter() override;

  int Rounds() const { return FRounds; }
  TAesBlockRoutine AcceleratedEncryption() const { return FEncryptRoutine; }
  TAesBlockRoutine AcceleratedDecryption() const { return FDecryptRoutine; }
  TGhashMultiplyRoutine AcceleratedGhash() const { return FGhashRoutine; }
  TAesCtrBulkRoutine AcceleratedCtrBulk() const { return FCtrBulk; }
  TGhashBulk AcceleratedGhashBulk() const { return FGhashBulk; }

 protected:
  void InitAuthentication() override;
  void BeginAuthentication() override;
  void AuthenticateData(const uint8_t* Data, size_t Count) override;
  void EndAuthentication(uint64_t Length) override;
  void EncryptBlock(uint8_t* Block) override;
  void DecryptBlock(uint8_t* Block) override;
  void ExpandKey(const TBytes& Key, const uint8_t* IV) override;
  size_t BulkBlockCount(size_t N) override;
  void BulkTransform(uint8_t* Buffer, size_t BlockCount, bool PreIncrement) override;

 private:
  void MultiplyByH();
  void AbsorbBlock(const uint8_t* Data, size_t Count);

  int FRounds = 0;
  TBytes FAccumulator;  // GHASH state, made on first use
  uint8_t FH[16] = {};
  uint8_t FDecryptionSchedule[240] = {};
  TAesBlockRoutine FEncryptRoutine = nullptr;
  TAesBlockRoutine FDecryptRoutine = nullptr;
  TGhashMultiplyRoutine FGhashRoutine = nullptr;
  TAesCtrBulkRoutine FCtrBulk = nullptr;
  TGhashBulk FGhashBulk;
  uint8_t FHPowers[64] = {};  // H to H^4 for the four-block GHASH
};

}  // namespace Kinlet::Crypto
