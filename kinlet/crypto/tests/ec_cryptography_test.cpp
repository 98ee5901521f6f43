// The big-integer curve objects: point decoding and encoding, the wNAF
// multiplication against OpenSSL's EC_POINT_mul, Jacobian results handed
// to the encoder and the curve check, and the class tree's copies,
// comparisons and refusals.
#include <gtest/gtest.h>

#include <random>

#include "kinlet/crypto/crypto.h"
#include "kinlet/crypto/hex_text.h"
#include "kinlet/crypto/tests/ec_oracle.h"

namespace Kinlet::Crypto {
namespace {

using namespace Testing;
using TPoint = TKinletCryptoECPointBI;

// The reference cast throws std::bad_cast if the point is of another class. The result refers into
// the object P owns, so when a call's temporary is passed in, as with DecodePoint below, it must
// be used within the same expression.
const TPoint& AsPoint(const std::unique_ptr<TKinletCryptoCustomECPoint>& P) {
  return dynamic_cast<const TPoint&>(*P);
}

// Passes only when Call throws EKinletCryptoError carrying Code. ADD_FAILURE records the miss
// without throwing, so the caller goes on to its next check; an exception of another type is not
// caught here and ends the test.
void ExpectCode(const std::function<void()>& Call, TKinletCryptoErrorCode Code, const std::string& What) {
  try {
    Call();
    ADD_FAILURE() << What << ": no error";
  } catch (const EKinletCryptoError& E) {
    EXPECT_EQ(E.ErrorCode, Code) << What << ": " << E.what();
  }
}

TEST(EcCryptographyPoints, DecodeAndEncodeEdgeCases) {
  for (TCurve C : AllNistCurves) {
    SCOPED_TRACE(CurveName(C));
    const auto Curve = CreateNistCurve(C);
    const size_t Size = FieldBytes(C);
    const TBytes G = OpenSslMultiplyBase(C, TBytes{1});
    // Two stray bytes before the point and one after it: decoding succeeds only if Offset 2 and
    // Count are both honoured.
    TBytes Framed{0xAA, 0xBB};
    Framed.insert(Framed.end(), G.begin(), G.end());
    Framed.push_back(0xCC);
    // P itself is the first value outside the coordinate range 0 to P - 1. The "x = P" case pairs
    // it with the generator's own y.
    TBytes PX = FromHex(NistCurveParameters(C).P);
    const struct {
      const char* Name;
      TBytes Bytes;
      // Signed, so that the table can hold the negative offset and count. "Count beyond the end"
      // starts at 1 with the full length and so overruns by a single byte.
      int64_t Offset, Count;
      bool Valid;
    } Cases[] = {
        {"generator", G, 0, int64_t(G.size()), true},
        {"generator inside a buffer", Framed, 2, int64_t(G.size()), true},
        {"infinity", TBytes{0x00}, 0, 1, true},
        {"04 and zeros", Uncompressed(TBytes(Size, 0), TBytes(Size, 0)), 0, int64_t(2 * Size + 1), false},
        {"one byte short", TBytes(G.begin(), G.end() - 1), 0, int64_t(G.size() - 1), false},
        {"count beyond the end", G, 1, int64_t(G.size()), false},
        {"negative offset", G, -1, 1, false},
        {"negative count", G, 0, -1, false},
        {"offset beyond the end", G, int64_t(G.size()) + 1, 0, false},
        {"compressed prefix", TBytes{0x02}, 0, 1, false},
        {"x = P", Uncompressed(PX, TBytes(G.begin() + 1 + long(Size), G.end())), 0, int64_t(G.size()), false},
        {"empty", TBytes{}, 0, 0, false},
    };
    for (const auto& Case : Cases) {
      SCOPED_TRACE(Case.Name);
      if (!Case.Valid) {
        // Bad ranges and bad contents must report the same error code.
        ExpectCode([&] { Curve->DecodePoint(Case.Bytes, Case.Offset, Case.Count); },
                   TKinletCryptoErrorCode::seInvalidEcPointFormat, Case.Name);
        continue;
      }
      const auto Point = Curve->DecodePoint(Case.Bytes, Case.Offset, Case.Count);
      const TBytes Encoded = Curve->EncodePoint(Point.get());
      EXPECT_EQ(Encoded, TBytes(Case.Bytes.begin() + Case.Offset, Case.Bytes.begin() + Case.Offset + Case.Count));
    }
    EXPECT_TRUE(AsPoint(Curve->DecodePoint(TBytes{0}, 0, 1)).AtInfinity());
  }
}

// AddPoints and DoublePoint return Jacobian points with Z other than 1;
// the encoder and the curve check must see the affine point they stand for.
TEST(EcCryptographyPoints, JacobianResultsEncodeAndCheckAsTheirAffinePoint) {
  for (TCurve C : AllNistCurves) {
    SCOPED_TRACE(CurveName(C));
    const auto Curve = CreateNistCurve(C);
    const TPoint& G = *Curve->G;
    TPoint Twice, Thrice;
    Curve->DoublePoint(G, Twice);
    Curve->AddPoints(Twice, G, Thrice);
    // Without these two checks the test could pass emptily: with Z equal to 1 the encoder would
    // have nothing to convert.
    ASSERT_FALSE(Twice.IsAffine());
    ASSERT_FALSE(Thrice.IsAffine());
    // Taken before the encoder and the curve check receive the point, so the comparison after them
    // shows whether either one normalized its argument in place.
    const TPoint TwiceBefore = [&] { TPoint Copy; Copy.AssignFrom(&Twice); return Copy; }();
    EXPECT_EQ(Curve->EncodePoint(&Twice), OpenSslMultiplyBase(C, TBytes{2}));
    EXPECT_EQ(Curve->EncodePoint(&Thrice), OpenSslMultiplyBase(C, TBytes{3}));
    EXPECT_TRUE(Curve->IsOnCurve(&Twice));
    EXPECT_TRUE(Curve->IsOnCurve(&Thrice));
    EXPECT_TRUE(Twice.IsEqual(&TwiceBefore)) << "the argument was changed";
    // A Jacobian point off the curve stays off it.
    TPoint Off;
    Off.AssignFrom(&Twice);
    // X and Z stay, so the curve equation still demands the old square of Y. (Y + 1)² equals Y²
    // modulo P only for Y = (P - 1)/2.
    Off.Y = std::make_unique<TBigInteger>(TBigInteger::Add(*Off.Y, TBigInteger(int64_t(1))));
    EXPECT_FALSE(Curve->IsOnCurve(&Off));
  }
}

TEST(EcCryptographyMultiply, MatchesOpenSslOnRandomAndBoundaryScalars) {
  std::mt19937 Rng(31337);
  for (TCurve C : AllNistCurves) {
    SCOPED_TRACE(CurveName(C));
    const auto Curve = CreateNistCurve(C);
    const size_t Size = FieldBytes(C);
    const TBytes N = GroupOrder(C);
    TBn NMinusOne = BnFromBytes(N);
    BN_sub_word(NMinusOne.get(), 1);
    // The small values sit around powers of two, where signed-digit recoding can borrow from the
    // next digit, as in 31 = 32 - 1. N - 1 is the largest reduced scalar and must give the negated
    // base.
    std::vector<TBytes> Scalars = {TBytes{1}, TBytes{2}, TBytes{15}, TBytes{16}, TBytes{31}, TBytes{32}, TBytes{33},
                                   BnToBytes(NMinusOne.get(), Size)};
    // Lengths cycle through Size, Size - 1 and Size - 2 bytes. Nothing reduces the values, so a
    // full-length one may exceed N; for P-521, 66 bytes hold 528 bits against an order of 521.
    for (int I = 0; I < 12; ++I) Scalars.push_back(RandomTestBytes(Rng, Size - (I % 3)));
    // Bases: G and a random multiple of it.
    const TBytes Base = OpenSslMultiplyBase(C, RandomTestBytes(Rng, 20));
    const auto BasePoint = Curve->DecodePoint(Base, 0, int64_t(Base.size()));
    TGroup Group = OpenSslGroup(C);
    TBnCtx Ctx(BN_CTX_new());
    TEcPoint OsslBase(EC_POINT_new(Group.get()));
    ASSERT_EQ(EC_POINT_oct2point(Group.get(), OsslBase.get(), Base.data(), Base.size(), Ctx.get()), 1);
    for (const TBytes& K : Scalars) {
      SCOPED_TRACE(ToHex(K));
      for (const bool Negative : {false, true}) {
        TBigInteger Scalar(K);
        if (Negative) Scalar = TBigInteger::Negate(Scalar);
        const auto Ours = Curve->MultiplyPoint(BasePoint.get(), &Scalar);
        // Unlike AddPoints and DoublePoint, MultiplyPoint must hand back an affine point or
        // infinity.
        EXPECT_TRUE(AsPoint(Ours).AtInfinity() || AsPoint(Ours).IsAffine());
        TEcPoint Expected(EC_POINT_new(Group.get()));
        TBn KBn = BnFromBytes(K);
        BN_set_negative(KBn.get(), Negative ? 1 : 0);
        // The null third argument leaves out the generator term, so OpenSSL computes only the
        // scalar times OsslBase.
        ASSERT_EQ(EC_POINT_mul(Group.get(), Expected.get(), nullptr, OsslBase.get(), KBn.get(), Ctx.get()), 1);
        EXPECT_EQ(Curve->EncodePoint(Ours.get()), PointBytes(Group.get(), Expected.get()));
      }
    }
    // 0 and N are both congruent to 0 modulo the group order, so each must give infinity.
    for (const TBytes& Zeroish : {TBytes{0}, N}) {
      const TBigInteger K(Zeroish);
      EXPECT_TRUE(AsPoint(Curve->MultiplyPoint(Curve->G.get(), &K)).AtInfinity());
    }
    TPoint Twice;
    Curve->DoublePoint(*Curve->G, Twice);
    const TBigInteger One(int64_t(1));
    // The base must be affine: 2G straight from DoublePoint is refused even for the scalar 1.
    ExpectCode([&] { Curve->MultiplyPoint(&Twice, &One); }, TKinletCryptoErrorCode::seInvalidInputArgs, "Jacobian");
    ExpectCode([&] { Curve->MultiplyPoint(Curve->G.get(), nullptr); }, TKinletCryptoErrorCode::seInvalidInputArgs,
               "no scalar");
  }
}

// A point class of another kind, for the refusals of AssignFrom and IsEqual.
class TForeignPoint : public TKinletCryptoCustomECPoint {
 public:
  void AssignFrom(const TKinletCryptoCustomECPoint*) override {}
  // Answers true to everything, so a false result from comparing a real point with it must come
  // from the real point's own class check.
  bool IsEqual(const TKinletCryptoCustomECPoint*) const override { return true; }
  const char* ClassName() const override { return "TForeignPoint"; }
};

class TForeignCurve : public TKinletCryptoECCryptographyFp {
 public:
  using TKinletCryptoECCryptographyFp::TKinletCryptoECCryptographyFp;
  const char* ClassName() const override { return "TForeignCurve"; }
};

TEST(EcCryptographyClasses, CopiesComparisonsAndRefusals) {
  const auto P256 = CreateNistCurve(TCurve::ecP256);
  const auto P384 = CreateNistCurve(TCurve::ecP384);
  EXPECT_EQ(P256->GetKeyBits(), 256);
  EXPECT_EQ(P384->GetKeyBits(), 384);
  // The bit count cannot be derived from whole bytes here: 66 bytes would give 528.
  EXPECT_EQ(CreateNistCurve(TCurve::ecP521)->GetKeyBits(), 521);
  EXPECT_TRUE(P256->IsEqual(CreateNistCurve(TCurve::ecP256).get()));
  EXPECT_FALSE(P256->IsEqual(P384.get()));

  // A deep copy that verifies on its own once the original is gone.
  TKinletCryptoECCryptographyFp Copy;
  Copy.Assign(P384.get());
  EXPECT_TRUE(Copy.IsEqual(P384.get()));
  EXPECT_EQ(Copy.KeySize, 48);
  EXPECT_NE(Copy.P.get(), P384->P.get());
  // Assigning null is neither an error nor a reset; the copy must still equal P-384 afterwards.
  Copy.Assign(nullptr);
  EXPECT_TRUE(Copy.IsEqual(P384.get()));

  // Built from the same parameters as P256, so only the class can make the two unequal.
  TForeignCurve Foreign(NistCurveParameters(TCurve::ecP256));
  EXPECT_FALSE(P256->IsEqual(&Foreign));
  try {
    Copy.Assign(&Foreign);
    ADD_FAILURE() << "foreign curve assigned";
  } catch (const EConvertError& E) {
    EXPECT_STREQ(E.what(), "Cannot assign TForeignCurve to TKinletCryptoECCryptographyFp");
  }

  TPoint G;
  G.AssignFrom(P256->G.get());
  EXPECT_TRUE(G.IsEqual(P256->G.get()));
  TForeignPoint Alien;
  EXPECT_FALSE(G.IsEqual(&Alien));
  try {
    G.AssignFrom(&Alien);
    ADD_FAILURE() << "foreign point assigned";
  } catch (const EConvertError& E) {
    EXPECT_STREQ(E.what(), "Cannot assign TForeignPoint to TKinletCryptoECPointBI");
  }
  // Absent coordinates are not compared: a point with only X equals G.
  TPoint OnlyX;
  OnlyX.X = std::make_unique<TBigInteger>(*G.X);
  EXPECT_TRUE(OnlyX.IsEqual(&G));
  // The comparison is not symmetric: the coordinates present on the left decide. G has a Y that
  // OnlyX lacks, so this direction fails.
  EXPECT_FALSE(G.IsEqual(&OnlyX));
  EXPECT_FALSE(P256->IsOnCurve(&OnlyX));
  EXPECT_FALSE(P256->IsOnCurve(nullptr));

  // Factories.
  EXPECT_NE(dynamic_cast<TPoint*>(P256->PointClass().get()), nullptr);
  EXPECT_TRUE(TBigInteger::IsEqual(*P256->IntegerClass(), TBigInteger(int64_t(0))));

  try {
    P256->GenerateKeyPair();
    ADD_FAILURE();
  } catch (const EKinletCryptoError& E) {
    EXPECT_STREQ(E.what(), "Use the Kinlet.Crypto facade to generate NIST EC keys");
  }
  ExpectCode([&] { P256->SignDigest(TBytes(32, 1), nullptr); }, TKinletCryptoErrorCode::seInvalidInputArgs, "no key");
  // The encoder reports a foreign point as an invalid argument, whereas AssignFrom raises
  // EConvertError for the same object.
  ExpectCode([&] { P256->EncodePoint(&Alien); }, TKinletCryptoErrorCode::seInvalidInputArgs, "foreign encode");
  TKinletCryptoECParameters Odd = NistCurveParameters(TCurve::ecP256);
  // Only the size is changed; the curve numbers, the digest and the key 5 stay usable, so the
  // refusal must come from KeySize. The constructor accepts the odd size, and signing is what
  // rejects it.
  Odd.KeySize = 40;
  TKinletCryptoECCryptographyFp Forty(Odd);
  const TBigInteger Key(int64_t(5));
  try {
    Forty.SignDigest(TBytes(32, 1), &Key);
    ADD_FAILURE();
  } catch (const EKinletCryptoError& E) {
    EXPECT_STREQ(E.what(), "Unsupported ECDSA curve size");
  }

  TKinletCryptoECCryptographyFp Empty;
  try {
    // A curve without parameters raises even for a good point, while an initialized curve answers
    // false for a null one.
    Empty.IsOnCurve(&G);
    ADD_FAILURE();
  } catch (const EKinletCryptoError& E) {
    EXPECT_STREQ(E.what(), "The EC curve is not initialized");
  }
  ExpectCode([&] { Empty.PrepareField(); }, TKinletCryptoErrorCode::seEcNotInitialized, "empty field");
  TPoint Infinity;
  // Z = 0 marks infinity. Normalizing divides by powers of Z, so no affine form exists and an
  // error is required.
  Infinity.Z = std::make_unique<TBigInteger>(int64_t(0));
  ExpectCode([&] { P256->Normalize(Infinity); }, TKinletCryptoErrorCode::sePointAtInfinity, "normalize infinity");

  // Negation: y -> P - y stays on the curve and encodes as OpenSSL's -G.
  TPoint Neg;
  Neg.AssignFrom(P256->G.get());
  P256->NegatePoint(Neg);
  EXPECT_TRUE(P256->IsOnCurve(&Neg));
  // N·G is infinity, so (N - 1)·G equals -G, which gives OpenSSL's encoding of the negated
  // generator.
  TBn NMinusOne = BnFromBytes(GroupOrder(TCurve::ecP256));
  BN_sub_word(NMinusOne.get(), 1);
  EXPECT_EQ(P256->EncodePoint(&Neg), OpenSslMultiplyBase(TCurve::ecP256, BnToBytes(NMinusOne.get(), 32)));
  TPoint Sum;
  // Both inputs have the same x and opposite y, where the ordinary addition formula has no slope;
  // the sum must come out as infinity.
  P256->AddPoints(Neg, *P256->G, Sum);
  EXPECT_TRUE(Sum.AtInfinity());
}

}  // namespace
}  // namespace Kinlet::Crypto
