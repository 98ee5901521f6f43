// HMAC against RFC 2202 and RFC 4231, HKDF against RFC 5869, and the
// facade objects' feeding, finishing and argument rules.
#include <gtest/gtest.h>

#include "kinlet/crypto/crypto.h"
#include "kinlet/crypto/hmac.h"
#include "kinlet/crypto/md_hash.h"
#include "kinlet/crypto/tests/crypto_test_support.h"

namespace Kinlet::Crypto {
namespace {

using namespace Testing;
using K = TKinletCryptoHashAlgorithm;

// The cast gets an unsupported value past the type check, so that the run-time refusal can be
// tested.
const K BadKind = static_cast<K>(6);

// Runs the call and returns the message of the library's exception. A call that throws nothing
// yields a marker text that matches no expected message, so a missing refusal shows up as a plain
// mismatch. Exceptions of other types are not caught here and fail the test by themselves.
template <typename F>
std::string ErrorText(F&& Call) {
  try {
    Call();
  } catch (const EKinletCryptoError& E) {
    return E.what();
  }
  return "<no exception>";
}

TEST(Hmac, RfcVectorFiles) {
  const std::pair<K, const char*> Files[] = {
      {K::haMD5, "HMAC/rfc-2202-md5.txt"},       {K::haSHA1, "HMAC/rfc-2202-sha1.txt"},
      {K::haSHA224, "HMAC/rfc-4231-sha224.txt"}, {K::haSHA256, "HMAC/rfc-4231-sha256.txt"},
      {K::haSHA384, "HMAC/rfc-4231-sha384.txt"}, {K::haSHA512, "HMAC/rfc-4231-sha512.txt"},
  };
  for (const auto& [kind, file] : Files) {
    const auto Records = ReadVectorFile(file);
    ASSERT_GE(Records.size(), 6u) << file;
    for (const auto& R : Records) {
      const TBytes Key = R.Hex("Key"), Msg = R.Hex("Msg");
      EXPECT_EQ(ToHex(HmacBytes(kind, Key, Msg)), R.Get("MD")) << file << " line " << R.Line;
      // The same through a reused object, fed in two pieces.
      TKinletCryptoHmac Hmac(kind, Key);
      // The pieces go through the two Update overloads, range and pointer. A 28-byte message
      // splits into 9 and 19 bytes; one shorter than 3 bytes makes the first piece empty.
      Hmac.Update(Msg, 0, static_cast<int32_t>(Msg.size() / 3));
      Hmac.Update(Msg.data() + Msg.size() / 3, static_cast<int64_t>(Msg.size() - Msg.size() / 3));
      EXPECT_EQ(ToHex(Hmac.Finish()), R.Get("MD")) << file << " line " << R.Line;
    }
  }
}

TEST(Hmac, BlockSizesAndLongKeys) {
  for (K Kind : AllHashKinds) {
    const size_t Block = (Kind == K::haSHA384 || Kind == K::haSHA512) ? 128 : 64;
    THMAC Engine(HashAlgorithmClass(Kind), TBytes(3, 1));
    EXPECT_EQ(static_cast<size_t>(Engine.BlockSize()), Block) << HashKindName(Kind);
    EXPECT_EQ(Engine.GetHashSize(), HashAlgorithmClass(Kind)->HashSize());
    const TBytes Msg = Bytes("message");
    // A key of exactly the block size is used as it is; one byte more is hashed first.
    const TBytes Exact(Block, 0x42), Longer(Block + 1, 0x42);
    EXPECT_EQ(HmacBytes(Kind, Exact, Msg), OpenSslHmac(Kind, Exact, Msg));
    // By HMAC's rule an overlong key and its digest are the same key, so both calls must give one
    // MAC.
    EXPECT_EQ(HmacBytes(Kind, Longer, Msg), HmacBytes(Kind, HashBytes(Kind, Longer), Msg));
  }
  // The static size is 0 because THMAC has no digest length of its own; the real one depends on
  // the hash class given to the constructor and comes from GetHashSize.
  EXPECT_EQ(THMAC::HashSize(), 0);
  const TBytes Key65(65, 0x17), Msg = Bytes("abc");
  EXPECT_EQ(HmacBytes(K::haSHA256, Key65, Msg), HmacBytes(K::haSHA256, HashBytes(K::haSHA256, Key65), Msg));
}

// No message bytes follow the pad, so an engine that waited for data before hashing the inner pad
// would give a wrong MAC here. The second check empties the key as well, which leaves a block of
// zeros to be padded.
TEST(Hmac, EmptyMessageHashesTheInnerPad) {
  for (K Kind : AllHashKinds) {
    const TBytes Key = Bytes("key");
    EXPECT_EQ(HmacBytes(Kind, Key, {}), OpenSslHmac(Kind, Key, {})) << HashKindName(Kind);
    EXPECT_EQ(HmacBytes(Kind, {}, {}), OpenSslHmac(Kind, {}, {})) << HashKindName(Kind);
  }
}

// Without a hash class there is nothing to build the MAC on, so the constructor itself must throw.
// Both the error code and the exact text are pinned.
TEST(Hmac, MissingHashClassIsAnInvalidArgument) {
  try {
    THMAC Engine(nullptr, TBytes(4));
    ADD_FAILURE() << "no exception";
  } catch (const EKinletCryptoError& E) {
    EXPECT_EQ(E.ErrorCode, TKinletCryptoErrorCode::seInvalidInputArgs);
    EXPECT_STREQ(E.what(), "One or more input arguments are invalid");
  }
}

// The expected MAC comes out only if Reset drops "garbage" and still keeps the key: losing either
// property changes the result.
TEST(Hmac, ResetDropsTheMessageAndKeepsTheKey) {
  TKinletCryptoHmac Hmac(K::haSHA256, Bytes("Jefe"));
  EXPECT_EQ(Hmac.MacSize(), 32);
  Hmac.Update(Bytes("garbage"));
  Hmac.Reset();
  Hmac.Update(Bytes("what do ya want for nothing?"));
  EXPECT_EQ(ToHex(Hmac.Finish()), "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843");
  // Finish leaves it keyed: the next Finish is the MAC of the empty message.
  EXPECT_EQ(Hmac.Finish(), OpenSslHmac(K::haSHA256, Bytes("Jefe"), {}));
}

TEST(FacadeHash, TwoFinishesInARow) {
  TKinletCryptoHash Hash(K::haSHA1);
  Hash.Update(Bytes("abc"));
  EXPECT_EQ(ToHex(Hash.Finish()), "a9993e364706816aba3e25717850c26c9cd0d89d");
  // Finish starts a new message, so a second call with nothing fed gives the SHA-1 of empty input.
  EXPECT_EQ(ToHex(Hash.Finish()), "da39a3ee5e6b4b0d3255bfef95601890afd80709");
}

TEST(FacadeHash, UpdateArgumentRules) {
  TKinletCryptoHash Hash(K::haSHA256);
  const TBytes Five = Bytes("12345");
  // An offset equal to the size is allowed when the count is 0, as the range then ends exactly at
  // the end of the data.
  Hash.Update(Five, 5, 0);
  // A null pointer is accepted only together with a size of 0; with size 5 it is refused further
  // down.
  Hash.Update(nullptr, 0);
  EXPECT_EQ(ErrorText([&] { Hash.Update(Five, -1, 1); }), "Buffer range is out of bounds");
  EXPECT_EQ(ErrorText([&] { Hash.Update(Five, 0, -1); }), "Buffer range is out of bounds");
  // 3 + 3 = 6 runs one byte past the five.
  EXPECT_EQ(ErrorText([&] { Hash.Update(Five, 3, 3); }), "Buffer range is out of bounds");
  EXPECT_EQ(ErrorText([&] { Hash.Update(nullptr, 5); }), "Buffer must not be nil");
  EXPECT_EQ(ErrorText([&] { Hash.Update(Five.data(), -1); }), "Buffer size must not be negative");
  // 2147483648 is one more than the largest 32-bit signed integer. The refusal has to come before
  // any reading, since the buffer really holds five bytes.
  EXPECT_EQ(ErrorText([&] { Hash.Update(Five.data(), 2147483648LL); }), "Buffer size exceeds the supported limit");
  EXPECT_EQ(ErrorText([&] { HashBuffer(K::haSHA256, nullptr, 5); }), "Buffer must not be nil");
  // The refused calls fed nothing.
  EXPECT_EQ(Hash.Finish(), HashBytes(K::haSHA256, {}));
  EXPECT_EQ(HashBuffer(K::haSHA256, Five.data(), 5), HashBytes(K::haSHA256, Five));

  TKinletCryptoHmac Hmac(K::haSHA1, Five);
  // An offset beyond the end is refused even with nothing to read: 6 is past the five bytes, where
  // 5 would pass.
  EXPECT_EQ(ErrorText([&] { Hmac.Update(Five, 6, 0); }), "Buffer range is out of bounds");
  EXPECT_EQ(ErrorText([&] { Hmac.Update(nullptr, 5); }), "Buffer must not be nil");
}

// The other arguments are acceptable wherever possible, such as a null buffer of size 0 or a
// 32-byte key for the expand step, so that the kind alone is at fault and its message is the one
// expected.
TEST(FacadeHash, UnsupportedKindEverywhere) {
  const std::string Text = "Unsupported hash algorithm";
  EXPECT_EQ(ErrorText([] { CreateHashAlgorithm(BadKind); }), Text);
  EXPECT_EQ(ErrorText([] { HashAlgorithmClass(BadKind); }), Text);
  EXPECT_EQ(ErrorText([] { TKinletCryptoHash H(BadKind); }), Text);
  EXPECT_EQ(ErrorText([] { TKinletCryptoHmac H(BadKind, {}); }), Text);
  EXPECT_EQ(ErrorText([] { HashBytes(BadKind, {}); }), Text);
  EXPECT_EQ(ErrorText([] { HashBuffer(BadKind, nullptr, 0); }), Text);
  EXPECT_EQ(ErrorText([] { HmacBytes(BadKind, {}, {}); }), Text);
  EXPECT_EQ(ErrorText([] { HkdfExtract(BadKind, {}, {}); }), Text);
  EXPECT_EQ(ErrorText([] { HkdfExpand(BadKind, TBytes(32), {}, 10); }), Text);
  EXPECT_EQ(ErrorText([] { Pbkdf2(BadKind, {}, {}, 1, 10); }), Text);
}

TEST(Hkdf, Rfc5869Files) {
  for (const char* File : {"KDF/rfc-5869-HKDF-SHA1.txt", "KDF/rfc-5869-HKDF-SHA256.txt"}) {
    const auto Records = ReadVectorFile(File);
    ASSERT_GE(Records.size(), 3u) << File;
    for (const auto& R : Records) {
      const K Kind = R.Get("Hash") == "SHA-256" ? K::haSHA256 : K::haSHA1;
      // The extracted key is checked by itself and then fed to the expand step, as in real use. A
      // fault in extraction therefore shows in both checks, one in expansion only in the second.
      const TBytes Prk = HkdfExtract(Kind, R.Hex("salt"), R.Hex("IKM"));
      EXPECT_EQ(ToHex(Prk), R.Get("PRK")) << File << " line " << R.Line;
      EXPECT_EQ(ToHex(HkdfExpand(Kind, Prk, R.Hex("info"), std::stoi(R.Get("L")))), R.Get("OKM"))
          << File << " line " << R.Line;
    }
  }
}

TEST(Hkdf, LengthLimitsAndEmptySalt) {
  const TBytes Prk(32, 7);
  // HKDF numbers its output blocks with one byte, which allows 255 of them: 255 * 32 = 8160 bytes
  // for SHA-256. One byte more would need block 256.
  EXPECT_EQ(HkdfExpand(K::haSHA256, Prk, {}, 8160).size(), 8160u);
  EXPECT_EQ(ErrorText([&] { HkdfExpand(K::haSHA256, Prk, {}, 8161); }), "HKDF output is too long");
  // Zero length is a valid request and gives an empty result, unlike a negative one.
  EXPECT_TRUE(HkdfExpand(K::haSHA256, Prk, {}, 0).empty());
  EXPECT_EQ(ErrorText([&] { HkdfExpand(K::haSHA256, Prk, {}, -1); }), "HKDF output length must not be negative");
  for (K Kind : AllHashKinds) {
    const TBytes Ikm = Bytes("input key material");
    const TBytes Zeros(static_cast<size_t>(HashAlgorithmClass(Kind)->HashSize()), 0);
    // An absent salt stands for as many zero bytes as the digest has. HMAC fills short keys up
    // with zeros anyway, so the two calls key it alike.
    EXPECT_EQ(HkdfExtract(Kind, {}, Ikm), HkdfExtract(Kind, Zeros, Ikm)) << HashKindName(Kind);
  }
}

}  // namespace
}  // namespace Kinlet::Crypto
