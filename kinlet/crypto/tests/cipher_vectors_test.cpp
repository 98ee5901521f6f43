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
  // Counts the records that were run. The caller compares it with a minimum, because a file that
  // yielded no records would otherwise pass without testing anything.
  int Checked = 0;
  for (const auto& R : ReadVectorFile(File)) {
    TBytes Key;
    if (R.Has("KEY"))
      Key = R.Hex("KEY");
    else if (R.Has("KEYs"))
      Key = R.Hex("KEYs"), Key.insert(Key.end(), Key.begin(), Key.begin() + 8),
      Key.insert(Key.end(), Key.begin(), Key.begin() + 8);
    else {
      // Here the three DES keys come as separate fields and are joined in the order K1, K2, K3,
      // the layout the facade expects for a 24-byte key.
      Key = R.Hex("KEY1");
      const TBytes K2 = R.Hex("KEY2"), K3 = R.Hex("KEY3");
      Key.insert(Key.end(), K2.begin(), K2.end());
      Key.insert(Key.end(), K3.begin(), K3.end());
    }
    // Records without an IV field are passed an empty IV, which ECB requires, since it refuses any
    // other.
    const TBytes Iv = R.Has("IV") ? R.Hex("IV") : TBytes();
    const TBytes Plain = R.Hex("PLAINTEXT"), Cipher = R.Hex("CIPHERTEXT");
    // Each record brings its own key, so it gets its own cipher object. Results are compared as
    // hex text, which keeps a failure message readable.
    TKinletCryptoCipher C(Algorithm, Mode, Key);
    if (R.Section == "ENCRYPT")
      EXPECT_EQ(ToHex(C.Encrypt(Plain, Iv)), ToHex(Cipher)) << File << " line " << R.Line;
    else
      EXPECT_EQ(ToHex(C.Decrypt(Cipher, Iv)), ToHex(Plain)) << File << " line " << R.Line;
    ++Checked;
  }
  return Checked;
}

TEST(CipherVectors, AesEcbCbcCfb128Cavp) {
  const std::pair<M, std::string> Modes[] = {{M::cmECB, "ECB"}, {M::cmCBC, "CBC"}, {M::cmCFB128, "CFB128"}};
  for (const auto& [mode, prefix] : Modes) {
    // The CFB128 files lie in a folder named CFB but keep the longer prefix in their names, as in
    // ciphers/AES/CFB/CFB128GFSbox128.rsp. For ECB and CBC folder and prefix agree.
    const std::string Folder = prefix == "CFB128" ? "CFB" : prefix;
    for (const char* Kind : {"GFSbox", "KeySbox", "VarKey", "VarTxt", "MMT"})
      for (const char* Bits : {"128", "192", "256"}) {
        const std::string File = "ciphers/AES/" + Folder + "/" + prefix + Kind + Bits + ".rsp";
        // At least six records must have run, so a file that is empty or no longer parsed as
        // expected fails the test.
        EXPECT_GT(CheckBlockModeFile(A::caAES, mode, File), 5) << File;
      }
  }
}

TEST(CipherVectors, AesCtrRfc3686) {
  for (const char* Bits : {"128", "192", "256"})
    EXPECT_EQ(CheckBlockModeFile(A::caAES, M::cmCTR, std::string("ciphers/AES/CTR/aes-") + Bits + "-ctr.txt"), 3);
}

TEST(CipherVectors, Fips197AppendixC) {
  const TBytes Plain = FromHex("00112233445566778899aabbccddeeff");
  const std::pair<const char*, const char*> Cases[] = {
      {"000102030405060708090a0b0c0d0e0f", "69c4e0d86a7b0430d8cdb78070b4c55a"},
      {"000102030405060708090a0b0c0d0e0f1011121314151617", "dda97ca4864cdfe06eaf70a0ec0d7191"},
      {"000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f", "8ea2b7ca516745bfeafc49904b496089"},
  };
  for (const auto& [key, expected] : Cases) {
    // The key's length selects the AES variant: 32, 48 or 64 hex digits are 16, 24 or 32 bytes.
    // The plaintext stays the same for all three.
    TKinletCryptoCipher C(A::caAES, M::cmECB, FromHex(key));
    EXPECT_EQ(ToHex(C.Encrypt(Plain, {})), expected);
    EXPECT_EQ(C.Decrypt(FromHex(expected), {}), Plain);
  }
}

