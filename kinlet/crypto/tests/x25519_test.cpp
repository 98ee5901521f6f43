// X25519: the RFC 7748 vectors from the vector package, the iterated
// function, the Diffie-Hellman exchange of section 6.1, and OpenSSL's
// X25519 as the oracle on random keys and on the u-coordinates that need
// care (top bit set, non-canonical, small order).
#include <gtest/gtest.h>
#include <openssl/err.h>
#include <openssl/evp.h>

#include <functional>
#include <optional>
#include <random>

#include "kinlet/crypto/crypto.h"
#include "kinlet/crypto/tests/crypto_test_support.h"
#include "kinlet/crypto/x25519.h"

namespace Kinlet::Crypto {
namespace {

using namespace Testing;

// The deleters let unique_ptr free the OpenSSL handles on every way out of the helpers below,
// including the throws and the early nullopt.
struct TPkeyFree {
  void operator()(EVP_PKEY* P) const { EVP_PKEY_free(P); }
};
struct TPkeyCtxFree {
  void operator()(EVP_PKEY_CTX* P) const { EVP_PKEY_CTX_free(P); }
};
using TPkey = std::unique_ptr<EVP_PKEY, TPkeyFree>;
using TPkeyCtx = std::unique_ptr<EVP_PKEY_CTX, TPkeyCtxFree>;

// OpenSSL's shared secret, or nothing when it refuses (an all-zero result).
std::optional<TBytes> OpenSslShared(const TBytes& Private, const TBytes& Peer) {
  TPkey Key(EVP_PKEY_new_raw_private_key(EVP_PKEY_X25519, nullptr, Private.data(), Private.size()));
  TPkey PeerKey(EVP_PKEY_new_raw_public_key(EVP_PKEY_X25519, nullptr, Peer.data(), Peer.size()));
  // A null handle here means the key was not even loaded, which is a broken test setup, so it
  // throws instead of returning nullopt and passing for a refused exchange.
  if (!Key || !PeerKey) throw std::runtime_error("OpenSSL refused a 32-byte key");
  TPkeyCtx Ctx(EVP_PKEY_CTX_new(Key.get(), nullptr));
  // Length goes in as the capacity of Out and comes back as the number of bytes written.
  size_t Length = 32;
  TBytes Out(32);
  // The calls must run in this order, and || stops at the first failure. A failure of any of the
  // three becomes nullopt.
  if (EVP_PKEY_derive_init(Ctx.get()) != 1 || EVP_PKEY_derive_set_peer(Ctx.get(), PeerKey.get()) != 1 ||
      EVP_PKEY_derive(Ctx.get(), Out.data(), &Length) != 1) {
    // A refusal is an expected outcome here, so its entries are removed from the thread's error
    // queue and cannot be mistaken for the failure of a later call.
    ERR_clear_error();
    return std::nullopt;
  }
  return Out;
}

// Loading a raw private key makes OpenSSL compute the matching public key, which is then read
// back; no base point is passed.
TBytes OpenSslPublic(const TBytes& Private) {
  TPkey Key(EVP_PKEY_new_raw_private_key(EVP_PKEY_X25519, nullptr, Private.data(), Private.size()));
  TBytes Out(32);
  size_t Length = 32;
  if (!Key || EVP_PKEY_get_raw_public_key(Key.get(), Out.data(), &Length) != 1) throw std::runtime_error("public key");
  return Out;
}

// Calls the bare function without the facade's checks, so an all-zero result can be inspected
// instead of thrown. Only pointers are passed on, so both arguments must hold at least 32 bytes.
TBytes Raw(const TBytes& Scalar, const TBytes& U) {
  TBytes Out(32);
  X25519ScalarMult(Out.data(), Scalar.data(), U.data());
  return Out;
}

TEST(X25519, Rfc7748Vectors) {
  const auto Records = ReadVectorFile("asymmetric/X25519/rfc7748.txt");
  // Without the count, an empty record list would skip the loop and pass.
  ASSERT_EQ(Records.size(), 3u);
  for (const auto& R : Records) {
    EXPECT_EQ(ToHex(Raw(R.Hex("INPUT_SCALAR"), R.Hex("INPUT_U"))), R.Get("OUTPUT_U")) << "COUNT " << R.Get("COUNT");
    EXPECT_EQ(ToHex(X25519SharedSecret(R.Hex("INPUT_SCALAR"), R.Hex("INPUT_U"))), R.Get("OUTPUT_U"));
  }
}

// k, u := X25519(k, u), k: the value after one step is in the package; the
// one after 1,000 steps is RFC 7748's, recomputed here by OpenSSL as well.
TEST(X25519, IteratedThousandTimes) {
  // K and U belong to the code under test, Ko and Uo to OpenSSL. The two chains never exchange
  // values, and both start from 9, the u-coordinate of the base point.
  TBytes K(32, 0), U(32, 0), Ko(32, 0), Uo(32, 0);
  K[0] = U[0] = Ko[0] = Uo[0] = 9;
  for (int I = 1; I <= 1000; ++I) {
    // The result waits in Next because U must take the old K before K is overwritten.
    TBytes Next = Raw(K, U);
    U = K;
    K = Next;
    auto NextO = OpenSslShared(Ko, Uo);
    ASSERT_TRUE(NextO);
    Uo = Ko;
    Ko = *NextO;
    // Checking the first step separately tells a function that is wrong at once from an error that
    // shows up only in later steps.
    if (I == 1) {
      EXPECT_EQ(ToHex(K), "422c8e7a6227d7bca1350b3e2bb7279f7897b87bb6854b783c60e80311ae3079");
    }
  }
  EXPECT_EQ(ToHex(K), "684cf59ba83309552800ef566f2f4d3c1c3887c49360e3875f2eb94d99532c51");
  EXPECT_EQ(ToHex(Ko), ToHex(K));
}

TEST(X25519, DiffieHellmanExchange) {
  const TBytes AlicePrivate = FromHex("77076d0a7318a57d3c16c17251b26645df4c2f87ebc0992ab177fba51db92c2a");
  const TBytes BobPrivate = FromHex("5dab087e624a8a4b79e17f8b83800ee66f3bb1292618b6fd1c2f8b27ff88e0eb");
  const TBytes AlicePublic = X25519PublicKey(AlicePrivate), BobPublic = X25519PublicKey(BobPrivate);
  EXPECT_EQ(ToHex(AlicePublic), "8520f0098930a754748b7ddcb43ef75a0dbf3a0d26381af4eba4a98eaa9b4e6a");
  EXPECT_EQ(ToHex(BobPublic), "de9edb7d7b7dc1b4d35b61c2ece435373f8343c85b78674dadfc7e146f882b4f");
  const TBytes Shared = X25519SharedSecret(AlicePrivate, BobPublic);
  EXPECT_EQ(ToHex(Shared), "4a5d9d5ba4ce2de1728e3bf480350f25e07e21c947d19e3376f09b3c1e161742");
  // Both sides reach the same point because the order of the two scalar multiplications does not
  // matter.
  EXPECT_EQ(ToHex(X25519SharedSecret(BobPrivate, AlicePublic)), ToHex(Shared));
}

TEST(X25519, KeyLengthsAndTheAllZeroSecret) {
  struct TCase {
    const char* Name;
    std::function<TBytes()> Run;
    const char* Message;
  };
  // Some of the lambdas below capture Key by reference, so it has to outlive the table.
  const TBytes Key(32, 7);
  const TCase Cases[] = {
      {"31-byte private key", [] { return X25519PublicKey(TBytes(31, 1)); }, "X25519 private key must be 32 bytes"},
      {"33-byte private key", [&] { return X25519SharedSecret(TBytes(33, 1), Key); },
       "X25519 private key must be 32 bytes"},
      {"empty peer key", [&] { return X25519SharedSecret(Key, {}); }, "X25519 public key must be 32 bytes"},
      {"private key checked first", [] { return X25519SharedSecret({}, {}); }, "X25519 private key must be 32 bytes"},
      {"all-zero peer key", [&] { return X25519SharedSecret(Key, TBytes(32, 0)); },
       "X25519 produced an all-zero secret"},
  };
  // Each row must throw EKinletCryptoError with exactly its message. A normal return is recorded
  // as a failure and the loop goes on to the next row; an exception of another type leaves the
  // test body.
  for (const auto& C : Cases) {
    try {
      const TBytes Got = C.Run();
      ADD_FAILURE() << C.Name << ": no error, got " << ToHex(Got);
    } catch (const EKinletCryptoError& E) {
      EXPECT_STREQ(E.what(), C.Message) << C.Name;
    }
  }
  // Clamping makes an all-zero private key a valid scalar.
  EXPECT_EQ(ToHex(X25519PublicKey(TBytes(32, 0))), ToHex(OpenSslPublic(TBytes(32, 0))));
}

// Reverses the byte order, so numbers can be written here with the highest digit first: P comes
// out with 0xED as byte 0 and 0x7F as byte 31.
TBytes LittleEndian(const std::string& BigEndianHex) {
  TBytes B = FromHex(BigEndianHex);
  return TBytes(B.rbegin(), B.rend());
}

TEST(X25519, MatchesOpenSsl) {
  std::mt19937 Rng(25519);
  // p = 2^255 - 19 and its neighbours, little-endian.
  const std::string P = "7fffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffed";
  // The last two entries are second spellings of 0 and 1, since p and p + 1 still fit in 255 bits.
  const std::vector<TBytes> SmallOrder = {
      TBytes(32, 0),
      LittleEndian(std::string(63, '0') + "1"),
      FromHex("e0eb7a7c3b41b8ae1656e3faf19fc46ada098deb9c32b1fd866205165f49b800"),
      FromHex("5f9c95bca3508c24b1d0b1559c83ef5b04445cc4581c8e86d8224eddd09f1157"),
      LittleEndian("7fffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffec"),  // p - 1
      LittleEndian(P),                                                                    // p: zero again
      LittleEndian("7fffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffee"),  // p + 1
  };
  // Round % 5 picks the kind of input, 60 rounds each. Round / 5 walks the small-order list, so
  // rounds 3 and 4 use entry 0, rounds 8 and 9 entry 1, and round 38 is back at entry 0.
  for (int Round = 0; Round < 300; ++Round) {
    const TBytes Private = RandomTestBytes(Rng, 32);
    TBytes U = RandomTestBytes(Rng, 32);
    switch (Round % 5) {
      case 1: U[31] |= 0x80; break;                                    // top bit set: ignored
      case 2: U = LittleEndian(P); U[0] = static_cast<uint8_t>(0xED + Rng() % 19); break;  // p .. 2^255 - 1
      case 3: U = SmallOrder[static_cast<size_t>(Round / 5) % SmallOrder.size()]; break;
      case 4: U = SmallOrder[static_cast<size_t>(Round / 5) % SmallOrder.size()]; U[31] |= 0x80; break;
      default: break;
    }
    SCOPED_TRACE("private " + ToHex(Private) + " u " + ToHex(U));
    EXPECT_EQ(ToHex(X25519PublicKey(Private)), ToHex(OpenSslPublic(Private)));
    const auto Expected = OpenSslShared(Private, U);
    // Every small-order point is refused, in both top-bit forms.
    if (Round % 5 == 3 || Round % 5 == 4) {
      EXPECT_FALSE(Expected);
    }
    // The branch follows OpenSSL's answer, not the kind of round, because case 2 can also draw p
    // or p + 1, which equal 0 and 1 and are refused too.
    if (Expected) {
      EXPECT_EQ(ToHex(X25519SharedSecret(Private, U)), ToHex(*Expected));
    } else {
      // A clamped scalar is a multiple of 8, which sends a small-order point to the identity, and
      // that is encoded as zero. The bare function returns it; the facade must throw.
      EXPECT_EQ(ToHex(Raw(Private, U)), std::string(64, '0'));
      EXPECT_THROW(X25519SharedSecret(Private, U), EKinletCryptoError);
    }
    if (Round % 5 == 1) {
      TBytes Cleared = U;
      Cleared[31] &= 0x7F;
      EXPECT_EQ(ToHex(Raw(Private, U)), ToHex(Raw(Private, Cleared)));
    }
  }
}

}  // namespace
}  // namespace Kinlet::Crypto
