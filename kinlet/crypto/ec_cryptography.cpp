// The big-integer curve objects: point decoding and encoding, wNAF scalar
// multiplication, ECDSA verification and the prime-field formulas.  All of
// it is variable-time and sees public values only.
#include "kinlet/crypto/ec_cryptography.h"

#include <cstdlib>
#include <vector>

#include "kinlet/crypto/crypto_error.h"
#include "kinlet/crypto/hex_text.h"
#include "kinlet/crypto/nist_curve.h"
#include "kinlet/crypto/secure_wipe.h"

namespace Kinlet::Crypto {

namespace {

using TPoint = TKinletCryptoECPointBI;

// Built on first use, so a curve object constructed during static initialisation still finds the
// constant ready.
const TBigInteger& Zero() {
  static const TBigInteger Value(int64_t(0));
  return Value;
}
const TBigInteger& One() {
  static const TBigInteger Value(int64_t(1));
  return Value;
}

EKinletCryptoError PointFormatError() {
  return EKinletCryptoError::CreateCode(TKinletCryptoErrorCode::seInvalidEcPointFormat);
}
EKinletCryptoError InputError() { return EKinletCryptoError::CreateCode(TKinletCryptoErrorCode::seInvalidInputArgs); }

bool IsZero(const TBigInteger& V) { return TBigInteger::IsEqual(V, Zero()); }
bool IsOne(const TBigInteger& V) { return TBigInteger::IsEqual(V, One()); }

// A deep copy that keeps null as null, so two curve objects never share an integer.
std::unique_ptr<TBigInteger> Copy(const std::unique_ptr<TBigInteger>& V) {
  return V ? std::make_unique<TBigInteger>(*V) : nullptr;
}

// Infinity is stored as three zeros. The old coordinate objects are freed, so references into them
// must not be used afterwards.
void SetInfinity(TPoint& Pt) {
  Pt.X = std::make_unique<TBigInteger>(int64_t(0));
  Pt.Y = std::make_unique<TBigInteger>(int64_t(0));
  Pt.Z = std::make_unique<TBigInteger>(int64_t(0));
}

// Arithmetic modulo the field prime on values in 0 .. P − 1.
struct TField {
  // Only a reference: a TField must not outlive the curve's prime, nor be used after that prime is
  // replaced.
  const TBigInteger& P;
  TBigInteger Mul(const TBigInteger& A, const TBigInteger& B) const { return TBigInteger::MulMod(A, B, P); }
  TBigInteger Sqr(const TBigInteger& A) const { return TBigInteger::MulMod(A, A, P); }
  // Both inputs are below P, so the sum is below 2P and one subtraction brings it back into range.
  TBigInteger Add(const TBigInteger& A, const TBigInteger& B) const {
    TBigInteger R = TBigInteger::Add(A, B);
    return TBigInteger::GreaterOrEqual(R, P) ? TBigInteger::Subtract(R, P) : R;
  }
  // The difference of two values in range is above −P, so one addition is enough.
  TBigInteger Sub(const TBigInteger& A, const TBigInteger& B) const {
    TBigInteger R = TBigInteger::Subtract(A, B);
    return TBigInteger::IsNegative(R) ? TBigInteger::Add(R, P) : R;
  }
  // Small multiples by additions and doublings: a division per call would
  // cost more than the products around it.
  TBigInteger Small(const TBigInteger& A, int64_t Factor) const {
    // Recurses on half the factor: 3 becomes A doubled plus A, and 8 becomes three doublings.
    // Factor must be at least 1, since halving 0 never reaches this base case.
    if (Factor == 1) return A;
    const TBigInteger Half = Small(A, Factor / 2);
    const TBigInteger Twice = Add(Half, Half);
    return Factor % 2 == 0 ? Twice : Add(Twice, A);
  }
};

// One DER element header at Pos: the tag, then a short-form length or a
// long form of one or two octets (first non-zero, value at least 128).
bool ReadLength(const TBytes& In, size_t& Pos, size_t& Length) {
  // Pos must already be past the tag, which the callers check themselves. On success it stands at
  // the first content octet; on failure it may have moved.
  if (Pos >= In.size()) return false;
  const uint8_t First = In[Pos++];
  if (First < 0x80) {
    Length = First;
    return true;
  }
  const size_t Octets = First & 0x7F;
  // Refuses 0x80 (no length octets) and more than two octets. Pos is at most the array size here,
  // so the unsigned subtraction cannot wrap, and it ensures that In[Pos] exists.
  if (Octets < 1 || Octets > 2 || In.size() - Pos < Octets || In[Pos] == 0) return false;
  Length = 0;
  for (size_t I = 0; I < Octets; ++I) Length = (Length << 8) | In[Pos++];
  // Keeps the encoding minimal: 81 7F is refused because 127 fits the short form, while 81 80 is
  // accepted.
  return Length >= 128;
}

// Reads one non-negative INTEGER that has to lie wholly before End, and leaves Pos just behind it
// so that calls can be chained.
bool ReadInteger(const TBytes& In, size_t& Pos, size_t End, TBigInteger& Out) {
  if (Pos >= End || In[Pos++] != 0x02) return false;
  size_t Length;
  // The test Pos > End has to precede End - Pos, which is unsigned and would otherwise wrap to a
  // huge value.
  if (!ReadLength(In, Pos, Length) || Pos > End || Length < 1 || End - Pos < Length) return false;
  // A set top bit would make the number negative in DER.
  if (In[Pos] >= 0x80) return false;
  // A leading zero is allowed only where it keeps the number positive: 00 80 passes, 00 7F does
  // not. The length test comes first because it guarantees that the second octet exists.
  if (Length > 1 && In[Pos] == 0x00 && In[Pos + 1] < 0x80) return false;
  Out = TBigInteger(In, static_cast<int64_t>(Pos), static_cast<int64_t>(Length));
  Pos += Length;
  return true;
}

}  // namespace

// Accepts exactly one SEQUENCE holding two INTEGERs. The range of R and S is left to VerifyDigest,
// and after a failure R may already have been overwritten.
bool ParseEcdsaSignature(const TBytes& Signature, TBigInteger& R, TBigInteger& S) {
  if (Signature.size() < 2 || Signature[0] != 0x30) return false;
  size_t Pos = 1, Length;
  // The length must match the remaining bytes exactly, so neither truncated input nor trailing
  // data gets through.
  if (!ReadLength(Signature, Pos, Length) || Signature.size() - Pos != Length) return false;
  const size_t End = Signature.size();
  return ReadInteger(Signature, Pos, End, R) && ReadInteger(Signature, Pos, End, S) && Pos == End;
}

// ---- the abstract curve

void TKinletCryptoCustomECCryptography::Assign(const TKinletCryptoCustomECCryptography* Source) {
  if (Source == nullptr) return;
  // Compares the dynamic classes for identity, so a derived class is refused as well. Overrides
  // call this first and may then cast Source statically.
  if (typeid(*Source) != typeid(*this))
    throw EConvertError(FormatCryptoMessage("Cannot assign %s to %s", {Source->ClassName(), ClassName()}));
  KeySize = Source->KeySize;
}

// ---- the big-integer curve

TKinletCryptoECCryptographyBI::TKinletCryptoECCryptographyBI(const TKinletCryptoECParameters& Params)
    : TKinletCryptoCustomECCryptography(Params),
      P(std::make_unique<TBigInteger>(Params.P, 16)),
      A(std::make_unique<TBigInteger>(Params.A, 16)),
      B(std::make_unique<TBigInteger>(Params.B, 16)),
      N(std::make_unique<TBigInteger>(Params.N, 16)),
      G(std::make_unique<TPoint>(TBigInteger(Params.Gx, 16), TBigInteger(Params.Gy, 16), One())) {}

// Gives 0 when no prime has been set.
int32_t TKinletCryptoECCryptographyBI::GetKeyBits() const { return P ? TBigInteger::BitCount(*P) : 0; }

// The type check in the base call throws before anything here has changed, and it is what makes
// the static cast below valid.
void TKinletCryptoECCryptographyBI::Assign(const TKinletCryptoCustomECCryptography* Source) {
  if (Source == nullptr) return;
  TKinletCryptoCustomECCryptography::Assign(Source);
  const auto& From = static_cast<const TKinletCryptoECCryptographyBI&>(*Source);
  // Self-assignment has to stop here: resetting G below would destroy the very point that is to be
  // copied.
  if (&From == this) return;
  P = Copy(From.P), A = Copy(From.A), B = Copy(From.B), N = Copy(From.N);
  G.reset();
  if (From.G) {
    G = std::make_unique<TPoint>();
    G->AssignFrom(From.G.get());
  }
  // The values derived from P and A belong to the old curve until this call refreshes them.
  PrepareField();
}

// Members that are null on both sides count as equal, a null on one side only as different. Curves
// of different classes are never equal.
bool TKinletCryptoECCryptographyBI::IsEqual(const TKinletCryptoCustomECCryptography* Other) const {
  if (Other == nullptr || typeid(*Other) != typeid(*this)) return false;
  const auto& O = static_cast<const TKinletCryptoECCryptographyBI&>(*Other);
  const auto Same = [](const std::unique_ptr<TBigInteger>& L, const std::unique_ptr<TBigInteger>& R) {
    return (!L && !R) || (L && R && TBigInteger::IsEqual(*L, *R));
  };
  if (KeySize != O.KeySize || !Same(P, O.P) || !Same(A, O.A) || !Same(B, O.B) || !Same(N, O.N)) return false;
  if (!G || !O.G) return !G && !O.G;
  return G->IsEqual(O.G.get());
}

std::unique_ptr<TKinletCryptoCustomECPoint> TKinletCryptoECCryptographyBI::PointClass() const {
  return std::make_unique<TPoint>();
}

std::unique_ptr<TBigInteger> TKinletCryptoECCryptographyBI::IntegerClass() const {
  return std::make_unique<TBigInteger>(int64_t(0));
}

// Recodes K into signed digits that are zero or odd and at most 15 in size, builds a table of odd
// multiples, then doubles and adds from the top digit down. Point has to be affine. The result is
// a new point, either infinity or normalised to Z = 1, so it can be passed in again.
std::unique_ptr<TKinletCryptoCustomECPoint> TKinletCryptoECCryptographyBI::MultiplyPoint(
    const TKinletCryptoCustomECPoint* Point, const TBigInteger* K) {
  const auto* Base = dynamic_cast<const TPoint*>(Point);
  if (Base == nullptr || K == nullptr || !Base->X || !Base->Y || !Base->IsAffine()) throw InputError();

  // Width-5 non-adjacent form of |K|, least significant digit first.
  const bool KNegative = TBigInteger::IsNegative(*K);
  // The recoding works on the absolute value; the sign of K returns as each digit is stored.
  const TBigInteger Magnitude = KNegative ? TBigInteger::Negate(*K) : *K;
  const int32_t Bits = TBigInteger::BitCount(Magnitude);
  const auto Bit = [&](int32_t I) { return TBigInteger::TestBit(Magnitude, I) ? 1 : 0; };
  std::vector<int32_t> Digits;
  // Window starts with the five lowest bits, and later also carries what a negative digit
  // borrowed.
  int32_t Window = 0;
  for (int32_t I = 0; I < 5; ++I) Window |= Bit(I) << I;
  int32_t I = 0;
  // Ends once nothing is left in the window and no higher bit is waiting. K = 0 gives no digits at
  // all and so infinity.
  while (Window != 0 || I + 5 < Bits) {
    int32_t Digit = 0;
    if (Window & 1) {
      // A large window takes a negative digit and carries 32 upwards: 61 gives the window 29 and
      // the digit −3, and later a single 1 at position 6, since 64 − 3 = 61. With no bits left
      // above, the low four bits are used instead: 31 becomes 15 plus a 1 at position 4.
      if (Window >= 16)
        Digit = I + 5 >= Bits ? (Window & 15) : Window - 32;
      else
        Digit = Window;
    }
    const bool Odd = (Window & 1) != 0;
    Window -= Digit;
    // An odd window leaves 0, 16 or 32 behind; an even one gives digit 0.
    if (std::abs(Digit) > 15 || (Odd && (Digit & 1) == 0) || (!Odd && Digit != 0) ||
        (Odd && Window != 0 && Window != 16 && Window != 32) || static_cast<int32_t>(Digits.size()) > Bits + 1)
      throw EKinletCryptoError::CreateCode(TKinletCryptoErrorCode::seWnafFailure);
    Digits.push_back(KNegative ? -Digit : Digit);
    ++I;
    // Halving moves on by one digit position, and the next bit of K enters at weight 16.
    Window = Window / 2 + 16 * Bit(I + 4);
    if (Window > 32) throw EKinletCryptoError::CreateCode(TKinletCryptoErrorCode::seWnafFailure);
  }

  // The odd multiples 1, 3, …, 15 of the point.
  TPoint Table[8], Twice;
  // Table[J] holds (2J + 1) times the point, each entry being the one before plus the doubled
  // point.
  Table[0].AssignFrom(Base);
  DoublePoint(*Base, Twice);
  for (int J = 1; J < 8; ++J) AddPoints(Table[J - 1], Twice, Table[J]);
  // Entries with Z = 1 let AddPoints skip several products in the main loop. Infinity is left out
  // because Normalize throws on it.
  if (NeedsNormalize())
    for (TPoint& Entry : Table)
      if (!Entry.AtInfinity()) Normalize(Entry);

  auto R = std::make_unique<TPoint>();
  SetInfinity(*R);
  // While this is set, R holds the negative of the running sum. Changing the sign of R spares
  // negated copies of the table entries.
  bool Negated = false;
  for (size_t D = Digits.size(); D-- > 0;) {
    if (!R->AtInfinity()) DoublePoint(*R, *R);
    const int32_t Digit = Digits[D];
    if (Digit == 0) continue;
    // For 61 the loop reaches 64 times the point with Negated clear. The digit −3 then flips R to
    // −64, adding entry 3 gives −61, and the final negation restores 61.
    if ((Digit < 0) != Negated) {
      if (!R->AtInfinity()) NegatePoint(*R);
      Negated = !Negated;
    }
    // The digit is odd here, so halving its size maps 1, 3, …, 15 to the indices 0 to 7.
    const TPoint& Entry = Table[std::abs(Digit) / 2];
    if (R->AtInfinity())
      R->AssignFrom(&Entry);
    else
      AddPoints(*R, Entry, *R);
  }
  if (R->AtInfinity()) {
    SetInfinity(*R);
    return R;
  }
  if (Negated) NegatePoint(*R);
  Normalize(*R);
  return R;
}

// Accepts a single 00 octet for infinity or 04 followed by X and Y at KeySize octets each, 65
// octets in all for a 32-byte key size. Everything else, including a point off the curve, raises
// the point format error.
std::unique_ptr<TKinletCryptoCustomECPoint> TKinletCryptoECCryptographyBI::DecodePoint(const TBytes& Bytes,
                                                                                       int64_t Offset,
                                                                                       int64_t Count) {
  // Count is compared with the octets left after Offset, because the sum Offset + Count could
  // overflow.
  if (Offset < 0 || Count < 0 || Offset > static_cast<int64_t>(Bytes.size()) ||
      Count > static_cast<int64_t>(Bytes.size()) - Offset)
    throw PointFormatError();
  auto Pt = std::make_unique<TPoint>();
  if (Count == 1 && Bytes[size_t(Offset)] == 0x00) {
    SetInfinity(*Pt);
    return Pt;
  }
  if (Count != 2 * int64_t(KeySize) + 1 || Bytes[size_t(Offset)] != 0x04) throw PointFormatError();
  Pt->X = std::make_unique<TBigInteger>(Bytes, Offset + 1, KeySize);
  Pt->Y = std::make_unique<TBigInteger>(Bytes, Offset + 1 + KeySize, KeySize);
  Pt->Z = std::make_unique<TBigInteger>(int64_t(IsZero(*Pt->X) && IsZero(*Pt->Y) ? 0 : 1));
  // The range checks come first, since the field arithmetic in IsOnCurve expects coordinates below
  // P.
  if (TBigInteger::GreaterOrEqual(*Pt->X, *P) || TBigInteger::GreaterOrEqual(*Pt->Y, *P) || !IsOnCurve(Pt.get()))
    throw PointFormatError();
  return Pt;
}

// The inverse of DecodePoint. The caller's point is not modified, and a null point or one of
// another class raises the input error.
TBytes TKinletCryptoECCryptographyBI::EncodePoint(const TKinletCryptoCustomECPoint* Point) {
  const auto* Pt = dynamic_cast<const TPoint*>(Point);
  if (Pt == nullptr) throw InputError();
  if (Pt->AtInfinity()) return TBytes{0x00};
  // AddPoints and DoublePoint leave Z other than 1: their stored X and Y
  // are not the coordinates, so encode the affine copy.
  TPoint Affine;
  if (Pt->Z && !Pt->IsAffine()) {
    Affine.AssignFrom(Pt);
    Normalize(Affine);
    Pt = &Affine;
  }
  TBytes Out{0x04};
  // Coordinates are written at KeySize octets, the width at which DecodePoint splits them again.
  const TBytes X = TBigInteger::ToBytes(Pt->X ? *Pt->X : Zero(), KeySize);
  const TBytes Y = TBigInteger::ToBytes(Pt->Y ? *Pt->Y : Zero(), KeySize);
  Out.insert(Out.end(), X.begin(), X.end());
  Out.insert(Out.end(), Y.begin(), Y.end());
  return Out;
}

void TKinletCryptoECCryptographyBI::GenerateKeyPair() {
  throw EKinletCryptoError::Create("Use the Kinlet.Crypto facade to generate NIST EC keys");
}

// Does not use this object's arithmetic, which is variable-time and so unfit for a private key.
// The key goes to NistEcSign, and KeySize alone selects the curve there: 32, 48 or 66 octets.
TBytes TKinletCryptoECCryptographyBI::SignDigest(const TBytes& Digest, const TBigInteger* PrivateKey) {
  if (PrivateKey == nullptr) throw InputError();
  int32_t Index;
  switch (KeySize) {
    case 32: Index = 0; break;
    case 48: Index = 1; break;
    case 66: Index = 2; break;
    default: throw EKinletCryptoError::Create("Unsupported ECDSA curve size");
  }
  TBytes Key = TBigInteger::ToBytes(*PrivateKey, KeySize);
  // Clears the key copy on every way out, also when signing throws.
  TWipeGuard WipeKey(Key);
  return NistEcSign(Index, Digest, Key);
}

// Computes U1·G + U2·Q and compares its x coordinate with R. Malformed or out-of-range signatures
// give false rather than an exception, but a public key that is not affine makes MultiplyPoint
// throw; DecodePoint returns keys in the right form.
bool TKinletCryptoECCryptographyBI::VerifyDigest(const TBytes& Digest, const TBytes& Signature,
                                                 const TKinletCryptoCustomECPoint* PublicKey) {
  const auto* Q = dynamic_cast<const TPoint*>(PublicKey);
  if (Q == nullptr || Q->AtInfinity() || !N || !G) return false;
  const size_t Used = std::min(Digest.size(), size_t(KeySize));
  TBigInteger E(Digest, 0, static_cast<int64_t>(Used));
  // Keeps only as many leading digest bits as N has. For a 521-bit N, 66 octets are 528 bits and
  // lose 7, while a 64-octet digest is shorter than N and stays whole.
  const int32_t Shift = static_cast<int32_t>(8 * Used) - TBigInteger::BitCount(*N);
  if (Shift > 0) E = TBigInteger::ShiftRight(E, Shift);

  TBigInteger R, S;
  if (!ParseEcdsaSignature(Signature, R, S)) return false;
  // Must precede the inversion: S = 0 has no inverse, and values of N or more would be second
  // spellings of smaller ones.
  if (TBigInteger::IsNotPositive(R) || TBigInteger::IsNotPositive(S) || TBigInteger::GreaterOrEqual(R, *N) ||
      TBigInteger::GreaterOrEqual(S, *N))
    return false;
  const TBigInteger W = TBigInteger::ModInverse(S, *N);
  const TBigInteger U1 = TBigInteger::Mod(TBigInteger::Multiply(E, W), *N);
  const TBigInteger U2 = TBigInteger::Mod(TBigInteger::Multiply(R, W), *N);
  auto P1 = MultiplyPoint(G.get(), &U1);
  auto P2 = MultiplyPoint(Q, &U2);
  auto& A1 = static_cast<TPoint&>(*P1);
  auto& A2 = static_cast<TPoint&>(*P2);
  if (A1.AtInfinity() || A2.AtInfinity()) return false;
  TPoint Sum;
  AddPoints(A1, A2, Sum);
  // Infinity has no x coordinate, and Normalize would throw on it.
  if (Sum.AtInfinity()) return false;
  Normalize(Sum);
  // The x coordinate is reduced modulo P and may be N or more, whereas R is below N, hence the
  // second reduction.
  return TBigInteger::IsEqual(TBigInteger::Mod(*Sum.X, *N), R);
}

// ---- the prime-field curve

TKinletCryptoECCryptographyFp::TKinletCryptoECCryptographyFp(const TKinletCryptoECParameters& Params)
    : TKinletCryptoECCryptographyBI(Params) {
  // Called here because P and A are set by now, and because a base constructor cannot dispatch to
  // a derived class.
  PrepareField();
}

// Has to run again whenever P or A changes, as Assign does; DoublePoint would otherwise pick its
// formula by the old curve.
void TKinletCryptoECCryptographyFp::PrepareField() {
  if (!P) throw EKinletCryptoError::CreateCode(TKinletCryptoErrorCode::seEcNotInitialized);
  TBigInteger::PrepareBarrett(*P);
  // Coefficients are stored as values from 0 to P − 1, so −3 appears as P − 3.
  AIsMinusThree = A && TBigInteger::IsEqual(*A, TBigInteger::Subtract(*P, TBigInteger(int64_t(3))));
}

// Tests y² = x³ + ax + b modulo P. An uninitialised curve throws, while a point without
// coordinates just gives false.
bool TKinletCryptoECCryptographyFp::IsOnCurve(const TKinletCryptoECPointBI* Point) {
  if (!P || !A || !B) throw EKinletCryptoError::Create("The EC curve is not initialized");
  if (Point == nullptr || !Point->X || !Point->Y) return false;
  // The equation is affine: a Jacobian point is checked through its
  // normalised copy (infinity, Z = 0, keeps the stored values).
  TPoint Affine;
  if (Point->Z && !Point->IsAffine() && !Point->AtInfinity()) {
    Affine.AssignFrom(Point);
    Normalize(Affine);
    Point = &Affine;
  }
  const TField F{*P};
  const TBigInteger& X = *Point->X;
  const TBigInteger& Y = *Point->Y;
  const TBigInteger Right = F.Add(F.Add(F.Mul(F.Sqr(X), X), F.Mul(*A, X)), *B);
  return TBigInteger::IsEqual(F.Sqr(Y), Right);
}

// Only Y changes, which is right for any Z. Y = 0 is left alone because P − 0 would be P, outside
// the field's range.
void TKinletCryptoECCryptographyFp::NegatePoint(TKinletCryptoECPointBI& Point) {
  if (!Point.Y || IsZero(*Point.Y) || Point.AtInfinity()) return;
  Point.Y = std::make_unique<TBigInteger>(TBigInteger::Subtract(*P, *Point.Y));
}

// Jacobian coordinates stand for x = X/Z² and y = Y/Z³. The single inversion is the costly part,
// so points stay Jacobian through a computation and are converted at its end.
void TKinletCryptoECCryptographyFp::Normalize(TKinletCryptoECPointBI& Point) {
  if (Point.AtInfinity()) throw EKinletCryptoError::CreateCode(TKinletCryptoErrorCode::sePointAtInfinity);
  if (Point.IsAffine()) return;
  const TField F{*P};
  const TBigInteger Z = TBigInteger::ModInverse(*Point.Z, *P);
  const TBigInteger Z2 = F.Sqr(Z);
  Point.X = std::make_unique<TBigInteger>(F.Mul(*Point.X, Z2));
  Point.Y = std::make_unique<TBigInteger>(F.Mul(*Point.Y, F.Mul(Z2, Z)));
  Point.Z = std::make_unique<TBigInteger>(int64_t(1));
}

// R may be the same object as Pt, as in the main loop of MultiplyPoint. X, Y and Z refer into Pt,
// so R is written only after the last value has been computed.
void TKinletCryptoECCryptographyFp::DoublePoint(const TKinletCryptoECPointBI& Pt, TKinletCryptoECPointBI& R) {
  if (Pt.AtInfinity()) {
    SetInfinity(R);
    return;
  }
  const TField F{*P};
  const TBigInteger& X = *Pt.X;
  const TBigInteger& Y = *Pt.Y;
  const TBigInteger& Z = *Pt.Z;
  const bool ZOne = IsOne(Z);
  const TBigInteger Z2 = ZOne ? One() : F.Sqr(Z);
  // With a = −3 (every NIST curve), 3X² + aZ⁴ = 3(X − Z²)(X + Z²): one
  // product instead of three.
  const TBigInteger M = AIsMinusThree ? F.Small(F.Mul(F.Sub(X, Z2), F.Add(X, Z2)), 3)
                                      : F.Add(F.Small(F.Sqr(X), 3), ZOne ? *A : F.Mul(*A, F.Sqr(Z2)));
  // Z3 = 2YZ. A point with Y = 0 is its own negative, and this gives Z3 = 0, which is infinity as
  // it should be.
  const TBigInteger Z3 = ZOne ? F.Small(Y, 2) : F.Small(F.Mul(Y, Z), 2);
  const TBigInteger Y2 = F.Sqr(Y);
  // With S = 4XY², the result is X3 = M² − 2S and Y3 = M(S − X3) − 8Y⁴.
  const TBigInteger S = F.Small(F.Mul(X, Y2), 4);
  const TBigInteger X3 = F.Sub(F.Sqr(M), F.Small(S, 2));
  const TBigInteger T = F.Small(F.Sqr(Y2), 8);
  const TBigInteger Y3 = F.Sub(F.Mul(M, F.Sub(S, X3)), T);
  R.X = std::make_unique<TBigInteger>(X3);
  R.Y = std::make_unique<TBigInteger>(Y3);
  R.Z = std::make_unique<TBigInteger>(Z3);
}

// R may be either input, so it is written only at the end or by the early exits. Either point may
// have any Z; those with Z = 1 save products.
void TKinletCryptoECCryptographyFp::AddPoints(const TKinletCryptoECPointBI& P1, const TKinletCryptoECPointBI& P2,
                                              TKinletCryptoECPointBI& R) {
  // The addition formula breaks down for equal points, where both differences vanish, so they are
  // doubled.
  if (&P1 == &P2 || P1.IsEqual(&P2)) {
    DoublePoint(P1, R);
    return;
  }
  if (P1.AtInfinity()) {
    R.AssignFrom(&P2);
    return;
  }
  if (P2.AtInfinity()) {
    R.AssignFrom(&P1);
    return;
  }
  const TField F{*P};
  const bool Z1One = P1.IsAffine(), Z2One = P2.IsAffine();
  // Brings both points to a common denominator: U1 = X1·Z2², S1 = Y1·Z2³, and U2, S2 likewise with
  // Z1. A Z of 1 leaves the value unchanged, so that step is skipped.
  TBigInteger U1 = *P1.X, S1 = *P1.Y, U2 = *P2.X, S2 = *P2.Y;
  if (!Z2One) {
    const TBigInteger Z2Sq = F.Sqr(*P2.Z);
    U1 = F.Mul(U1, Z2Sq);
    S1 = F.Mul(S1, F.Mul(Z2Sq, *P2.Z));
  }
  if (!Z1One) {
    const TBigInteger Z1Sq = F.Sqr(*P1.Z);
    U2 = F.Mul(U2, Z1Sq);
    S2 = F.Mul(S2, F.Mul(Z1Sq, *P1.Z));
  }
  const TBigInteger W = F.Sub(U1, U2);
  const TBigInteger Rr = F.Sub(S1, S2);
  // Equal x coordinates leave two cases: opposite points, whose sum is infinity, or the same point
  // stored with different Z values, which the first test can miss and which needs doubling.
  if (IsZero(W)) {
    if (!IsZero(Rr))
      SetInfinity(R);
    else
      DoublePoint(P1, R);
    return;
  }
  const TBigInteger T = F.Add(U1, U2);
  const TBigInteger M = F.Add(S1, S2);
  // Z3 = W·Z1·Z2, leaving out factors that are 1.
  TBigInteger Z3 = W;
  if (!Z1One) Z3 = F.Mul(Z3, *P1.Z);
  if (!Z2One) Z3 = F.Mul(Z3, *P2.Z);
  const TBigInteger W2 = F.Sqr(W);
  const TBigInteger TW2 = F.Mul(T, W2);
  const TBigInteger X3 = F.Sub(F.Sqr(Rr), TW2);
  const TBigInteger V = F.Sub(TW2, F.Small(X3, 2));
  // The formula yields twice Y3, namely V·Rr − M·W³, so the result still has to be halved modulo
  // P.
  TBigInteger Y3Twice = F.Sub(F.Mul(V, Rr), F.Mul(M, F.Mul(W2, W)));
  // P is odd, so adding it makes an odd value even without changing its residue. With P = 17, 5
  // becomes 22 and the shift gives 11, and twice 11 is 5 modulo 17.
  if (TBigInteger::IsOdd(Y3Twice)) Y3Twice = TBigInteger::Add(Y3Twice, *P);
  R.X = std::make_unique<TBigInteger>(X3);
  R.Y = std::make_unique<TBigInteger>(TBigInteger::ShiftRight(Y3Twice, 1));
  R.Z = std::make_unique<TBigInteger>(Z3);
}

}  // namespace Kinlet::Crypto
