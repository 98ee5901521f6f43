// The cipher facade's and the engine's rules: allowed combinations, key and
// IV lengths, fresh state per call, counters, the authenticated mode's
// refusals, and that Open never hands out unauthenticated plaintext.
#include <gtest/gtest.h>

#include <algorithm>

#include "kinlet/crypto/cipher_chacha20_poly1305.h"
#include "kinlet/crypto/cipher_des.h"
#include "kinlet/crypto/cipher_rijndael.h"
#include "kinlet/crypto/crypto.h"
#include "kinlet/crypto/tests/crypto_test_support.h"

namespace Kinlet::Crypto {
namespace {

using namespace Testing;
using A = TKinletCryptoCipherAlgorithm;
using M = TKinletCryptoCipherMode;

template <typename F>
std::string ErrorText(F&& Call, TKinletCryptoErrorCode* Code = nullptr) {
  try {
    Call();
  } catch (const EKinletCryptoError& e) {
    if (Code != nullptr) *Code = e.ErrorCode;
    return e.what();
  }
  return "<no exception>";
}

const TBytes Key16(16, 0x11), Key24(24, 0x22), Key32(32, 0x33), Key8(8, 0x44);

TEST(CipherFacade, CombinationsAreCheckedInOrder) {
  EXPECT_EQ(ErrorText([] { TKinletCryptoCipher(A::caDES, M::cmCFB128, Key8); }), "CFB128 mode requires AES");
  EXPECT_EQ(ErrorText([] { TKinletCryptoCipher(A::caDES, M::cmAEAD, Key8); }),
            "AEAD mode is not supported by this cipher");
  EXPECT_EQ(ErrorText([] { TKinletCryptoCipher(A::ca3DES, M::cmAEAD, Key16); }),
            "AEAD mode is not supported by this cipher");
  EXPECT_EQ(ErrorText([] { TKinletCryptoCipher(A::caChaCha20Poly1305, M::cmCBC, Key32); }),
            "ChaCha20-Poly1305 requires AEAD mode");
  EXPECT_EQ(ErrorText([] { TKinletCryptoCipher(static_cast<A>(4), static_cast<M>(5), Key16); }),
            "Unsupported cipher mode");
  EXPECT_EQ(ErrorText([] { TKinletCryptoCipher(static_cast<A>(4), M::cmCBC, Key16); }),
            "Unsupported cipher algorithm");
  EXPECT_EQ(ErrorText([] { CreateCipherAlgorithm(static_cast<A>(4)); }), "Unsupported cipher algorithm");
}

TEST(CipherFacade, KeySizes) {
  struct TCase {
    A Algorithm;
    M Mode;
    std::vector<size_t> Good, Bad;
    std::string Message;
  };
  const TCase cases[] = {
      {A::caAES, M::cmCBC, {16, 24, 32}, {0, 8, 20, 31, 33}, "Invalid key size for TCipher_Rijndael: expected 128, 192, 256 bits"},
      {A::caDES, M::cmCBC, {8}, {7, 16}, "Invalid key size for TCipher_1DES: expected 64 bits"},
      {A::ca3DES, M::cmCBC, {16, 24}, {8, 20, 32}, "Invalid key size for TCipher_3DES: expected 128, 192 bits"},
      {A::caChaCha20Poly1305, M::cmAEAD, {32}, {16, 24}, "Invalid key size for TCipher_Chacha20Poly1305: expected 256 bits"},
  };
  for (const auto& c : cases) {
    for (size_t n : c.Good) EXPECT_NO_THROW(TKinletCryptoCipher(c.Algorithm, c.Mode, TBytes(n, 1))) << n;
    for (size_t n : c.Bad) {
      TKinletCryptoErrorCode code{};
      EXPECT_EQ(ErrorText([&] { TKinletCryptoCipher(c.Algorithm, c.Mode, TBytes(n, 1)); }, &code), c.Message) << n;
      EXPECT_EQ(code, TKinletCryptoErrorCode::seInvalidInputArgs);
    }
  }
  EXPECT_EQ(TKinletCryptoCipher(A::caAES, M::cmCBC, Key16).BlockSize(), 16);
  EXPECT_EQ(TKinletCryptoCipher(A::caDES, M::cmCBC, Key8).BlockSize(), 8);
  EXPECT_EQ(TKinletCryptoCipher(A::caChaCha20Poly1305, M::cmAEAD, Key32).BlockSize(), 64);
}

TEST(CipherFacade, IvAndLengthRules) {
  TKinletCryptoCipher ecb(A::caAES, M::cmECB, Key16), cbc(A::caAES, M::cmCBC, Key16);
  EXPECT_EQ(ErrorText([&] { ecb.Encrypt(TBytes(16), TBytes(16)); }), "ECB mode does not use an IV");
  EXPECT_EQ(ErrorText([&] { cbc.Encrypt(TBytes(16), TBytes(12)); }),
            "Invalid IV or nonce size: expected 16 bytes, received 12");
  EXPECT_EQ(ErrorText([&] { cbc.Encrypt(TBytes(17), TBytes(16)); }), "Input length must be a multiple of the block size");
  EXPECT_EQ(ErrorText([&] { ecb.Decrypt(TBytes(15), {}); }), "Input length must be a multiple of the block size");
  EXPECT_TRUE(cbc.Encrypt({}, TBytes(16)).empty());
  TKinletCryptoCipher ctr(A::caAES, M::cmCTR, Key16), cfb(A::caAES, M::cmCFB128, Key16);
  EXPECT_EQ(ctr.Encrypt(TBytes(17, 5), TBytes(16)).size(), 17u);
  EXPECT_EQ(cfb.Encrypt(TBytes(17, 5), TBytes(16)).size(), 17u);
  EXPECT_EQ(cfb.Decrypt(cfb.Encrypt(Bytes("seventeen bytes!!"), TBytes(16, 9)), TBytes(16, 9)), Bytes("seventeen bytes!!"));
  EXPECT_TRUE(cfb.Encrypt({}, TBytes(16)).empty());
  EXPECT_EQ(ErrorText([&] { cfb.Encrypt(TBytes(3), TBytes(8)); }), "Invalid IV or nonce size: expected 16 bytes, received 8");
  TKinletCryptoCipher des(A::caDES, M::cmCBC, Key8);
  EXPECT_EQ(ErrorText([&] { des.Encrypt(TBytes(8), TBytes(16)); }), "Invalid IV or nonce size: expected 8 bytes, received 16");
}

TEST(CipherFacade, NoStateCarriesOverBetweenCalls) {
  for (M mode : {M::cmCBC, M::cmCTR, M::cmCFB128}) {
    TKinletCryptoCipher c(A::caAES, mode, Key24);
    const TBytes input(64, 0x5A), iv(16, 0x01);
    EXPECT_EQ(c.Encrypt(input, iv), c.Encrypt(input, iv));
  }
  TKinletCryptoCipher g(A::caAES, M::cmAEAD, Key16);
  TBytes ct1, tag1, ct2, tag2;
  g.Seal(Bytes("same message"), TBytes(12, 3), Bytes("aad"), ct1, tag1);
  g.Seal(Bytes("same message"), TBytes(12, 3), Bytes("aad"), ct2, tag2);
  EXPECT_EQ(ct1, ct2);
  EXPECT_EQ(tag1, tag2);
}

TEST(CipherFacade, AeadRefusalsAndMismatches) {
  for (A algorithm : {A::caAES, A::caChaCha20Poly1305}) {
    TKinletCryptoCipher c(algorithm, M::cmAEAD, algorithm == A::caAES ? Key16 : Key32);
    EXPECT_EQ(ErrorText([&] { c.Encrypt(TBytes(16), TBytes(12)); }), "Call Seal or Open when using AEAD mode");
    TBytes ct, tag;
    c.Seal({}, TBytes(12, 7), Bytes("header only"), ct, tag);
    EXPECT_TRUE(ct.empty());
    EXPECT_EQ(tag.size(), 16u);

    const TBytes nonce(12, 9), aad = Bytes("additional"), plain = Bytes("a message of some length, 41 bytes long.");
    c.Seal(plain, nonce, aad, ct, tag);
    TBytes out = {42};
    EXPECT_FALSE(c.Open(ct, nonce, aad, TBytes(tag.begin(), tag.begin() + 15), out));
    EXPECT_TRUE(out.empty());
    EXPECT_EQ(ErrorText([&] { c.Open(ct, TBytes(13), aad, tag, out); }),
              "Invalid IV or nonce size: expected 12 bytes, received 13");
    auto expectForged = [&](TBytes Ct, TBytes Aad, TBytes Tag) {
      TBytes o = {1, 2, 3};
      EXPECT_THROW(c.Open(Ct, nonce, Aad, Tag, o), EKinletCryptoAuthenticationError);
      EXPECT_TRUE(o.empty()) << "unauthenticated plaintext handed out";
      try {
        c.Open(Ct, nonce, Aad, Tag, o);
      } catch (const EKinletCryptoError& e) {
        EXPECT_STREQ(e.what(), "Ciphertext authentication failed");
        EXPECT_EQ(e.ErrorCode, TKinletCryptoErrorCode::seInternalError);
      }
    };
    TBytes badCt = ct, badAad = aad, badTag = tag;
    badCt[5] ^= 0x01;
    badAad[0] ^= 0x80;
    badTag[15] ^= 0x10;
    expectForged(badCt, aad, tag);
    expectForged(ct, badAad, tag);
    expectForged(ct, aad, badTag);
    // The object stays usable after an error.
    EXPECT_TRUE(c.Open(ct, nonce, aad, tag, out));
    EXPECT_EQ(out, plain);
  }
  TKinletCryptoCipher cbc(A::caAES, M::cmCBC, Key16);
  TBytes ct, tag, out;
  EXPECT_EQ(ErrorText([&] { cbc.Seal(TBytes(4), TBytes(12), {}, ct, tag); }), "Cipher is not in AEAD mode");
  EXPECT_EQ(ErrorText([&] { cbc.Open(TBytes(4), TBytes(12), {}, TBytes(16), out); }), "Cipher is not in AEAD mode");
}

TEST(CipherFacade, TripleDesKeyingOption2) {
  const TBytes k1 = FromHex("0123456789abcdef"), k2 = FromHex("fedcba9876543210");
  TBytes k16 = k1, k24 = k1;
  k16.insert(k16.end(), k2.begin(), k2.end());
  k24.insert(k24.end(), k2.begin(), k2.end());
  k24.insert(k24.end(), k1.begin(), k1.end());
  TKinletCryptoCipher a(A::ca3DES, M::cmCBC, k16), b(A::ca3DES, M::cmCBC, k24);
  const TBytes data = Bytes("0123456789abcdef01234567"), iv(8, 0x77);
  EXPECT_EQ(a.Encrypt(data, iv), b.Encrypt(data, iv));
  // With K1 = K2 = K3 triple DES is single DES.
  TBytes same = k1;
  same.insert(same.end(), k1.begin(), k1.end());
  TKinletCryptoCipher triple(A::ca3DES, M::cmECB, same), single(A::caDES, M::cmECB, k1);
  EXPECT_EQ(triple.Encrypt(data, {}), single.Encrypt(data, {}));
}

TEST(CipherEngine, SetIvAndKeyRules) {
  TCipher_1DES des;
  EXPECT_EQ(ErrorText([&] { des.EncryptInPlace(TBytes(8).data(), 8); }),
            "TCipher_1DES is not initialized; set its key first");
  des.SetIV(TBytes{1, 2, 3, 4, 5, 6, 7, 8});
  des.SetKey(Key8);
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(des.IVRegister()[i], 0) << "IV set before the key survived";
    EXPECT_EQ(des.WorkingRegister()[i], 0);
  }
  des.SetIV(TBytes{9, 9, 9, 9});
  EXPECT_EQ(TBytes(des.IVRegister(), des.IVRegister() + 8), (TBytes{9, 9, 9, 9, 0, 0, 0, 0}));
  EXPECT_EQ(ErrorText([&] { des.SetIV(TBytes()); }), "The initialization vector is invalid");
  EXPECT_EQ(ErrorText([&] { des.SetIV(TBytes(9)); }), "The initialization vector is invalid");
  EXPECT_EQ(ErrorText([&] { des.SetMode(TSymmetricAlgorithm::ModeAuthenticated); }),
            "GCM requires a 128-bit block cipher");
  EXPECT_EQ(ErrorText([&] { des.GetTag(); }), "This operation requires GCM mode");

