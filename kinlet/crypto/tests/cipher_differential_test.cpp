// The cipher facade beside OpenSSL's EVP interface: every mode and key size,
// lengths 0 to 1100 and several additional-data lengths, in both directions.
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include "kinlet/crypto/crypto.h"
#include "kinlet/crypto/tests/crypto_test_support.h"

namespace Kinlet::Crypto {
namespace {

using namespace Testing;
using A = TKinletCryptoCipherAlgorithm;
using M = TKinletCryptoCipherMode;

struct TCipherCase {
  const char* Name;
  A Algorithm;
  M Mode;
  size_t KeyLength;
  // A pointer to the EVP getter and not its result, so OpenSSL is first called when a test runs
  // and not during static initialisation.
  const EVP_CIPHER* (*Reference)();
};

// Under 3DES the key length alone selects the variant: 16 bytes are K1 and K2 with K1 used again
// as the third key, 24 bytes are three keys.
const TCipherCase BlockCases[] = {
    {"AES-128-ECB", A::caAES, M::cmECB, 16, &EVP_aes_128_ecb},
    {"AES-192-ECB", A::caAES, M::cmECB, 24, &EVP_aes_192_ecb},
    {"AES-256-ECB", A::caAES, M::cmECB, 32, &EVP_aes_256_ecb},
    {"AES-128-CBC", A::caAES, M::cmCBC, 16, &EVP_aes_128_cbc},
    {"AES-192-CBC", A::caAES, M::cmCBC, 24, &EVP_aes_192_cbc},
    {"AES-256-CBC", A::caAES, M::cmCBC, 32, &EVP_aes_256_cbc},
    {"AES-128-CTR", A::caAES, M::cmCTR, 16, &EVP_aes_128_ctr},
    {"AES-192-CTR", A::caAES, M::cmCTR, 24, &EVP_aes_192_ctr},
    {"AES-256-CTR", A::caAES, M::cmCTR, 32, &EVP_aes_256_ctr},
    {"AES-128-CFB", A::caAES, M::cmCFB128, 16, &EVP_aes_128_cfb128},
    {"AES-192-CFB", A::caAES, M::cmCFB128, 24, &EVP_aes_192_cfb128},
    {"AES-256-CFB", A::caAES, M::cmCFB128, 32, &EVP_aes_256_cfb128},
    {"DES-EDE-ECB", A::ca3DES, M::cmECB, 16, &EVP_des_ede_ecb},
    {"DES-EDE3-ECB", A::ca3DES, M::cmECB, 24, &EVP_des_ede3_ecb},
    {"DES-EDE-CBC", A::ca3DES, M::cmCBC, 16, &EVP_des_ede_cbc},
    {"DES-EDE3-CBC", A::ca3DES, M::cmCBC, 24, &EVP_des_ede3_cbc},
};

// One-shot reference transform without padding, so output and input have equal length. In ECB and
// CBC a partial last block makes the final call fail, and the function throws.
TBytes EvpTransform(const EVP_CIPHER* Cipher, const TBytes& Key, const TBytes& Iv, const TBytes& Input, bool Encrypt) {
  EVP_CIPHER_CTX* Ctx = EVP_CIPHER_CTX_new();
  TBytes Out(Input.size() + 32);
  int N1 = 0, N2 = 0;
  // The && chain stops at the first failing step. Padding is turned off after the init call, which
  // sets up the context, and before any data goes in.
  bool Ok = EVP_CipherInit_ex(Ctx, Cipher, nullptr, Key.data(), Iv.empty() ? nullptr : Iv.data(), Encrypt ? 1 : 0) == 1 &&
            EVP_CIPHER_CTX_set_padding(Ctx, 0) == 1 &&
            EVP_CipherUpdate(Ctx, Out.data(), &N1, Input.data(), static_cast<int>(Input.size())) == 1 &&
            EVP_CipherFinal_ex(Ctx, Out.data() + N1, &N2) == 1;
  // Freed before the throw, since the raw pointer has no owner that would do it.
  EVP_CIPHER_CTX_free(Ctx);
  if (!Ok) throw std::runtime_error("EVP cipher failed");
  Out.resize(static_cast<size_t>(N1 + N2));
  return Out;
}

TEST(CipherDifferential, BlockModesAgainstEvp) {
  std::mt19937 Rng(31);
  for (const auto& C : BlockCases) {
    const TBytes Key = RandomTestBytes(Rng, C.KeyLength);
    // One object serves all lengths and both directions, so anything left over from one call would
    // spoil the next comparison.
    TKinletCryptoCipher Ours(C.Algorithm, C.Mode, Key);
    const size_t Block = static_cast<size_t>(Ours.BlockSize());
    const bool WholeBlocks = C.Mode == M::cmECB || C.Mode == M::cmCBC;
    // Every length up to 80, then steps of 37, which land at varying offsets within a block.
    for (size_t Length = 0; Length <= 1100; Length += (Length < 80 ? 1 : 37)) {
      // Without padding, ECB and CBC take only whole blocks. Past 80 few lengths qualify: with
      // 16-byte blocks just 672, with 8-byte blocks 376, 672 and 968.
      if (WholeBlocks && Length % Block != 0) continue;
      const TBytes Input = RandomTestBytes(Rng, Length);
      const TBytes Iv = C.Mode == M::cmECB ? TBytes() : RandomTestBytes(Rng, Block);
      const TBytes Expected = EvpTransform(C.Reference(), Key, Iv, Input, true);
      ASSERT_EQ(ToHex(Ours.Encrypt(Input, Iv)), ToHex(Expected)) << C.Name << " length " << Length;
      // Decrypts OpenSSL's ciphertext and not our own, so a mistake made alike in both directions
      // cannot cancel out.
      ASSERT_EQ(Ours.Decrypt(Expected, Iv), Input) << C.Name << " length " << Length;
    }
  }
}

TEST(CipherDifferential, SingleDesAgainstItsTripleForm) {
  // OpenSSL 3 keeps single DES in its legacy provider; triple DES with
  // K1 = K2 = K3 is the same cipher and is always there.
  std::mt19937 Rng(32);
  for (M Mode : {M::cmECB, M::cmCBC, M::cmCTR}) {
    const TBytes Key = RandomTestBytes(Rng, 8);
    // Triple DES encrypts, decrypts and encrypts again. With one key three times the first two
    // steps undo each other and a single encryption remains.
    TBytes Triple = Key;
    Triple.insert(Triple.end(), Key.begin(), Key.end());
    Triple.insert(Triple.end(), Key.begin(), Key.end());
    TKinletCryptoCipher Des(A::caDES, Mode, Key);
    // All are multiples of the 8-byte block, so the same list serves ECB and CBC without padding.
    for (size_t Length : {0, 8, 16, 64, 1096}) {
      const TBytes Input = RandomTestBytes(Rng, Length);
      const TBytes Iv = Mode == M::cmECB ? TBytes() : RandomTestBytes(Rng, 8);
      const EVP_CIPHER* Reference = Mode == M::cmECB ? EVP_des_ede3_ecb() : EVP_des_ede3_cbc();
      if (Mode == M::cmCTR) {
        // CTR: the keystream is the ECB encryption of the big-endian counter blocks.
        TBytes Counters;
        // The first counter block is the IV itself; it is incremented only after use.
        TBytes Counter = Iv;
        for (size_t I = 0; I < Length; I += 8) {
          Counters.insert(Counters.end(), Counter.begin(), Counter.end());
          // Adds one from the last byte backwards, going on only while a byte wraps to 0. An
          // ending of 00 FF becomes 01 00: byte 7 wraps, byte 6 turns to 1 and the loop stops. The
          // work is done in the condition, so the body is empty.
          for (int K = 7; K >= 0 && ++Counter[static_cast<size_t>(K)] == 0; --K) {
          }
        }
        TBytes Keystream = EvpTransform(EVP_des_ede3_ecb(), Triple, {}, Counters, true);
        TBytes Expected = Input;
        // XOR with the keystream is the whole of CTR encryption.
        for (size_t I = 0; I < Length; ++I) Expected[I] ^= Keystream[I];
        ASSERT_EQ(Des.Encrypt(Input, Iv), Expected) << "CTR length " << Length;
        continue;
      }
      ASSERT_EQ(ToHex(Des.Encrypt(Input, Iv)), ToHex(EvpTransform(Reference, Triple, Iv, Input, true)))
          << int(Mode) << " length " << Length;
    }
  }
}

struct TAeadCase {
  const char* Name;
  A Algorithm;
  size_t KeyLength;
  const EVP_CIPHER* (*Reference)();
};

const TAeadCase AeadCases[] = {
    {"AES-128-GCM", A::caAES, 16, &EVP_aes_128_gcm},
    {"AES-192-GCM", A::caAES, 24, &EVP_aes_192_gcm},
    {"AES-256-GCM", A::caAES, 32, &EVP_aes_256_gcm},
    {"ChaCha20-Poly1305", A::caChaCha20Poly1305, 32, &EVP_chacha20_poly1305},
};

// Reference for Seal: ciphertext and 16-byte tag come back separately, and the previous contents
// of Ct and Tag are replaced.
void EvpSeal(const EVP_CIPHER* Cipher, const TBytes& Key, const TBytes& Nonce, const TBytes& Aad, const TBytes& Plain,
             TBytes& Ct, TBytes& Tag) {
  EVP_CIPHER_CTX* Ctx = EVP_CIPHER_CTX_new();
  Ct.assign(Plain.size() + 16, 0);
  Tag.assign(16, 0);
  // N is first set by the additional data and then overwritten by the plaintext call, so in the
  // end it counts ciphertext bytes only.
  int N = 0, N2 = 0;
  // The order matters: the cipher is chosen first, then the nonce length, and only then are key
  // and nonce loaded. Additional data must precede the plaintext, and the tag exists only after
  // the final call.
  bool Ok = EVP_EncryptInit_ex(Ctx, Cipher, nullptr, nullptr, nullptr) == 1 &&
            EVP_CIPHER_CTX_ctrl(Ctx, EVP_CTRL_AEAD_SET_IVLEN, 12, nullptr) == 1 &&
            EVP_EncryptInit_ex(Ctx, nullptr, nullptr, Key.data(), Nonce.data()) == 1 &&
            (Aad.empty() || EVP_EncryptUpdate(Ctx, nullptr, &N, Aad.data(), static_cast<int>(Aad.size())) == 1) &&
            EVP_EncryptUpdate(Ctx, Ct.data(), &N, Plain.data(), static_cast<int>(Plain.size())) == 1 &&
            EVP_EncryptFinal_ex(Ctx, Ct.data() + N, &N2) == 1 &&
            EVP_CIPHER_CTX_ctrl(Ctx, EVP_CTRL_AEAD_GET_TAG, 16, Tag.data()) == 1;
  EVP_CIPHER_CTX_free(Ctx);
  if (!Ok) throw std::runtime_error("EVP seal failed");
  Ct.resize(static_cast<size_t>(N + N2));
}

TEST(CipherDifferential, AeadAgainstEvp) {
  std::mt19937 Rng(33);
  for (const auto& C : AeadCases) {
    const TBytes Key = RandomTestBytes(Rng, C.KeyLength);
    // The same object seals and opens every message under this key, each with a fresh nonce.
    TKinletCryptoCipher Ours(C.Algorithm, TKinletCryptoCipherMode::cmAEAD, Key);
    for (size_t Length = 0; Length <= 1100; Length += (Length < 70 ? 1 : 41)) {
      // Lengths on both sides of the 16-byte block by which GCM and Poly1305 pad additional data,
      // plus none at all.
      for (size_t AadLength : {0, 1, 13, 16, 17, 64}) {
        const TBytes Plain = RandomTestBytes(Rng, Length), Aad = RandomTestBytes(Rng, AadLength);
        const TBytes Nonce = RandomTestBytes(Rng, 12);
        TBytes Ct, Tag, ExpectedCt, ExpectedTag;
        EvpSeal(C.Reference(), Key, Nonce, Aad, Plain, ExpectedCt, ExpectedTag);
        Ours.Seal(Plain, Nonce, Aad, Ct, Tag);
        ASSERT_EQ(ToHex(Ct), ToHex(ExpectedCt)) << C.Name << " length " << Length << " aad " << AadLength;
        ASSERT_EQ(ToHex(Tag), ToHex(ExpectedTag)) << C.Name << " length " << Length << " aad " << AadLength;
        TBytes Opened;
        // Opens the reference's ciphertext and tag, so Open is checked independently of Seal.
        ASSERT_TRUE(Ours.Open(ExpectedCt, Nonce, Aad, ExpectedTag, Opened));
        ASSERT_EQ(Opened, Plain);
      }
    }
  }
}

}  // namespace
}  // namespace Kinlet::Crypto
