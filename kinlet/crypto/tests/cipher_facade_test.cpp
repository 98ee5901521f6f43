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

// Runs Call and turns a thrown EKinletCryptoError into its message, so a test can compare the
// exact text. When nothing is thrown it returns a marker string, so a missing refusal fails the
// comparison instead of passing unnoticed. Other exception types are not caught here and fail the
// test on their own. Code, when given, is written on the error path and otherwise keeps the
// caller's value.
template <typename F>
std::string ErrorText(F&& Call, TKinletCryptoErrorCode* Code = nullptr) {
  try {
    Call();
  } catch (const EKinletCryptoError& E) {
    if (Code != nullptr) *Code = E.ErrorCode;
    return E.what();
  }
  return "<no exception>";
}

// The length decides which cipher takes a key: 16, 24 or 32 bytes for AES, 8 for DES, 16 or 24 for
// triple DES, 32 for ChaCha20-Poly1305.
const TBytes Key16(16, 0x11), Key24(24, 0x22), Key32(32, 0x33), Key8(8, 0x44);

TEST(CipherFacade, CombinationsAreCheckedInOrder) {
  // Key8 has the right length for DES, so the refusal can come from nothing but the mode. The next
  // three cases choose fitting key lengths for the same reason.
  EXPECT_EQ(ErrorText([] { TKinletCryptoCipher(A::caDES, M::cmCFB128, Key8); }), "CFB128 mode requires AES");
  EXPECT_EQ(ErrorText([] { TKinletCryptoCipher(A::caDES, M::cmAEAD, Key8); }),
            "AEAD mode is not supported by this cipher");
  EXPECT_EQ(ErrorText([] { TKinletCryptoCipher(A::ca3DES, M::cmAEAD, Key16); }),
            "AEAD mode is not supported by this cipher");
  EXPECT_EQ(ErrorText([] { TKinletCryptoCipher(A::caChaCha20Poly1305, M::cmCBC, Key32); }),
            "ChaCha20-Poly1305 requires AEAD mode");
  // Both values are unsupported and the message names the mode, which pins the order: mode first,
  // algorithm second. The case below keeps the bad algorithm but gives a valid mode, so the second
  // check is reached.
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
    // Sizes are in bytes while the messages count bits: 16, 24 and 32 bytes read as 128, 192 and
    // 256 bits. The bad lists hold neighbours of a good size (31 and 33 around 32, 7 below 8), the
    // empty key, and lengths that suit another cipher, such as 8 for triple DES.
    std::vector<size_t> Good, Bad;
    std::string Message;
  };
  const TCase Cases[] = {
      {A::caAES, M::cmCBC, {16, 24, 32}, {0, 8, 20, 31, 33}, "Invalid key size for TCipher_Rijndael: expected 128, 192, 256 bits"},
      {A::caDES, M::cmCBC, {8}, {7, 16}, "Invalid key size for TCipher_1DES: expected 64 bits"},
      {A::ca3DES, M::cmCBC, {16, 24}, {8, 20, 32}, "Invalid key size for TCipher_3DES: expected 128, 192 bits"},
      {A::caChaCha20Poly1305, M::cmAEAD, {32}, {16, 24}, "Invalid key size for TCipher_Chacha20Poly1305: expected 256 bits"},
  };
  for (const auto& C : Cases) {
    for (size_t N : C.Good) EXPECT_NO_THROW(TKinletCryptoCipher(C.Algorithm, C.Mode, TBytes(N, 1))) << N;
    for (size_t N : C.Bad) {
      TKinletCryptoErrorCode Code{};
      // The constructor itself refuses the key, before any data is given. ErrorText copies the
      // exception's code into Code for the check that follows.
      EXPECT_EQ(ErrorText([&] { TKinletCryptoCipher(C.Algorithm, C.Mode, TBytes(N, 1)); }, &Code), C.Message) << N;
      EXPECT_EQ(Code, TKinletCryptoErrorCode::seInvalidInputArgs);
    }
  }
  EXPECT_EQ(TKinletCryptoCipher(A::caAES, M::cmCBC, Key16).BlockSize(), 16);
  EXPECT_EQ(TKinletCryptoCipher(A::caDES, M::cmCBC, Key8).BlockSize(), 8);
  // 64 is the size of a ChaCha20 keystream block. It sets no length rule for the data, since the
  // authenticated mode also takes messages that are no multiple of it.
  EXPECT_EQ(TKinletCryptoCipher(A::caChaCha20Poly1305, M::cmAEAD, Key32).BlockSize(), 64);
}

