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

const K BadKind = static_cast<K>(6);

template <typename F>
std::string ErrorText(F&& Call) {
  try {
    Call();
  } catch (const EKinletCryptoError& e) {
    return e.what();
  }
  return "<no exception>";
}

TEST(Hmac, RfcVectorFiles) {
  const std::pair<K, const char*> files[] = {
      {K::haMD5, "HMAC/rfc-2202-md5.txt"},       {K::haSHA1, "HMAC/rfc-2202-sha1.txt"},
      {K::haSHA224, "HMAC/rfc-4231-sha224.txt"}, {K::haSHA256, "HMAC/rfc-4231-sha256.txt"},
      {K::haSHA384, "HMAC/rfc-4231-sha384.txt"}, {K::haSHA512, "HMAC/rfc-4231-sha512.txt"},
  };
  for (const auto& [kind, file] : files) {
    const auto records = ReadVectorFile(file);
    ASSERT_GE(records.size(), 6u) << file;
    for (const auto& r : records) {
      const TBytes key = r.Hex("Key"), msg = r.Hex("Msg");
      EXPECT_EQ(ToHex(HmacBytes(kind, key, msg)), r.Get("MD")) << file << " line " << r.Line;
      // The same through a reused object, fed in two pieces.
      TKinletCryptoHmac hmac(kind, key);
      hmac.Update(msg, 0, static_cast<int32_t>(msg.size() / 3));
      hmac.Update(msg.data() + msg.size() / 3, static_cast<int64_t>(msg.size() - msg.size() / 3));
      EXPECT_EQ(ToHex(hmac.Finish()), r.Get("MD")) << file << " line " << r.Line;
    }
  }
}

TEST(Hmac, BlockSizesAndLongKeys) {
  for (K kind : AllHashKinds) {
    const size_t block = (kind == K::haSHA384 || kind == K::haSHA512) ? 128 : 64;
    THMAC engine(HashAlgorithmClass(kind), TBytes(3, 1));
    EXPECT_EQ(static_cast<size_t>(engine.BlockSize()), block) << HashKindName(kind);
    EXPECT_EQ(engine.GetHashSize(), HashAlgorithmClass(kind)->HashSize());
    const TBytes msg = Bytes("message");
    // A key of exactly the block size is used as it is; one byte more is hashed first.
    const TBytes exact(block, 0x42), longer(block + 1, 0x42);
    EXPECT_EQ(HmacBytes(kind, exact, msg), OpenSslHmac(kind, exact, msg));
    EXPECT_EQ(HmacBytes(kind, longer, msg), HmacBytes(kind, HashBytes(kind, longer), msg));
  }
  EXPECT_EQ(THMAC::HashSize(), 0);
  const TBytes key65(65, 0x17), msg = Bytes("abc");
  EXPECT_EQ(HmacBytes(K::haSHA256, key65, msg), HmacBytes(K::haSHA256, HashBytes(K::haSHA256, key65), msg));
}

TEST(Hmac, EmptyMessageHashesTheInnerPad) {
  for (K kind : AllHashKinds) {
    const TBytes key = Bytes("key");
    EXPECT_EQ(HmacBytes(kind, key, {}), OpenSslHmac(kind, key, {})) << HashKindName(kind);
    EXPECT_EQ(HmacBytes(kind, {}, {}), OpenSslHmac(kind, {}, {})) << HashKindName(kind);
  }
}

TEST(Hmac, MissingHashClassIsAnInvalidArgument) {
  try {
    THMAC engine(nullptr, TBytes(4));
    ADD_FAILURE() << "no exception";
  } catch (const EKinletCryptoError& e) {
    EXPECT_EQ(e.ErrorCode, TKinletCryptoErrorCode::seInvalidInputArgs);
    EXPECT_STREQ(e.what(), "One or more input arguments are invalid");
  }
}

TEST(Hmac, ResetDropsTheMessageAndKeepsTheKey) {
  TKinletCryptoHmac hmac(K::haSHA256, Bytes("Jefe"));
  EXPECT_EQ(hmac.MacSize(), 32);
  hmac.Update(Bytes("garbage"));
  hmac.Reset();
  hmac.Update(Bytes("what do ya want for nothing?"));
  EXPECT_EQ(ToHex(hmac.Finish()), "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843");
  // Finish leaves it keyed: the next Finish is the MAC of the empty message.
  EXPECT_EQ(hmac.Finish(), OpenSslHmac(K::haSHA256, Bytes("Jefe"), {}));
}

TEST(FacadeHash, TwoFinishesInARow) {
  TKinletCryptoHash hash(K::haSHA1);
  hash.Update(Bytes("abc"));
  EXPECT_EQ(ToHex(hash.Finish()), "a9993e364706816aba3e25717850c26c9cd0d89d");
  EXPECT_EQ(ToHex(hash.Finish()), "da39a3ee5e6b4b0d3255bfef95601890afd80709");
}

