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

// The two characters backslash and 0 become one zero byte, so the ten characters of pass\0word
// give nine bytes. Other characters, including a backslash before anything else, are copied as
// they are.
TBytes Unescape(const std::string& Text) {
  TBytes Out;
  for (size_t I = 0; I < Text.size(); ++I) {
    // The bound is tested before looking ahead, so a backslash at the very end is kept literally
    // instead of reading past the text.
    if (Text[I] == '\\' && I + 1 < Text.size() && Text[I + 1] == '0') {
      Out.push_back(0);
      ++I;
    } else {
      Out.push_back(static_cast<uint8_t>(Text[I]));
    }
  }
  return Out;
}

TEST(Pbkdf2, Rfc6070HmacSha1) {
  const auto Records = ReadVectorFile("KDF/rfc-6070-PBKDF2-SHA1.txt");
  // Without this count, a file that parsed to nothing would let the loop pass without checking
  // anything.
  ASSERT_EQ(Records.size(), 6u);
  for (const auto& R : Records) {
    const auto Iterations = static_cast<uint32_t>(std::stoul(R.Get("ITERATIONS")));
    const TBytes Dk = Pbkdf2(K::haSHA1, Unescape(R.Get("PASSWORD")), Unescape(R.Get("SALT")), Iterations,
                             std::stoi(R.Get("LENGTH")));
    EXPECT_EQ(ToHex(Dk), R.Get("DERIVED_KEY")) << "COUNT " << R.Get("COUNT");
  }
}

TEST(Pbkdf2, Rfc7914HmacSha256) {
  // 64 bytes are two SHA-256 blocks, so the second half of the expected text covers the block with
  // index 2.
  EXPECT_EQ(ToHex(Pbkdf2HmacSha256(Bytes("passwd"), Bytes("salt"), 1, 64)),
            "55ac046e56e3089fec1691c22544b605f94185216dde0465e68b9d57c20dacbc"
            "49ca9cccf179b645991664b39d77ef317c71b845b1e30bd509112041d3a19783");
  EXPECT_EQ(ToHex(Pbkdf2HmacSha256(Bytes("Password"), Bytes("NaCl"), 80000, 64)),
            "4ddcd8f60b98be21830cee5ef22701f9641a4418d04c0414aeff08876b34ab56"
            "a1d425a1225833549adb841b51c9b3176a272bdebba1d078478f62b397f33c8d");
}

TEST(Pbkdf2, MatchesOpenSslForEveryHash) {
  std::mt19937 Rng(11);
  for (K Kind : AllHashKinds) {
    for (int Round = 0; Round < 6; ++Round) {
      // Passwords reach 149 bytes, longer than a 64- or 128-byte HMAC block, so both padded and
      // pre-hashed keys occur.
      const TBytes Password = RandomTestBytes(Rng, Rng() % 150);
      const TBytes Salt = RandomTestBytes(Rng, Rng() % 40);
      const auto Iterations = static_cast<uint32_t>(1 + Rng() % 300);
      // Lengths from 1 to 200 seldom fall on a digest boundary, so the cut of the last block is
      // exercised. With a 32-byte digest, 70 bytes would take two whole blocks and 6 bytes of a
      // third.
      const int Length = static_cast<int>(1 + Rng() % 200);
      TBytes Expected(static_cast<size_t>(Length));
      // This is an assertion that stops the test, because after a failed OpenSSL call the expected
      // bytes would mean nothing.
      ASSERT_EQ(PKCS5_PBKDF2_HMAC(reinterpret_cast<const char*>(Password.data()), static_cast<int>(Password.size()),
                                  Salt.data(), static_cast<int>(Salt.size()), static_cast<int>(Iterations),
                                  OpenSslDigest(Kind), Length, Expected.data()),
                1);
      EXPECT_EQ(ToHex(Pbkdf2(Kind, Password, Salt, Iterations, Length)), ToHex(Expected))
          << HashKindName(Kind) << " round " << Round;
    }
  }
}

TEST(Pbkdf2, ArgumentRules) {
  // A length of zero is a valid request with an empty answer, whereas zero iterations or a
  // negative length raise an error.
  EXPECT_TRUE(Pbkdf2HmacSha256(Bytes("p"), Bytes("s"), 1, 0).empty());
  EXPECT_THROW(Pbkdf2HmacSha256(Bytes("p"), Bytes("s"), 0, 32), EKinletCryptoError);
  EXPECT_THROW(Pbkdf2HmacSha256(Bytes("p"), Bytes("s"), 1, -1), EKinletCryptoError);
}

TEST(ConstantTimeEquals, ComparesWholeArrays) {
  const TBytes A = {1, 2, 3, 4}, B = {1, 2, 3, 4};
  EXPECT_TRUE(ConstantTimeEquals(A, B));
  EXPECT_TRUE(ConstantTimeEquals({}, {}));
  // The differing byte sits last here and first in the next check, then the lengths differ, so
  // neither end of the arrays may be skipped.
  EXPECT_FALSE(ConstantTimeEquals(A, {1, 2, 3, 5}));
  EXPECT_FALSE(ConstantTimeEquals(A, {0, 2, 3, 4}));
  EXPECT_FALSE(ConstantTimeEquals(A, {1, 2, 3}));
  EXPECT_FALSE(ConstantTimeEquals(A, {}));
}

}  // namespace
}  // namespace Kinlet::Crypto