TEST(CipherFacade, IvAndLengthRules) {
  TKinletCryptoCipher Ecb(A::caAES, M::cmECB, Key16), Cbc(A::caAES, M::cmCBC, Key16);
  EXPECT_EQ(ErrorText([&] { Ecb.Encrypt(TBytes(16), TBytes(16)); }), "ECB mode does not use an IV");
  // The input is one whole block, so the IV length alone is at fault. The next case turns this
  // round: a correct IV with 17 bytes, one more than a block.
  EXPECT_EQ(ErrorText([&] { Cbc.Encrypt(TBytes(16), TBytes(12)); }),
            "Invalid IV or nonce size: expected 16 bytes, received 12");
  EXPECT_EQ(ErrorText([&] { Cbc.Encrypt(TBytes(17), TBytes(16)); }), "Input length must be a multiple of the block size");
  EXPECT_EQ(ErrorText([&] { Ecb.Decrypt(TBytes(15), {}); }), "Input length must be a multiple of the block size");
  // No padding is added in CBC mode, so an empty input gives an empty output and not a block of
  // padding.
  EXPECT_TRUE(Cbc.Encrypt({}, TBytes(16)).empty());
  TKinletCryptoCipher Ctr(A::caAES, M::cmCTR, Key16), Cfb(A::caAES, M::cmCFB128, Key16);
  // CTR and CFB128 keep the exact byte length: 17 bytes are one full block and one byte of a
  // second, and 17 come out.
  EXPECT_EQ(Ctr.Encrypt(TBytes(17, 5), TBytes(16)).size(), 17u);
  EXPECT_EQ(Cfb.Encrypt(TBytes(17, 5), TBytes(16)).size(), 17u);
  EXPECT_EQ(Cfb.Decrypt(Cfb.Encrypt(Bytes("seventeen bytes!!"), TBytes(16, 9)), TBytes(16, 9)), Bytes("seventeen bytes!!"));
  EXPECT_TRUE(Cfb.Encrypt({}, TBytes(16)).empty());
  EXPECT_EQ(ErrorText([&] { Cfb.Encrypt(TBytes(3), TBytes(8)); }), "Invalid IV or nonce size: expected 16 bytes, received 8");
  // The expected IV length follows the cipher's block size, so the 16 bytes that suit AES are
  // refused for DES, which wants 8.
  TKinletCryptoCipher Des(A::caDES, M::cmCBC, Key8);
  EXPECT_EQ(ErrorText([&] { Des.Encrypt(TBytes(8), TBytes(16)); }), "Invalid IV or nonce size: expected 8 bytes, received 16");
}

TEST(CipherFacade, NoStateCarriesOverBetweenCalls) {
  for (M Mode : {M::cmCBC, M::cmCTR, M::cmCFB128}) {
    TKinletCryptoCipher C(A::caAES, Mode, Key24);
    const TBytes Input(64, 0x5A), Iv(16, 0x01);
    // Both calls use one object. If the first left its chaining block or counter behind, the
    // second would start from a different register and the outputs would differ. ECB is left out
    // because it has no IV.
    EXPECT_EQ(C.Encrypt(Input, Iv), C.Encrypt(Input, Iv));
  }
  TKinletCryptoCipher G(A::caAES, M::cmAEAD, Key16);
  TBytes Ct1, Tag1, Ct2, Tag2;
  // Sealing twice also checks that the running authentication state starts afresh: leftovers of
  // the first message would change the second tag even if the ciphertexts agreed. Repeating the
  // nonce is deliberate here, as equal inputs are what make the results comparable.
  G.Seal(Bytes("same message"), TBytes(12, 3), Bytes("aad"), Ct1, Tag1);
  G.Seal(Bytes("same message"), TBytes(12, 3), Bytes("aad"), Ct2, Tag2);
  EXPECT_EQ(Ct1, Ct2);
  EXPECT_EQ(Tag1, Tag2);
}

