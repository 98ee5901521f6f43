// ChaCha20-Poly1305 (RFC 8439) in the engine's authenticated mode.  The
// 16-word ChaCha20 state lives in the IV register (constants, key, block
// counter, nonce); each 64-byte "block" is one keystream block.  Block 0
// of each message gives the one-time Poly1305 key, so data starts at
// counter 1 through the engine's pre-increment.
#pragma once

#include "kinlet/crypto/crypto_backend.h"
#include "kinlet/crypto/poly1305_avx2.h"
#include "kinlet/crypto/poly1305_core.h"
#include "kinlet/crypto/symmetric_algorithm.h"

namespace Kinlet::Crypto {

class TCipher_Chacha20Poly1305 final : public TSymmetricAlgorithm {
 public:
  TCipher_Chacha20Poly1305() : TSymmetricAlgorithm(64, 64, TKeySizes{256, 256, 0}) {}
  ~TCipher_Chacha20Poly1305() override;
  const char* ClassName() const override { return "TCipher_Chacha20Poly1305"; }

  void SetIV(const uint8_t* Data, size_t Count) override;
  using TSymmetricAlgorithm::SetIV;
  void IncrementCounter() override;
  uint32_t Counter() const;

  TChaCha20BlockRoutine AcceleratedBlock() const { return FBlockRoutine; }
  TChaCha20Bulk AcceleratedBulk() const { return FBulk; }
  TPoly1305Acceleration AcceleratedPoly1305() const { return FPolyLevel; }

 protected:
  bool SupportsAead() const override { return true; }
  void BeginAuthentication() override;
  void AuthenticateData(const uint8_t* Data, size_t Count) override;
  void EndAuthentication(uint64_t Length) override;
  void EncryptBlock(uint8_t* Block) override;
  void DecryptBlock(uint8_t* Block) override { EncryptBlock(Block); }
  size_t BulkBlockCount(size_t N) override;
  void BulkTransform(uint8_t* Buffer, size_t BlockCount, bool PreIncrement) override;
  void ExpandKey(const TBytes& Key, const uint8_t* IV) override;

 private:
  uint32_t* StateWords() { return reinterpret_cast<uint32_t*>(FIV.data()); }
  void SetCounter(uint32_t Value);

  TPoly1305State FPoly = {};
  TChaCha20BlockRoutine FBlockRoutine = nullptr;
  TChaCha20Bulk FBulk;
  TPoly1305Acceleration FPolyLevel;
  TPoly1305PowerTable FPowers = {};
};

}  // namespace Kinlet::Crypto
