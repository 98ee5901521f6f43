// Copying a running hash state from one object to another, for every hash
// and for HMAC, judged by OpenSSL over the whole message: the copy goes on
// as the original would, the original is not disturbed, and only an object
// of the very same class is taken.
#include <gtest/gtest.h>

#include "kinlet/crypto/crypto.h"
#include "kinlet/crypto/hmac.h"
#include "kinlet/crypto/tests/crypto_test_support.h"

namespace Kinlet::Crypto {
namespace {

using namespace Testing;
using K = TKinletCryptoHashAlgorithm;

TBytes Join(const TBytes& A, const TBytes& B) {
  TBytes Out = A;
  Out.insert(Out.end(), B.begin(), B.end());
  return Out;
}

void Feed(THashAlgorithm& Hash, const TBytes& Data) { Hash.TransformBytes(Data.data(), int64_t(Data.size())); }

TBytes Finish(THashAlgorithm& Hash, const TBytes& Data) {
  Hash.TransformFinalBytes(Data.data(), int64_t(Data.size()));
  return Hash.HashValue();
}

// Prefix lengths round the 64- and 128-byte blocks' edges and the padding's
// length field, where the buffered part of the state matters most.
constexpr size_t PrefixLengths[] = {0, 1, 55, 56, 63, 64, 65, 111, 112, 127, 128, 129, 300};

TEST(HashState, ACopyGoesOnAsTheOriginalWouldAndLeavesItAlone) {
  std::mt19937 Rng(46);
  for (K Kind : AllHashKinds)
    for (size_t Length : PrefixLengths) {
      const TBytes Prefix = RandomTestBytes(Rng, Length);
      const TBytes Mine = RandomTestBytes(Rng, Rng() % 150), Theirs = RandomTestBytes(Rng, Rng() % 150);
      const THashAlgorithmClass Class = HashAlgorithmClass(Kind);
      // With no prefix the original is fresh, not started.
      auto Original = Class->Create();
      if (Length > 0) Feed(*Original, Prefix);
      // The copy had a message of its own under way: all of it goes.
      auto Copy = Class->Create();
      Feed(*Copy, RandomTestBytes(Rng, 70));
      Copy->AssignState(*Original);
      const std::string Where = std::string(HashKindName(Kind)) + " after " + std::to_string(Length) + " bytes";
      EXPECT_EQ(Copy->Started(), Length > 0) << Where;
      EXPECT_EQ(ToHex(Finish(*Copy, Theirs)), ToHex(OpenSslHash(Kind, Join(Prefix, Theirs)))) << Where;
      EXPECT_EQ(ToHex(Finish(*Original, Mine)), ToHex(OpenSslHash(Kind, Join(Prefix, Mine)))) << Where;
    }
}

TEST(HashState, OnlyAnObjectOfTheSameClassIsTaken) {
  struct TCase {
    const char* Name;
    K Target, Source;
    bool TargetHmac, SourceHmac;
  } const Cases[] = {
      // SHA-224 keeps its state as SHA-256 does, and is still refused.
      {"SHA-256 from SHA-224", K::haSHA256, K::haSHA224, false, false},
      {"SHA-224 from SHA-256", K::haSHA224, K::haSHA256, false, false},
      {"SHA-512 from SHA-384", K::haSHA512, K::haSHA384, false, false},
      {"MD5 from SHA-1", K::haMD5, K::haSHA1, false, false},
      {"SHA-1 from HMAC-SHA-1", K::haSHA1, K::haSHA1, false, true},
      {"HMAC-SHA-1 from SHA-1", K::haSHA1, K::haSHA1, true, false},
      {"HMAC-SHA-256 from HMAC-SHA-1", K::haSHA256, K::haSHA1, true, true},
  };
  auto Make = [](K Kind, bool Hmac) -> std::unique_ptr<THashAlgorithm> {
    if (Hmac) return std::make_unique<THMAC>(HashAlgorithmClass(Kind), Bytes("key"));
    return HashAlgorithmClass(Kind)->Create();
  };
  for (const TCase& C : Cases) {
    auto Target = Make(C.Target, C.TargetHmac);
    auto Source = Make(C.Source, C.SourceHmac);
    Feed(*Target, Bytes("abc"));
    try {
      Target->AssignState(*Source);
      ADD_FAILURE() << C.Name << ": taken";
    } catch (const EKinletCryptoError& E) {
      EXPECT_EQ(E.ErrorCode, TKinletCryptoErrorCode::seInvalidInputArgs) << C.Name;
    }
  }
}

TEST(Hmac, ACopyTakesTheKeyAndTheMessageSoFar) {
  std::mt19937 Rng(4231);
  for (K Kind : AllHashKinds)
    for (size_t Length : PrefixLengths) {
      // Keys on both sides of the block size, which is hashed first.
      const TBytes Key = RandomTestBytes(Rng, Length % 2 ? 20 : 131), Other = RandomTestBytes(Rng, 16);
      const TBytes Prefix = RandomTestBytes(Rng, Length), Suffix = RandomTestBytes(Rng, Rng() % 100);
      THMAC Original(HashAlgorithmClass(Kind), Key), Copy(HashAlgorithmClass(Kind), Other);
      Feed(Original, Prefix);
      Copy.AssignState(Original);
      const std::string Where = std::string(HashKindName(Kind)) + " after " + std::to_string(Length) + " bytes";
      EXPECT_EQ(ToHex(Finish(Copy, Suffix)), ToHex(OpenSslHmac(Kind, Key, Join(Prefix, Suffix)))) << Where;
      EXPECT_EQ(ToHex(Finish(Original, {})), ToHex(OpenSslHmac(Kind, Key, Prefix))) << Where;
      // Keyed as the original from now on, message after message.
      Copy.Initialize();
      EXPECT_EQ(ToHex(Finish(Copy, Suffix)), ToHex(OpenSslHmac(Kind, Key, Suffix))) << Where;
    }
}

// A finished message leaves the engine keyed for the next one, also when
// the caller goes straight on without Initialize.
TEST(Hmac, FinalTransformsInARowEachGiveTheirOwnMac) {
  for (K Kind : AllHashKinds) {
    THMAC Engine(HashAlgorithmClass(Kind), Bytes("Jefe"));
    const TBytes First = Bytes("what do ya want for nothing?"), Second = Bytes("nothing at all");
    EXPECT_EQ(ToHex(Finish(Engine, First)), ToHex(OpenSslHmac(Kind, Bytes("Jefe"), First))) << HashKindName(Kind);
    Feed(Engine, Second);
    EXPECT_EQ(ToHex(Finish(Engine, {})), ToHex(OpenSslHmac(Kind, Bytes("Jefe"), Second))) << HashKindName(Kind);
    EXPECT_EQ(ToHex(Finish(Engine, {})), ToHex(OpenSslHmac(Kind, Bytes("Jefe"), {}))) << HashKindName(Kind);
  }
}

}  // namespace
}  // namespace Kinlet::Crypto