TEST(CipherFacade, AeadRefusalsAndMismatches) {
  for (A Algorithm : {A::caAES, A::caChaCha20Poly1305}) {
    TKinletCryptoCipher C(Algorithm, M::cmAEAD, Algorithm == A::caAES ? Key16 : Key32);
    EXPECT_EQ(ErrorText([&] { C.Encrypt(TBytes(16), TBytes(12)); }), "Call Seal or Open when using AEAD mode");
    TBytes Ct, Tag;
    // With no plaintext the additional data is still authenticated: the ciphertext is empty, yet a
    // full 16-byte tag comes out.
    C.Seal({}, TBytes(12, 7), Bytes("header only"), Ct, Tag);
    EXPECT_TRUE(Ct.empty());
    EXPECT_EQ(Tag.size(), 16u);

    const TBytes Nonce(12, 9), Aad = Bytes("additional"), Plain = Bytes("a message of some length, 41 bytes long.");
    C.Seal(Plain, Nonce, Aad, Ct, Tag);
    // Out starts non-empty, so finding it empty afterwards proves that Open cleared it.
    TBytes Out = {42};
    // These are the first 15 bytes of the correct tag, so the length alone causes the refusal. A
    // tag of the wrong length is reported by returning false, whereas a wrong nonce length or a
    // forged input throws.
    EXPECT_FALSE(C.Open(Ct, Nonce, Aad, TBytes(Tag.begin(), Tag.begin() + 15), Out));
    EXPECT_TRUE(Out.empty());
    EXPECT_EQ(ErrorText([&] { C.Open(Ct, TBytes(13), Aad, Tag, Out); }),
              "Invalid IV or nonce size: expected 12 bytes, received 13");
    // Opens the same forged input twice: the first call checks the exception type and that O was
    // emptied, the second reads the text and error code. Catching EKinletCryptoError there relies
    // on the authentication error deriving from it.
    auto ExpectForged = [&](TBytes ForgedCt, TBytes ForgedAad, TBytes ForgedTag) {
      TBytes O = {1, 2, 3};
      EXPECT_THROW(C.Open(ForgedCt, Nonce, ForgedAad, ForgedTag, O), EKinletCryptoAuthenticationError);
      EXPECT_TRUE(O.empty()) << "unauthenticated plaintext handed out";
      try {
        C.Open(ForgedCt, Nonce, ForgedAad, ForgedTag, O);
      } catch (const EKinletCryptoError& E) {
        EXPECT_STREQ(E.what(), "Ciphertext authentication failed");
        EXPECT_EQ(E.ErrorCode, TKinletCryptoErrorCode::seInternalError);
      }
    };
    // Each copy gets one flipped bit and is combined with two untouched values, so ciphertext,
    // additional data and tag are each shown to be covered. Byte 15 is the tag's last, which a
    // comparison that stopped early would miss.
    TBytes BadCt = Ct, BadAad = Aad, BadTag = Tag;
    BadCt[5] ^= 0x01;
    BadAad[0] ^= 0x80;
    BadTag[15] ^= 0x10;
    ExpectForged(BadCt, Aad, Tag);
    ExpectForged(Ct, BadAad, Tag);
    ExpectForged(Ct, Aad, BadTag);
    // The object stays usable after an error.
    EXPECT_TRUE(C.Open(Ct, Nonce, Aad, Tag, Out));
    EXPECT_EQ(Out, Plain);
  }
  TKinletCryptoCipher Cbc(A::caAES, M::cmCBC, Key16);
  TBytes Ct, Tag, Out;
  EXPECT_EQ(ErrorText([&] { Cbc.Seal(TBytes(4), TBytes(12), {}, Ct, Tag); }), "Cipher is not in AEAD mode");
  EXPECT_EQ(ErrorText([&] { Cbc.Open(TBytes(4), TBytes(12), {}, TBytes(16), Out); }), "Cipher is not in AEAD mode");
}

