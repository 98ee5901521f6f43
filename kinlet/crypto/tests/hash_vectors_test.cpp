// Hash engines against the published vectors: NIST CAVP short, long and
// Monte Carlo messages for SHA-1 and SHA-2, RFC 1321 for MD5, plus the
// padding boundaries and piecewise feeding.  Each case runs once on the
// portable code and once on the accelerated routines.
#include <gtest/gtest.h>

#include "kinlet/crypto/crypto.h"
#include "kinlet/crypto/md_hash.h"
#include "kinlet/crypto/tests/crypto_test_support.h"

namespace Kinlet::Crypto {
namespace {

using namespace Testing;
using K = TKinletCryptoHashAlgorithm;

struct TCavpFiles {
  K Kind;
  std::string Prefix;
};

const TCavpFiles CavpFiles[] = {
    {K::haSHA1, "hashes/SHA1/SHA1"},       {K::haSHA224, "hashes/SHA2/SHA224"},
    {K::haSHA256, "hashes/SHA2/SHA256"},   {K::haSHA384, "hashes/SHA2/SHA384"},
    {K::haSHA512, "hashes/SHA2/SHA512"},
};

void CheckMessageFile(K Kind, const std::string& File) {
  const auto records = ReadVectorFile(File);
  ASSERT_GT(records.size(), 60u) << File;
  for (const auto& r : records) {
    TBytes msg = r.Hex("Msg");
    msg.resize(std::stoul(r.Get("Len")) / 8);  // Len 0 carries a placeholder byte
    EXPECT_EQ(ToHex(HashBytes(Kind, msg)), r.Get("MD")) << File << " line " << r.Line;
  }
}

TEST(HashVectors, CavpShortAndLongMessages) {
  for (const auto& f : CavpFiles) {
    SCOPED_TRACE(HashKindName(f.Kind));
    CheckMessageFile(f.Kind, f.Prefix + "ShortMsg.rsp");
    CheckMessageFile(f.Kind, f.Prefix + "LongMsg.rsp");
  }
}

TEST(HashVectors, CavpMonteCarlo) {
  for (const auto& f : CavpFiles) {
    SCOPED_TRACE(HashKindName(f.Kind));
    const auto records = ReadVectorFile(f.Prefix + "Monte.rsp");
    ASSERT_EQ(records.size(), 100u);
    TBytes seed = records[0].Hex("Seed");
    TKinletCryptoHash hash(f.Kind);
    for (const auto& r : records) {
      TBytes md[3] = {seed, seed, seed};
      for (int i = 3; i < 1003; ++i) {
        hash.Update(md[0]);
        hash.Update(md[1]);
        hash.Update(md[2]);
        md[0] = std::move(md[1]);
        md[1] = std::move(md[2]);
        md[2] = hash.Finish();
      }
      seed = md[2];
      ASSERT_EQ(ToHex(seed), r.Get("MD")) << "COUNT " << r.Get("COUNT");
    }
  }
}

TEST(HashVectors, Md5Rfc1321) {
  const auto records = ReadVectorFile("hashes/MD5/rfc-1321.txt");
  ASSERT_EQ(records.size(), 7u);
  for (const auto& r : records) {
    TBytes msg = r.Hex("Msg");
    msg.resize(std::stoul(r.Get("Len")) / 8);
    EXPECT_EQ(ToHex(HashBytes(K::haMD5, msg)), r.Get("MD")) << "line " << r.Line;
  }
}

TEST(HashVectors, EmptyMessageFromOneShotAndFreshObject) {
  const std::map<K, std::string> empty = {
      {K::haMD5, "d41d8cd98f00b204e9800998ecf8427e"},
      {K::haSHA1, "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
      {K::haSHA224, "d14a028c2a3a2bc9476102bb288234c415a2b01f828ea62ac5b3e42f"},
      {K::haSHA256, "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {K::haSHA384,
       "38b060a751ac96384cd9327eb1b1e36a21fdb71114be07434c0cc7bf63f6e1da274edebfe76f65fbd51ad2f14898b95b"},
      {K::haSHA512,
       "cf83e1357eefb8bdf1542850d66d8007d620e4050b5715dc83f4a921d36ce9ce47d0d13c5d85f2b0ff8318d2877eec2f63b931bd4741"
       "7a81a538327af927da3e"},
  };
  for (const auto& [kind, digest] : empty) {
    EXPECT_EQ(ToHex(HashBytes(kind, {})), digest) << HashKindName(kind);
    TKinletCryptoHash hash(kind);
    EXPECT_EQ(ToHex(hash.Finish()), digest) << HashKindName(kind);
    EXPECT_EQ(static_cast<size_t>(hash.HashSize()), digest.size() / 2);
  }
}

TEST(HashVectors, PaddingBoundariesMatchOpenSsl) {
  std::mt19937 rng(1);
  for (K kind : AllHashKinds) {
    const bool wide = kind == K::haSHA384 || kind == K::haSHA512;
    const size_t block = wide ? 128 : 64;
    for (size_t len : {block - 9, block - 8, block - 1, block, block + 1, 2 * block - 9, 2 * block - 8}) {
      const TBytes msg = RandomTestBytes(rng, len);
      EXPECT_EQ(ToHex(HashBytes(kind, msg)), ToHex(OpenSslHash(kind, msg)))
          << HashKindName(kind) << " length " << len;
    }
  }
}

TEST(HashVectors, OneMebibyteInOnePieceBlocksAndSingleBytes) {
  std::mt19937 rng(2);
  const TBytes msg = RandomTestBytes(rng, 1 << 20);
  for (K kind : AllHashKinds) {
    SCOPED_TRACE(HashKindName(kind));
    const TBytes whole = HashBytes(kind, msg);
    EXPECT_EQ(whole, OpenSslHash(kind, msg));
    TKinletCryptoHash blocks(kind), single(kind);
    for (size_t p = 0; p < msg.size(); p += 64) blocks.Update(msg, static_cast<int32_t>(p), 64);
    for (size_t p = 0; p < msg.size(); ++p) single.Update(msg.data() + p, 1);
    EXPECT_EQ(blocks.Finish(), whole);
    EXPECT_EQ(single.Finish(), whole);
  }
}

TEST(HashVectors, EngineTransformsAndHashValue) {
  THash_SHA2_256 engine;
  const TBytes abc = Bytes("abc");
  TBytes out(3);
  EXPECT_EQ(engine.TransformBlock(abc, 0, 3, out, 0), 3);
  EXPECT_EQ(out, abc);
  EXPECT_TRUE(engine.Started());
  engine.TransformFinalBlock({}, 0, 0);
  EXPECT_FALSE(engine.Started());
  EXPECT_EQ(ToHex(engine.HashValue()), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  engine.Initialize();
  EXPECT_EQ(ToHex(engine.ComputeHash(Bytes("xabcx"), 1, 3)), ToHex(engine.HashValue()));
  EXPECT_EQ(ToHex(engine.HashValue()), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_THROW(engine.ComputeHash(abc, 2, 2), EKinletCryptoError);
}

}  // namespace
}  // namespace Kinlet::Crypto