TEST(FacadeHash, UpdateArgumentRules) {
  TKinletCryptoHash hash(K::haSHA256);
  const TBytes five = Bytes("12345");
  hash.Update(five, 5, 0);
  hash.Update(nullptr, 0);
  EXPECT_EQ(ErrorText([&] { hash.Update(five, -1, 1); }), "Buffer range is out of bounds");
  EXPECT_EQ(ErrorText([&] { hash.Update(five, 0, -1); }), "Buffer range is out of bounds");
  EXPECT_EQ(ErrorText([&] { hash.Update(five, 3, 3); }), "Buffer range is out of bounds");
  EXPECT_EQ(ErrorText([&] { hash.Update(nullptr, 5); }), "Buffer must not be nil");
  EXPECT_EQ(ErrorText([&] { hash.Update(five.data(), -1); }), "Buffer size must not be negative");
  EXPECT_EQ(ErrorText([&] { hash.Update(five.data(), 2147483648LL); }), "Buffer size exceeds the supported limit");
  EXPECT_EQ(ErrorText([&] { HashBuffer(K::haSHA256, nullptr, 5); }), "Buffer must not be nil");
  // The refused calls fed nothing.
  EXPECT_EQ(hash.Finish(), HashBytes(K::haSHA256, {}));
  EXPECT_EQ(HashBuffer(K::haSHA256, five.data(), 5), HashBytes(K::haSHA256, five));

  TKinletCryptoHmac hmac(K::haSHA1, five);
  EXPECT_EQ(ErrorText([&] { hmac.Update(five, 6, 0); }), "Buffer range is out of bounds");
  EXPECT_EQ(ErrorText([&] { hmac.Update(nullptr, 5); }), "Buffer must not be nil");
}

TEST(FacadeHash, UnsupportedKindEverywhere) {
  const std::string text = "Unsupported hash algorithm";
  EXPECT_EQ(ErrorText([] { CreateHashAlgorithm(BadKind); }), text);
  EXPECT_EQ(ErrorText([] { HashAlgorithmClass(BadKind); }), text);
  EXPECT_EQ(ErrorText([] { TKinletCryptoHash h(BadKind); }), text);
  EXPECT_EQ(ErrorText([] { TKinletCryptoHmac h(BadKind, {}); }), text);
  EXPECT_EQ(ErrorText([] { HashBytes(BadKind, {}); }), text);
  EXPECT_EQ(ErrorText([] { HashBuffer(BadKind, nullptr, 0); }), text);
  EXPECT_EQ(ErrorText([] { HmacBytes(BadKind, {}, {}); }), text);
  EXPECT_EQ(ErrorText([] { HkdfExtract(BadKind, {}, {}); }), text);
  EXPECT_EQ(ErrorText([] { HkdfExpand(BadKind, TBytes(32), {}, 10); }), text);
  EXPECT_EQ(ErrorText([] { Pbkdf2(BadKind, {}, {}, 1, 10); }), text);
}

TEST(Hkdf, Rfc5869Files) {
  for (const char* file : {"KDF/rfc-5869-HKDF-SHA1.txt", "KDF/rfc-5869-HKDF-SHA256.txt"}) {
    const auto records = ReadVectorFile(file);
    ASSERT_GE(records.size(), 3u) << file;
    for (const auto& r : records) {
      const K kind = r.Get("Hash") == "SHA-256" ? K::haSHA256 : K::haSHA1;
      const TBytes prk = HkdfExtract(kind, r.Hex("salt"), r.Hex("IKM"));
      EXPECT_EQ(ToHex(prk), r.Get("PRK")) << file << " line " << r.Line;
      EXPECT_EQ(ToHex(HkdfExpand(kind, prk, r.Hex("info"), std::stoi(r.Get("L")))), r.Get("OKM"))
          << file << " line " << r.Line;
    }
  }
}

TEST(Hkdf, LengthLimitsAndEmptySalt) {
  const TBytes prk(32, 7);
  EXPECT_EQ(HkdfExpand(K::haSHA256, prk, {}, 8160).size(), 8160u);
  EXPECT_EQ(ErrorText([&] { HkdfExpand(K::haSHA256, prk, {}, 8161); }), "HKDF output is too long");
  EXPECT_TRUE(HkdfExpand(K::haSHA256, prk, {}, 0).empty());
  EXPECT_EQ(ErrorText([&] { HkdfExpand(K::haSHA256, prk, {}, -1); }), "HKDF output length must not be negative");
  for (K kind : AllHashKinds) {
    const TBytes ikm = Bytes("input key material");
    const TBytes zeros(static_cast<size_t>(HashAlgorithmClass(kind)->HashSize()), 0);
    EXPECT_EQ(HkdfExtract(kind, {}, ikm), HkdfExtract(kind, zeros, ikm)) << HashKindName(kind);
  }
}

}  // namespace
}  // namespace Kinlet::Crypto
