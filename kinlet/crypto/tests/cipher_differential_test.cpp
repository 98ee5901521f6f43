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
  const EVP_CIPHER* (*Reference)();
};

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

TBytes EvpTransform(const EVP_CIPHER* Cipher, const TBytes& Key, const TBytes& Iv, const TBytes& Input, bool Encrypt) {
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  TBytes out(Input.size() + 32);
  int n1 = 0, n2 = 0;
  bool ok = EVP_CipherInit_ex(ctx, Cipher, nullptr, Key.data(), Iv.empty() ? nullptr : Iv.data(), Encrypt ? 1 : 0) == 1 &&
            EVP_CIPHER_CTX_set_padding(ctx, 0) == 1 &&
            EVP_CipherUpdate(ctx, out.data(), &n1, Input.data(), static_cast<int>(Input.size())) == 1 &&
            EVP_CipherFinal_ex(ctx, out.data() + n1, &n2) == 1;
  EVP_CIPHER_CTX_free(ctx);
  if (!ok) throw std::runtime_error("EVP cipher failed");
  out.resize(static_cast<size_t>(n1 + n2));
  return out;
}

TEST(CipherDifferential, BlockModesAgainstEvp) {
  std::mt19937 rng(31);
  for (const auto& c : BlockCases) {
    const TBytes key = RandomTestBytes(rng, c.KeyLength);
    TKinletCryptoCipher ours(c.Algorithm, c.Mode, key);
    const size_t block = static_cast<size_t>(ours.BlockSize());
    const bool wholeBlocks = c.Mode == M::cmECB || c.Mode == M::cmCBC;
    for (size_t length = 0; length <= 1100; length += (length < 80 ? 1 : 37)) {
      if (wholeBlocks && length % block != 0) continue;
      const TBytes input = RandomTestBytes(rng, length);
      const TBytes iv = c.Mode == M::cmECB ? TBytes() : RandomTestBytes(rng, block);
      const TBytes expected = EvpTransform(c.Reference(), key, iv, input, true);
      ASSERT_EQ(ToHex(ours.Encrypt(input, iv)), ToHex(expected)) << c.Name << " length " << length;
      ASSERT_EQ(ours.Decrypt(expected, iv), input) << c.Name << " length " << length;
    }
  }
}

TEST(CipherDifferential, SingleDesAgainstItsTripleForm) {
  // OpenSSL 3 keeps single DES in its legacy provider; triple DES with
  // K1 = K2 = K3 is the same cipher and is always there.
  std::mt19937 rng(32);
  for (M mode : {M::cmECB, M::cmCBC, M::cmCTR}) {
    const TBytes key = RandomTestBytes(rng, 8);
    TBytes triple = key;
    triple.insert(triple.end(), key.begin(), key.end());
    triple.insert(triple.end(), key.begin(), key.end());
    TKinletCryptoCipher des(A::caDES, mode, key);
    for (size_t length : {0, 8, 16, 64, 1096}) {
      const TBytes input = RandomTestBytes(rng, length);
      const TBytes iv = mode == M::cmECB ? TBytes() : RandomTestBytes(rng, 8);
      const EVP_CIPHER* reference = mode == M::cmECB ? EVP_des_ede3_ecb() : EVP_des_ede3_cbc();
      if (mode == M::cmCTR) {
        // CTR: the keystream is the ECB encryption of the big-endian counter blocks.
        TBytes counters;
        TBytes counter = iv;
        for (size_t i = 0; i < length; i += 8) {
          counters.insert(counters.end(), counter.begin(), counter.end());
          for (int k = 7; k >= 0 && ++counter[static_cast<size_t>(k)] == 0; --k) {
          }
        }
        TBytes keystream = EvpTransform(EVP_des_ede3_ecb(), triple, {}, counters, true);
        TBytes expected = input;
        for (size_t i = 0; i < length; ++i) expected[i] ^= keystream[i];
        ASSERT_EQ(des.Encrypt(input, iv), expected) << "CTR length " << length;
        continue;
      }
      ASSERT_EQ(ToHex(des.Encrypt(input, iv)), ToHex(EvpTransform(reference, triple, iv, input, true)))
          << int(mode) << " length " << length;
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

void EvpSeal(const EVP_CIPHER* Cipher, const TBytes& Key, const TBytes& Nonce, const TBytes& Aad, const TBytes& Plain,
             TBytes& Ct, TBytes& Tag) {
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  Ct.assign(Plain.size() + 16, 0);
  Tag.assign(16, 0);
  int n = 0, n2 = 0;
  bool ok = EVP_EncryptInit_ex(ctx, Cipher, nullptr, nullptr, nullptr) == 1 &&
            EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_AEAD_SET_IVLEN, 12, nullptr) == 1 &&
            EVP_EncryptInit_ex(ctx, nullptr, nullptr, Key.data(), Nonce.data()) == 1 &&
            (Aad.empty() || EVP_EncryptUpdate(ctx, nullptr, &n, Aad.data(), static_cast<int>(Aad.size())) == 1) &&
            EVP_EncryptUpdate(ctx, Ct.data(), &n, Plain.data(), static_cast<int>(Plain.size())) == 1 &&
            EVP_EncryptFinal_ex(ctx, Ct.data() + n, &n2) == 1 &&
            EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_AEAD_GET_TAG, 16, Tag.data()) == 1;
  EVP_CIPHER_CTX_free(ctx);
  if (!ok) throw std::runtime_error("EVP seal failed");
  Ct.resize(static_cast<size_t>(n + n2));
}

TEST(CipherDifferential, AeadAgainstEvp) {
  std::mt19937 rng(33);
  for (const auto& c : AeadCases) {
    const TBytes key = RandomTestBytes(rng, c.KeyLength);
    TKinletCryptoCipher ours(c.Algorithm, TKinletCryptoCipherMode::cmAEAD, key);
    for (size_t length = 0; length <= 1100; length += (length < 70 ? 1 : 41)) {
      for (size_t aadLength : {0, 1, 13, 16, 17, 64}) {
        const TBytes plain = RandomTestBytes(rng, length), aad = RandomTestBytes(rng, aadLength);
        const TBytes nonce = RandomTestBytes(rng, 12);
        TBytes ct, tag, expectedCt, expectedTag;
        EvpSeal(c.Reference(), key, nonce, aad, plain, expectedCt, expectedTag);
        ours.Seal(plain, nonce, aad, ct, tag);
        ASSERT_EQ(ToHex(ct), ToHex(expectedCt)) << c.Name << " length " << length << " aad " << aadLength;
        ASSERT_EQ(ToHex(tag), ToHex(expectedTag)) << c.Name << " length " << length << " aad " << aadLength;
        TBytes opened;
        ASSERT_TRUE(ours.Open(expectedCt, nonce, aad, expectedTag, opened));
        ASSERT_EQ(opened, plain);
      }
    }
  }
}

}  // namespace
}  // namespace Kinlet::Crypto
