// SHA-512 and SHA-384 over 128-byte blocks, with a 128-bit length field
// whose upper half is always zero.  Blocks are offered to the accelerated
// routine chosen when the object was initialised.
#pragma once

#include "kinlet/crypto/crypto_backend.h"
#include "kinlet/crypto/hash_algorithm.h"

namespace Kinlet::Crypto {

class THash_SHA2_512 : public THashAlgorithm {
 public:
  THash_SHA2_512() { Initialize(); }
  ~THash_SHA2_512() override;
  void Initialize() override;
  int GetHashSize() const override { return HashSize(); }
  static int HashSize() { return 64; }
  static std::unique_ptr<THashAlgorithm> Create() { return std::make_unique<THash_SHA2_512>(); }
  static const THashAlgorithmClassInfo Class;
  TSha64CompressRoutine AcceleratedRoutine() const { return FRoutine; }
  void AssignState(const THashAlgorithm& Source) override;

 protected:
  struct TNoInit {};
  explicit THash_SHA2_512(TNoInit) {}
  void InitializeWith(const uint64_t (&InitialValues)[8]);
  void HashCore(const uint8_t* Data, int64_t Count) override;
  TBytes HashFinal() override;
  void HashFinalInto(uint8_t* Out) override;

 private:
  void CompressBlocks(const uint8_t* Blocks, size_t Count);

  uint8_t FBuffer[128] = {};
  uint64_t FState[8] = {};
  uint64_t FCounter = 0;
  TSha64CompressRoutine FRoutine = nullptr;
};

class THash_SHA2_384 final : public THash_SHA2_512 {
 public:
  THash_SHA2_384() : THash_SHA2_512(TNoInit{}) { Initialize(); }
  void Initialize() override;
  int GetHashSize() const override { return HashSize(); }
  static int HashSize() { return 48; }
  static std::unique_ptr<THashAlgorithm> Create() { return std::make_unique<THash_SHA2_384>(); }
  static const THashAlgorithmClassInfo Class;
};

}  // namespace Kinlet::Crypto
