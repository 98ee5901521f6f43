// The abstract streaming hash.  Subclasses absorb bytes in HashCore, pad and
// produce the digest in HashFinal and go back to their initial state in
// Initialize.  The last digest stays in HashValue until the next one
// replaces it; the old one is wiped first, and the last one when the object
// is freed.
//
// A hash class is handed around as a THashAlgorithmClass: its name, its
// digest size and a way to make a fresh, initialised instance.  HMAC is
// built from one.
#pragma once

#include <cstdint>
#include <memory>

#include "kinlet/crypto/crypto_types.h"

namespace Kinlet::Crypto {

class THashAlgorithm;

struct THashAlgorithmClassInfo {
  const char* Name;
  int (*HashSize)();
  std::unique_ptr<THashAlgorithm> (*Create)();
};
using THashAlgorithmClass = const THashAlgorithmClassInfo*;

class THashAlgorithm {
 public:
  virtual ~THashAlgorithm();
  THashAlgorithm(const THashAlgorithm&) = delete;
  THashAlgorithm& operator=(const THashAlgorithm&) = delete;

  // Marks the computation started and absorbs Count bytes from Offset.
  void TransformBlock(const TBytes& Data, int32_t Offset, int32_t Count);
  // The same, and copies the bytes to Output at OutputOffset unless that is
  // the very same place; returns Count.
  int32_t TransformBlock(const TBytes& Input, int32_t InputOffset, int32_t Count, TBytes& Output,
                         int32_t OutputOffset);
  // Absorbs straight from memory, without a copy.
  void TransformBytes(const void* Data, int64_t Count);
  // Absorbs the last piece and finishes: HashValue holds the digest.  The
  // state is not initialised again.
  void TransformFinalBlock(const TBytes& Data, int32_t Offset, int32_t Count);
  void TransformFinalBytes(const void* Data, int64_t Count);
  // The digest of Data alone; the object is initialised afterwards.
  TBytes ComputeHash(const TBytes& Data);
  TBytes ComputeHash(const TBytes& Data, int32_t Offset, int32_t Count);

  // Absorbs the last piece and writes the digest (GetHashSize() bytes) to
  // Out instead of HashValue, which is left as it was; the state is then
  // initialised again.  No array is made: for callers that finish
  // millions of short messages.
  void TransformFinalInto(const void* Data, int64_t Count, uint8_t* Out);

  const TBytes& HashValue() const { return FHashValue; }
  bool Started() const { return FStarted; }

  virtual int GetHashSize() const = 0;
  virtual void Initialize() = 0;
  static int HashSize() { return 0; }
  // Takes over Source's running state (the bytes absorbed so far, the
  // processor routine chosen) so that this object goes on from where
  // Source stands; HashValue is left as it was.  Source must be of this
  // very class, else EKinletCryptoError with seInvalidInputArgs.  A key
  // used for many messages is absorbed once and each message starts
  // from a copy.
  virtual void AssignState(const THashAlgorithm& Source) = 0;

 protected:
  THashAlgorithm() = default;

  // Absorbs Count bytes; nothing happens for null Data or Count <= 0.
  virtual void HashCore(const uint8_t* Data, int64_t Count) = 0;
  virtual TBytes HashFinal() = 0;
  // HashFinal into Out; by default through HashFinal's array, wiped after.
  virtual void HashFinalInto(uint8_t* Out);

  bool FStarted = false;

  // Source as the caller's own class, after the check AssignState makes.
  template <class T>
  const T& SameClass(const THashAlgorithm& Source) const {
    CheckSameClass(Source);
    return static_cast<const T&>(Source);
  }

 private:
  void CheckSameClass(const THashAlgorithm& Source) const;
  void ReplaceHashValue(TBytes Digest);

  TBytes FHashValue;
};

}  // namespace Kinlet::Crypto