TEST(CipherFacade, TripleDesKeyingOption2) {
  const TBytes K1 = FromHex("0123456789abcdef"), K2 = FromHex("fedcba9876543210");
  TBytes K16 = K1, K24 = K1;
  K16.insert(K16.end(), K2.begin(), K2.end());
  K24.insert(K24.end(), K2.begin(), K2.end());
  K24.insert(K24.end(), K1.begin(), K1.end());
  // A 16-byte key stands for K1, K2, K1, so it must encrypt exactly like the 24-byte key that
  // spells out the third part. Data is 24 bytes, three DES blocks, and so needs no padding and
  // also exercises the chaining.
  TKinletCryptoCipher TwoKeys(A::ca3DES, M::cmCBC, K16), ThreeKeys(A::ca3DES, M::cmCBC, K24);
  const TBytes Data = Bytes("0123456789abcdef01234567"), Iv(8, 0x77);
  EXPECT_EQ(TwoKeys.Encrypt(Data, Iv), ThreeKeys.Encrypt(Data, Iv));
  // With K1 = K2 = K3 triple DES is single DES.
  TBytes Same = K1;
  Same.insert(Same.end(), K1.begin(), K1.end());
  // Same holds K1 twice and expands to K1 three times. Triple DES encrypts, decrypts, then
  // encrypts, so with equal keys the first two steps cancel and one encryption remains.
  TKinletCryptoCipher Triple(A::ca3DES, M::cmECB, Same), Single(A::caDES, M::cmECB, K1);
  EXPECT_EQ(Triple.Encrypt(Data, {}), Single.Encrypt(Data, {}));
}

TEST(CipherEngine, SetIvAndKeyRules) {
  TCipher_1DES Des;
  EXPECT_EQ(ErrorText([&] { Des.EncryptInPlace(TBytes(8).data(), 8); }),
            "TCipher_1DES is not initialized; set its key first");
  // SetKey clears both registers, so an IV given before the key is lost. Callers must set the key
  // first and the IV after it.
  Des.SetIV(TBytes{1, 2, 3, 4, 5, 6, 7, 8});
  Des.SetKey(Key8);
  for (int I = 0; I < 8; ++I) {
    EXPECT_EQ(Des.IVRegister()[I], 0) << "IV set before the key survived";
    EXPECT_EQ(Des.WorkingRegister()[I], 0);
  }
  // An IV shorter than the block is accepted and filled up with zeros on the right: four bytes of
  // 9 become 9, 9, 9, 9, 0, 0, 0, 0. An empty one, or nine bytes for an 8-byte block, is refused.
  Des.SetIV(TBytes{9, 9, 9, 9});
  EXPECT_EQ(TBytes(Des.IVRegister(), Des.IVRegister() + 8), (TBytes{9, 9, 9, 9, 0, 0, 0, 0}));
  EXPECT_EQ(ErrorText([&] { Des.SetIV(TBytes()); }), "The initialization vector is invalid");
  EXPECT_EQ(ErrorText([&] { Des.SetIV(TBytes(9)); }), "The initialization vector is invalid");
  EXPECT_EQ(ErrorText([&] { Des.SetMode(TSymmetricAlgorithm::ModeAuthenticated); }),
            "GCM requires a 128-bit block cipher");
  EXPECT_EQ(ErrorText([&] { Des.GetTag(); }), "This operation requires GCM mode");

  TCipher_Rijndael Aes;
  // Sixteen bytes would fit the AES block, but the authenticated mode takes a 12-byte nonce, so
  // the mode set here is what makes the later SetIV fail.
  Aes.SetMode(TSymmetricAlgorithm::ModeAuthenticated);
  Aes.SetKey(Key16);
  EXPECT_EQ(ErrorText([&] { Aes.SetIV(TBytes(16)); }), "The initialization vector is invalid");
  TCipher_Chacha20Poly1305 Chacha;
  Chacha.SetKey(Key32);
  EXPECT_EQ(ErrorText([&] { Chacha.SetIV(TBytes(16)); }), "The initialization vector is invalid");
}

