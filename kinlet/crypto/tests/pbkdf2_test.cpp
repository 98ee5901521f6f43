// PBKDF2 against RFC 6070 (HMAC-SHA1, from the vector package) and RFC 7914
// section 11 (HMAC-SHA256), OpenSSL's PKCS5_PBKDF2_HMAC as a differential
// oracle, and the constant-time comparison.
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include "kinlet/crypto/crypto.h"
#include "kinlet/crypto/tests/crypto_test_support.h"

namespace Kinlet::Crypto {
namespace {

using namespace Testing;
using K = TKinletCryptoHashAlgorithm;

TBytes Unescape(const std::string& Text) {
  TBytes out;
  for (size_t i = 0; i < Text.size(); ++i) {
    if (Text[i] == '\\' && i + 1 < Text.size() && Text[i + 1] == '0') {
      out.push_back(0);
      ++i;
    } else {
      out.push_back(static_cast<uint8_t>(Text[i]));
    }
  }
  return out;
}

TEST(Pbkdf2, Rfc6070HmacSha1) {
  const auto records = ReadVectorFile("KDF/rfc-6070-PBKDF2-SHA1.txt");
  ASSERT_EQ(records.size(), 6u);
  for (const auto& r : records) {
    const auto iterations = static_cast<uint32_t>(std::stoul(r.Get("ITERATIONS")));
    const TBytes dk = Pbkdf2(K::haSHA1, Unescape(r.Get("PASSWORD")), Unescape(r.Get("SALT")), iterations,
                             std::stoi(r.Get("LENGTH")));
    EXPECT_EQ(ToHex(dk), r.Get("DERIVED_KEY")) << "COUNT " << r.Get("COUNT");
  }
}

TEST(Pbkdf2, Rfc7914HmacSha256) {
  EXPECT_EQ(ToHex(Pbkdf2HmacSha256(Bytes("passwd"), Bytes("salt"), 1, 64)),
            "55ac046e56e3089fec1691c22544b605f94185216dde0465e68b9d57c20dacbc"
            "49ca9cccf179b645991664b39d77ef317c71b845b1e30bd509112041d3a19783");
  EXPECT_EQ(ToHex(Pbkdf2HmacSha256(Bytes("Password"), Bytes("NaCl"), 80000, 64)),
            "4ddcd8f60b98be21830cee5ef22701f9641a4418d04c0414aeff08876b34ab56"
            "a1d425a1225833549adb841b51c9b3176a272bdebba1d078478f62b397f33c8d");
}

TEST(Pbkdf2, MatchesOpenSslForEveryHash) {
  std::mt19937 rng(11);
  for (K kind : AllHashKinds) {
    for (int round = 0; round < 6; ++round) {
      const TBytes password = RandomTestBytes(rng, rng() % 150);
      const TBytes salt = RandomTestBytes(rng, rng() % 40);
      const auto iterations = static_cast<uint32_t>(1 + rng() % 300);
      const int length = static_cast<int>(1 + rng() % 200);
      TBytes expected(static_cast<size_t>(length));
      ASSERT_EQ(PKCS5_PBKDF2_HMAC(reinterpret_cast<const char*>(password.data()), static_cast<int>(password.size()),
                                  salt.data(), static_cast<int>(salt.size()), static_cast<int>(iterations),
                                  OpenSslDigest(kind), length, expected.data()),
                1);
      EXPECT_EQ(ToHex(Pbkdf2(kind, password, salt, iterations, length)), ToHex(expected))
          << HashKindName(kind) << " round " << round;
    }
  }
}

TEST(Pbkdf2, ArgumentRules) {
  EXPECT_TRUE(Pbkdf2HmacSha256(Bytes("p"), Bytes("s"), 1, 0).empty());
  EXPECT_THROW(Pbkdf2HmacSha256(Bytes("p"), Bytes("s"), 0, 32), EKinletCryptoError);
  EXPECT_THROW(Pbkdf2HmacSha256(Bytes("p"), Bytes("s"), 1, -1), EKinletCryptoError);
}

TEST(ConstantTimeEquals, ComparesWholeArrays) {
  const TBytes a = {1, 2, 3, 4}, b = {1, 2, 3, 4};
  EXPECT_TRUE(ConstantTimeEquals(a, b));
  EXPECT_TRUE(ConstantTimeEquals({}, {}));
  EXPECT_FALSE(ConstantTimeEquals(a, {1, 2, 3, 5}));
  EXPECT_FALSE(ConstantTimeEquals(a, {0, 2, 3, 4}));
  EXPECT_FALSE(ConstantTimeEquals(a, {1, 2, 3}));
  EXPECT_FALSE(ConstantTimeEquals(a, {}));
}

}  // namespace
}  // namespace Kinlet::Crypto
