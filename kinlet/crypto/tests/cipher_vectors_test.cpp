// The cipher facade against published vectors: NIST CAVP AES (ECB, CBC,
// CFB128, GCM encrypt and decrypt with their FAIL entries), RFC 3686 AES-CTR,
// NIST TDES, RFC 8439 and the ChaCha20-Poly1305 AEAD files.  Each case runs
// on the portable code and on the accelerated routines.
#include <gtest/gtest.h>

#include "kinlet/crypto/cipher_chacha20_poly1305.h"
#include "kinlet/crypto/crypto.h"
#include "kinlet/crypto/tests/crypto_test_support.h"

namespace Kinlet::Crypto {
namespace {

using namespace Testing;
using A = TKinletCryptoCipherAlgorithm;
using M = TKinletCryptoCipherMode;

// Runs every ENCRYPT and DECRYPT record of a CAVP block-mode file.
int CheckBlockModeFile(A Algorithm, M Mode, const std::string& File) {
  int checked = 0;
  for (const auto& r : ReadVectorFile(File)) {
    TBytes key;
    if (r.Has("KEY"))
      key = r.Hex("KEY");
    else if (r.Has("KEYs"))
      key = r.Hex("KEYs"), key.insert(key.end(), key.begin(), key.begin() + 8),
      key.insert(key.end(), key.begin(), key.begin() + 8);
    else {
      key = r.Hex("KEY1");
      const TBytes k2 = r.Hex("KEY2"), k3 = r.Hex("KEY3");
      key.insert(key.end(), k2.begin(), k2.end());
      key.insert(key.end(), k3.begin(), k3.end());
    }
    const TBytes iv = r.Has("IV") ? r.Hex("IV") : TBytes();
    const TBytes plain = r.Hex("PLAINTEXT"), cipher = r.Hex("CIPHERTEXT");
    TKinletCryptoCipher c(Algorithm, Mode, key);
    if (r.Section == "ENCRYPT")
      EXPECT_EQ(ToHex(c.Encrypt(plain, iv)), ToHex(cipher)) << File << " line " << r.Line;
    else
      EXPECT_EQ(ToHex(c.Decrypt(cipher, iv)), ToHex(plain)) << File << " line " << r.Line;
    ++checked;
  }
  return checked;
}

TEST(CipherVectors, AesEcbCbcCfb128Cavp) {
  const std::pair<M, std::string> modes[] = {{M::cmECB, "ECB"}, {M::cmCBC, "CBC"}, {M::cmCFB128, "CFB128"}};
  for (const auto& [mode, prefix] : modes) {
    const std::string folder = prefix == "CFB128" ? "CFB" : prefix;
    for (const char* kind : {"GFSbox", "KeySbox", "VarKey", "VarTxt", "MMT"})
      for (const char* bits : {"128", "192", "256"}) {
        const std::string file = "ciphers/AES/" + folder + "/" + prefix + kind + bits + ".rsp";
        EXPECT_GT(CheckBlockModeFile(A::caAES, mode, file), 5) << file;
      }
  }
}

TEST(CipherVectors, AesCtrRfc3686) {
  for (const char* bits : {"128", "192", "256"})
    EXPECT_EQ(CheckBlockModeFile(A::caAES, M::cmCTR, std::string("ciphers/AES/CTR/aes-") + bits + "-ctr.txt"), 3);
}

TEST(CipherVectors, Fips197AppendixC) {
  const TBytes plain = FromHex("00112233445566778899aabbccddeeff");
  const std::pair<const char*, const char*> cases[] = {
      {"000102030405060708090a0b0c0d0e0f", "69c4e0d86a7b0430d8cdb78070b4c55a"},
      {"000102030405060708090a0b0c0d0e0f1011121314151617", "dda97ca4864cdfe06eaf70a0ec0d7191"},
      {"000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f", "8ea2b7ca516745bfeafc49904b496089"},
  };
  for (const auto& [key, expected] : cases) {
    TKinletCryptoCipher c(A::caAES, M::cmECB, FromHex(key));
    EXPECT_EQ(ToHex(c.Encrypt(plain, {})), expected);
    EXPECT_EQ(c.Decrypt(FromHex(expected), {}), plain);
  }
}

TEST(CipherVectors, AesGcmCavp) {
  int sealed = 0, opened = 0, refusedNonce = 0, refusedTag = 0, forged = 0;
  for (const char* bits : {"128", "192", "256"}) {
    for (const auto& r : ReadVectorFile(std::string("ciphers/AES/GCM/gcmEncryptExtIV") + bits + ".rsp")) {
      TKinletCryptoCipher c(A::caAES, M::cmAEAD, r.Hex("Key"));
      const TBytes iv = r.Hex("IV"), expectedTag = r.Hex("Tag");
      TBytes ct, tag;
      if (r.Params.at("IVlen") != "96") {
        EXPECT_THROW(c.Seal(r.Hex("PT"), iv, r.Hex("AAD"), ct, tag), EKinletCryptoError);
        ++refusedNonce;
        continue;
      }
      c.Seal(r.Hex("PT"), iv, r.Hex("AAD"), ct, tag);
      ASSERT_EQ(ToHex(ct), r.Get("CT")) << bits << " line " << r.Line;
      // A shorter published tag is the leading part of ours.
      ASSERT_EQ(ToHex(TBytes(tag.begin(), tag.begin() + static_cast<std::ptrdiff_t>(expectedTag.size()))),
                r.Get("Tag"))
          << bits << " line " << r.Line;
      ++sealed;
    }
    for (const auto& r : ReadVectorFile(std::string("ciphers/AES/GCM/gcmDecrypt") + bits + ".rsp")) {
      TKinletCryptoCipher c(A::caAES, M::cmAEAD, r.Hex("Key"));
      const TBytes iv = r.Hex("IV"), tag = r.Hex("Tag"), ct = r.Hex("CT"), aad = r.Hex("AAD");
      TBytes plain = {1, 2, 3};
      if (r.Params.at("IVlen") != "96") {
        EXPECT_THROW(c.Open(ct, iv, aad, tag, plain), EKinletCryptoError);
        ++refusedNonce;
      } else if (r.Params.at("Taglen") != "128") {
        EXPECT_FALSE(c.Open(ct, iv, aad, tag, plain));
        EXPECT_TRUE(plain.empty());
        ++refusedTag;
      } else if (r.Flag("FAIL")) {
        EXPECT_THROW(c.Open(ct, iv, aad, tag, plain), EKinletCryptoAuthenticationError) << bits << " line " << r.Line;
        EXPECT_TRUE(plain.empty()) << "unauthenticated plaintext released, line " << r.Line;
        ++forged;
      } else {
        ASSERT_TRUE(c.Open(ct, iv, aad, tag, plain));
        ASSERT_EQ(ToHex(plain), r.Get("PT")) << bits << " line " << r.Line;
        ++opened;
      }
    }
  }
  EXPECT_GT(sealed, 1000);
  EXPECT_GT(opened, 100);
  EXPECT_GT(forged, 50);
  EXPECT_GT(refusedNonce, 1000);
  EXPECT_GT(refusedTag, 1000);
}

TEST(CipherVectors, TripleDesCavp) {
  for (const char* mode : {"ECB", "CBC"}) {
    const M m = std::string(mode) == "ECB" ? M::cmECB : M::cmCBC;
    for (const char* kind : {"MMT1", "MMT2", "MMT3", "invperm", "permop", "subtab", "varkey", "vartext"}) {
      const std::string file = std::string("ciphers/3DES/") + mode + "/T" + mode + kind + ".rsp";
      EXPECT_GT(CheckBlockModeFile(A::ca3DES, m, file), 5) << file;
    }
  }
}

TEST(CipherVectors, SingleDesKnownAnswers) {
  // FIPS 81 / SP 800-17 samples: one key, ECB and CBC.
  const TBytes key = FromHex("0123456789abcdef");
  TKinletCryptoCipher ecb(A::caDES, M::cmECB, key);
  EXPECT_EQ(ToHex(ecb.Encrypt(Bytes("Now is the time for all "), {})),
            "3fa40e8a984d48156a271787ab8883f9893d51ec4b563b53");
  TKinletCryptoCipher cbc(A::caDES, M::cmCBC, key);
  EXPECT_EQ(ToHex(cbc.Encrypt(Bytes("Now is the time for all "), FromHex("1234567890abcdef"))),
            "e5c7cdde872bf27c43e934008c389c0f683788499a7c05f6");
  // SP 800-17 variable-plaintext KAT, first entry: key 0101..01, plaintext 8000..00.
  TKinletCryptoCipher kat(A::caDES, M::cmECB, FromHex("0101010101010101"));
  EXPECT_EQ(ToHex(kat.Encrypt(FromHex("8000000000000000"), {})), "95f8a5e5dd31d900");
  // Parity bits are ignored.
  TKinletCryptoCipher flipped(A::caDES, M::cmECB, FromHex("0022446688aaccee"));
  EXPECT_EQ(ToHex(flipped.Encrypt(Bytes("Now is t"), {})), "3fa40e8a984d4815");
}

TEST(CipherVectors, ChaCha20Poly1305Rfc8439) {
  const TBytes key = FromHex("808182838485868788898a8b8c8d8e8f909192939495969798999a9b9c9d9e9f");
  const TBytes nonce = FromHex("070000004041424344454647"), aad = FromHex("50515253c0c1c2c3c4c5c6c7");
  const TBytes plain = Bytes(
      "Ladies and Gentlemen of the class of '99: If I could offer you only one tip for the future, sunscreen would be "
      "it.");
  TKinletCryptoCipher c(A::caChaCha20Poly1305, M::cmAEAD, key);
  TBytes ct, tag;
  c.Seal(plain, nonce, aad, ct, tag);
  EXPECT_EQ(ToHex(ct),
            "d31a8d34648e60db7b86afbc53ef7ec2a4aded51296e08fea9e2b5a736ee62d63dbea45e8ca9671282fafb69da92728b1a71de0a9e06"
            "0b2905d6a5b67ecd3b3692ddbd7f2d778b8c9803aee328091b58fab324e4fad675945585808b4831d7bc3ff4def08e4b7a9de576d2"
            "6586cec64b6116");
  EXPECT_EQ(ToHex(tag), "1ae10b594f09e26a7e902ecbd0600691");
  TBytes opened;
  EXPECT_TRUE(c.Open(ct, nonce, aad, tag, opened));
  EXPECT_EQ(opened, plain);
}

TEST(CipherVectors, ChaCha20Poly1305Files) {
  int checked = 0, refused = 0, forged = 0;
  for (const char* file : {"ciphers/ChaCha20Poly1305/openssl.txt", "ciphers/ChaCha20Poly1305/boringssl.txt"}) {
    for (const auto& r : ReadVectorFile(file)) {
      const bool boring = r.Has("IN");
      const TBytes key = r.Hex(boring ? "KEY" : "Key"), nonce = r.Hex(boring ? "NONCE" : "IV");
      const TBytes plain = r.Hex(boring ? "IN" : "Plaintext"), aad = r.Hex(boring ? "AD" : "AAD");
      const TBytes ct = r.Hex(boring ? "CT" : "Ciphertext"), tag = r.Hex(boring ? "TAG" : "Tag");
      TKinletCryptoCipher c(A::caChaCha20Poly1305, M::cmAEAD, key);
      TBytes out, outTag;
      if (nonce.size() != 12) {
        EXPECT_THROW(c.Seal(plain, nonce, aad, out, outTag), EKinletCryptoError);
        ++refused;
        continue;
      }
      if (r.Has("Result")) {  // a forged entry
        EXPECT_THROW(c.Open(ct, nonce, aad, tag, out), EKinletCryptoAuthenticationError) << file << " " << r.Line;
        EXPECT_TRUE(out.empty());
        ++forged;
        continue;
      }
      c.Seal(plain, nonce, aad, out, outTag);
      EXPECT_EQ(ToHex(out), ToHex(ct)) << file << " line " << r.Line;
      EXPECT_EQ(ToHex(TBytes(outTag.begin(), outTag.begin() + static_cast<std::ptrdiff_t>(tag.size()))), ToHex(tag))
          << file << " line " << r.Line;
      if (tag.size() == 16) {
        EXPECT_TRUE(c.Open(ct, nonce, aad, tag, out));
        EXPECT_EQ(out, plain);
      }
      ++checked;
    }
  }
  EXPECT_GT(checked, 40);
  EXPECT_GT(forged, 0);
}

}  // namespace
}  // namespace Kinlet::Crypto

namespace Kinlet::Crypto {
namespace {

using namespace Testing;

// The ChaCha20 keystream on its own, through the engine's counter mode
// (RFC 8439 appendix A.2, with its initial block counters).  Poly1305 is
// checked inside the AEAD vectors, where its padding is the AEAD's.
TEST(CipherVectors, ChaCha20Keystream) {
  int checked = 0;
  for (const auto& r : ReadVectorFile("ciphers/ChaCha20/rfc7539.txt")) {
    TCipher_Chacha20Poly1305 engine;
    engine.SetMode(TSymmetricAlgorithm::ModeCTR);
    engine.SetKey(r.Hex("KEY"));
    engine.SetIV(r.Hex("NONCE"));
    for (int i = std::stoi(r.Get("INITIAL_BLOCK_COUNTER")); i > 0; --i) engine.IncrementCounter();
    TBytes data = r.Hex("PLAINTEXT");
    engine.EncryptInPlace(data.data(), data.size());
    EXPECT_EQ(ToHex(data), r.Get("CIPHERTEXT")) << "COUNT " << r.Get("COUNT");
    ++checked;
  }
  EXPECT_GE(checked, 3);

}

}  // namespace
}  // namespace Kinlet::Crypto
