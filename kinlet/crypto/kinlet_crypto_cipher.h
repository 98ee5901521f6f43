// The facade's cipher object: one algorithm, one mode and one key fixed at
// creation; every call brings its own IV or nonce, so nothing carries over
// from one call to the next.  CFB with 128-bit feedback is built here over
// raw AES block encryption; the engine has no such mode.
//
// Open never hands out unauthenticated plaintext: it decrypts into a
// working copy and moves that into the caller's array only after the tag
// matched; on a mismatch the copy is wiped and the caller's array is left
// empty before the error is raised.
#pragma once

#include <cstdint>
#include <memory>

#include "kinlet/crypto/crypto_types.h"
#include "kinlet/crypto/symmetric_algorithm.h"

namespace Kinlet::Crypto {

enum class TKinletCryptoCipherAlgorithm : uint8_t {
  caAES = 0,
  caDES = 1,
  ca3DES = 2,
  caChaCha20Poly1305 = 3,
};

enum class TKinletCryptoCipherMode : uint8_t {
  cmECB = 0,
  cmCBC = 1,
  cmCTR = 2,
  cmCFB128 = 3,
  cmAEAD = 4,
};

std::unique_ptr<TSymmetricAlgorithm> CreateCipherAlgorithm(TKinletCryptoCipherAlgorithm Algorithm);

class TKinletCryptoCipher {
 public:
  TKinletCryptoCipher(TKinletCryptoCipherAlgorithm Algorithm, TKinletCryptoCipherMode Mode, const TBytes& Key);
  ~TKinletCryptoCipher();
  TKinletCryptoCipher(const TKinletCryptoCipher&) = delete;
  TKinletCryptoCipher& operator=(const TKinletCryptoCipher&) = delete;

  int BlockSize() const { return FEngine->GetBlockSize(); }
  TKinletCryptoCipherAlgorithm Algorithm() const { return FAlgorithm; }
  TKinletCryptoCipherMode Mode() const { return FMode; }

  TBytes Encrypt(const TBytes& Input, const TBytes& IV);
  TBytes Decrypt(const TBytes& Input, const TBytes& IV);
  void Seal(const TBytes& Plaintext, const TBytes& Nonce, const TBytes& AdditionalData, TBytes& Ciphertext,
            TBytes& Tag);
  // False (and an empty Plaintext) for a tag that is not 16 bytes; raises
  // EKinletCryptoAuthenticationError when the tag does not match.
  bool Open(const TBytes& Ciphertext, const TBytes& Nonce, const TBytes& AdditionalData, const TBytes& Tag,
            TBytes& Plaintext);

  // The engine, for tests that ask which routines it selected.
  const TSymmetricAlgorithm& Engine() const { return *FEngine; }

 private:
  void CheckIV(const TBytes& IV) const;
  TBytes Transform(const TBytes& Input, const TBytes& IV, bool Encrypting);
  TBytes TransformCfb128(const TBytes& Input, const TBytes& IV, bool Encrypting);

  std::unique_ptr<TSymmetricAlgorithm> FEngine;
  TKinletCryptoCipherAlgorithm FAlgorithm;
  TKinletCryptoCipherMode FMode;
};

}  // namespace Kinlet::Crypto