  TCipher_Rijndael aes;
  aes.SetMode(TSymmetricAlgorithm::ModeAuthenticated);
  aes.SetKey(Key16);
  EXPECT_EQ(ErrorText([&] { aes.SetIV(TBytes(16)); }), "The initialization vector is invalid");
  TCipher_Chacha20Poly1305 chacha;
  chacha.SetKey(Key32);
  EXPECT_EQ(ErrorText([&] { chacha.SetIV(TBytes(16)); }), "The initialization vector is invalid");
}

TEST(CipherEngine, RandomKeysAndIvsAndOffsets) {
  TCipher_Rijndael aes;
  aes.GenerateKey();  // key size before any key: the largest, 32 bytes
  EXPECT_EQ(aes.KeySize(), 32);
  aes.GenerateIV();
  const TBytes iv(aes.IVRegister(), aes.IVRegister() + 16);
  EXPECT_NE(iv, TBytes(16, 0));
  const TBytes input = Bytes("xx0123456789abcdef0123456789abcdefyy");
  TBytes encrypted(40, 0xEE);
  aes.Encrypt(input, 2, 32, encrypted, 4);
  EXPECT_EQ(TBytes(encrypted.begin(), encrypted.begin() + 4), TBytes(4, 0xEE));
  aes.SetIV(iv);
  TBytes decrypted(32);
  aes.Decrypt(encrypted, 4, 32, decrypted, 0);
  EXPECT_EQ(decrypted, TBytes(input.begin() + 2, input.begin() + 34));
  EXPECT_THROW(aes.Encrypt(input, 30, 16, encrypted, 0), EKinletCryptoError);
  // A 16-byte random IV does not fit the authenticated mode's 12 bytes.
  aes.SetMode(TSymmetricAlgorithm::ModeAuthenticated);
  EXPECT_EQ(ErrorText([&] { aes.GenerateIV(); }), "The initialization vector is invalid");
}

TEST(CipherEngine, ComputeMacEqualsTheTagOverTheDataAsCiphertext) {
  TCipher_Rijndael gcm;
  gcm.SetMode(TSymmetricAlgorithm::ModeAuthenticated);
  gcm.SetKey(Key16);
  gcm.SetIV(TBytes(12, 4));
  const TBytes data = Bytes("data authenticated without encryption");
  const TBytes mac = gcm.ComputeMac(data.data(), data.size());
  EXPECT_EQ(mac.size(), 16u);
  // ComputeMac absorbs the bytes as ciphertext, so its tag is the one a
  // decryption of that ciphertext expects.
  TCipher_Rijndael check;
  check.SetMode(TSymmetricAlgorithm::ModeAuthenticated);
  check.SetKey(Key16);
  check.SetIV(TBytes(12, 4));
  check.SetExpectedTag(mac.data(), mac.size());
  TBytes copy = data;
  EXPECT_NO_THROW(check.DecryptInPlace(copy.data(), copy.size()));
  check.SetIV(TBytes(12, 4));
  TBytes wrong = mac;
  wrong[0] ^= 1;
  check.SetExpectedTag(wrong.data(), wrong.size());
  copy = data;
  EXPECT_THROW(check.DecryptInPlace(copy.data(), copy.size()), EKinletCryptoAuthenticationError);
}

TEST(CipherEngine, ChainingAcrossCallsEqualsOneCall) {
  std::mt19937 rng(5);
  const TBytes data = RandomTestBytes(rng, 160), iv = RandomTestBytes(rng, 16);
  for (uint8_t mode : {TSymmetricAlgorithm::ModeCBC, TSymmetricAlgorithm::ModeCTR}) {
    TCipher_Rijndael one, two;
    one.SetMode(mode), two.SetMode(mode);
    one.SetKey(Key32), two.SetKey(Key32);
    one.SetIV(iv), two.SetIV(iv);
    TBytes a = data, b = data;
    one.EncryptInPlace(a.data(), a.size());
    two.EncryptInPlace(b.data(), 64);
    two.EncryptInPlace(b.data() + 64, 96);
    EXPECT_EQ(a, b) << int(mode);
  }
}

TEST(CipherEngine, CountersWrap) {
  TCipher_Rijndael ctr;
  ctr.SetMode(TSymmetricAlgorithm::ModeCTR);
  ctr.SetKey(Key16);
  ctr.SetIV(TBytes(16, 0xFF));
  TBytes data(16);
  ctr.EncryptInPlace(data.data(), 16);
  EXPECT_EQ(TBytes(ctr.IVRegister(), ctr.IVRegister() + 16), TBytes(16, 0));

  // A GCM counter block whose last word is FFFFFFFE: two blocks of data
  // step it (before each block) to FFFFFFFF and then to 00000000, and
  // the first 12 bytes stay as they were.
  TCipher_Rijndael gcm;
  gcm.SetMode(TSymmetricAlgorithm::ModeCTR);
  gcm.SetKey(Key16);
  TBytes counter(12, 0xAB);
  counter.insert(counter.end(), {0xFF, 0xFF, 0xFF, 0xFE});
  gcm.SetIV(counter);
  gcm.SetMode(TSymmetricAlgorithm::ModeAuthenticated);
  TBytes twoBlocks(32);
  gcm.EncryptInPlace(twoBlocks.data(), twoBlocks.size());
  TBytes expected = counter;
  std::fill(expected.begin() + 12, expected.end(), 0);
  EXPECT_EQ(TBytes(gcm.IVRegister(), gcm.IVRegister() + 16), expected);

  TCipher_Chacha20Poly1305 chacha;
  chacha.SetKey(Key32);
  chacha.SetIV(TBytes(12, 1));
  EXPECT_EQ(chacha.Counter(), 0u);
  chacha.IncrementCounter();
  EXPECT_EQ(chacha.Counter(), 1u);
  EXPECT_EQ(TBytes(chacha.IVRegister() + 52, chacha.IVRegister() + 64), TBytes(12, 1));
}

TEST(CipherEngine, AuthenticatedModeRefusesAShortExpectedTag) {
  TCipher_Rijndael gcm;
  gcm.SetMode(TSymmetricAlgorithm::ModeAuthenticated);
  gcm.SetKey(Key16);
  gcm.SetIV(TBytes(12, 1));
  TBytes data = Bytes("authentic");
  gcm.EncryptInPlace(data.data(), data.size());
  const TBytes tag = gcm.GetTag();
  const TBytes ciphertext = data;
  // The engine itself decrypts in place before it compares (the facade's
  // Open keeps such bytes from the caller).
  gcm.SetIV(TBytes(12, 1));
  gcm.SetExpectedTag(tag.data(), 15);
  EXPECT_THROW(gcm.DecryptInPlace(data.data(), data.size()), EKinletCryptoAuthenticationError);
  data = ciphertext;
  gcm.SetIV(TBytes(12, 1));
  gcm.SetExpectedTag(tag.data(), 16);
  EXPECT_NO_THROW(gcm.DecryptInPlace(data.data(), data.size()));
  EXPECT_EQ(data, Bytes("authentic"));
}

}  // namespace
}  // namespace Kinlet::Crypto
