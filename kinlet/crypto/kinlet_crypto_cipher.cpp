/*
 * Encrypts and decrypts whole messages with one keyed engine. The constructor rejects pairs of
 * algorithm and mode that do not fit, then sets the engine's mode and key once. Encrypt and
 * Decrypt share Transform, which sends CFB128 to its own loop, while Seal and Open serve AEAD mode
 * alone. Each call loads its IV into the shared engine before processing, so calls on one object
 * must not overlap.
 */
#include "kinlet/crypto/kinlet_crypto_cipher.h"

#include <algorithm>
#include <cstring>

#include "kinlet/crypto/cipher_chacha20_poly1305.h"
#include "kinlet/crypto/cipher_des.h"
#include "kinlet/crypto/cipher_rijndael.h"
#include "kinlet/crypto/crypto_checks.h"
#include "kinlet/crypto/crypto_error.h"
#include "kinlet/crypto/secure_wipe.h"

namespace Kinlet::Crypto {

using A = TKinletCryptoCipherAlgorithm;
using M = TKinletCryptoCipherMode;

std::unique_ptr<TSymmetricAlgorithm> CreateCipherAlgorithm(TKinletCryptoCipherAlgorithm Algorithm) {
  switch (Algorithm) {
    case A::caAES: return std::make_unique<TCipher_Rijndael>();
    case A::caDES: return std::make_unique<TCipher_1DES>();
    case A::ca3DES: return std::make_unique<TCipher_3DES>();
    case A::caChaCha20Poly1305: return std::make_unique<TCipher_Chacha20Poly1305>();
  }
  // Reached only by a value outside the enumeration, since the switch has no default.
  throw EKinletCryptoError::Create("Unsupported cipher algorithm");
}

TKinletCryptoCipher::TKinletCryptoCipher(TKinletCryptoCipherAlgorithm Algorithm, TKinletCryptoCipherMode Mode,
                                         const TBytes& Key)
    : FAlgorithm(Algorithm), FMode(Mode) {
  // An integer cast to the enum can hold any byte. Without this check, a value above cmAEAD would
  // match no case below and leave the engine's mode unset.
  if (static_cast<uint8_t>(Mode) > 4) throw EKinletCryptoError::Create("Unsupported cipher mode");
  if (Algorithm == A::caChaCha20Poly1305 && Mode != M::cmAEAD)
    throw EKinletCryptoError::Create("ChaCha20-Poly1305 requires AEAD mode");
  if (Mode == M::cmAEAD && Algorithm != A::caAES && Algorithm != A::caChaCha20Poly1305)
    throw EKinletCryptoError::Create("AEAD mode is not supported by this cipher");
  if (Mode == M::cmCFB128 && Algorithm != A::caAES) throw EKinletCryptoError::Create("CFB128 mode requires AES");
  FEngine = CreateCipherAlgorithm(Algorithm);
  switch (Mode) {
    // CFB128 uses the engine in ECB mode so that encrypting 16 bytes is one raw block operation,
    // with the chaining done in TransformCfb128.
    case M::cmECB:
    case M::cmCFB128: FEngine->SetMode(TSymmetricAlgorithm::ModeECB); break;
    case M::cmCBC: FEngine->SetMode(TSymmetricAlgorithm::ModeCBC); break;
    case M::cmCTR: FEngine->SetMode(TSymmetricAlgorithm::ModeCTR); break;
    case M::cmAEAD: FEngine->SetMode(TSymmetricAlgorithm::ModeAuthenticated); break;
  }
  FEngine->SetKey(Key);
}

TKinletCryptoCipher::~TKinletCryptoCipher() = default;

// The exact size is required: 12 bytes for AEAD, otherwise one cipher block, which is 16 for AES
// and 8 for DES and 3DES. ECB accepts only an empty array.
void TKinletCryptoCipher::CheckIV(const TBytes& IV) const {
  if (FMode == M::cmECB) {
    if (!IV.empty()) throw EKinletCryptoError::Create("ECB mode does not use an IV");
    return;
  }
  const size_t Expected = FMode == M::cmAEAD ? 12 : static_cast<size_t>(BlockSize());
  if (IV.size() != Expected)
    throw EKinletCryptoError::CreateFmt("Invalid IV or nonce size: expected %d bytes, received %d",
                                        {std::to_string(Expected), std::to_string(IV.size())});
}

TBytes TKinletCryptoCipher::Encrypt(const TBytes& Input, const TBytes& IV) { return Transform(Input, IV, true); }

TBytes TKinletCryptoCipher::Decrypt(const TBytes& Input, const TBytes& IV) { return Transform(Input, IV, false); }

TBytes TKinletCryptoCipher::Transform(const TBytes& Input, const TBytes& IV, bool Encrypting) {
  if (FMode == M::cmAEAD) throw EKinletCryptoError::Create("Call Seal or Open when using AEAD mode");
  CheckSizeLimit(Input, "Cipher input");
  // Leaves before the IV check below because TransformCfb128 makes that check itself.
  if (FMode == M::cmCFB128) return TransformCfb128(Input, IV, Encrypting);
  CheckIV(IV);
  const auto Block = static_cast<size_t>(BlockSize());
  // No padding is added or removed here, so ECB and CBC callers must pass whole blocks: with AES,
  // 32 bytes pass and 20 throw. Empty input passes, and CTR takes any length.
  if ((FMode == M::cmECB || FMode == M::cmCBC) && Input.size() % Block != 0)
    throw EKinletCryptoError::Create("Input length must be a multiple of the block size");
  if (FMode != M::cmECB) FEngine->SetIV(IV);
  TBytes Result = Input;
  if (Encrypting)
    FEngine->EncryptInPlace(Result.data(), Result.size());
  else
    FEngine->DecryptInPlace(Result.data(), Result.size());
  return Result;
}

// Both directions encrypt the feedback block to get the keystream, so the cipher's decryption is
// never used. The constructor allows this mode only with AES, so CheckIV guarantees the 16 bytes
// copied below.
TBytes TKinletCryptoCipher::TransformCfb128(const TBytes& Input, const TBytes& IV, bool Encrypting) {
  CheckIV(IV);
  uint8_t Feedback[16], Keystream[16];
  std::memcpy(Feedback, IV.data(), 16);
  TBytes Result(Input.size());
  for (size_t Pos = 0; Pos < Input.size(); Pos += 16) {
    // The last piece may be short: 20 bytes run as 16 and then 4, and the output is as long as the
    // input.
    const size_t N = std::min<size_t>(16, Input.size() - Pos);
    std::memcpy(Keystream, Feedback, 16);
    FEngine->EncryptInPlace(Keystream, 16);
    for (size_t I = 0; I < N; ++I) Result[Pos + I] = Input[Pos + I] ^ Keystream[I];
    // The feedback is always ciphertext, which is the output when encrypting and the input when
    // decrypting. A short piece replaces only part of it, which does no harm because the loop then
    // ends.
    std::memcpy(Feedback, Encrypting ? Result.data() + Pos : Input.data() + Pos, N);
  }
  SecureWipe(Feedback, sizeof Feedback);
  SecureWipe(Keystream, sizeof Keystream);
  return Result;
}

// Both outputs are emptied before anything else, so a failed check leaves no stale result.
// Plaintext and AdditionalData must therefore be different arrays from Ciphertext and Tag.
void TKinletCryptoCipher::Seal(const TBytes& Plaintext, const TBytes& Nonce, const TBytes& AdditionalData,
                               TBytes& Ciphertext, TBytes& Tag) {
  Ciphertext.clear();
  Tag.clear();
  if (FMode != M::cmAEAD) throw EKinletCryptoError::Create("Cipher is not in AEAD mode");
  CheckSizeLimit(Plaintext, "Cipher plaintext");
  CheckSizeLimit(AdditionalData, "Cipher additional authenticated data");
  CheckIV(Nonce);
  FEngine->SetIV(Nonce);
  FEngine->SetAdditionalData(AdditionalData);
  TBytes Result = Plaintext;
  FEngine->EncryptInPlace(Result.data(), Result.size());
  Ciphertext = std::move(Result);
  // The tag covers the ciphertext, so it can be read only after encryption has finished.
  Tag = FEngine->GetTag();
}

// Plaintext is released first, so it must not be the same array as any of the inputs.
bool TKinletCryptoCipher::Open(const TBytes& Ciphertext, const TBytes& Nonce, const TBytes& AdditionalData,
                               const TBytes& Tag, TBytes& Plaintext) {
  SecureRelease(Plaintext);
  if (FMode != M::cmAEAD) throw EKinletCryptoError::Create("Cipher is not in AEAD mode");
  CheckSizeLimit(Ciphertext, "Ciphertext");
  CheckSizeLimit(AdditionalData, "Cipher additional authenticated data");
  CheckIV(Nonce);
  if (Tag.size() != 16) return false;
  FEngine->SetIV(Nonce);
  FEngine->SetAdditionalData(AdditionalData);
  // The expected tag has to be in place before decryption, because a mismatch surfaces as an
  // exception from DecryptInPlace.
  FEngine->SetExpectedTag(Tag.data(), Tag.size());
  TBytes Working = Ciphertext;
  // Catches every exception, not just a tag mismatch, so partly decrypted data is wiped on each
  // failure; the original error then goes on to the caller.
  try {
    FEngine->DecryptInPlace(Working.data(), Working.size());
  } catch (...) {
    SecureRelease(Working);
    throw;
  }
  Plaintext = std::move(Working);
  return true;
}

}  // namespace Kinlet::Crypto
