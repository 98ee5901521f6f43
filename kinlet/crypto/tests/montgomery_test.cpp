// The constant-time exponentiation (SecretModPow) and the public one
// (PublicModPow): against OpenSSL's BN_mod_exp on random odd moduli, the
// NIST RSA and finite-field Diffie-Hellman vectors, the argument checks in
// their order, and how the work grows with the exponent's length.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <map>
#include <random>

#include "kinlet/crypto/crypto.h"
#include "kinlet/crypto/tests/bn_oracle.h"
#include "kinlet/crypto/tests/crypto_test_support.h"

namespace Kinlet::Crypto {
namespace {

using namespace Testing;

// "Key = Value" lines of a NIST file in order; the callback sees the values
// in force (the latest of each key) at every line whose key is Trigger.
void ScanNistFile(const std::string& RelativePath, const std::string& Trigger,
                  const std::function<void(const std::map<std::string, std::string>&, int)>& At) {
  std::ifstream In(VectorPath(RelativePath));
  ASSERT_TRUE(In) << RelativePath;
  std::map<std::string, std::string> Values;
  std::string Line;
  int LineNo = 0;
  while (std::getline(In, Line)) {
    ++LineNo;
    while (!Line.empty() && (Line.back() == '\r' || Line.back() == ' ')) Line.pop_back();
    const auto Eq = Line.find('=');
    if (Line.empty() || Line[0] == '#' || Eq == std::string::npos) continue;
    std::string Key = Line.substr(0, Eq), Value = Line.substr(Eq + 1);
    const auto Trim = [](std::string& S) {
      S.erase(0, S.find_first_not_of(" ["));
      S.erase(S.find_last_not_of(" ]") + 1);
    };
    Trim(Key);
    Trim(Value);
    Values[Key] = Value;
    if (Key == Trigger) At(Values, LineNo);
  }
}

TBytes EvenHex(std::string Text) {
  if (Text.size() % 2 != 0) Text.insert(0, "0");
  return FromHex(Text);
}

TBytes RandomOdd(std::mt19937& Rng, size_t Length, bool LeadingZero) {
  TBytes M = RandomTestBytes(Rng, Length);
  M.back() |= 1;
  if (LeadingZero) M[0] = 0;
  else if (M[0] == 0) M[0] = 1;
  return M;
}

TEST(MontgomeryModPow, MatchesPublicModPowAndOpenSsl) {
  std::mt19937 Rng(4242);
  struct TShape {
    size_t ModulusBytes;
    size_t ExponentBytes;
    bool LeadingZero;
  };
  std::vector<TShape> Shapes;
  for (size_t Length = 1; Length <= 40; ++Length) Shapes.push_back({Length, 1 + Rng() % (4 * ((Length + 3) / 4)), false});
  for (size_t Length : {5, 9, 33, 64, 129, 256}) Shapes.push_back({Length, Length, true});
  for (size_t Length : {127, 128, 255, 256, 384, 512}) Shapes.push_back({Length, 1 + Rng() % 64, false});
  // Exponents as wide as the modulus's limbs allow: 4k bytes, leading zeros included.
  Shapes.push_back({512, 512, false});
  Shapes.push_back({65, 68, false});
  Shapes.push_back({3, 4, true});
  for (const auto& S : Shapes) {
    for (int Round = 0; Round < 3; ++Round) {
      const TBytes Modulus = RandomOdd(Rng, S.ModulusBytes, S.LeadingZero);
      TBytes Base = RandomTestBytes(Rng, S.ModulusBytes);
      Base[0] = static_cast<uint8_t>(Base[0] % std::max<uint8_t>(Modulus[0], 1));
      if (S.LeadingZero) Base[0] = 0;
      if (S.ModulusBytes > 1) Base[1] = static_cast<uint8_t>(Base[1] & 0x7F);
      TBytes Exponent = RandomTestBytes(Rng, S.ExponentBytes);
      if (Round == 1) Exponent[0] = 0;  // a leading zero byte counts like any other
      const TBytes Expected = BnModExp(Base, Exponent, Modulus);
      SCOPED_TRACE("modulus " + ToHex(Modulus) + " base " + ToHex(Base) + " exponent " + ToHex(Exponent));
      bool BelowModulus = BigEndianLess(StripLeadingZeros(Base), StripLeadingZeros(Modulus));
      if (!BelowModulus) continue;
      EXPECT_EQ(ToHex(SecretModPow(Base, Exponent, Modulus)), ToHex(Expected));
      EXPECT_EQ(ToHex(PublicModPow(Base, Exponent, Modulus)), ToHex(Expected));
    }
  }
}

TEST(MontgomeryModPow, SmallValuesAndTheirLengths) {
  struct TCase {
    const char *Base, *Exponent, *Modulus, *Expected;
  };
  const TCase Cases[] = {
      {"", "00", "07", "01"},            // exponent zero gives one
      {"05", "0000", "0007", "0001"},    // padded to the modulus's length
      {"00", "05", "0007", "0000"},      // base zero
      {"00", "00", "07", "01"},          // zero to the zero
      {"00", "05", "01", "00"},          // everything is zero modulo one
      {"", "01", "01", "00"},
      {"02", "0A", "000000000B", "0000000001"},  // a modulus with leading zeros: one limb more
      {"0100", "FF", "0101", "0100"},    // (-1)^odd
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(std::string(C.Base) + "^" + C.Exponent + " mod " + C.Modulus);
    const TBytes Base = FromHex(C.Base), Exponent = FromHex(C.Exponent), Modulus = FromHex(C.Modulus);
    EXPECT_EQ(ToHex(PublicModPow(Base, Exponent, Modulus)), std::string(C.Expected)) << "public";
    EXPECT_EQ(ToHex(SecretModPow(Base, Exponent, Modulus)), std::string(C.Expected)) << "secret";
  }
}

TEST(MontgomeryModPow, ArgumentChecksInTheirOrder) {
  struct TCase {
    const char* Name;
    std::function<TBytes()> Run;
    const char* Message;
  };
  const TBytes Odd = FromHex("0F0B"), Even = FromHex("0F0A");
  const TCase Cases[] = {
      {"empty secret exponent", [&] { return SecretModPow({1}, {}, Odd); }, "Secret exponent must not be empty"},
      {"empty modulus", [&] { return SecretModPow({1}, {1}, {}); }, "Modulus must not be empty"},
      {"base wider than the modulus", [&] { return SecretModPow(FromHex("0000000001"), {1}, Odd); },
       "Integer is wider than the modulus"},
      {"exponent wider, even with zeros", [&] { return SecretModPow({1}, FromHex("0000000001"), Odd); },
       "Integer is wider than the modulus"},
      {"width before the base bound", [&] { return SecretModPow(FromHex("FFFFFFFFFF"), {1}, Even); },
       "Integer is wider than the modulus"},
      {"base equal to the modulus", [&] { return SecretModPow(Odd, {1}, Odd); }, "Base must be smaller than the modulus"},
      {"base bound before parity", [&] { return SecretModPow(Even, {1}, Even); },
       "Base must be smaller than the modulus"},
      {"even modulus", [&] { return SecretModPow({1}, {1}, Even); }, "Modulus must be odd"},
      {"public: empty exponent", [&] { return PublicModPow({1}, {}, Odd); }, "Exponent and modulus must not be empty"},
      {"public: empty modulus", [&] { return PublicModPow({1}, {1}, {}); }, "Exponent and modulus must not be empty"},
      {"public: zero modulus", [&] { return PublicModPow({1}, {1}, {0, 0}); }, "Modulus must be positive"},
  };
  for (const auto& C : Cases) {
    try {
      const TBytes Got = C.Run();
      ADD_FAILURE() << C.Name << ": no error, got " << ToHex(Got);
    } catch (const EKinletCryptoError& E) {
      EXPECT_STREQ(E.what(), C.Message) << C.Name;
    }
  }
  EXPECT_THROW(MontgomeryMultiply({1, 2}, {1}, {3, 5}, MontgomeryInverse(3)), EKinletCryptoError);
  EXPECT_THROW(MontgomeryMultiply({}, {}, {}, 1), EKinletCryptoError);
}

TEST(MontgomeryModPow, HelpersAgreeWithTheirDefinitions) {
  std::mt19937 Rng(3);
  for (int Round = 0; Round < 200; ++Round) {
    const uint32_t N0 = static_cast<uint32_t>(Rng()) | 1;
    EXPECT_EQ(static_cast<uint32_t>(N0 * MontgomeryInverse(N0)), 0xFFFFFFFFu) << N0;  // N0 * n' = -1
    const size_t K = 1 + Rng() % 6;
    TBytes ModBytes = RandomOdd(Rng, 4 * K, false);
    const TLongWordArr N = MontgomeryLimbs(ModBytes, K);
    // R^2 mod N: R = 2^(32k), so 2^(64k) mod N by BN.
    TBnCtx Ctx(BN_CTX_new());
    TBn R2(BN_new()), Two(BN_new()), Power(BN_new());
    BN_set_word(Two.get(), 2);
    BN_set_word(Power.get(), static_cast<BN_ULONG>(64 * K));
    const TBn M = BnFromBytes(ModBytes);
    ASSERT_TRUE(BN_mod_exp(R2.get(), Two.get(), Power.get(), M.get(), Ctx.get()));
    EXPECT_EQ(MontgomeryRSquared(N), MontgomeryLimbs(BnToBytes(R2.get(), 4 * K), K));
    const TLongWordArr A = MontgomeryLimbs(RandomTestBytes(Rng, 4 * K - 1), K);
    const TLongWordArr B = MontgomeryLimbs(RandomTestBytes(Rng, 4 * K - 1), K);
    bool Less = false;
    for (size_t I = K; I-- > 0;)
      if (A[I] != B[I]) {
        Less = A[I] < B[I];
        break;
      }
    EXPECT_EQ(LimbsLess(A, B), Less);
    EXPECT_FALSE(LimbsLess(A, A));
  }
}

// The work follows the exponent's byte length and nothing else about it:
// the same number of products for every value of one length, and ten more
// (eight squarings, two window products) for each further byte.  A loop
// over the modulus's bits would take as long for a 32-byte exponent as for
// a 256-byte one.
TEST(MontgomeryModPow, WorkFollowsTheExponentLength) {
  std::mt19937 Rng(17);
  TBytes Modulus = RandomOdd(Rng, 256, false);
  const TBytes Base = RandomTestBytes(Rng, 200);
  const auto Products = [&](const TBytes& Exponent) {
    const uint64_t Before = MontgomeryProductCount();
    (void)SecretModPow(Base, Exponent, Modulus);
    return MontgomeryProductCount() - Before;
  };
  const uint64_t Short = Products(RandomTestBytes(Rng, 32));
  EXPECT_EQ(Products(TBytes(32, 0x00)), Short);
  EXPECT_EQ(Products(TBytes(32, 0xFF)), Short);
  EXPECT_EQ(Products(TBytes{0x01}), Short - 10 * 31);
  const uint64_t Long = Products(RandomTestBytes(Rng, 256));
  EXPECT_EQ(Long - Short, 10u * (256 - 32));
  EXPECT_EQ(Products(TBytes(256, 0)), Long);
}

// S = EM^d mod n for every passing PKCS #1 v1.5 signature (EM recovered by
// OpenSSL), and EM = S^e mod n for the signature generation file, which
// carries no private exponent.
TEST(MontgomeryModPow, NistRsaVectors) {
  int Checked = 0;
  std::string N;
  ScanNistFile("asymmetric/RSA/FIPS_186-2/SigVer15_186-3.rsp", "Result",
               [&](const std::map<std::string, std::string>& V, int Line) {
                 if (V.at("Result") != "P") return;
                 const TBytes Modulus = FromHex(V.at("n")), D = EvenHex(V.at("d")), S = FromHex(V.at("S"));
                 const TBytes E = StripLeadingZeros(EvenHex(V.at("e")));
                 const TBytes Em = BnModExp(S, E, Modulus);
                 EXPECT_EQ(ToHex(SecretModPow(Em, D, Modulus)), ToHex(S)) << "line " << Line;
                 ++Checked;
               });
  ScanNistFile("asymmetric/RSA/FIPS_186-2/SigGen15_186-3.rsp", "S",
               [&](const std::map<std::string, std::string>& V, int Line) {
                 const TBytes Modulus = FromHex(V.at("n")), E = EvenHex(V.at("e")), S = FromHex(V.at("S"));
                 const TBytes Em = SecretModPow(S, E, Modulus);
                 EXPECT_EQ(ToHex(Em), ToHex(BnModExp(S, E, Modulus))) << "line " << Line;
                 const auto Hash = HashFromName(V.at("SHAAlg"));
                 EXPECT_TRUE(EmsaPkcs1v15Verify(Hash, OpenSslHash(Hash, FromHex(V.at("Msg"))), Em)) << "line " << Line;
                 ++Checked;
               });
  EXPECT_EQ(Checked, 75 + 250);
}

// Finite-field Diffie-Hellman: Z = YstatCAVS^XstatIUT mod P must equal the
// file's Z where the file says it does and differ where "Z changed".
TEST(MontgomeryModPow, NistDiffieHellmanVectors) {
  for (const char* File : {"asymmetric/DH/KASValidityTest_FFCStatic_NOKC_ZZOnly_init.fax",
                           "asymmetric/DH/KASValidityTest_FFCStatic_NOKC_ZZOnly_resp.fax",
                           "asymmetric/DH/RFC5114.txt"}) {
    int Passing = 0, Changed = 0;
    ScanNistFile(File, "Result", [&](const std::map<std::string, std::string>& V, int Line) {
      const TBytes P = EvenHex(V.at("P")), G = EvenHex(V.at("G"));
      const TBytes Z = SecretModPow(EvenHex(V.at("YstatCAVS")), EvenHex(V.at("XstatIUT")), P);
      const TBytes Expected = EvenHex(V.at("Z"));
      const std::string& Result = V.at("Result");
      SCOPED_TRACE(std::string(File) + " line " + std::to_string(Line));
      if (Result[0] == 'P') {
        EXPECT_EQ(ToHex(StripLeadingZeros(Z)), ToHex(StripLeadingZeros(Expected)));
        EXPECT_EQ(ToHex(StripLeadingZeros(SecretModPow(G, EvenHex(V.at("XstatIUT")), P))),
                  ToHex(StripLeadingZeros(EvenHex(V.at("YstatIUT")))));
        ++Passing;
      } else if (Result.find("Z changed") != std::string::npos) {
        EXPECT_NE(ToHex(StripLeadingZeros(Z)), ToHex(StripLeadingZeros(Expected)));
        ++Changed;
      }
    });
    EXPECT_GT(Passing, 0) << File;
    if (std::string(File).find(".fax") != std::string::npos) {
      EXPECT_EQ(Changed, 6) << File;
    }
  }
}

}  // namespace
}  // namespace Kinlet::Crypto
