// ECDSA on the NIST curves through the facade: the CAVP SigVer, SigGen and
// PKV files, OpenSSL's EVP_PKEY_sign / EVP_PKEY_verify as the oracle in
// both directions and on mutated signatures, and crafted signatures that
// drive the point sum into its doubling and into infinity.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>

#include "kinlet/crypto/crypto.h"
#include "kinlet/crypto/nist_curve.h"
#include "kinlet/crypto/tests/ec_oracle.h"

namespace Kinlet::Crypto {
namespace {

using namespace Testing;
using K = TKinletCryptoHashAlgorithm;

int32_t IndexOf(TCurve C) { return static_cast<int32_t>(C); }

std::optional<K> HashByName(const std::string& Name) {
  if (Name == "SHA-1") return K::haSHA1;
  if (Name == "SHA-224") return K::haSHA224;
  if (Name == "SHA-256") return K::haSHA256;
  if (Name == "SHA-384") return K::haSHA384;
  if (Name == "SHA-512") return K::haSHA512;
  return std::nullopt;
}

TBytes DerInteger(const TBytes& Value) {
  TBytes V = StripLeadingZeros(Value);
  if (V.empty() || V[0] >= 0x80) V.insert(V.begin(), 0x00);
  // Sized once and filled (see Uncompressed in ec_oracle.h).
  TBytes Out(2 + V.size());
  Out[0] = 0x02;
  Out[1] = uint8_t(V.size());
  std::copy(V.begin(), V.end(), Out.begin() + 2);
  return Out;
}

TBytes DerSequence(const TBytes& Content) {
  TBytes Out{0x30};
  if (Content.size() >= 128) Out.push_back(0x81);
  Out.push_back(uint8_t(Content.size()));
  Out.insert(Out.end(), Content.begin(), Content.end());
  return Out;
}

TBytes DerSignature(const TBytes& R, const TBytes& S) {
  TBytes Content = DerInteger(R);
  const TBytes SPart = DerInteger(S);
  Content.insert(Content.end(), SPart.begin(), SPart.end());
  return DerSequence(Content);
}

// r and s of a signature we produced (minimal DER, short or 81 length).
std::pair<TBytes, TBytes> SplitSignature(const TBytes& Sig) {
  size_t Pos = Sig[1] == 0x81 ? 3 : 2;
  const auto Take = [&]() {
    EXPECT_EQ(Sig[Pos], 0x02);
    const size_t Length = Sig[Pos + 1];
    TBytes V(Sig.begin() + long(Pos + 2), Sig.begin() + long(Pos + 2 + Length));
    Pos += 2 + Length;
    return StripLeadingZeros(V);
  };
  TBytes R = Take();
  TBytes S = Take();
  EXPECT_EQ(Pos, Sig.size());
  return {R, S};
}

TBn Bn(const TBytes& B) { return BnFromBytes(B); }

// A field-size digest whose leftmost bitlen(N) bits are Value: P-521's
// 66-byte digests lose their low 7 bits, so the value is shifted up.
TBytes DigestWithValue(TCurve C, const TBytes& Value) {
  const size_t Size = FieldBytes(C);
  TBn V = Bn(Value);
  BN_lshift(V.get(), V.get(), int(8 * Size) - BN_num_bits(Bn(GroupOrder(C)).get()));
  return BnToBytes(V.get(), Size);
}

// ------------------------------------------------------------ CAVP files

TEST(NistEcdsaVectors, SigVerAnswersEveryEntryAsPublished) {
  std::map<std::string, int> Seen;
  for (const TCurveEntry& E : ReadCurveFile("asymmetric/ECDSA/FIPS_186-3/SigVer.rsp")) {
    const auto C = CurveByName(E.Curve);
    const auto Hash = HashByName(E.Hash);
    if (!C || !Hash) continue;
    const size_t Size = FieldBytes(*C);
    SCOPED_TRACE("line " + std::to_string(E.Line) + " " + E.Curve + " " + E.Hash + " " + E.Get("Result"));
    const TBytes Digest = HashBytes(*Hash, FromHex(E.Get("Msg")));
    const TBytes Q = Uncompressed(FixedHex(E.Get("Qx"), Size), FixedHex(E.Get("Qy"), Size));
    const TBytes Sig = DerSignature(FixedHex(E.Get("R"), Size), FixedHex(E.Get("S"), Size));
    const std::string Result = E.Get("Result");
    ++Seen[Result];
    if (Result[0] == 'P') {
      EXPECT_TRUE(NistEcdsaVerify(*C, Digest, Sig, Q));
    } else if (Result.find("Q changed") != std::string::npos) {
      // A changed key is usually off the curve: refused as a point, else
      // the signature does not fit it.
      try {
        EXPECT_FALSE(NistEcdsaVerify(*C, Digest, Sig, Q));
      } catch (const EKinletCryptoError& Error) {
        EXPECT_EQ(Error.ErrorCode, TKinletCryptoErrorCode::seInvalidEcPointFormat);
      }
    } else {
      EXPECT_FALSE(NistEcdsaVerify(*C, Digest, Sig, Q));
    }
  }
  int Total = 0;
  for (const auto& [Result, Count] : Seen) Total += Count;
  EXPECT_EQ(Total, 3 * 5 * 15);  // P-256/384/521 × five hashes × fifteen entries
  EXPECT_EQ(Seen.size(), 5u);
}

// SigGen: the published signatures verify, and with the published nonce
// fed to the signer, it reproduces R and S exactly.
TEST(NistEcdsaVectors, SigGenIsReproducedWithThePublishedNonces) {
  int Checked = 0;
  for (const TCurveEntry& E : ReadCurveFile("asymmetric/ECDSA/FIPS_186-3/SigGen.txt")) {
    const auto C = CurveByName(E.Curve);
    const auto Hash = HashByName(E.Hash);
    if (!C || !Hash) continue;
    const size_t Size = FieldBytes(*C);
    SCOPED_TRACE("line " + std::to_string(E.Line));
    const TBytes Digest = HashBytes(*Hash, FromHex(E.Get("Msg")));
    const TBytes Q = Uncompressed(FixedHex(E.Get("Qx"), Size), FixedHex(E.Get("Qy"), Size));
    const TBytes Expected = DerSignature(FixedHex(E.Get("R"), Size), FixedHex(E.Get("S"), Size));
    EXPECT_TRUE(NistEcdsaVerify(*C, Digest, Expected, Q));
    const TBytes Nonce = FixedHex(E.Get("k"), Size);
    int Draws = 0;
    Detail::TScopedNonceSource Seam([&](uint8_t* Buffer, size_t Length) {
      ASSERT_EQ(Length, Size);
      std::copy(Nonce.begin(), Nonce.end(), Buffer);
      ++Draws;
    });
    EXPECT_EQ(NistEcSign(IndexOf(*C), Digest, FixedHex(E.Get("d"), Size)), Expected);
    EXPECT_EQ(Draws, 1);
    ++Checked;
  }
  EXPECT_EQ(Checked, 3 * 5 * 15);
}

TEST(NistEcdsaVectors, PkvFailuresRaiseInEcdhAndVerificationAlike) {
  int Checked = 0;
  for (const TCurveEntry& E : ReadCurveFile("asymmetric/ECDSA/FIPS_186-3/PKV.rsp")) {
    const auto C = CurveByName(E.Curve);
    if (!C) continue;
    const size_t Size = FieldBytes(*C);
    SCOPED_TRACE("line " + std::to_string(E.Line) + " " + E.Get("Result"));
    const TBytes Q = Uncompressed(FixedHex(E.Get("Qx"), Size), FixedHex(E.Get("Qy"), Size));
    TBytes Private(Size, 0);
    Private.back() = 3;
    const TBytes Sig = DerSignature(TBytes{1}, TBytes{1});
    ++Checked;
    if (E.Get("Result")[0] == 'P') {
      EXPECT_EQ(NistEcdhSharedSecret(*C, Private, Q), OpenSslDerive(*C, Private, Q));
      EXPECT_FALSE(NistEcdsaVerify(*C, TBytes(32, 1), Sig, Q));
      continue;
    }
    EXPECT_THROW(NistEcdhSharedSecret(*C, Private, Q), EKinletCryptoError);
    try {
      NistEcdsaVerify(*C, TBytes(32, 1), Sig, Q);
      ADD_FAILURE() << "verification accepted the key";
    } catch (const EKinletCryptoError& Error) {
      EXPECT_EQ(Error.ErrorCode, TKinletCryptoErrorCode::seInvalidEcPointFormat);
    }
  }
  EXPECT_EQ(Checked, 3 * 12);
}

// ------------------------------------------------------------ OpenSSL in both directions

struct TKeyPair {
  TBytes Private, Public;
};

TKeyPair RandomKey(TCurve C, std::mt19937& Rng) {
  const TBytes N = GroupOrder(C);
  for (;;) {
    TBytes D = RandomTestBytes(Rng, FieldBytes(C));
    if (C == TCurve::ecP521) D[0] &= 1;
    if (BigEndianLess(StripLeadingZeros(D), N) && !StripLeadingZeros(D).empty())
      return {D, OpenSslMultiplyBase(C, D)};
  }
}

TEST(NistEcdsaDifferential, SignaturesVerifyBothWays) {
  std::mt19937 Rng(4242);
  const K Hashes[] = {K::haSHA1, K::haSHA256, K::haSHA384, K::haSHA512};
  for (TCurve C : AllNistCurves) {
    SCOPED_TRACE(CurveName(C));
    const auto Curve = CreateNistCurve(C);
    for (int I = 0; I < 6; ++I) {
      const TKeyPair Key = RandomKey(C, Rng);
      const TBytes Digest = HashBytes(Hashes[I % 4], RandomTestBytes(Rng, 40));
      const TBytes Theirs = OpenSslSign(C, Key.Private, Digest);
      EXPECT_TRUE(NistEcdsaVerify(C, Digest, Theirs, Key.Public));
      // Ours through the curve object's SignDigest, as a TLS peer would see it.
      const TBigInteger D(Key.Private);
      const TBytes Ours = Curve->SignDigest(Digest, &D);
      EXPECT_TRUE(OpenSslVerify(C, Key.Public, Digest, Ours));
      EXPECT_TRUE(NistEcdsaVerify(C, Digest, Ours, Key.Public));
      // Fresh nonces: a second signature differs and verifies too.
      const TBytes Again = NistEcSign(IndexOf(C), Digest, Key.Private);
      EXPECT_NE(Again, Ours);
      EXPECT_TRUE(OpenSslVerify(C, Key.Public, Digest, Again));
      TBytes Other = Digest;
      Other[0] ^= 0x01;
      EXPECT_FALSE(NistEcdsaVerify(C, Other, Ours, Key.Public));
    }
  }
}

// Each mutation of a valid signature gets OpenSSL's answer.
TEST(NistEcdsaDifferential, MutatedSignaturesGetOpenSslsAnswer) {
  std::mt19937 Rng(77);
  for (TCurve C : AllNistCurves) {
    const TKeyPair Key = RandomKey(C, Rng);
    const TBytes Digest = HashBytes(K::haSHA256, RandomTestBytes(Rng, 20));
    const TBytes Good = OpenSslSign(C, Key.Private, Digest);
    const auto [R, S] = SplitSignature(Good);
    const TBytes N = GroupOrder(C);
    TBn NMinusS(BN_new());
    BN_sub(NMinusS.get(), Bn(N).get(), Bn(S).get());
    const TBytes NegS = BnToBytes(NMinusS.get(), FieldBytes(C));
    const auto Raw = [](const TBytes& Content) {
      TBytes Out{0x30};
      if (Content.size() >= 128) Out.push_back(0x81);
      Out.push_back(uint8_t(Content.size()));
      Out.insert(Out.end(), Content.begin(), Content.end());
      return Out;
    };
    const auto Concat = [](TBytes A, const TBytes& B) {
      A.insert(A.end(), B.begin(), B.end());
      return A;
    };
    TBytes PaddedR{0x02, uint8_t(R.size() + 1), 0x00};
    PaddedR.insert(PaddedR.end(), R.begin(), R.end());
    const TBytes Content = Concat(DerInteger(R), DerInteger(S));
    TBytes LongForm{0x30, 0x81, uint8_t(Content.size())};
    LongForm = Concat(LongForm, Content);
    TBytes ThreeOctets{0x30, 0x83, 0x00, 0x00, uint8_t(Content.size())};
    ThreeOctets = Concat(ThreeOctets, Content);
    std::vector<std::pair<std::string, TBytes>> Cases = {
        {"as signed", Good},
        {"s -> N - s", DerSignature(R, NegS)},
        {"r = 0", DerSignature(TBytes{0}, S)},
        {"s = 0", DerSignature(R, TBytes{0})},
        {"r = N", DerSignature(N, S)},
        {"s = N", DerSignature(R, N)},
        {"superfluous 00", Raw(Concat(R[0] < 0x80 ? PaddedR : Concat(TBytes{0x02, uint8_t(R.size() + 2), 0, 0}, R),
                                      DerInteger(S)))},
        {"long-form length", Content.size() < 128 ? LongForm : ThreeOctets},
        {"three-octet length", ThreeOctets},
        {"trailing byte", Concat(Good, TBytes{0x00})},
        {"swapped r and s", DerSignature(S, R)},
        {"truncated", TBytes(Good.begin(), Good.end() - 1)},
        {"empty", TBytes{}},
        {"negative r", Raw(Concat(TBytes{0x02, 0x01, 0x80}, DerInteger(S)))},
    };
    for (size_t Bit = 0; Bit < 8 * Good.size(); Bit += 13) {
      TBytes Flipped = Good;
      Flipped[Bit / 8] ^= uint8_t(1u << (Bit % 8));
      Cases.emplace_back("bit " + std::to_string(Bit), Flipped);
    }
    for (const auto& [Name, Sig] : Cases) {
      SCOPED_TRACE(std::string(CurveName(C)) + " " + Name + " " + ToHex(Sig));
      EXPECT_EQ(NistEcdsaVerify(C, Digest, Sig, Key.Public), OpenSslVerify(C, Key.Public, Digest, Sig));
    }
  }
}

// The facade's verification against the curve object's big-integer one,
// which it replaced on the TLS path: both must give the same answer, and
// that answer must be OpenSSL's, for good signatures and each way of
// spoiling one.
bool BigIntegerVerify(TCurve C, const TBytes& Digest, const TBytes& Sig, const TBytes& Public) {
  const auto Curve = CreateNistCurve(C);
  const auto Point = Curve->DecodePoint(Public, 0, static_cast<int64_t>(Public.size()));
  return Curve->VerifyDigest(Digest, Sig, Point.get());
}

TBytes AddSmall(const TBytes& Value, int Delta, size_t Size) {
  TBn V = Bn(Value);
  if (Delta >= 0)
    BN_add_word(V.get(), static_cast<BN_ULONG>(Delta));
  else
    BN_sub_word(V.get(), static_cast<BN_ULONG>(-Delta));
  return BnToBytes(V.get(), Size);
}

TEST(NistEcdsaDifferential, TamperedSignaturesAgreeWithOpenSslAndTheBigIntegerVerify) {
  std::mt19937 Rng(9031);
  const size_t DigestSizes[] = {20, 32, 48, 64, 66, 80};
  for (TCurve C : AllNistCurves) {
    const size_t Size = FieldBytes(C);
    const TBytes N = GroupOrder(C);
    for (int Round = 0; Round < 6; ++Round) {
      const TKeyPair Key = RandomKey(C, Rng), Other = RandomKey(C, Rng);
      const TBytes Digest = RandomTestBytes(Rng, DigestSizes[Round % 6]);
      const TBytes Good = OpenSslSign(C, Key.Private, Digest);
      const auto [R, S] = SplitSignature(Good);
      TBn NMinusS(BN_new()), RPlusN(BN_new());
      BN_sub(NMinusS.get(), Bn(N).get(), Bn(S).get());
      BN_add(RPlusN.get(), Bn(R).get(), Bn(N).get());
      TBytes OtherDigest = Digest;
      // Within the leading 20 bytes, which every curve's truncation keeps.
      OtherDigest[Rng() % 20] ^= uint8_t(1u << (Rng() % 8));
      struct TCase {
        const char* Name;
        TBytes Digest, Sig, Public;
        bool Valid;
      };
      const TCase Cases[] = {
          {"as signed", Digest, Good, Key.Public, true},
          {"high s (n - s)", Digest, DerSignature(R, BnToBytes(NMinusS.get(), Size)), Key.Public, true},
          {"digest bit flipped", OtherDigest, Good, Key.Public, false},
          {"other public key", Digest, Good, Other.Public, false},
          {"r + 1", Digest, DerSignature(AddSmall(R, 1, Size), S), Key.Public, false},
          {"s + 1", Digest, DerSignature(R, AddSmall(S, 1, Size)), Key.Public, false},
          {"s - 1", Digest, DerSignature(R, AddSmall(S, -1, Size)), Key.Public, false},
          {"r = 0", Digest, DerSignature(TBytes{0}, S), Key.Public, false},
          {"s = 0", Digest, DerSignature(R, TBytes{0}), Key.Public, false},
          {"r = n", Digest, DerSignature(N, S), Key.Public, false},
          {"s = n", Digest, DerSignature(R, N), Key.Public, false},
          {"r + n", Digest, DerSignature(BnToBytes(RPlusN.get(), Size + 1), S), Key.Public, false},
      };
      for (const TCase& Case : Cases) {
        SCOPED_TRACE(std::string(CurveName(C)) + " " + Case.Name + " digest " + ToHex(Case.Digest));
        const bool Ours = NistEcdsaVerify(C, Case.Digest, Case.Sig, Case.Public);
        EXPECT_EQ(Ours, Case.Valid);
        EXPECT_EQ(Ours, OpenSslVerify(C, Case.Public, Case.Digest, Case.Sig));
        EXPECT_EQ(Ours, BigIntegerVerify(C, Case.Digest, Case.Sig, Case.Public));
      }
    }
  }
}

// A public key moved off the curve (one bit of y flipped) is refused with
// the point-format error, by the fixed-width verify as by the old one.
TEST(NistEcdsaFacade, PointsOffTheCurveRaise) {
  std::mt19937 Rng(313);
  for (TCurve C : AllNistCurves) {
    SCOPED_TRACE(CurveName(C));
    const size_t Size = FieldBytes(C);
    const TKeyPair Key = RandomKey(C, Rng);
    const TBytes Digest = RandomTestBytes(Rng, 32);
    const TBytes Sig = OpenSslSign(C, Key.Private, Digest);
    for (size_t Bit : {size_t(0), size_t(9), 8 * Size - 1}) {
      TBytes Bad = Key.Public;
      Bad[1 + Size + Bit / 8] ^= uint8_t(1u << (Bit % 8));
      SCOPED_TRACE(ToHex(Bad));
      const std::function<bool()> Verifiers[] = {[&] { return NistEcdsaVerify(C, Digest, Sig, Bad); },
                                                 [&] { return BigIntegerVerify(C, Digest, Sig, Bad); }};
      for (const auto& Verify : Verifiers) {
        try {
          Verify();
          ADD_FAILURE() << "an off-curve key was used";
        } catch (const EKinletCryptoError& Error) {
          EXPECT_EQ(Error.ErrorCode, TKinletCryptoErrorCode::seInvalidEcPointFormat);
        }
      }
    }
  }
}

// Random r and s in [1, n − 1], and signatures built so that they are
// valid for random u1, u2 (R = u1·G + u2·Q, r = x(R) mod n, s = r/u2,
// digest = u1·s), answered the same by both verifications.
TEST(NistEcdsaDifferential, RandomInputsAgreeWithTheBigIntegerVerify) {
  std::mt19937 Rng(6007);
  TBnCtx Ctx(BN_CTX_new());
  for (TCurve C : AllNistCurves) {
    SCOPED_TRACE(CurveName(C));
    const size_t Size = FieldBytes(C);
    const TBn NBn = Bn(GroupOrder(C));
    const auto RandomBelowN = [&] {
      TBn V(BN_new());
      do {
        BN_nnmod(V.get(), Bn(RandomTestBytes(Rng, Size + 8)).get(), NBn.get(), Ctx.get());
      } while (BN_is_zero(V.get()));
      return V;
    };
    for (int I = 0; I < 12; ++I) {
      const TKeyPair Key = RandomKey(C, Rng);
      // Random signature on a random digest: almost surely invalid.
      const TBytes Digest = RandomTestBytes(Rng, Size);
      const TBytes Random = DerSignature(BnToBytes(RandomBelowN().get(), Size), BnToBytes(RandomBelowN().get(), Size));
      EXPECT_EQ(NistEcdsaVerify(C, Digest, Random, Key.Public), BigIntegerVerify(C, Digest, Random, Key.Public));
      EXPECT_EQ(NistEcdsaVerify(C, Digest, Random, Key.Public), OpenSslVerify(C, Key.Public, Digest, Random));

      // A valid signature from chosen u1, u2, with OpenSSL's point sum.
      const TBn U1 = RandomBelowN(), U2 = RandomBelowN();
      const TGroup Group = OpenSslGroup(C);
      TEcPoint Sum(EC_POINT_new(Group.get()));
      TEcPoint Q(EC_POINT_new(Group.get()));
      ASSERT_EQ(EC_POINT_oct2point(Group.get(), Q.get(), Key.Public.data(), Key.Public.size(), Ctx.get()), 1);
      ASSERT_EQ(EC_POINT_mul(Group.get(), Sum.get(), U1.get(), Q.get(), U2.get(), Ctx.get()), 1);
      TBn X(BN_new()), R(BN_new()), S(BN_new()), E(BN_new()), U2Inv(BN_new());
      ASSERT_EQ(EC_POINT_get_affine_coordinates(Group.get(), Sum.get(), X.get(), nullptr, Ctx.get()), 1);
      BN_nnmod(R.get(), X.get(), NBn.get(), Ctx.get());
      if (BN_is_zero(R.get())) continue;
      BN_mod_inverse(U2Inv.get(), U2.get(), NBn.get(), Ctx.get());
      BN_mod_mul(S.get(), R.get(), U2Inv.get(), NBn.get(), Ctx.get());
      BN_mod_mul(E.get(), U1.get(), S.get(), NBn.get(), Ctx.get());
      const TBytes Made = DerSignature(BnToBytes(R.get(), Size), BnToBytes(S.get(), Size));
      const TBytes MadeDigest = DigestWithValue(C, BnToBytes(E.get(), Size));
      SCOPED_TRACE(ToHex(Made) + " " + ToHex(MadeDigest));
      EXPECT_TRUE(OpenSslVerify(C, Key.Public, MadeDigest, Made));
      EXPECT_TRUE(NistEcdsaVerify(C, MadeDigest, Made, Key.Public));
      EXPECT_TRUE(BigIntegerVerify(C, MadeDigest, Made, Key.Public));
    }
  }
}

// ------------------------------------------------------------ crafted signatures

// With public key G and signature (r, s = 2r/k), digest value r makes
// u1 = u2 = k/2: the two products are the same point and the sum doubles.
// Digest value N − r makes them opposite: the sum is infinity.
TEST(NistEcdsaCrafted, EqualProductsDoubleAndOppositeProductsCancel) {
  TBnCtx Ctx(BN_CTX_new());
  for (TCurve C : AllNistCurves) {
    SCOPED_TRACE(CurveName(C));
    const size_t Size = FieldBytes(C);
    const TBytes N = GroupOrder(C);
    TBn NBn = Bn(N);
    TBytes KBytes(Size, 0);
    KBytes[Size - 1] = 0x35, KBytes[Size - 2] = 0x17;
    const TBytes G = OpenSslMultiplyBase(C, TBytes{1});
    const TBytes Point = OpenSslMultiplyBase(C, KBytes);
    TBn R(BN_new()), S(BN_new()), KInv(BN_new()), NMinusR(BN_new());
    BN_nnmod(R.get(), Bn(TBytes(Point.begin() + 1, Point.begin() + 1 + long(Size))).get(), NBn.get(), Ctx.get());
    BN_mod_inverse(KInv.get(), Bn(KBytes).get(), NBn.get(), Ctx.get());
    BN_mod_add(S.get(), R.get(), R.get(), NBn.get(), Ctx.get());
    BN_mod_mul(S.get(), S.get(), KInv.get(), NBn.get(), Ctx.get());
    BN_sub(NMinusR.get(), NBn.get(), R.get());
    const TBytes RB = BnToBytes(R.get(), Size), SB = BnToBytes(S.get(), Size);
    const TBytes Sig = DerSignature(RB, SB);
    const TBytes Digest = DigestWithValue(C, RB);
    EXPECT_TRUE(NistEcdsaVerify(C, Digest, Sig, G));
    EXPECT_TRUE(OpenSslVerify(C, G, Digest, Sig));
    const TBytes Cancel = DigestWithValue(C, BnToBytes(NMinusR.get(), Size));
    EXPECT_FALSE(NistEcdsaVerify(C, Cancel, Sig, G));
    EXPECT_FALSE(NistEcdsaVerify(C, Cancel, DerSignature(RB, TBytes{0x05}), G));
  }
}

// A digest whose value is a multiple of N makes u1·G the point at
// infinity.  We refuse it where SEC 1 (and OpenSSL) accept: a refusal,
// never an acceptance, and the one expected difference from OpenSSL.
TEST(NistEcdsaCrafted, DigestCongruentToZeroIsRefused) {
  std::mt19937 Rng(5);
  for (TCurve C : AllNistCurves) {
    SCOPED_TRACE(CurveName(C));
    const TKeyPair Key = RandomKey(C, Rng);
    for (const TBytes& Digest : {TBytes(FieldBytes(C), 0), DigestWithValue(C, GroupOrder(C))}) {
      const TBytes Sig = NistEcSign(IndexOf(C), Digest, Key.Private);
      EXPECT_TRUE(OpenSslVerify(C, Key.Public, Digest, Sig)) << "the signature is valid by SEC 1";
      EXPECT_FALSE(NistEcdsaVerify(C, Digest, Sig, Key.Public));
    }
  }
}

TEST(NistEcdsaFacade, PublicKeyEdgeCases) {
  for (TCurve C : AllNistCurves) {
    SCOPED_TRACE(CurveName(C));
    const TBytes Sig = DerSignature(TBytes{1}, TBytes{1});
    EXPECT_FALSE(NistEcdsaVerify(C, TBytes(32, 1), Sig, TBytes{0x00}));
    const TBytes Shapes[] = {Uncompressed(TBytes(FieldBytes(C), 0), TBytes(FieldBytes(C), 0)), TBytes{},
                             TBytes{0x04}, TBytes{0x00, 0x00}, TBytes(2 * FieldBytes(C), 0x04)};
    for (const TBytes& Key : Shapes) {
      try {
        NistEcdsaVerify(C, TBytes(32, 1), Sig, Key);
        ADD_FAILURE() << ToHex(Key) << " accepted";
      } catch (const EKinletCryptoError& Error) {
        EXPECT_EQ(Error.ErrorCode, TKinletCryptoErrorCode::seInvalidEcPointFormat) << ToHex(Key);
      }
    }
  }
}

// P-521 nonces keep only the lowest bit of their top byte: a source that
// hands out all-ones bytes still gives a nonce below N on the first draw.
TEST(NistEcdsaSigning, NonceTopBitsAreClearedAndBadNoncesRetried) {
  const TBytes Digest(64, 0x5A);
  TBytes Private(66, 0);
  Private.back() = 9;
  const TBytes Public = NistEcPublicKey(TCurve::ecP521, Private);
  {
    int Draws = 0;
    Detail::TScopedNonceSource Seam([&](uint8_t* Buffer, size_t Length) {
      std::fill(Buffer, Buffer + Length, 0x00);
      Buffer[0] = 0xFF;  // only bit 520 survives: 2^520 < N
      Buffer[Length - 1] = 1;
      ++Draws;
    });
    const TBytes Sig = NistEcSign(2, Digest, Private);
    EXPECT_EQ(Draws, 1);
    EXPECT_TRUE(OpenSslVerify(TCurve::ecP521, Public, Digest, Sig));
  }
  // Zero, then N: both are drawn again; the third draw is used.
  const TBytes N256 = GroupOrder(TCurve::ecP256);
  TBytes Private256(32, 0);
  Private256.back() = 9;
  std::vector<TBytes> Draws = {TBytes(32, 0), N256, TBytes(32, 0x11)};
  size_t Next = 0;
  Detail::TScopedNonceSource Seam([&](uint8_t* Buffer, size_t) {
    std::copy(Draws[Next].begin(), Draws[Next].end(), Buffer);
    Next = std::min(Next + 1, Draws.size() - 1);
  });
  const TBytes Sig = NistEcSign(0, TBytes(32, 3), Private256);
  EXPECT_EQ(Next, 2u);
  EXPECT_TRUE(OpenSslVerify(TCurve::ecP256, NistEcPublicKey(TCurve::ecP256, Private256), TBytes(32, 3), Sig));
  // A source that only ever yields N gives up after its attempts.
  Draws = {N256};
  Next = 0;
  try {
    NistEcSign(0, TBytes(32, 3), Private256);
    ADD_FAILURE() << "signed with nonce N";
  } catch (const EKinletCryptoError& E) {
    EXPECT_STREQ(E.what(), "Unable to generate an ECDSA nonce");
  }
}

}  // namespace
}  // namespace Kinlet::Crypto