TEST(CipherVectors, AesGcmCavp) {
  // Each record ends in one of these five outcomes, and the totals are checked at the end. Without
  // them, records that all fell into a refusal branch would leave the real encryption and
  // decryption untested.
  int Sealed = 0, Opened = 0, RefusedNonce = 0, RefusedTag = 0, Forged = 0;
  for (const char* Bits : {"128", "192", "256"}) {
    for (const auto& R : ReadVectorFile(std::string("ciphers/AES/GCM/gcmEncryptExtIV") + Bits + ".rsp")) {
      TKinletCryptoCipher C(A::caAES, M::cmAEAD, R.Hex("Key"));
      const TBytes Iv = R.Hex("IV"), ExpectedTag = R.Hex("Tag");
      TBytes Ct, Tag;
      // IVlen is in bits, so 96 is the 12-byte nonce that the facade accepts. Records with another
      // length are still used, to show that Seal throws.
      if (R.Params.at("IVlen") != "96") {
        EXPECT_THROW(C.Seal(R.Hex("PT"), Iv, R.Hex("AAD"), Ct, Tag), EKinletCryptoError);
        ++RefusedNonce;
        continue;
      }
      C.Seal(R.Hex("PT"), Iv, R.Hex("AAD"), Ct, Tag);
      // ASSERT stops the test at the first mismatch, since one error in the engine would otherwise
      // repeat over a great many records.
      ASSERT_EQ(ToHex(Ct), R.Get("CT")) << Bits << " line " << R.Line;
      // A shorter published tag is the leading part of ours.
      ASSERT_EQ(ToHex(TBytes(Tag.begin(), Tag.begin() + static_cast<std::ptrdiff_t>(ExpectedTag.size()))),
                R.Get("Tag"))
          << Bits << " line " << R.Line;
      ++Sealed;
    }
    for (const auto& R : ReadVectorFile(std::string("ciphers/AES/GCM/gcmDecrypt") + Bits + ".rsp")) {
      TKinletCryptoCipher C(A::caAES, M::cmAEAD, R.Hex("Key"));
      const TBytes Iv = R.Hex("IV"), Tag = R.Hex("Tag"), Ct = R.Hex("CT"), Aad = R.Hex("AAD");
      // Starting with three bytes makes the later checks for an empty Plain meaningful: they hold
      // only if Open cleared it.
      TBytes Plain = {1, 2, 3};
      // The order of these branches mirrors the order of Open's own checks. A record with both an
      // unusual nonce length and a short tag expects the exception for the nonce, not the false
      // returned for the tag.
      if (R.Params.at("IVlen") != "96") {
        EXPECT_THROW(C.Open(Ct, Iv, Aad, Tag, Plain), EKinletCryptoError);
        ++RefusedNonce;
      } else if (R.Params.at("Taglen") != "128") {
        // A tag of fewer than 128 bits is refused by its length, even where the record itself is
        // valid. Seal has no such case, because it produces the full tag and a shorter one can be
        // compared as a prefix.
        EXPECT_FALSE(C.Open(Ct, Iv, Aad, Tag, Plain));
        EXPECT_TRUE(Plain.empty());
        ++RefusedTag;
      } else if (R.Flag("FAIL")) {
        EXPECT_THROW(C.Open(Ct, Iv, Aad, Tag, Plain), EKinletCryptoAuthenticationError) << Bits << " line " << R.Line;
        EXPECT_TRUE(Plain.empty()) << "unauthenticated plaintext released, line " << R.Line;
        ++Forged;
      } else {
        ASSERT_TRUE(C.Open(Ct, Iv, Aad, Tag, Plain));
        ASSERT_EQ(ToHex(Plain), R.Get("PT")) << Bits << " line " << R.Line;
        ++Opened;
      }
    }
  }
  EXPECT_GT(Sealed, 1000);
  EXPECT_GT(Opened, 100);
  EXPECT_GT(Forged, 50);
  EXPECT_GT(RefusedNonce, 1000);
  EXPECT_GT(RefusedTag, 1000);
}

