// Our hashes, HMAC and HKDF beside OpenSSL's libcrypto on random inputs:
// random lengths fed with random split points, HMAC keys of every length
// from 0 to 200 bytes, and HKDF outputs up to 255 blocks.
#include <gtest/gtest.h>
#include <openssl/kdf.h>

#include "kinlet/crypto/crypto.h"
#include "kinlet/crypto/tests/crypto_test_support.h"

namespace Kinlet::Crypto {
namespace {

using namespace Testing;
using K = TKinletCryptoHashAlgorithm;

// Feeds Data through Feed in pieces cut at random points.
template <typename Feed>
void FeedInRandomPieces(std::mt19937& Rng, const TBytes& Data, Feed&& Sink) {
  // Empty data never enters the loop, so for a zero-length message the sink is not called at all
  // and Finish runs on an object that received nothing.
  size_t Pos = 0;
  while (Pos < Data.size()) {
    // About two draws in three stay below 20 bytes and the rest below 300, capped by what remains.
    // A draw of zero is possible and harmless: it feeds an empty piece and the loop tries again.
    const size_t Piece = std::min<size_t>(Data.size() - Pos, Rng() % 3 == 0 ? Rng() % 300 : Rng() % 20);
    // The coin flip alternates between the two Update overloads, array with offset and count or
    // pointer with 64-bit length, so both get mixed within one message.
    if (Rng() % 2 == 0)
      Sink(Data, static_cast<int32_t>(Pos), static_cast<int32_t>(Piece));
    else
      Sink(Data.data() + Pos, static_cast<int64_t>(Piece));
    Pos += Piece;
  }
}

TEST(OpenSslDifferential, HashesWithRandomSplits) {
  std::mt19937 Rng(21);
  for (K Kind : AllHashKinds) {
    // One object serves all 300 rounds of a kind, so the test also relies on Finish leaving it
    // ready for a fresh message.
    TKinletCryptoHash Hash(Kind);
    for (int Round = 0; Round < 300; ++Round) {
      // Rounds 0 to 259 take each length once, which crosses the padding edges around 64- and
      // 128-byte blocks. The last 40 rounds draw lengths up to 4999.
      const size_t Length = Round < 260 ? static_cast<size_t>(Round) : Rng() % 5000;
      const TBytes Msg = RandomTestBytes(Rng, Length);
      FeedInRandomPieces(Rng, Msg, [&](auto&&... Args) { Hash.Update(Args...); });
      ASSERT_EQ(ToHex(Hash.Finish()), ToHex(OpenSslHash(Kind, Msg))) << HashKindName(Kind) << " length " << Length;
    }
  }
}

TEST(OpenSslDifferential, HmacKeysOfZeroTo200Bytes) {
  std::mt19937 Rng(22);
  for (K Kind : AllHashKinds) {
    // HMAC zero-pads a key shorter than the hash block and hashes a longer one first. Going up to
    // 200 passes that switch for 64- and 128-byte blocks alike.
    for (size_t KeyLength = 0; KeyLength <= 200; ++KeyLength) {
      const TBytes Key = RandomTestBytes(Rng, KeyLength);
      const TBytes Msg = RandomTestBytes(Rng, Rng() % 700);
      TKinletCryptoHmac Hmac(Kind, Key);
      FeedInRandomPieces(Rng, Msg, [&](auto&&... Args) { Hmac.Update(Args...); });
      const TBytes Expected = OpenSslHmac(Kind, Key, Msg);
      ASSERT_EQ(ToHex(Hmac.Finish()), ToHex(Expected)) << HashKindName(Kind) << " key " << KeyLength;
      ASSERT_EQ(HmacBytes(Kind, Key, Msg), Expected);
    }
  }
}

TBytes OpenSslHkdf(K Kind, const TBytes& Salt, const TBytes& Ikm, const TBytes& Info, size_t Length) {
  // OpenSSL refuses null pointers even with a length of zero.
  static const uint8_t None = 0;
  // The pointer goes to a static byte when the array is empty; the length passed beside it is
  // still zero, so that byte is not read as input.
  auto Ptr = [](const TBytes& B) { return B.empty() ? &None : B.data(); };
  EVP_PKEY_CTX* Ctx = EVP_PKEY_CTX_new_id(EVP_PKEY_HKDF, nullptr);
  TBytes Out(Length);
  size_t OutLength = Length;
  // The chain stops at the first failing call, and the result is judged only after the context is
  // freed, so the throw below does not leak it.
  const bool Ok = Ctx != nullptr && EVP_PKEY_derive_init(Ctx) == 1 &&
                  EVP_PKEY_CTX_set_hkdf_md(Ctx, OpenSslDigest(Kind)) == 1 &&
                  EVP_PKEY_CTX_set1_hkdf_salt(Ctx, Ptr(Salt), static_cast<int>(Salt.size())) == 1 &&
                  EVP_PKEY_CTX_set1_hkdf_key(Ctx, Ptr(Ikm), static_cast<int>(Ikm.size())) == 1 &&
                  EVP_PKEY_CTX_add1_hkdf_info(Ctx, Ptr(Info), static_cast<int>(Info.size())) == 1 &&
                  EVP_PKEY_derive(Ctx, Out.data(), &OutLength) == 1;
  EVP_PKEY_CTX_free(Ctx);
  if (!Ok || OutLength != Length) throw std::runtime_error("OpenSSL HKDF failed");
  return Out;
}

TEST(OpenSslDifferential, HkdfUpTo255Blocks) {
  std::mt19937 Rng(23);
  for (K Kind : AllHashKinds) {
    const size_t MacSize = static_cast<size_t>(HashAlgorithmClass(Kind)->HashSize());
    // The block counter of HKDF is a single byte, hence the ceiling of 255 blocks. With a 32-byte
    // digest the fixed lengths are 1, 31, 32, 33, 8159 and 8160.
    std::vector<size_t> Lengths = {1, MacSize - 1, MacSize, MacSize + 1, 255 * MacSize - 1, 255 * MacSize};
    for (int I = 0; I < 6; ++I) Lengths.push_back(1 + Rng() % (255 * MacSize));
    for (size_t Length : Lengths) {
      const TBytes Salt = RandomTestBytes(Rng, Rng() % 80), Ikm = RandomTestBytes(Rng, 1 + Rng() % 80);
      const TBytes Info = RandomTestBytes(Rng, Rng() % 60);
      // Extract and expand run as separate steps here, while the OpenSSL helper does both in one
      // derive call from the same salt and input key.
      const TBytes Prk = HkdfExtract(Kind, Salt, Ikm);
      const TBytes Okm = HkdfExpand(Kind, Prk, Info, static_cast<int32_t>(Length));
      ASSERT_EQ(ToHex(Okm), ToHex(OpenSslHkdf(Kind, Salt, Ikm, Info, Length)))
          << HashKindName(Kind) << " length " << Length;
    }
  }
}

}  // namespace
}  // namespace Kinlet::Crypto