TEST(CipherEngine, RandomKeysAndIvsAndOffsets) {
  TCipher_Rijndael Aes;
  Aes.GenerateKey();  // key size before any key: the largest, 32 bytes
  EXPECT_EQ(Aes.KeySize(), 32);
  Aes.GenerateIV();
  // The IV is copied before encrypting because chaining modes move the register on, and the
  // decryption below must start from the same value.
  const TBytes Iv(Aes.IVRegister(), Aes.IVRegister() + 16);
  EXPECT_NE(Iv, TBytes(16, 0));
  const TBytes Input = Bytes("xx0123456789abcdef0123456789abcdefyy");
  TBytes Encrypted(40, 0xEE);
  // Takes the 32 bytes after "xx" and writes them from offset 4, filling positions 4 to 35 of 40.
  // The four 0xEE bytes in front must survive.
  Aes.Encrypt(Input, 2, 32, Encrypted, 4);
  EXPECT_EQ(TBytes(Encrypted.begin(), Encrypted.begin() + 4), TBytes(4, 0xEE));
  Aes.SetIV(Iv);
  TBytes Decrypted(32);
  Aes.Decrypt(Encrypted, 4, 32, Decrypted, 0);
  EXPECT_EQ(Decrypted, TBytes(Input.begin() + 2, Input.begin() + 34));
  // Offset 30 plus 16 bytes ends at 46, beyond the 36 bytes of Input, so the range is refused.
  EXPECT_THROW(Aes.Encrypt(Input, 30, 16, Encrypted, 0), EKinletCryptoError);
  // A 16-byte random IV does not fit the authenticated mode's 12 bytes.
  Aes.SetMode(TSymmetricAlgorithm::ModeAuthenticated);
  EXPECT_EQ(ErrorText([&] { Aes.GenerateIV(); }), "The initialization vector is invalid");
}

TEST(CipherEngine, ComputeMacEqualsTheTagOverTheDataAsCiphertext) {
  TCipher_Rijndael Gcm;
  Gcm.SetMode(TSymmetricAlgorithm::ModeAuthenticated);
  Gcm.SetKey(Key16);
  Gcm.SetIV(TBytes(12, 4));
  const TBytes Data = Bytes("data authenticated without encryption");
  const TBytes Mac = Gcm.ComputeMac(Data.data(), Data.size());
  EXPECT_EQ(Mac.size(), 16u);
  // ComputeMac absorbs the bytes as ciphertext, so its tag is the one a
  // decryption of that ciphertext expects.
  TCipher_Rijndael Check;
  Check.SetMode(TSymmetricAlgorithm::ModeAuthenticated);
  Check.SetKey(Key16);
  Check.SetIV(TBytes(12, 4));
  Check.SetExpectedTag(Mac.data(), Mac.size());
  // DecryptInPlace overwrites its buffer, so each attempt works on a fresh copy of Data. The IV
  // and the expected tag are likewise set again before the second attempt.
  TBytes Copy = Data;
  EXPECT_NO_THROW(Check.DecryptInPlace(Copy.data(), Copy.size()));
  Check.SetIV(TBytes(12, 4));
  TBytes Wrong = Mac;
  Wrong[0] ^= 1;
  Check.SetExpectedTag(Wrong.data(), Wrong.size());
  Copy = Data;
  EXPECT_THROW(Check.DecryptInPlace(Copy.data(), Copy.size()), EKinletCryptoAuthenticationError);
}

TEST(CipherEngine, ChainingAcrossCallsEqualsOneCall) {
  std::mt19937 Rng(5);
  const TBytes Data = RandomTestBytes(Rng, 160), Iv = RandomTestBytes(Rng, 16);
  for (uint8_t Mode : {TSymmetricAlgorithm::ModeCBC, TSymmetricAlgorithm::ModeCTR}) {
    TCipher_Rijndael One, Two;
    One.SetMode(Mode), Two.SetMode(Mode);
    One.SetKey(Key32), Two.SetKey(Key32);
    One.SetIV(Iv), Two.SetIV(Iv);
    TBytes OneCall = Data, TwoCalls = Data;
    One.EncryptInPlace(OneCall.data(), OneCall.size());
    // The split falls on a block boundary: 64 bytes are four AES blocks and 96 are six. For CBC
    // the second call must continue from the fourth ciphertext block, for CTR from a counter
    // advanced by four.
    Two.EncryptInPlace(TwoCalls.data(), 64);
    Two.EncryptInPlace(TwoCalls.data() + 64, 96);
    EXPECT_EQ(OneCall, TwoCalls) << int(Mode);
  }
}

