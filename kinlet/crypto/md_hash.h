// The hashes over 64-byte blocks: MD5, SHA-1, SHA-224 and SHA-256.  They
// share the buffering and the length padding; whole blocks go from the
// caller's memory straight to the compression function, and only a partial
// block is copied into the buffer.  SHA-1 and SHA-256 offer their blocks to
// the accelerated routine chosen when the object was initialised.
#pragma once

#include "kinlet/crypto/crypto_backend.h"
#include "kinlet/crypto/hash_algorithm.h"

namespace Kinlet::Crypto {

class THash_MDBase : public THashAlgorithm {
 public:
  ~THash_MDBase() override;
  void Initialize() override;
  int GetHashSize() const override { return HashSize(); }
  static int HashSize() { return 16; }
  void AssignState(const THashAlgorithm& Source) override;

 protected:
  void HashCore(const uint8_t* Data, int64_t Count) override;
  TBytes HashFinal() override;
  void HashFinalInto(uint8_t* Out) override;
  virtual void CompressBlock(const uint8_t* Block) = 0;
  virtual void CompressBlocks(const uint8_t* Blocks, size_t Count);
  // Pads the last block, appends the length in bits and compresses.
  virtual void PadAndFinish();
  void PadAndFinishWith(bool BigEndianLength);

  uint64_t FCounter = 0;
  uint8_t FBuffer[64] = {};
  uint32_t FState[8] = {};
};

class THash_MD5 final : public THash_MDBase {
 public:
  THash_MD5() { Initialize(); }
  static std::unique_ptr<THashAlgorithm> Create() { return std::make_unique<THash_MD5>(); }
  static const THashAlgorithmClassInfo Class;

 protected:
  void CompressBlock(const uint8_t* Block) override;
  void CompressBlocks(const uint8_t* Blocks, size_t Count) override;
};

// The SHA family: big-endian length, digest read from big-endian words.
class THash_SHA : public THash_MDBase {
 protected:
  void PadAndFinish() override;
  virtual int StateWords() const = 0;
};

class THash_SHA1 final : public THash_SHA {
 public:
  THash_SHA1() { Initialize(); }
  void Initialize() override;
  int GetHashSize() const override { return HashSize(); }
  static int HashSize() { return 20; }
  static std::unique_ptr<THashAlgorithm> Create() { return std::make_unique<THash_SHA1>(); }
  static const THashAlgorithmClassInfo Class;
  TSha32CompressRoutine AcceleratedRoutine() const { return FRoutine; }
  void AssignState(const THashAlgorithm& Source) override;

 protected:
  void CompressBlock(const uint8_t* Block) override { CompressBlocks(Block, 1); }
  void CompressBlocks(const uint8_t* Blocks, size_t Count) override;
  int StateWords() const override { return 5; }

 private:
  TSha32CompressRoutine FRoutine = nullptr;
};

class THash_SHA2_256 : public THash_SHA {
 public:
  THash_SHA2_256() { Initialize(); }
  void Initialize() override;
  int GetHashSize() const override { return HashSize(); }
  static int HashSize() { return 32; }
  static std::unique_ptr<THashAlgorithm> Create() { return std::make_unique<THash_SHA2_256>(); }
  static const THashAlgorithmClassInfo Class;
  TSha32CompressRoutine AcceleratedRoutine() const { return FRoutine; }
  void AssignState(const THashAlgorithm& Source) override;

 protected:
  struct TNoInit {};
  explicit THash_SHA2_256(TNoInit) {}
  void InitializeWith(const uint32_t (&InitialValues)[8]);
  void CompressBlock(const uint8_t* Block) override { CompressBlocks(Block, 1); }
  void CompressBlocks(const uint8_t* Blocks, size_t Count) override;
  int StateWords() const override { return 8; }

 private:
  TSha32CompressRoutine FRoutine = nullptr;
};

class THash_SHA2_224 final : public THash_SHA2_256 {
 public:
  THash_SHA2_224() : THash_SHA2_256(TNoInit{}) { Initialize(); }
  void Initialize() override;
  int GetHashSize() const override { return HashSize(); }
  static int HashSize() { return 28; }
  static std::unique_ptr<THashAlgorithm> Create() { return std::make_unique<THash_SHA2_224>(); }
  static const THashAlgorithmClassInfo Class;
};

}  // namespace Kinlet::Crypto
