// The fixed-width NIST curve code: the curve table against OpenSSL's
// groups, the specialised Montgomery products against the plain 32-bit
// routine, field inversion, the CAVP key-pair and ECDH vectors, the key
// checks, and OpenSSL as the oracle for public keys and ECDH on random and
// boundary scalars.
#include <gtest/gtest.h>

#include <cctype>
#include <functional>
#include <random>

#include "kinlet/crypto/crypto.h"
#include "kinlet/crypto/nist_curve.h"
#include "kinlet/crypto/tests/ec_oracle.h"

namespace Kinlet::Crypto {
namespace {

using namespace Testing;

// Turns a curve into the plain table index that LoadNistCurve and NistEcSign take. This relies on
// the enumerator values matching the table positions 0 to 2; the tests below expect index 3 to be
// refused.
int32_t IndexOf(TCurve C) { return static_cast<int32_t>(C); }

// Starts from zeroed limbs because the tests compare whole TNistLimbs values, including the limbs
// above the curve's own width. Limb 0 is the least significant.
TNistLimbs LimbsOf(const TBytes& BigEndian) {
  TNistLimbs L{};
  BytesToLimbs(BigEndian.data(), static_cast<int32_t>(BigEndian.size()), L);
  return L;
}

// The caller chooses the width. The product test passes whole limbs, which for P-521 means 68
// bytes, while a coordinate on that curve takes 66.
TBytes BytesOf(const TNistLimbs& L, size_t Size) {
  TBytes Out(Size);
  LimbsToBytes(L, Out.data(), static_cast<int32_t>(Size));
  return Out;
}

TEST(NistCurveTable, ParametersAreOpenSslsGroups) {
  for (TCurve C : AllNistCurves) {
    SCOPED_TRACE(CurveName(C));
    const TKinletCryptoECParameters Params = NistCurveParameters(C);
    const size_t Size = FieldBytes(C);
    ASSERT_EQ(Params.KeySize, static_cast<int32_t>(Size));
    TGroup G = OpenSslGroup(C);
    TBn P(BN_new()), A(BN_new()), B(BN_new());
    TBnCtx Ctx(BN_CTX_new());
    ASSERT_EQ(EC_GROUP_get_curve(G.get(), P.get(), A.get(), B.get(), Ctx.get()), 1);
    // The generator arrives as one prefix byte, then x, then y, each Size bytes long. That is why
    // the slices below start at offset 1 and 1 + Size.
    const TBytes Gen = PointBytes(G.get(), EC_GROUP_get0_generator(G.get()));
    const auto Upper = [](const TBytes& V) {
      std::string S = ToHex(V);
      for (char& Ch : S) Ch = static_cast<char>(std::toupper(static_cast<unsigned char>(Ch)));
      return S;
    };
    // The text must have two digits for each field byte, so leading zeros count: a P-521 parameter
    // has 132 digits for 66 bytes.
    for (const std::string* Text : {&Params.P, &Params.A, &Params.B, &Params.Gx, &Params.Gy, &Params.N})
      EXPECT_EQ(Text->size(), 2 * Size);
    EXPECT_EQ(Params.P, Upper(BnToBytes(P.get(), Size)));
    EXPECT_EQ(Params.A, Upper(BnToBytes(A.get(), Size)));
    EXPECT_EQ(Params.B, Upper(BnToBytes(B.get(), Size)));
    EXPECT_EQ(Params.Gx, Upper(TBytes(Gen.begin() + 1, Gen.begin() + 1 + Size)));
    EXPECT_EQ(Params.Gy, Upper(TBytes(Gen.begin() + 1 + Size, Gen.end())));
    EXPECT_EQ(Params.N, Upper(BnToBytes(EC_GROUP_get0_order(G.get()), Size)));
  }
  // The curves take the values 0 to 2, so 3 is the first one past the end.
  try {
    NistCurveParameters(static_cast<TCurve>(3));
    FAIL() << "curve 3 accepted";
  } catch (const EKinletCryptoError& E) {
    EXPECT_STREQ(E.what(), "Unsupported elliptic curve");
  }
}

TEST(NistCurveRecord, LoadingRefusesBadIndexAndBadText) {
  TNistCurveRecord C;
  EXPECT_THROW(LoadNistCurve(3, C), EKinletCryptoError);
  EXPECT_THROW(LoadNistCurve(-1, C), EKinletCryptoError);
  TNistLimbs L;
  // "ABC" fails on its odd digit count. The other two have an even length, so they get past that
  // check and fail on a character that is not a hex digit.
  const std::pair<const char*, const char*> Bad[] = {
      {"ABC", "Curve parameters must contain complete bytes"},
      {"0G", "Invalid hexadecimal curve parameter"},
      {"-1", "Invalid hexadecimal curve parameter"},
  };
  for (const auto& [Text, Message] : Bad) {
    try {
      HexToLimbs(Text, L);
      ADD_FAILURE() << Text << " accepted";
    } catch (const EKinletCryptoError& E) {
      EXPECT_STREQ(E.what(), Message) << Text;
    }
  }
  // Sixteen digits fill two limbs from the right: the last eight, in mixed case, become L[0] and
  // the first eight L[1]. L was never initialised and has been through the refused texts, so the
  // zero in L[2] shows that the parser clears the limbs above the text.
  HexToLimbs("0102030405aBcDeF", L);
  EXPECT_EQ(L[0], 0x05ABCDEFu);
  EXPECT_EQ(L[1], 0x01020304u);
  EXPECT_EQ(L[2], 0u);
}

// The specialised product must compute exactly what the operand-scanning
// routine computes, for both moduli of every curve, on the operands where
// carries and the final subtraction are at their limits.
TEST(NistFieldArithmetic, SpecialisedProductEqualsGenericProduct) {
  std::mt19937 Rng(20261214);
  for (TCurve C : AllNistCurves) {
    // Order is a second record whose modulus is the group order instead of the field prime. It is
    // built from Curve, so Curve has to be loaded and prepared first.
    TNistCurveRecord Curve, Order;
    LoadNistCurve(IndexOf(C), Curve);
    PrepareNistCurve(Curve);
    MakeOrderField(Curve, Order);
    for (const TNistCurveRecord* F : {&Curve, &Order}) {
      SCOPED_TRACE(std::string(CurveName(C)) + (F == &Curve ? " field" : " order"));
      std::vector<TNistLimbs> Operands;
      TNistLimbs Zero{}, Unit{}, Top = F->P;
      Unit[0] = 1;
      Top[0] -= 1;  // P − 1 (both moduli are odd)
      // The fixed operands are the edges: zero, one, the largest reduced value, and One, which is
      // 1 in Montgomery form.
      Operands = {Zero, Unit, Top, F->One};
      for (int I = 0; I < 40; ++I) {
        TNistLimbs R{};
        // Only the limbs in use are filled; R{} keeps the rest zero, as the whole-array
        // comparisons need. For P-521 the top limb of the modulus is 0x1FF, so the mask below
        // keeps nine bits and the value stays under 2^521, which is less than twice the modulus.
        for (int32_t J = 0; J < F->LimbCount; ++J) R[J] = Rng();
        // Random values of the full width, reduced below the modulus.
        R[F->LimbCount - 1] &= F->P[F->LimbCount - 1] | (F->P[F->LimbCount - 1] >> 1);
        ReduceOnce(*F, R);
        ReduceOnce(*F, R);
        Operands.push_back(R);
      }
      // The 4 fixed and 40 random operands give 44 · 44 = 1936 ordered pairs for each modulus.
      // That covers squares and both orders of a pair, which matters if a fast routine treats its
      // two operands differently.
      for (const TNistLimbs& A : Operands)
        for (const TNistLimbs& B : Operands) {
          TNistLimbs Fast{}, Plain{};
          MontMul(*F, Fast, A, B);
          MontMulGeneric(*F, Plain, A, B);
          ASSERT_EQ(Fast, Plain);
          // LimbsBelow answers with a mask, all ones for true. Equality with the generic result
          // would not notice if both routines left the same unreduced value, so the range is
          // checked separately.
          ASSERT_EQ(LimbsBelow(Fast, F->P, F->LimbCount), 0xFFFFFFFFu);
        }
    }
  }
}

// MontMul against OpenSSL's BN: A·B·R⁻¹ mod P, and the inverse.
TEST(NistFieldArithmetic, ProductAndInverseMatchBigNumbers) {
  std::mt19937 Rng(7);
  TBnCtx Ctx(BN_CTX_new());
  for (TCurve C : AllNistCurves) {
    SCOPED_TRACE(CurveName(C));
    TNistCurveRecord F;
    LoadNistCurve(IndexOf(C), F);
    PrepareNistCurve(F);
    // Whole limbs, not field bytes, so that both sides of the comparison below are written at the
    // same width.
    const size_t Size = 4 * size_t(F.LimbCount);
    TBn P = BnFromBytes(BytesOf(F.P, Size));
    TBn R(BN_new()), RInv(BN_new());
    // R is 2^(32 · LimbCount), the Montgomery radix. It depends on the limb count and not on the
    // bit length of the prime: with 17 limbs for P-521 it is 2^544.
    BN_set_bit(R.get(), 32 * F.LimbCount);
    BN_mod_inverse(RInv.get(), R.get(), P.get(), Ctx.get());
    for (int I = 0; I < 20; ++I) {
      TBytes AB = RandomTestBytes(Rng, FieldBytes(C)), BB = RandomTestBytes(Rng, FieldBytes(C));
      // The P-256 and P-384 primes begin with the byte FF and the P-521 prime with 01, so a first
      // byte of zero is enough to put a value below each of them.
      AB[0] = BB[0] = 0;  // below P for all three primes
      TNistLimbs A = LimbsOf(AB), B = LimbsOf(BB), Out{};
      // A and B go in as plain numbers, not in Montgomery form. The result is therefore A·B·R⁻¹,
      // which BN rebuilds below in two steps: the product, then the multiplication by R⁻¹.
      MontMul(F, Out, A, B);
      TBn Expected(BN_new());
      BN_mod_mul(Expected.get(), BnFromBytes(AB).get(), BnFromBytes(BB).get(), P.get(), Ctx.get());
      BN_mod_mul(Expected.get(), Expected.get(), RInv.get(), P.get(), Ctx.get());
      ASSERT_EQ(BytesOf(Out, Size), BnToBytes(Expected.get(), Size));
      // a · a⁻¹ = 1 in Montgomery form; zero inverts to zero.
      TNistLimbs AM{}, Inv{}, Product{};
      // FieldInvert takes and returns Montgomery form: a·R becomes a⁻¹·R. Their Montgomery product
      // is a·R · a⁻¹·R · R⁻¹ = R mod P, and that is F.One, not the plain number 1.
      ToMont(F, AM, A);
      FieldInvert(F, Inv, AM);
      MontMul(F, Product, AM, Inv);
      ASSERT_EQ(Product, F.One);
    }
    TNistLimbs Zero{}, Inv{};
    FieldInvert(F, Inv, Zero);
    EXPECT_EQ(Inv, Zero);
  }
}

TEST(NistFieldArithmetic, AdditionAndSubtractionWrapAtTheModulus) {
  TNistCurveRecord F;
  LoadNistCurve(0, F);
  PrepareNistCurve(F);
  TNistLimbs Top = F.P, Unit{}, Zero{}, Out{};
  Top[0] -= 1;
  Unit[0] = 1;
  // P − 1 + 1 is exactly P, the case where a reduction that subtracts only above the modulus would
  // leave P instead of zero.
  ModAdd(F, Out, Top, Unit);
  EXPECT_EQ(Out, Zero);
  ModAdd(F, Out, Top, Top);  // 2P − 2 carries out of 256 bits
  // 2P − 2 less one P is P − 2. The low limb of the P-256 prime is all ones, so taking 2 from it
  // does not borrow.
  TNistLimbs Expected = F.P;
  Expected[0] -= 2;
  EXPECT_EQ(Out, Expected);
  // 0 − 1 borrows out of the top limb, and adding P back gives P − 1.
  ModSub(F, Out, Zero, Unit);
  EXPECT_EQ(Out, Top);
  ModSub(F, Out, Unit, Unit);
  EXPECT_EQ(Out, Zero);
}

// ------------------------------------------------------------ published vectors

TEST(NistEcVectors, KeyPairGivesThePublishedPublicKeys) {
  int Checked = 0;
  for (const TCurveEntry& R : ReadCurveFile("asymmetric/ECDSA/FIPS_186-3/KeyPair.rsp")) {
    const auto C = CurveByName(R.Curve);
    // Entries for curves that CurveByName does not know are passed over. The loop would also
    // succeed without checking anything, so the total at the end is part of the test.
    if (!C) continue;
    const size_t Size = FieldBytes(*C);
    const TBytes Expected = Uncompressed(FixedHex(R.Get("Qx"), Size), FixedHex(R.Get("Qy"), Size));
    EXPECT_EQ(NistEcPublicKey(*C, FixedHex(R.Get("d"), Size)), Expected) << "line " << R.Line;
    ++Checked;
  }
  EXPECT_EQ(Checked, 30);
}

// The static-unified ZZ-only validity files: dsIUT with QsCAVS gives Z.
// Failing entries fail the way their reason says.
void CheckKasFile(const std::string& File) {
  // Counts entries by reason, so that the end of the function can tell whether each expected kind
  // of entry was met.
  std::map<std::string, int> Seen;
  for (const TVectorRecord& R : ReadVectorFile(File)) {
    if (!R.Has("Result")) continue;
    const std::string Section = R.Section.substr(0, 2);
    // The first two letters of the section name select the curve. Anything other than EC and ED
    // falls to P-521 here, so the next line must drop the remaining sections before C is used.
    const TCurve C = Section == "EC" ? TCurve::ecP256 : Section == "ED" ? TCurve::ecP384 : TCurve::ecP521;
    if (Section != "EC" && Section != "ED" && Section != "EE") continue;
    const size_t Size = FieldBytes(C);
    SCOPED_TRACE(File + " line " + std::to_string(R.Line) + " " + R.Get("Result"));
    const TBytes DsIut = FixedHex(R.Get("dsIUT"), Size);
    const TBytes QsCavs = Uncompressed(FixedHex(R.Get("QsCAVSx"), Size), FixedHex(R.Get("QsCAVSy"), Size));
    const TBytes QsIut = Uncompressed(FixedHex(R.Get("QsIUTx"), Size), FixedHex(R.Get("QsIUTy"), Size));
    const TBytes Z = FromHex(R.Get("Z"));
    const std::string Result = R.Get("Result");
    // The reason is the text before the first hyphen, including the space in front of it, hence
    // keys such as "F (1 ". Without a hyphen the whole text is kept, and a failing entry then ends
    // in the "unknown reason" branch.
    const std::string Reason = Result.substr(0, Result.find('-'));
    ++Seen[Reason];
    if (Result[0] == 'P') {
      ASSERT_EQ(Z.size(), Size);  // "leading 0 nibble" entries keep the full length too
      // The secret is computed from both sides: dsIUT with QsCAVS here, and dsCAVS with QsIUT two
      // lines down. Both must give Z, because both are the same product of the two private keys
      // and the generator.
      EXPECT_EQ(NistEcdhSharedSecret(C, DsIut, QsCavs), Z);
      EXPECT_EQ(NistEcPublicKey(C, DsIut), QsIut);
      EXPECT_EQ(NistEcdhSharedSecret(C, FixedHex(R.Get("dsCAVS"), Size), QsIut), Z);
    } else if (Reason == "F (1 " || Reason == "F (2 ") {
      // In these entries the peer's key QsCAVS is the bad one, so the derivation must throw and
      // not return a value.
      EXPECT_THROW(NistEcdhSharedSecret(C, DsIut, QsCavs), EKinletCryptoError);
    } else if (Reason == "F (5 " || Reason == "F (6 ") {
      // The IUT's published key is not a valid point: refused as a peer
      // key, and not what its private key gives.
      EXPECT_THROW(NistEcdhSharedSecret(C, FixedHex(R.Get("dsCAVS"), Size), QsIut), EKinletCryptoError);
      EXPECT_NE(NistEcPublicKey(C, DsIut), QsIut);
    } else if (Reason == "F (7 ") {
      // The changed private key is out of range or belongs to another key.
      try {
        // Both outcomes are accepted: a key in range gives a different public key, and one out of
        // range throws. An exception with another message still fails the test.
        EXPECT_NE(NistEcPublicKey(C, DsIut), QsIut);
      } catch (const EKinletCryptoError& E) {
        EXPECT_STREQ(E.what(), "EC private key is outside the valid range");
      }
    } else if (Reason == "F (8 ") {
      // The keys are accepted and a secret comes out; it just must not equal the Z in the file.
      EXPECT_NE(NistEcdhSharedSecret(C, DsIut, QsCavs), Z);
    } else {
      ADD_FAILURE() << "unknown reason";
    }
  }
  int Total = 0;
  for (const auto& [Reason, Count] : Seen) Total += Count;
  EXPECT_EQ(Total, 3 * 30);  // every P-256, P-384 and P-521 entry was read
  // Looking up a reason that never occurred inserts a zero count, so it is reported as a failure
  // here. This has to come after the total has been summed and needs Seen to be non-const.
  for (const char* Reason : {"P (13 ", "F (1 ", "F (2 ", "F (5 ", "F (6 ", "F (7 ", "F (8 "}) EXPECT_GT(Seen[Reason], 0) << Reason;
}

TEST(NistEcVectors, KasValidityInitiator) { CheckKasFile("asymmetric/ECDH/KASValidityTest_ECCStaticUnified_NOKC_ZZOnly_init.fax"); }
TEST(NistEcVectors, KasValidityResponder) { CheckKasFile("asymmetric/ECDH/KASValidityTest_ECCStaticUnified_NOKC_ZZOnly_resp.fax"); }

// ------------------------------------------------------------ key checks

struct TKeyCase {
  const char* Name;
  // A function of the curve, so that one row of a table can produce a key of the right width for
  // each of the three curves.
  std::function<TBytes(TCurve)> Key;
  const char* Message;  // nullptr: accepted
};

// Big-endian and padded to the full field width, since the key checks refuse any other length.
TBytes Scalar(TCurve C, uint8_t Low) {
  TBytes K(FieldBytes(C), 0);
  K.back() = Low;
  return K;
}

// For example, the P-256 order ends in 0x51, so N − 2 ends in 0x4F and the other bytes stay the
// same.
TBytes OrderMinus(TCurve C, uint8_t Sub) {
  TBytes N = GroupOrder(C);
  N.back() = uint8_t(N.back() - Sub);  // the orders' low bytes are above 2
  return N;
}

TEST(NistEcKeyChecks, PrivateKeysAreRangeAndLengthChecked) {
  // The valid range is 1 to N − 1, and the table holds both ends and the values just outside. The
  // key that is one byte long is all zero, so its length message also shows that the length is
  // checked before the range.
  const TKeyCase Cases[] = {
      {"zero", [](TCurve C) { return Scalar(C, 0); }, "EC private key is outside the valid range"},
      {"N", [](TCurve C) { return GroupOrder(C); }, "EC private key is outside the valid range"},
      {"all ones", [](TCurve C) { return TBytes(FieldBytes(C), 0xFF); }, "EC private key is outside the valid range"},
      {"one byte short", [](TCurve C) { return TBytes(FieldBytes(C) - 1, 0x01); }, "EC private key must be %d bytes"},
      {"one byte long", [](TCurve C) { return TBytes(FieldBytes(C) + 1, 0x00); }, "EC private key must be %d bytes"},
      {"one", [](TCurve C) { return Scalar(C, 1); }, nullptr},
      {"N - 1", [](TCurve C) { return OrderMinus(C, 1); }, nullptr},
  };
  for (TCurve C : AllNistCurves)
    for (const TKeyCase& Case : Cases) {
      SCOPED_TRACE(std::string(CurveName(C)) + " " + Case.Name);
      const TBytes Key = Case.Key(C);
      // 5·G is a valid peer, so an error from the ECDH call can only come from the private key.
      const TBytes Peer = OpenSslMultiplyBase(C, Scalar(C, 5));
      if (Case.Message == nullptr) {
        EXPECT_EQ(NistEcPublicKey(C, Key), OpenSslMultiplyBase(C, Key));
        continue;
      }
      // Fills %d with the field size, giving 32, 48 or 66 bytes. Messages without a placeholder
      // are meant to come through unchanged.
      const std::string Expected = FormatCryptoMessage(Case.Message, {std::to_string(FieldBytes(C))});
      // Public key, ECDH and signing must each refuse the key with the same message. The failure
      // line is reached only when the selected operation returned normally.
      for (int Operation = 0; Operation < 3; ++Operation) {
        try {
          if (Operation == 0) NistEcPublicKey(C, Key);
          if (Operation == 1) NistEcdhSharedSecret(C, Key, Peer);
          if (Operation == 2) NistEcSign(IndexOf(C), TBytes(32, 1), Key);
          ADD_FAILURE() << "accepted by operation " << Operation;
        } catch (const EKinletCryptoError& E) {
          EXPECT_EQ(E.what(), Expected) << "operation " << Operation;
        }
      }
    }
}

TEST(NistEcKeyChecks, PeerKeysAreValidatedBeforeAnyArithmetic) {
  for (TCurve C : AllNistCurves) {
    const size_t Size = FieldBytes(C);
    const TBytes Private = Scalar(C, 7);
    const TBytes Peer = OpenSslMultiplyBase(C, Scalar(C, 11));
    const TBytes X(Peer.begin() + 1, Peer.begin() + 1 + Size), Y(Peer.begin() + 1 + Size, Peer.end());
    TBn P = BnFromBytes(FromHex(NistCurveParameters(C).P));
    TBn NegY(BN_new()), YPlusOne(BN_new());
    BN_sub(NegY.get(), P.get(), BnFromBytes(Y).get());
    BN_add(YPlusOne.get(), BnFromBytes(Y).get(), BN_value_one());
    const TBytes PBytes = BnToBytes(P.get(), Size);
    // The prefix is 02 for an even y and 03 for an odd one, so this is a correct compressed
    // encoding of a valid point. It is refused for its form alone.
    TBytes Compressed{uint8_t(0x02 + (Y.back() & 1))};
    Compressed.insert(Compressed.end(), X.begin(), X.end());
    TBytes Hybrid = Peer;
    Hybrid[0] = 0x06;
    TBytes Trailing = Peer;
    Trailing.push_back(0);
    // The negated point (x, P − y) is on the curve and must work. With y = P the point would also
    // fail the curve equation, so its message shows that the coordinate range is checked first.
    // The all-zero point fails because the equation would need B to be zero.
    const struct {
      const char* Name;
      TBytes Key;
      const char* Message;
    } Cases[] = {
        {"negated point", Uncompressed(X, BnToBytes(NegY.get(), Size)), nullptr},
        {"y + 1", Uncompressed(X, BnToBytes(YPlusOne.get(), Size)), "EC public key is not on the selected curve"},
        {"x = P", Uncompressed(PBytes, Y), "EC public key coordinates are outside the field"},
        {"y = P", Uncompressed(X, PBytes), "EC public key coordinates are outside the field"},
        {"all-zero point", Uncompressed(TBytes(Size, 0), TBytes(Size, 0)), "EC public key is not on the selected curve"},
        {"compressed", Compressed, "EC public key must be an uncompressed point"},
        {"hybrid prefix", Hybrid, "EC public key must be an uncompressed point"},
        {"trailing byte", Trailing, "EC public key must be an uncompressed point"},
        {"infinity byte", TBytes{0x00}, "EC public key must be an uncompressed point"},
        {"empty", TBytes{}, "EC public key must be an uncompressed point"},
    };
    for (const auto& Case : Cases) {
      SCOPED_TRACE(std::string(CurveName(C)) + " " + Case.Name);
      if (Case.Message == nullptr) {
        EXPECT_EQ(NistEcdhSharedSecret(C, Private, Case.Key), OpenSslDerive(C, Private, Case.Key));
        continue;
      }
      try {
        NistEcdhSharedSecret(C, Private, Case.Key);
        ADD_FAILURE() << "accepted";
      } catch (const EKinletCryptoError& E) {
        EXPECT_STREQ(E.what(), Case.Message);
      }
    }
  }
}

TEST(NistEcKeyChecks, UnsupportedCurveValue) {
  // The other arguments have plausible sizes, for instance a 65-byte peer starting with 04, so
  // that the curve value is what gets refused. 255 tries a value far beyond the table as well.
  for (const auto& Call : std::vector<std::function<void()>>{
           [] { NistEcPublicKey(static_cast<TCurve>(3), TBytes(32, 1)); },
           [] { NistEcdhSharedSecret(static_cast<TCurve>(3), TBytes(32, 1), TBytes(65, 4)); },
           [] { NistEcdsaVerify(static_cast<TCurve>(3), TBytes(32, 1), TBytes{0x30, 0}, TBytes{0}); },
           [] { CreateNistCurve(static_cast<TCurve>(255)); }}) {
    try {
      Call();
      ADD_FAILURE() << "accepted";
    } catch (const EKinletCryptoError& E) {
      EXPECT_STREQ(E.what(), "Unsupported elliptic curve");
    }
  }
  try {
    // Signing takes a bare index instead of a TCurve and reports a bad one with its own wording.
    NistEcSign(3, TBytes(32, 1), TBytes(32, 1));
    ADD_FAILURE() << "index 3 accepted";
  } catch (const EKinletCryptoError& E) {
    EXPECT_STREQ(E.what(), "Unsupported NIST elliptic curve");
  }
}

// ------------------------------------------------------------ OpenSSL differential

// The scalars where the ladder's selections meet infinity or doubling:
// 1, 2, 3, N − 2, N − 1 and single bits, then random keys.
std::vector<TBytes> InterestingScalars(TCurve C, std::mt19937& Rng, int RandomCount) {
  const size_t Size = FieldBytes(C);
  std::vector<TBytes> Out = {Scalar(C, 1), Scalar(C, 2), Scalar(C, 3), OrderMinus(C, 2), OrderMinus(C, 1)};
  const TBytes N = GroupOrder(C);
  // A step of 37 is odd, so the bit's position within its byte changes from one key to the next.
  // On P-256, bit 37 sets 1 << 5 in byte 31 − 4 = 27. The highest bits reached are 222, 370 and
  // 518, each below its curve's order.
  for (size_t Bit = 0; Bit < 8 * Size; Bit += 37) {
    TBytes K(Size, 0);
    K[Size - 1 - Bit / 8] = uint8_t(1u << (Bit % 8));
    if (BigEndianLess(K, N)) Out.push_back(K);
  }
  for (int I = 0; I < RandomCount; ++I) {
    TBytes K = RandomTestBytes(Rng, Size);
    // 521 bits are 65 full bytes and one bit. Without the mask nearly every random P-521 key would
    // exceed the order and be skipped.
    if (C == TCurve::ecP521) K[0] &= 1;
    // A skipped draw is not repeated, so RandomCount is an upper limit and not a promised number
    // of keys.
    if (!BigEndianLess(K, N) || StripLeadingZeros(K).empty()) continue;
    Out.push_back(K);
  }
  return Out;
}

TEST(NistEcDifferential, PublicKeysAndSharedSecretsEqualOpenSsls) {
  std::mt19937 Rng(99);
  for (TCurve C : AllNistCurves) {
    SCOPED_TRACE(CurveName(C));
    const std::vector<TBytes> Keys = InterestingScalars(C, Rng, 12);
    for (size_t I = 0; I < Keys.size(); ++I) {
      const TBytes& A = Keys[I];
      // Pairs each key with one from elsewhere in the list, so the extreme scalars also meet each
      // other: for I = 0 the index is 3, which pairs 1 with N − 2.
      const TBytes& B = Keys[(I * 7 + 3) % Keys.size()];
      const TBytes PublicA = NistEcPublicKey(C, A);
      ASSERT_EQ(PublicA, OpenSslMultiplyBase(C, A)) << ToHex(A);
      // B's public key comes from OpenSSL, so the peer point does not depend on the code under
      // test. The swapped call below uses PublicA, which has already been compared with OpenSSL's.
      const TBytes PublicB = OpenSslMultiplyBase(C, B);
      const TBytes Ours = NistEcdhSharedSecret(C, A, PublicB);
      EXPECT_EQ(Ours, OpenSslDerive(C, A, PublicB)) << ToHex(A) << " " << ToHex(B);
      EXPECT_EQ(Ours, NistEcdhSharedSecret(C, B, PublicA));
      // The secret keeps the full field width, so an x coordinate with leading zero bytes is not
      // shortened.
      EXPECT_EQ(Ours.size(), FieldBytes(C));
    }
  }
}

}  // namespace
}  // namespace Kinlet::Crypto
