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
  size_t pos = 0;
  while (pos < Data.size()) {
    const size_t piece = std::min<size_t>(Data.size() - pos, Rng() % 3 == 0 ? Rng() % 300 : Rng() % 20);
    if (Rng() % 2 == 0)
      Sink(Data, static_cast<int32_t>(pos), static_cast<int32_t>(piece));
    else
      Sink(Data.data() + pos, static_cast<int64_t>(piece));
    pos += piece;
  }
}

TEST(OpenSslDifferential, HashesWithRandomSplits) {
  std::mt19937 rng(21);
  for (K kind : AllHashKinds) {
    TKinletCryptoHash hash(kind);
    for (int round = 0; round < 300; ++round) {
      const size_t length = round < 260 ? static_cast<size_t>(round) : rng() % 5000;
      const TBytes msg = RandomTestBytes(rng, length);
      FeedInRandomPieces(rng, msg, [&](auto&&... args) { hash.Update(args...); });
      ASSERT_EQ(ToHex(hash.Finish()), ToHex(OpenSslHash(kind, msg))) << HashKindName(kind) << " length " << length;
    }
  }
}

TEST(OpenSslDifferential, HmacKeysOfZeroTo200Bytes) {
  std::mt19937 rng(22);
  for (K kind : AllHashKinds) {
    for (size_t keyLength = 0; keyLength <= 200; ++keyLength) {
      const TBytes key = RandomTestBytes(rng, keyLength);
      const TBytes msg = RandomTestBytes(rng, rng() % 700);
      TKinletCryptoHmac hmac(kind, key);
      FeedInRandomPieces(rng, msg, [&](auto&&... args) { hmac.Update(args...); });
      const TBytes expected = OpenSslHmac(kind, key, msg);
      ASSERT_EQ(ToHex(hmac.Finish()), ToHex(expected)) << HashKindName(kind) << " key " << keyLength;
      ASSERT_EQ(HmacBytes(kind, key, msg), expected);
    }
  }
}

TBytes OpenSslHkdf(K Kind, const TBytes& Salt, const TBytes& Ikm, const TBytes& Info, size_t Length) {
  // OpenSSL refuses null pointers even with a length of zero.
  static const uint8_t none = 0;
  auto ptr = [](const TBytes& b) { return b.empty() ? &none : b.data(); };
  EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_id(EVP_PKEY_HKDF, nullptr);
  TBytes out(Length);
  size_t outLength = Length;
  const bool ok = ctx != nullptr && EVP_PKEY_derive_init(ctx) == 1 &&
                  EVP_PKEY_CTX_set_hkdf_md(ctx, OpenSslDigest(Kind)) == 1 &&
                  EVP_PKEY_CTX_set1_hkdf_salt(ctx, ptr(Salt), static_cast<int>(Salt.size())) == 1 &&
                  EVP_PKEY_CTX_set1_hkdf_key(ctx, ptr(Ikm), static_cast<int>(Ikm.size())) == 1 &&
                  EVP_PKEY_CTX_add1_hkdf_info(ctx, ptr(Info), static_cast<int>(Info.size())) == 1 &&
                  EVP_PKEY_derive(ctx, out.data(), &outLength) == 1;
  EVP_PKEY_CTX_free(ctx);
  if (!ok || outLength != Length) throw std::runtime_error("OpenSSL HKDF failed");
  return out;
}

TEST(OpenSslDifferential, HkdfUpTo255Blocks) {
  std::mt19937 rng(23);
  for (K kind : AllHashKinds) {
    const size_t macSize = static_cast<size_t>(HashAlgorithmClass(kind)->HashSize());
    std::vector<size_t> lengths = {1, macSize - 1, macSize, macSize + 1, 255 * macSize - 1, 255 * macSize};
    for (int i = 0; i < 6; ++i) lengths.push_back(1 + rng() % (255 * macSize));
    for (size_t length : lengths) {
      const TBytes salt = RandomTestBytes(rng, rng() % 80), ikm = RandomTestBytes(rng, 1 + rng() % 80);
      const TBytes info = RandomTestBytes(rng, rng() % 60);
      const TBytes prk = HkdfExtract(kind, salt, ikm);
      const TBytes okm = HkdfExpand(kind, prk, info, static_cast<int32_t>(length));
      ASSERT_EQ(ToHex(okm), ToHex(OpenSslHkdf(kind, salt, ikm, info, length)))
          << HashKindName(kind) << " length " << length;
    }
  }
}

}  // namespace
}  // namespace Kinlet::Crypto