TEST(CipherEngine, CountersWrap) {
  TCipher_Rijndael Ctr;
  Ctr.SetMode(TSymmetricAlgorithm::ModeCTR);
  Ctr.SetKey(Key16);
  Ctr.SetIV(TBytes(16, 0xFF));
  TBytes Data(16);
  Ctr.EncryptInPlace(Data.data(), 16);
  // After one block the register already holds the next counter. Adding one to sixteen 0xFF bytes
  // carries through the whole block and leaves zeros.
  EXPECT_EQ(TBytes(Ctr.IVRegister(), Ctr.IVRegister() + 16), TBytes(16, 0));

  // A GCM counter block whose last word is FFFFFFFE: two blocks of data
  // step it (before each block) to FFFFFFFF and then to 00000000, and
  // the first 12 bytes stay as they were.
  TCipher_Rijndael Gcm;
  // The full 16-byte counter block is loaded in CTR mode because the authenticated mode would
  // refuse that length. Switching the mode afterwards must keep the register, or the wrap could
  // not be set up this way.
  Gcm.SetMode(TSymmetricAlgorithm::ModeCTR);
  Gcm.SetKey(Key16);
  TBytes Counter(12, 0xAB);
  Counter.insert(Counter.end(), {0xFF, 0xFF, 0xFF, 0xFE});
  Gcm.SetIV(Counter);
  Gcm.SetMode(TSymmetricAlgorithm::ModeAuthenticated);
  TBytes TwoBlocks(32);
  Gcm.EncryptInPlace(TwoBlocks.data(), TwoBlocks.size());
  TBytes Expected = Counter;
  std::fill(Expected.begin() + 12, Expected.end(), 0);
  EXPECT_EQ(TBytes(Gcm.IVRegister(), Gcm.IVRegister() + 16), Expected);

  TCipher_Chacha20Poly1305 Chacha;
  Chacha.SetKey(Key32);
  Chacha.SetIV(TBytes(12, 1));
  EXPECT_EQ(Chacha.Counter(), 0u);
  Chacha.IncrementCounter();
  EXPECT_EQ(Chacha.Counter(), 1u);
  // The nonce fills the last 12 bytes of the 64-byte state, 52 to 63, right behind the 32-bit
  // block counter. Stepping the counter must leave it alone.
  EXPECT_EQ(TBytes(Chacha.IVRegister() + 52, Chacha.IVRegister() + 64), TBytes(12, 1));
}

TEST(CipherEngine, AuthenticatedModeRefusesAShortExpectedTag) {
  TCipher_Rijndael Gcm;
  Gcm.SetMode(TSymmetricAlgorithm::ModeAuthenticated);
  Gcm.SetKey(Key16);
  Gcm.SetIV(TBytes(12, 1));
  TBytes Data = Bytes("authentic");
  Gcm.EncryptInPlace(Data.data(), Data.size());
  const TBytes Tag = Gcm.GetTag();
  // Data was encrypted in place and the failed attempt below overwrites it, so the ciphertext is
  // kept here for the second attempt.
  const TBytes Ciphertext = Data;
  // The engine itself decrypts in place before it compares (the facade's
  // Open keeps such bytes from the caller).
  Gcm.SetIV(TBytes(12, 1));
  // The 15 bytes given are all correct, so the refusal is due to the length. The engine throws
  // here, where the facade's Open returns false.
  Gcm.SetExpectedTag(Tag.data(), 15);
  EXPECT_THROW(Gcm.DecryptInPlace(Data.data(), Data.size()), EKinletCryptoAuthenticationError);
  Data = Ciphertext;
  Gcm.SetIV(TBytes(12, 1));
  Gcm.SetExpectedTag(Tag.data(), 16);
  EXPECT_NO_THROW(Gcm.DecryptInPlace(Data.data(), Data.size()));
  EXPECT_EQ(Data, Bytes("authentic"));
}

}  // namespace
}  // namespace Kinlet::Crypto