TEST(CipherVectors, TripleDesCavp) {
  for (const char* Mode : {"ECB", "CBC"}) {
    // The std::string is needed for a comparison by content; comparing the two character pointers
    // would compare addresses.
    const M Chaining = std::string(Mode) == "ECB" ? M::cmECB : M::cmCBC;
    for (const char* Kind : {"MMT1", "MMT2", "MMT3", "invperm", "permop", "subtab", "varkey", "vartext"}) {
      // The mode appears in both the folder and the file name: ECB with MMT1 gives
      // ciphers/3DES/ECB/TECBMMT1.rsp.
      const std::string File = std::string("ciphers/3DES/") + Mode + "/T" + Mode + Kind + ".rsp";
      EXPECT_GT(CheckBlockModeFile(A::ca3DES, Chaining, File), 5) << File;
    }
  }
}

TEST(CipherVectors, SingleDesKnownAnswers) {
  // FIPS 81 / SP 800-17 samples: one key, ECB and CBC.
  const TBytes Key = FromHex("0123456789abcdef");
  TKinletCryptoCipher Ecb(A::caDES, M::cmECB, Key);
  // The text, with its trailing space, is 24 bytes long, so it fills three DES blocks and needs no
  // padding.
  EXPECT_EQ(ToHex(Ecb.Encrypt(Bytes("Now is the time for all "), {})),
            "3fa40e8a984d48156a271787ab8883f9893d51ec4b563b53");
  TKinletCryptoCipher Cbc(A::caDES, M::cmCBC, Key);
  EXPECT_EQ(ToHex(Cbc.Encrypt(Bytes("Now is the time for all "), FromHex("1234567890abcdef"))),
            "e5c7cdde872bf27c43e934008c389c0f683788499a7c05f6");
  // SP 800-17 variable-plaintext KAT, first entry: key 0101..01, plaintext 8000..00.
  TKinletCryptoCipher Kat(A::caDES, M::cmECB, FromHex("0101010101010101"));
  EXPECT_EQ(ToHex(Kat.Encrypt(FromHex("8000000000000000"), {})), "95f8a5e5dd31d900");
  // Parity bits are ignored.
  TKinletCryptoCipher Flipped(A::caDES, M::cmECB, FromHex("0022446688aaccee"));
  EXPECT_EQ(ToHex(Flipped.Encrypt(Bytes("Now is t"), {})), "3fa40e8a984d4815");
}

TEST(CipherVectors, ChaCha20Poly1305Rfc8439) {
  const TBytes Key = FromHex("808182838485868788898a8b8c8d8e8f909192939495969798999a9b9c9d9e9f");
  const TBytes Nonce = FromHex("070000004041424344454647"), Aad = FromHex("50515253c0c1c2c3c4c5c6c7");
  const TBytes Plain = Bytes(
      "Ladies and Gentlemen of the class of '99: If I could offer you only one tip for the future, sunscreen would be "
      "it.");
  TKinletCryptoCipher C(A::caChaCha20Poly1305, M::cmAEAD, Key);
  TBytes Ct, Tag;
  // The message is 114 bytes, one full 64-byte keystream block and 50 bytes of the next, so the
  // partial last block is covered as well.
  C.Seal(Plain, Nonce, Aad, Ct, Tag);
  EXPECT_EQ(ToHex(Ct),
            "d31a8d34648e60db7b86afbc53ef7ec2a4aded51296e08fea9e2b5a736ee62d63dbea45e8ca9671282fafb69da92728b1a71de0a9e06"
            "0b2905d6a5b67ecd3b3692ddbd7f2d778b8c9803aee328091b58fab324e4fad675945585808b4831d7bc3ff4def08e4b7a9de576d2"
            "6586cec64b6116");
  EXPECT_EQ(ToHex(Tag), "1ae10b594f09e26a7e902ecbd0600691");
  TBytes Opened;
  EXPECT_TRUE(C.Open(Ct, Nonce, Aad, Tag, Opened));
  EXPECT_EQ(Opened, Plain);
}

