// The secret-length HMAC against OpenSSL's HMAC over the real prefix, for
// every length of a window and for keys shorter and longer than the
// block, across block boundaries of the header and the length field.
#include <gtest/gtest.h>

#include <random>

#include "kinlet/crypto/crypto.h"
#include "kinlet/crypto/tests/crypto_test_support.h"

using namespace Kinlet::Crypto;
using namespace Kinlet::Crypto::Testing;

TEST(HmacSecretLength, EqualsTheHmacOfThePrefixForEveryLength) {
  std::mt19937 Rng(20261214);
  const TKinletCryptoHashAlgorithm Kinds[] = {TKinletCryptoHashAlgorithm::haSHA1, TKinletCryptoHashAlgorithm::haSHA224,
                                              TKinletCryptoHashAlgorithm::haSHA256,
                                              TKinletCryptoHashAlgorithm::haSHA384,
                                              TKinletCryptoHashAlgorithm::haSHA512};
  struct TWindow {
    size_t HeaderSize, MinLength, MaxLength;
  };
  // Windows that start at zero, straddle the header's block, end where the
  // length field spills into a new block, and lie far into the data.
  const TWindow Windows[] = {{13, 0, 300}, {13, 100, 400}, {0, 0, 140}, {70, 50, 200}, {13, 1000, 1300}};
  for (const auto Kind : Kinds) {
    for (const size_t KeySize : {size_t{20}, size_t{200}}) {
      const TBytes Key = RandomTestBytes(Rng, KeySize);
      for (const TWindow& Window : Windows) {
        const TBytes Header = RandomTestBytes(Rng, Window.HeaderSize);
        const TBytes Data = RandomTestBytes(Rng, Window.MaxLength);
        for (size_t Length = Window.MinLength; Length <= Window.MaxLength; ++Length) {
          TBytes Message = Header;
          Message.insert(Message.end(), Data.begin(), Data.begin() + static_cast<std::ptrdiff_t>(Length));
          ASSERT_EQ(ToHex(HmacSecretLength(Kind, Key, Header, Data.data(), Length, Window.MinLength,
                                           Window.MaxLength)),
                    ToHex(OpenSslHmac(Kind, Key, Message)))
              << HashKindName(Kind) << " key " << KeySize << " header " << Window.HeaderSize << " length " << Length;
        }
      }
    }
  }
}

TEST(HmacSecretLength, RefusesWhatItCannotDoInConstantTime) {
  const TBytes Key(16, 1), Header(13, 2), Data(200, 3);
  EXPECT_THROW(HmacSecretLength(TKinletCryptoHashAlgorithm::haMD5, Key, Header, Data.data(), 10, 0, 64),
               EKinletCryptoError);
  EXPECT_THROW(HmacSecretLength(TKinletCryptoHashAlgorithm::haSHA256, Key, Header, Data.data(), 10, 20, 19),
               EKinletCryptoError);
  // A length below a window whose first block is hashed the plain way is a
  // wrong digest (and never a read outside Data).
  EXPECT_NE(HmacSecretLength(TKinletCryptoHashAlgorithm::haSHA256, Key, Header, Data.data(), 5, 100, 200),
            HmacBytes(TKinletCryptoHashAlgorithm::haSHA256, Key,
                      [&] {
                        TBytes M = Header;
                        M.insert(M.end(), Data.begin(), Data.begin() + 5);
                        return M;
                      }()));
}
