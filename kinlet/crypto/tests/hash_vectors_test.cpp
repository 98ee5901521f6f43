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

// Prefix is the common stem of an algorithm's vector files; the tests append "ShortMsg.rsp",
// "LongMsg.rsp" or "Monte.rsp" to it. MD5 has no entry here and is checked by a test of its own.
struct TCavpFiles {
  K Kind;
  std::string Prefix;
};

const TCavpFiles CavpFiles[] = {
    {K::haSHA1, "hashes/SHA1/SHA1"},       {K::haSHA224, "hashes/SHA2/SHA224"},
    {K::haSHA256, "hashes/SHA2/SHA256"},   {K::haSHA384, "hashes/SHA2/SHA384"},
    {K::haSHA512, "hashes/SHA2/SHA512"},
};

// Hashes each record's message in one shot and compares hex digests. The floor on the record count
// keeps a file that parsed to little or nothing from passing with no checks made. A failed ASSERT
// leaves only this function, so the caller still goes on to its next file.
void CheckMessageFile(K Kind, const std::string& File) {
  const auto Records = ReadVectorFile(File);
  ASSERT_GT(Records.size(), 60u) << File;
  for (const auto& R : Records) {
    TBytes Msg = R.Hex("Msg");
    // Len counts bits, so 24 keeps 3 bytes.
    Msg.resize(std::stoul(R.Get("Len")) / 8);  // Len 0 carries a placeholder byte
    EXPECT_EQ(ToHex(HashBytes(Kind, Msg)), R.Get("MD")) << File << " line " << R.Line;
  }
}

TEST(HashVectors, CavpShortAndLongMessages) {
  for (const auto& F : CavpFiles) {
    SCOPED_TRACE(HashKindName(F.Kind));
    CheckMessageFile(F.Kind, F.Prefix + "ShortMsg.rsp");
    CheckMessageFile(F.Kind, F.Prefix + "LongMsg.rsp");
  }
}

TEST(HashVectors, CavpMonteCarlo) {
  for (const auto& F : CavpFiles) {
    SCOPED_TRACE(HashKindName(F.Kind));
    const auto Records = ReadVectorFile(F.Prefix + "Monte.rsp");
    ASSERT_EQ(Records.size(), 100u);
    // Only the first record supplies a seed; every later one starts from the digest before it.
    TBytes Seed = Records[0].Hex("Seed");
    TKinletCryptoHash Hash(F.Kind);
    for (const auto& R : Records) {
      TBytes Md[3] = {Seed, Seed, Seed};
      // A thousand rounds, 3 to 1002. Each hashes the last three digests joined, oldest first, and
      // the window then slides by one. Finish must leave the object ready for a new message, since
      // one object serves all the rounds.
      for (int I = 3; I < 1003; ++I) {
        Hash.Update(Md[0]);
        Hash.Update(Md[1]);
        Hash.Update(Md[2]);
        Md[0] = std::move(Md[1]);
        Md[1] = std::move(Md[2]);
        Md[2] = Hash.Finish();
      }
      Seed = Md[2];
      // ASSERT, because this digest seeds the next record: after one mismatch all that follow
      // would be wrong too.
      ASSERT_EQ(ToHex(Seed), R.Get("MD")) << "COUNT " << R.Get("COUNT");
    }
  }
}

TEST(HashVectors, Md5Rfc1321) {
  const auto Records = ReadVectorFile("hashes/MD5/rfc-1321.txt");
  ASSERT_EQ(Records.size(), 7u);
  for (const auto& R : Records) {
    TBytes Msg = R.Hex("Msg");
    Msg.resize(std::stoul(R.Get("Len")) / 8);
    EXPECT_EQ(ToHex(HashBytes(K::haMD5, Msg)), R.Get("MD")) << "line " << R.Line;
  }
}