TEST(CipherVectors, ChaCha20Poly1305Files) {
  int Checked = 0, Refused = 0, Forged = 0;
  for (const char* File : {"ciphers/ChaCha20Poly1305/openssl.txt", "ciphers/ChaCha20Poly1305/boringssl.txt"}) {
    for (const auto& R : ReadVectorFile(File)) {
      // The two files name their fields differently, and the presence of IN tells which naming a
      // record uses. That one flag then selects the name of each field read below.
      const bool Boring = R.Has("IN");
      const TBytes Key = R.Hex(Boring ? "KEY" : "Key"), Nonce = R.Hex(Boring ? "NONCE" : "IV");
      const TBytes Plain = R.Hex(Boring ? "IN" : "Plaintext"), Aad = R.Hex(Boring ? "AD" : "AAD");
      const TBytes Ct = R.Hex(Boring ? "CT" : "Ciphertext"), Tag = R.Hex(Boring ? "TAG" : "Tag");
      TKinletCryptoCipher C(A::caChaCha20Poly1305, M::cmAEAD, Key);
      TBytes Out, OutTag;
      // This check comes before the one for forged entries, because a nonce of the wrong length is
      // refused before any tag is compared.
      if (Nonce.size() != 12) {
        EXPECT_THROW(C.Seal(Plain, Nonce, Aad, Out, OutTag), EKinletCryptoError);
        ++Refused;
        continue;
      }
      if (R.Has("Result")) {  // a forged entry
        EXPECT_THROW(C.Open(Ct, Nonce, Aad, Tag, Out), EKinletCryptoAuthenticationError) << File << " " << R.Line;
        EXPECT_TRUE(Out.empty());
        ++Forged;
        continue;
      }
      C.Seal(Plain, Nonce, Aad, Out, OutTag);
      EXPECT_EQ(ToHex(Out), ToHex(Ct)) << File << " line " << R.Line;
      // Seal returns 16 bytes of tag, so a shorter published tag is matched against the leading
      // part.
      EXPECT_EQ(ToHex(TBytes(OutTag.begin(), OutTag.begin() + static_cast<std::ptrdiff_t>(Tag.size()))), ToHex(Tag))
          << File << " line " << R.Line;
      // Open accepts full-length tags alone, so records with a shorter tag are checked through
      // Seal and go no further.
      if (Tag.size() == 16) {
        EXPECT_TRUE(C.Open(Ct, Nonce, Aad, Tag, Out));
        EXPECT_EQ(Out, Plain);
      }
      ++Checked;
    }
  }
  EXPECT_GT(Checked, 40);
  EXPECT_GT(Forged, 0);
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
  int Checked = 0;
  for (const auto& R : ReadVectorFile("ciphers/ChaCha20/rfc7539.txt")) {
    TCipher_Chacha20Poly1305 Engine;
    // Counter mode leaves the authentication out, so EncryptInPlace yields the plaintext combined
    // with the bare keystream. Mode and key come before the nonce, the order that the engine tests
    // use too.
    Engine.SetMode(TSymmetricAlgorithm::ModeCTR);
    Engine.SetKey(R.Hex("KEY"));
    Engine.SetIV(R.Hex("NONCE"));
    // SetIV starts the block counter at 0, so it is stepped up to the record's initial value one
    // at a time: a value of 1 takes one step, 0 takes none. This has to follow SetIV, which would
    // otherwise reset the count.
    for (int I = std::stoi(R.Get("INITIAL_BLOCK_COUNTER")); I > 0; --I) Engine.IncrementCounter();
    TBytes Data = R.Hex("PLAINTEXT");
    Engine.EncryptInPlace(Data.data(), Data.size());
    EXPECT_EQ(ToHex(Data), R.Get("CIPHERTEXT")) << "COUNT " << R.Get("COUNT");
    ++Checked;
  }
  EXPECT_GE(Checked, 3);

}

}  // namespace
}  // namespace Kinlet::Crypto