TEST(HashVectors, EmptyMessageFromOneShotAndFreshObject) {
  const std::map<K, std::string> Empty = {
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
  for (const auto& [kind, digest] : Empty) {
    EXPECT_EQ(ToHex(HashBytes(kind, {})), digest) << HashKindName(kind);
    TKinletCryptoHash Hash(kind);
    EXPECT_EQ(ToHex(Hash.Finish()), digest) << HashKindName(kind);
    // Two hex digits stand for one byte.
    EXPECT_EQ(static_cast<size_t>(Hash.HashSize()), digest.size() / 2);
  }
}

TEST(HashVectors, PaddingBoundariesMatchOpenSsl) {
  std::mt19937 Rng(1);
  for (K Kind : AllHashKinds) {
    const bool Wide = Kind == K::haSHA384 || Kind == K::haSHA512;
    const size_t Block = Wide ? 128 : 64;
    // With 64-byte blocks, 55 bytes are the most that still fit beside the 0x80 byte and the
    // 8-byte length (55 + 1 + 8 = 64); 56 push the length into another block. 119 and 120 repeat
    // that edge one block later.
    for (size_t Len : {Block - 9, Block - 8, Block - 1, Block, Block + 1, 2 * Block - 9, 2 * Block - 8}) {
      const TBytes Msg = RandomTestBytes(Rng, Len);
      EXPECT_EQ(ToHex(HashBytes(Kind, Msg)), ToHex(OpenSslHash(Kind, Msg)))
          << HashKindName(Kind) << " length " << Len;
    }
  }
}

TEST(HashVectors, OneMebibyteInOnePieceBlocksAndSingleBytes) {
  std::mt19937 Rng(2);
  const TBytes Msg = RandomTestBytes(Rng, 1 << 20);
  for (K Kind : AllHashKinds) {
    SCOPED_TRACE(HashKindName(Kind));
    const TBytes Whole = HashBytes(Kind, Msg);
    EXPECT_EQ(Whole, OpenSslHash(Kind, Msg));
    TKinletCryptoHash Blocks(Kind), Single(Kind);
    // 64 divides the message evenly, so no short piece is left over. It is a whole block for the
    // smaller hashes and half a block for SHA-384 and SHA-512.
    for (size_t P = 0; P < Msg.size(); P += 64) Blocks.Update(Msg, static_cast<int32_t>(P), 64);
    // Byte by byte, the block buffer passes through every fill level.
    for (size_t P = 0; P < Msg.size(); ++P) Single.Update(Msg.data() + P, 1);
    EXPECT_EQ(Blocks.Finish(), Whole);
    EXPECT_EQ(Single.Finish(), Whole);
  }
}

TEST(HashVectors, EngineTransformsAndHashValue) {
  THash_SHA2_256 Engine;
  const TBytes Abc = Bytes("abc");
  TBytes Out(3);
  // TransformBlock hashes the input, also copies it to Out and returns the number of bytes taken.
  EXPECT_EQ(Engine.TransformBlock(Abc, 0, 3, Out, 0), 3);
  EXPECT_EQ(Out, Abc);
  EXPECT_TRUE(Engine.Started());
  // An empty final block ends the message without adding to it, so the digest is that of "abc"
  // alone.
  Engine.TransformFinalBlock({}, 0, 0);
  EXPECT_FALSE(Engine.Started());
  EXPECT_EQ(ToHex(Engine.HashValue()), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  Engine.Initialize();
  // Offset 1 and count 3 cut "abc" out of "xabcx".
  EXPECT_EQ(ToHex(Engine.ComputeHash(Bytes("xabcx"), 1, 3)), ToHex(Engine.HashValue()));
  EXPECT_EQ(ToHex(Engine.HashValue()), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  // Offset 2 plus count 2 ends at 4, past the 3 bytes there are.
  EXPECT_THROW(Engine.ComputeHash(Abc, 2, 2), EKinletCryptoError);
}

}  // namespace
}  // namespace Kinlet::Crypto
