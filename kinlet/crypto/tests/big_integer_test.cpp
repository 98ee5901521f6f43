// TBigInteger: the rules a caller relies on as one table, then every
// operation against OpenSSL's BN on random signed operands whose limbs are
// biased to the values that exercise carries and the corrections of long
// division, and two threads sharing one modulus.
#include <gtest/gtest.h>
#include <openssl/bn.h>
#include <openssl/err.h>

#include <climits>
#include <functional>
#include <memory>
#include <optional>
#include <thread>

#include "kinlet/crypto/big_integer.h"
#include "kinlet/crypto/crypto_error.h"
#include "kinlet/crypto/tests/crypto_test_support.h"

namespace Kinlet::Crypto {
namespace {

using namespace Testing;
using B = TBigInteger;
using TCode = TKinletCryptoErrorCode;

// ------------------------------------------------------------- edge cases

struct TEdgeCase {
  // Shown through SCOPED_TRACE, so a failing row names itself; the loop in the test reports no
  // index.
  const char* Name;
  // Deferred so that a raising call does so inside the test body, where it can be caught, and not
  // while the static table is being built. Returning text lets integers, byte strings, limbs and
  // booleans share one comparison; a boolean passes through std::to_string and reads "1" or "0".
  std::function<std::string()> Run;
  std::string Expected;          // when no error is expected
  // When set, it takes precedence and Expected is not looked at, which is why such rows leave
  // Expected empty.
  std::optional<TCode> Error{};  // the code the call must raise
};

// Decimal text reaches values that int64_t cannot hold, such as the 21-digit operands of the "sum
// to zero" row.
B Dec(const char* Text) { return B(Text, 10); }
std::string Hex(const TBytes& Data) { return ToHex(Data); }

// Rules that are easy to break together: Divide truncates toward zero while Mod is never negative,
// so -7 / 2 is -3 but -7 mod 2 is 1, and quotient times divisor plus remainder gives -5, not -7.
// ShiftRight floors, so -1 stays -1 at any distance. A default-constructed value prints as "0" yet
// is not equal to zero. In ToBytes, -1 asks for the shortest form, which is still one byte for
// zero. In "top limb all ones" the base is the modulus minus one, and an odd power of -1 is -1
// again.
const TEdgeCase EdgeCases[] = {
    {"bytes FFFFFFFF are unsigned", [] { return B(TBytes{0xFF, 0xFF, 0xFF, 0xFF}).ToString(); }, "4294967295"},
    {"bytes FFFFFFFF round trip", [] { return Hex(B::ToBytes(B(TBytes{0xFF, 0xFF, 0xFF, 0xFF}), -1)); }, "ffffffff"},
    {"empty bytes are zero", [] { return B(TBytes{}).ToString(); }, "0"},
    {"leading zero bytes", [] { return B(TBytes{0, 0, 0, 0, 0, 1, 2}).ToString(16); }, "102"},
    {"byte range", [] { return B(TBytes{9, 1, 2, 9}, 1, 2).ToString(16); }, "102"},
    {"byte range beyond the array", [] { return B(TBytes{1, 2}, 1, 2).ToString(); }, "", TCode::seInvalidInputArgs},
    {"negative byte offset", [] { return B(TBytes{1, 2}, -1, 1).ToString(); }, "", TCode::seInvalidInputArgs},
    {"negative byte count", [] { return B(TBytes{1, 2}, 0, -1).ToString(); }, "", TCode::seInvalidInputArgs},
    {"-1 text", [] { return B(int64_t(-1)).ToString(); }, "-1"},
    {"-1 is negative", [] { return std::to_string(B::IsNegative(B(int64_t(-1)))); }, "1"},
    {"-1 is not positive", [] { return std::to_string(B::IsNotPositive(B(int64_t(-1)))); }, "1"},
    {"zero is not positive", [] { return std::to_string(B::IsNotPositive(B(int64_t(0)))); }, "1"},
    {"empty is not positive", [] { return std::to_string(B::IsNotPositive(B())); }, "1"},
    {"one is positive", [] { return std::to_string(B::IsNotPositive(B(int64_t(1)))); }, "0"},
    {"INT64_MIN", [] { return B(INT64_MIN).ToString(); }, "-9223372036854775808"},
    {"INT64_MAX", [] { return B(INT64_MAX).ToString(); }, "9223372036854775807"},
    {"times INT64_MIN", [] { return B::MultiplyInt(B(int64_t(-3)), INT64_MIN).ToString(); }, "27670116110564327424"},
    {"lower-case hex", [] { return B("ff", 16).ToString(); }, "255"},
    {"blanks and zeros", [] { return B(" 00012 ", 10).ToString(); }, "12"},
    {"control characters trimmed", [] { return B("\t-z\r\n", 36).ToString(); }, "-35"},
    {"G in radix 16", [] { return B("G", 16).ToString(); }, "", TCode::seInvalidInputArgs},
    {"plus sign", [] { return B("+5", 10).ToString(); }, "", TCode::seInvalidInputArgs},
    {"empty text", [] { return B("", 10).ToString(); }, "", TCode::seInvalidInputArgs},
    {"blank text", [] { return B("   ", 10).ToString(); }, "", TCode::seInvalidInputArgs},
    {"minus alone", [] { return B("-", 10).ToString(); }, "", TCode::seInvalidInputArgs},
    {"inner blank", [] { return B("1 2", 10).ToString(); }, "", TCode::seInvalidInputArgs},
    {"radix 1", [] { return B("1", 1).ToString(); }, "", TCode::seInvalidIntegerRadix},
    {"radix 37", [] { return B("1", 37).ToString(); }, "", TCode::seInvalidIntegerRadix},
    {"minus zero", [] { return B("-0", 10).ToString(); }, "", TCode::seNegativeUnderflow},
    {"minus zeros", [] { return B("-000", 10).ToString(); }, "", TCode::seNegativeUnderflow},
    {"digit 2 in radix 2", [] { return B("102", 2).ToString(); }, "", TCode::seInvalidInputArgs},
    {"255 in hex", [] { return B(int64_t(255)).ToString(16); }, "FF"},
    {"zero in hex", [] { return B(int64_t(0)).ToString(16); }, "0"},
    {"empty in hex", [] { return B().ToString(16); }, "0"},
    {"-255 in hex", [] { return B(int64_t(-255)).ToString(16); }, "-FF"},
    {"text radix 1", [] { return B(int64_t(5)).ToString(1); }, "", TCode::seInvalidIntegerRadix},
    {"text radix 37", [] { return B(int64_t(5)).ToString(37); }, "", TCode::seInvalidIntegerRadix},
    {"2^32 in radix 2", [] { return B("100000000", 16).ToString(2); }, "1" + std::string(32, '0')},
    {"zero to one byte", [] { return Hex(B::ToBytes(B(int64_t(0)), -1)); }, "00"},
    {"zero to four bytes", [] { return Hex(B::ToBytes(B(int64_t(0)), 4)); }, "00000000"},
    {"length 0", [] { return Hex(B::ToBytes(B(int64_t(0)), 0)); }, "", TCode::seInvalidInputArgs},
    {"length -2", [] { return Hex(B::ToBytes(B(int64_t(5)), -2)); }, "", TCode::seInvalidInputArgs},
    {"256 in one byte", [] { return Hex(B::ToBytes(B(int64_t(256)), 1)); }, "", TCode::seInvalidInputArgs},
    {"256 in four bytes", [] { return Hex(B::ToBytes(B(int64_t(256)), 4)); }, "00000100"},
    {"negative to bytes", [] { return Hex(B::ToBytes(B(int64_t(-1)), -1)); }, "", TCode::seNegativeUnderflow},
    {"-7 / 2", [] { return B::Divide(B(int64_t(-7)), B(int64_t(2))).ToString(); }, "-3"},
    {"7 / -2", [] { return B::Divide(B(int64_t(7)), B(int64_t(-2))).ToString(); }, "-3"},
    {"-7 mod 2", [] { return B::Mod(B(int64_t(-7)), B(int64_t(2))).ToString(); }, "1"},
    {"7 mod -2", [] { return B::Mod(B(int64_t(7)), B(int64_t(-2))).ToString(); }, "1"},
    {"-8 mod 2", [] { return B::Mod(B(int64_t(-8)), B(int64_t(2))).ToString(); }, "0"},
    {"1 / 0", [] { return B::Divide(B(int64_t(1)), B(int64_t(0))).ToString(); }, "", TCode::seInvalidInputArgs},
    {"1 mod 0", [] { return B::Mod(B(int64_t(1)), B(int64_t(0))).ToString(); }, "", TCode::seInvalidInputArgs},
    {"1 / empty", [] { return B::Divide(B(int64_t(1)), B()).ToString(); }, "", TCode::seInvalidInputArgs},
    {"inverse 3 mod 7", [] { return B::ModInverse(B(int64_t(3)), B(int64_t(7))).ToString(); }, "5"},
    {"inverse 10 mod 7", [] { return B::ModInverse(B(int64_t(10)), B(int64_t(7))).ToString(); }, "5"},
    {"inverse 2 mod 4", [] { return B::ModInverse(B(int64_t(2)), B(int64_t(4))).ToString(); }, "",
     TCode::seValueHasNoInverse},
    {"inverse 6 mod 4", [] { return B::ModInverse(B(int64_t(6)), B(int64_t(4))).ToString(); }, "",
     TCode::seValueHasNoInverse},
    {"inverse 0 mod 7", [] { return B::ModInverse(B(int64_t(0)), B(int64_t(7))).ToString(); }, "",
     TCode::seValueHasNoInverse},
    {"inverse 7 mod 7", [] { return B::ModInverse(B(int64_t(7)), B(int64_t(7))).ToString(); }, "",
     TCode::seValueHasNoInverse},
    {"inverse 1 mod 1000", [] { return B::ModInverse(B(int64_t(1)), B(int64_t(1000))).ToString(); }, "1"},
    {"inverse 1 mod 1", [] { return B::ModInverse(B(int64_t(1)), B(int64_t(1))).ToString(); }, "1"},
    {"negative base", [] { return B::ModPow(B(int64_t(-2)), B(int64_t(3)), B(int64_t(7))).ToString(); }, "",
     TCode::seNegativeExponent},
    {"negative exponent", [] { return B::ModPow(B(int64_t(2)), B(int64_t(-3)), B(int64_t(7))).ToString(); }, "",
     TCode::seNegativeExponent},
    {"exponent 0", [] { return B::ModPow(B(int64_t(5)), B(int64_t(0)), B(int64_t(7))).ToString(); }, "1"},
    {"exponent 0 mod 1", [] { return B::ModPow(B(int64_t(5)), B(int64_t(0)), B(int64_t(1))).ToString(); }, "0"},
    {"negative modulus", [] { return B::ModPow(B(int64_t(3)), B(int64_t(5)), B(int64_t(-7))).ToString(); }, "5"},
    {"zero modulus", [] { return B::ModPow(B(int64_t(3)), B(int64_t(5)), B(int64_t(0))).ToString(); }, "",
     TCode::seInvalidInputArgs},
    {"base reaching one", [] { return B::ModPow(B(int64_t(6)), B(int64_t(7)), B(int64_t(7))).ToString(); }, "6"},
    {"top limb all ones",
     [] { return B::ModPow(B("FFFFFFFFFFFFFFFE", 16), B(int64_t(65537)), B("FFFFFFFFFFFFFFFF", 16)).ToString(16); },
     "FFFFFFFFFFFFFFFE"},
    {"reduce unprepared", [] { return B::BarrettReduce(B(int64_t(9)), B(int64_t(7))).ToString(); }, "",
     TCode::seInvalidInputArgs},
    {"prepare negative", [] { B::PrepareBarrett(B(int64_t(-7))); return std::string(); }, "",
     TCode::seInvalidInputArgs},
    {"bit beyond the limbs", [] { return std::to_string(B::TestBit(B(int64_t(1)), 32)); }, "0"},
    {"bit of -1", [] { return std::to_string(B::TestBit(B(int64_t(-1)), 31)); }, "1"},
    {"bit of -2", [] { return std::to_string(B::TestBit(B(int64_t(-2)), 0)); }, "0"},
    {"bit of empty", [] { return std::to_string(B::TestBit(B(), 0)); }, "0"},
    {"-1 >> 0", [] { return B::ShiftRight(B(int64_t(-1)), 0).ToString(); }, "-1"},
    {"-1 >> 1", [] { return B::ShiftRight(B(int64_t(-1)), 1).ToString(); }, "-1"},
    {"-1 >> 33", [] { return B::ShiftRight(B(int64_t(-1)), 33).ToString(); }, "-1"},
    {"-1 >> 1000", [] { return B::ShiftRight(B(int64_t(-1)), 1000).ToString(); }, "-1"},
    {"-2^32 >> 32", [] { return B::ShiftRight(B(-(int64_t(1) << 32)), 32).ToString(); }, "-1"},
    {"-2^32-1 >> 32", [] { return B::ShiftRight(B(-(int64_t(1) << 32) - 1), 32).ToString(); }, "-2"},
    {"bit count of zero", [] { return std::to_string(B::BitCount(B(int64_t(0)))); }, "0"},
    {"bit count of one", [] { return std::to_string(B::BitCount(B(int64_t(1)))); }, "1"},
    {"bit count of 2^32", [] { return std::to_string(B::BitCount(B(int64_t(1) << 32))); }, "33"},
    {"bit count of -1", [] { return std::to_string(B::BitCount(B(int64_t(-1)))); }, "", TCode::seNegativeUnderflow},
    {"negate zero", [] { return B::Negate(B(int64_t(0))).ToString(); }, "0"},
    {"odd", [] { return std::to_string(B::IsOdd(B(int64_t(-3)))); }, "1"},
    {"low limb", [] { return std::to_string(B::LowLimb(B("123456789", 16))); }, std::to_string(0x23456789)},
    {"empty equals zero?", [] { return std::to_string(B::IsEqual(B(), B(int64_t(0)))); }, "0"},
    {"-1 < 0", [] { return std::to_string(B::LessThan(B(int64_t(-1)), B(int64_t(0)))); }, "1"},
    {"-2^40 < -1", [] { return std::to_string(B::LessThan(B(-(int64_t(1) << 40)), B(int64_t(-1)))); }, "1"},
    {"2^40 > 1", [] { return std::to_string(B::GreaterThan(B(int64_t(1) << 40), B(int64_t(1)))); }, "1"},
    {"sum to zero", [] { return B::Add(Dec("-123456789012345678901"), Dec("123456789012345678901")).ToString(); },
     "0"},
    {"carry into a new limb", [] { return B::Add(B("FFFFFFFF", 16), B(int64_t(1))).ToString(16); }, "100000000"},
};

// Rows are independent: EXPECT and ADD_FAILURE record a failure and go on, so one run lists all
// the broken rows.
TEST(BigInteger, EdgeCases) {
  for (const auto& C : EdgeCases) {
    SCOPED_TRACE(C.Name);
    // The two kinds of row are kept apart because a call that should raise but returns is a
    // failure whatever it returned.
    if (C.Error) {
      try {
        const std::string Got = C.Run();
        // ADD_FAILURE does not throw, so reporting from inside the try block cannot be mistaken
        // for the expected error.
        ADD_FAILURE() << "no error, got " << Got;
      } catch (const EKinletCryptoError& E) {
        // Only the code is compared; the message text is printed as a help and may change freely,
        // apart from the one that ZeroDivisorSaysSo pins.
        EXPECT_EQ(E.ErrorCode, *C.Error) << E.what();
      }
    } else {
      EXPECT_EQ(C.Run(), C.Expected);
    }
  }
}

// The table sees only seInvalidInputArgs for a zero divisor, a code that bad text and bad lengths
// raise too. The message is what tells the cases apart, so it is fixed here word for word.
TEST(BigInteger, ZeroDivisorSaysSo) {
  try {
    B::Divide(B(int64_t(5)), B(int64_t(0)));
    FAIL() << "no error";
  } catch (const EKinletCryptoError& E) {
    EXPECT_STREQ(E.what(), "Division by zero");
  }
}

// Follows one modulus through copying, assignment, zeroing and moving, checking the value and the
// presence of the Barrett cache separately, since the cache is only valid for the value it was
// built from.
TEST(BigInteger, CopiesTakeValuesNotTheCache) {
  const B M("FFFFFFFFFFFFFFFFFFFFFFFF1", 16);
  // M is const, yet it gains a cache here: preparing a modulus changes hidden state and not its
  // value.
  B::PrepareBarrett(M);
  ASSERT_TRUE(M.HasBarrettCache());
  // The copy is equal in value but unprepared, so BarrettReduce with it would raise until
  // PrepareBarrett is called on the copy itself.
  B Copy(M);
  EXPECT_TRUE(B::IsEqual(Copy, M));
  EXPECT_FALSE(Copy.HasBarrettCache());
  // Overwriting a prepared modulus must drop its cache: a stale mu would
  // reduce by the old value.
  B Reused(M);
  B::PrepareBarrett(Reused);
  // Assign replaces the value in place, so the object's identity stays the same while everything
  // derived from the old value has to go.
  Reused.Assign(B(int64_t(1000003)));
  EXPECT_FALSE(Reused.HasBarrettCache());
  B::PrepareBarrett(Reused);
  // The expected value comes from plain int arithmetic: 5000000 - 4 * 1000003 = 999988. Reducing
  // with a mu left over from the earlier, far larger modulus would not give this.
  EXPECT_EQ(B::BarrettReduce(B(int64_t(5000000)), Reused).ToString(), std::to_string(5000000 % 1000003));
  // SetZero is a second way to overwrite the value, and zero cannot serve as a modulus, so the
  // cache must vanish here as well.
  Reused.SetZero();
  EXPECT_EQ(Reused.ToString(), "0");
  EXPECT_FALSE(Reused.HasBarrettCache());
  B Moved(std::move(Copy));
  EXPECT_TRUE(B::IsEqual(Moved, M));
  // The source of a move is left empty, with no limbs at all, which is a different state from a
  // zero value.
  EXPECT_EQ(Copy.Length(), 0);  // NOLINT(bugprone-use-after-move): the moved-from state is part of the contract
}

// ------------------------------------------------------ OpenSSL differential

struct TBnFree {
  // BN_clear_free wipes the number before releasing it; unique_ptr does not call the deleter for a
  // null pointer.
  void operator()(BIGNUM* P) const { BN_clear_free(P); }
};
using TBn = std::unique_ptr<BIGNUM, TBnFree>;
struct TCtxFree {
  void operator()(BN_CTX* P) const { BN_CTX_free(P); }
};

TBn NewBn() { return TBn(BN_new()); }

// ToBytes raises seNegativeUnderflow for a negative value, so the magnitude and the sign travel
// separately. For -255 the magnitude is the single byte FF and the sign is set afterwards. Zero
// arrives as one 00 byte and becomes BN's zero.
TBn ToBn(const B& X) {
  const bool Neg = B::IsNegative(X);
  const TBytes Mag = B::ToBytes(Neg ? B::Negate(X) : X, -1);
  TBn R(BN_bin2bn(Mag.data(), static_cast<int>(Mag.size()), nullptr));
  BN_set_negative(R.get(), Neg ? 1 : 0);
  return R;
}

// BN_bn2dec returns a buffer from OpenSSL's allocator, so it is copied into the string first and
// then released with OPENSSL_free, not with free or delete.
std::string BnText(const BIGNUM* X) {
  char* T = BN_bn2dec(X);
  std::string S(T);
  OPENSSL_free(T);
  return S;
}

// The value in Radix by BN's own word division, as the reference text.
std::string BnRadixText(const BIGNUM* X, int Radix) {
  // The division loop below produces no digit at all for zero, so this case must answer for
  // itself.
  if (BN_is_zero(X)) return "0";
  // BN_div_word replaces its operand with the quotient, so the division eats a copy and the
  // caller's number stays intact.
  TBn W(BN_dup(X));
  // The digits are those of the magnitude; the sign is read from the untouched X once they are
  // done.
  BN_set_negative(W.get(), 0);
  // Each remainder is the lowest digit left, so the text grows backwards. For -255 in radix 16 the
  // remainders are 15 and 15, the minus sign follows, and "FF-" turned round is "-FF".
  std::string Reversed;
  while (!BN_is_zero(W.get())) Reversed += "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ"[BN_div_word(W.get(), Radix)];
  // Added last so that the reversal puts it in front.
  if (BN_is_negative(X)) Reversed += '-';
  return std::string(Reversed.rbegin(), Reversed.rend());
}

// Source of test operands. Each test builds its own with a constant seed, so a failing round comes
// back on the next run and tests do not disturb each other's sequence. Adding or removing a draw
// inside a test shifts all the operands that follow it.
class TOperands {
 public:
  explicit TOperands(uint32_t Seed) : Rng(Seed) {}

  // 1 to MaxLimbs limbs, most of them drawn from the values that stress
  // carries and quotient corrections; the sign at random when Signed.
  B Next(size_t MaxLimbs, bool Signed) {
    // One draw in four may use the full range of 1 to MaxLimbs; the others stay at 1 to 6 limbs,
    // or fewer if MaxLimbs is smaller. With MaxLimbs 130 that mixes many short operands with some
    // of up to 4160 bits, and unequal lengths meet often.
    const size_t Count = 1 + (Rng() % 4 == 0 ? Rng() % MaxLimbs : Rng() % std::min<size_t>(MaxLimbs, 6));
    TBytes Bytes;
    static constexpr uint32_t Special[] = {0, 1, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF};
    // Style 0 leaves every limb random, style 1 takes every limb from Special, and style 2
    // replaces about half of them.
    const int Style = static_cast<int>(Rng() % 3);
    for (size_t I = 0; I < Count; ++I) {
      uint32_t Limb = Rng();
      if (Style == 1 || (Style == 2 && Rng() % 2 == 0)) Limb = Special[Rng() % 5];
      // The most significant byte goes first, as the byte constructor reads them: limb 0x80000000
      // becomes 80 00 00 00. The first limb may be 0, so inputs with leading zero limbs occur too
      // and have to be normalised.
      for (int K = 3; K >= 0; --K) Bytes.push_back(static_cast<uint8_t>(Limb >> (8 * K)));
    }
    B R(Bytes);
    // Bytes are read as unsigned, so a set top bit does not make R negative; a negative operand
    // can only come from this Negate. Zero stays zero.
    return Signed && Rng() % 2 == 0 ? B::Negate(R) : R;
  }
  uint32_t Word() { return Rng(); }

 private:
  std::mt19937 Rng;
};

// Compares decimal text, so it relies on ToString being right. The ASSERT ends only this helper
// and not the calling test, whose round carries on. The operands are formatted in hex only when
// the comparison fails.
void ExpectSame(const B& Ours, const BIGNUM* Reference, const char* What, const B& X, const B& Y) {
  ASSERT_EQ(Ours.ToString(), BnText(Reference)) << What << " of " << X.ToString(16) << " and " << Y.ToString(16);
}

// Feeds the same signed pair to both libraries and compares after each operation. R is overwritten
// by the next BN call, so every comparison must directly follow the call that produced its
// reference.
TEST(BigInteger, ArithmeticMatchesOpenSsl) {
  std::unique_ptr<BN_CTX, TCtxFree> Ctx(BN_CTX_new());
  TOperands Gen(2024);
  for (int Round = 0; Round < 2500; ++Round) {
    const B X = Gen.Next(130, true), Y = Gen.Next(130, true);
    const TBn Xb = ToBn(X), Yb = ToBn(Y);
    // The conversions themselves, through BN's own text.
    ASSERT_EQ(X.ToString(), BnText(Xb.get()));
    // Rem only receives BN_div's remainder and is not compared, because its sign rule differs from
    // that of Mod.
    TBn R = NewBn(), Rem = NewBn();
    ASSERT_TRUE(BN_add(R.get(), Xb.get(), Yb.get()));
    ExpectSame(B::Add(X, Y), R.get(), "sum", X, Y);
    ASSERT_TRUE(BN_sub(R.get(), Xb.get(), Yb.get()));
    ExpectSame(B::Subtract(X, Y), R.get(), "difference", X, Y);
    ASSERT_TRUE(BN_mul(R.get(), Xb.get(), Yb.get(), Ctx.get()));
    ExpectSame(B::Multiply(X, Y), R.get(), "product", X, Y);
    ASSERT_TRUE(BN_sqr(R.get(), Xb.get(), Ctx.get()));
    // Both arguments are the same object, which covers a product whose operands alias each other.
    ExpectSame(B::Multiply(X, X), R.get(), "square", X, X);
    // A zero divisor does turn up, for example as a single limb drawn from Special, and Divide
    // would raise on it.
    if (!BN_is_zero(Yb.get())) {
      // BN_div truncates toward zero and gives the remainder the dividend's sign.
      ASSERT_TRUE(BN_div(R.get(), Rem.get(), Xb.get(), Yb.get(), Ctx.get()));
      ExpectSame(B::Divide(X, Y), R.get(), "quotient", X, Y);
      // BN_nnmod gives the non-negative remainder that Mod promises: for -7 and 2, BN_div leaves
      // -1 while BN_nnmod gives 1.
      ASSERT_TRUE(BN_nnmod(R.get(), Xb.get(), Yb.get(), Ctx.get()));
      ExpectSame(B::Mod(X, Y), R.get(), "remainder", X, Y);
    }
    // The high word is widened before the shift, since shifting a 32-bit value by 32 is undefined.
    // The cast then spreads the result over the whole int64_t range, negatives included.
    const int64_t Small = static_cast<int64_t>((uint64_t(Gen.Word()) << 32) | Gen.Word());
    const TBn SmallBn = ToBn(B(Small));
    ASSERT_TRUE(BN_mul(R.get(), Xb.get(), SmallBn.get(), Ctx.get()));
    ExpectSame(B::MultiplyInt(X, Small), R.get(), "product with a word", X, B(Small));
    // BN_cmp takes the signs into account, unlike BN_ucmp, so these four checks cover mixed signs
    // as well as pairs of negatives.
    EXPECT_EQ(B::LessThan(X, Y), BN_cmp(Xb.get(), Yb.get()) < 0);
    EXPECT_EQ(B::GreaterThan(X, Y), BN_cmp(Xb.get(), Yb.get()) > 0);
    EXPECT_EQ(B::GreaterOrEqual(X, Y), BN_cmp(Xb.get(), Yb.get()) >= 0);
    EXPECT_EQ(B::IsEqual(X, Y), BN_cmp(Xb.get(), Yb.get()) == 0);
    // BN has no separate negate, so the lambda copies X into R and flips its sign. BN_set_negative
    // leaves zero non-negative, which matches Negate of zero giving "0".
    ExpectSame(B::Negate(X), [&] { BN_copy(R.get(), Xb.get()); BN_set_negative(R.get(), !BN_is_negative(Xb.get())); return R.get(); }(), "negation", X, X);
  }
}

// Random operands rarely need the quotient corrections, so the limbs are spelled out here as hex
// text, eight digits to a limb.
TEST(BigInteger, DivisionCorrectionsMatchOpenSsl) {
  // Divisors with a top limb of 0x80000000 and dividends of all-ones limbs
  // make the first quotient estimate too large by one or two.
  std::unique_ptr<BN_CTX, TCtxFree> Ctx(BN_CTX_new());
  TOperands Gen(77);
  for (int Round = 0; Round < 2000; ++Round) {
    // Two to nine limbs. With a single-limb divisor the estimate is already exact and there would
    // be nothing to correct.
    const size_t DivisorLimbs = 2 + Gen.Word() % 8;
    std::string DivisorHex = "80000000";
    for (size_t I = 1; I < DivisorLimbs; ++I) DivisorHex += (Gen.Word() % 2) != 0 ? "00000000" : "FFFFFFFF";
    // Overwrites the lowest limb, so it is never zero and the divisor is odd. With at least two
    // limbs, the leading 80000000 cannot be the part replaced.
    DivisorHex.replace(DivisorHex.size() - 8, 8, Gen.Word() % 2 != 0 ? "00000001" : "FFFFFFFF");
    // A top limb just below the divisor's pushes the estimate to its maximum. Dividing 7FFFFFFF
    // FFFFFFFF 00000000 by 80000000 FFFFFFFF, the leading limbs suggest FFFFFFFF, but the true
    // quotient is FFFFFFFE.
    std::string DividendHex = "7FFFFFFF";
    // The bound is drawn anew on each pass. The first DivisorLimbs passes are certain and at most
    // five more follow, so the dividend has one to six limbs more than the divisor, the longer
    // ones being rarer.
    for (size_t I = 0; I < DivisorLimbs + Gen.Word() % 6; ++I)
      DividendHex += (Gen.Word() % 3) != 0 ? "FFFFFFFF" : "00000000";
    const B X(DividendHex, 16), Y(DivisorHex, 16);
    const TBn Xb = ToBn(X), Yb = ToBn(Y);
    TBn Q = NewBn(), Rem = NewBn();
    ASSERT_TRUE(BN_div(Q.get(), Rem.get(), Xb.get(), Yb.get(), Ctx.get()));
    ExpectSame(B::Divide(X, Y), Q.get(), "quotient", X, Y);
    // Both operands are positive, so BN_div's own remainder equals Mod and no BN_nnmod is needed.
    ExpectSame(B::Mod(X, Y), Rem.get(), "remainder", X, Y);
  }
}

// Shifts are checked on signed values, while the bit and byte checks use the magnitude.
TEST(BigInteger, ShiftsBitsAndBytesMatchOpenSsl) {
  std::unique_ptr<BN_CTX, TCtxFree> Ctx(BN_CTX_new());
  TOperands Gen(5);
  for (int Round = 0; Round < 1500; ++Round) {
    const B X = Gen.Next(130, true);
    const TBn Xb = ToBn(X);
    // Distances of 0 to 199 include no shift at all, whole multiples of 32, and shifts longer than
    // a short operand.
    const int N = static_cast<int>(Gen.Word() % 200);
    TBn R = NewBn();
    ASSERT_TRUE(BN_lshift(R.get(), Xb.get(), N));
    ExpectSame(B::ShiftLeft(X, N), R.get(), "left shift", X, B(int64_t(N)));
    // ShiftRight floors; BN's shift truncates the magnitude, so the
    // reference is the floored quotient by 2^N.
    TBn Power = NewBn(), Rem = NewBn();
    ASSERT_TRUE(BN_set_word(Power.get(), 1));
    ASSERT_TRUE(BN_lshift(Power.get(), Power.get(), N));
    ASSERT_TRUE(BN_div(R.get(), Rem.get(), Xb.get(), Power.get(), Ctx.get()));
    // A negative remainder means that truncation rounded up, so the quotient goes down by one. For
    // -5 shifted by 1, BN_div gives -2 with remainder -1, and the floor is -3. For -1 shifted by 1
    // it gives 0 with remainder -1, and the result is -1.
    if (BN_is_negative(Rem.get()) && !BN_is_zero(Rem.get())) {
      ASSERT_TRUE(BN_sub_word(R.get(), 1));
    }
    ExpectSame(B::ShiftRight(X, N), R.get(), "right shift", X, B(int64_t(N)));

    // BitCount and ToBytes raise on negative values, and TestBit reads a negative number as
    // sign-extended two's complement, whereas BN_is_bit_set looks at the magnitude. The two sides
    // agree only on non-negative numbers.
    const B Abs = B::IsNegative(X) ? B::Negate(X) : X;
    const TBn AbsBn = ToBn(Abs);
    EXPECT_EQ(B::BitCount(Abs), BN_num_bits(AbsBn.get()));
    // Goes up to 40 bits past the top bit, more than one whole limb, where both sides must answer
    // 0. The random step of 1 to 7 keeps long operands affordable.
    for (int Bit = 0; Bit < BN_num_bits(AbsBn.get()) + 40; Bit += 1 + static_cast<int>(Gen.Word() % 7))
      ASSERT_EQ(B::TestBit(Abs, Bit), BN_is_bit_set(AbsBn.get(), Bit) != 0) << Abs.ToString(16) << " bit " << Bit;
    // Zero to four bytes of padding, so the exact length and left-padded results are both covered.
    const int Pad = BN_num_bytes(AbsBn.get()) + static_cast<int>(Gen.Word() % 5);
    // BN counts zero bytes in the number zero, but ToBytes refuses a length of 0, so at least one
    // byte is requested.
    TBytes Expected(static_cast<size_t>(std::max(Pad, 1)));
    // BN_bn2binpad returns the length written, or -1 when the number does not fit.
    ASSERT_EQ(BN_bn2binpad(AbsBn.get(), Expected.data(), static_cast<int>(Expected.size())),
              static_cast<int>(Expected.size()));
    EXPECT_EQ(ToHex(B::ToBytes(Abs, static_cast<int32_t>(Expected.size()))), ToHex(Expected));
  }
}

// Checks both directions: ToString against BN's digits, then parsing that text back to the same
// value.
TEST(BigInteger, TextInEveryRadixMatchesOpenSsl) {
  TOperands Gen(99);
  for (int Round = 0; Round < 700; ++Round) {
    const B X = Gen.Next(60, true);
    const TBn Xb = ToBn(X);
    for (int Radix = 2; Radix <= 36; ++Radix) {
      const std::string Expected = BnRadixText(Xb.get(), Radix);
      ASSERT_EQ(X.ToString(Radix), Expected) << "radix " << Radix;
      // ToString writes upper-case digits; parsing the lower-case form shows that both cases are
      // accepted.
      std::string Lower = Expected;
      for (char& C : Lower) C = static_cast<char>(std::tolower(static_cast<unsigned char>(C)));
      // A "-0", which the parser rejects, cannot arise here because the reference text of zero
      // carries no sign.
      ASSERT_TRUE(B::IsEqual(B(Lower, Radix), X)) << "radix " << Radix << " text " << Lower;
    }
  }
}

// Operands are unsigned throughout, since ModPow raises for a negative base or exponent.
TEST(BigInteger, PowersInversesAndBarrettMatchOpenSsl) {
  std::unique_ptr<BN_CTX, TCtxFree> Ctx(BN_CTX_new());
  TOperands Gen(31337);
  for (int Round = 0; Round < 300; ++Round) {
    B M = Gen.Next(70, false);
    // Moves the moduli 0 and 1 up to 2 and 3. Zero is no modulus, and the results for modulus 1
    // are held by the edge-case table.
    if (B::BitCount(M) < 2) M = B::Add(M, B(int64_t(2)));
    // The base may have more limbs than the modulus, so ModPow must reduce it first. Exponents
    // beyond three limbs appear only in every tenth round because the work grows with the
    // exponent's bits.
    const B Base = Gen.Next(80, false), Exponent = Gen.Next(Round % 10 == 0 ? 40 : 3, false);
    const TBn Mb = ToBn(M), Bb = ToBn(Base), Eb = ToBn(Exponent);
    TBn R = NewBn();
    ASSERT_TRUE(BN_mod_exp(R.get(), Bb.get(), Eb.get(), Mb.get(), Ctx.get()));
    ExpectSame(B::ModPow(Base, Exponent, M), R.get(), "power", Base, M);

    // A null result here means that Base and M share a factor; it is an expected outcome and
    // selects the branch below.
    TBn Inverse(BN_mod_inverse(nullptr, Bb.get(), Mb.get(), Ctx.get()));
    if (Inverse) {
      ExpectSame(B::ModInverse(Base, M), Inverse.get(), "inverse", Base, M);
    } else {
      // The missing inverse leaves an entry in OpenSSL's per-thread error queue, which is emptied
      // so that it does not linger into later calls.
      ERR_clear_error();
      EXPECT_THROW(B::ModInverse(Base, M), EKinletCryptoError) << Base.ToString(16) << " mod " << M.ToString(16);
    }

    // Barrett reduction of any value below 2^(64k).
    B::PrepareBarrett(M);
    // The modulus length in limbs, rounded up: 33 bits give (33 + 31) / 32 = 2, so values of up to
    // 128 bits may be reduced.
    const int K = (B::BitCount(M) + 31) / 32;
    B X = Gen.Next(static_cast<size_t>(2 * K), false);
    if (B::BitCount(X) > 64 * K) X = B::ShiftRight(X, 32);
    const TBn Xb = ToBn(X);
    ASSERT_TRUE(BN_nnmod(R.get(), Xb.get(), Mb.get(), Ctx.get()));
    ExpectSame(B::BarrettReduce(X, M), R.get(), "Barrett reduction", X, M);
    // Both factors are first brought below M, so their product is below M squared and stays within
    // the range that the reduction accepts.
    const B Y = B::Mod(Gen.Next(static_cast<size_t>(K), false), M), Z = B::Mod(Gen.Next(static_cast<size_t>(K), false), M);
    const TBn Yb = ToBn(Y), Zb = ToBn(Z);
    ASSERT_TRUE(BN_mod_mul(R.get(), Yb.get(), Zb.get(), Mb.get(), Ctx.get()));
    ExpectSame(B::MulMod(Y, Z, M), R.get(), "modular product", Y, Z);
  }
}

// Two threads raise powers with one modulus object that nobody prepared:
// the cache is built once and both see all of it.  Also run under
// ThreadSanitizer by scripts/tsan.
TEST(BigIntegerThreads, SharedModulusBuildsItsCacheOnce) {
  const B M("C7970CEEDCC3B0754490201A7AA613CD73911081C790F5F1A8726F463550BB5B7FF0DB8E1EA1189EC72F93D1650011BD721AEEACC2ACDE32A04107F0648C2813A31F5B0B7765FF8B44B4B6FFC93384B646EB09C7CF5E8592D40EA33C80039F35B4F14A04B51F7BFD781BE4D1673164BA8EB991C2C4D730BBBE35F592BDEF524AF7E8DAEFD26C66FC02C479AF89D64D373F442709439DE66CEB955F3EA37D5159F6135809F85334B5CB1813ADDC80CD05609F10AC6A95AD65872C909525BDAD32BC729592642920F24C61DC5B3C3B7923E56B16A4D9D373D8721F24A3FC0F1B3131F55615172866BCCC30F95054C824E733A5EB6817F7BC16399D48C6361CC7E5",
                16);
  const B E(int64_t(65537));
  // Bases and Expected are complete before the first thread starts and are only read from then on,
  // so they need no lock.
  std::vector<B> Bases;
  TOperands Gen(8);
  for (int I = 0; I < 16; ++I) Bases.push_back(B::Mod(Gen.Next(64, false), M));
  std::vector<std::string> Expected;
  {
    const B Fresh(M);  // its own cache, so the shared one stays unbuilt
    for (const auto& X : Bases) Expected.push_back(B::ModPow(X, E, Fresh).ToString(16));
  }
  // Guards the setup: had computing the expected values prepared M, the threads would find a
  // finished cache and the race to build it would not be exercised.
  ASSERT_FALSE(M.HasBarrettCache());
  // Sized before the threads start. Each of the four appends only to its own inner vector, and the
  // outer one is never resized, so the references stay valid.
  std::vector<std::vector<std::string>> Got(4);
  std::vector<std::thread> Threads;
  for (size_t T = 0; T < Got.size(); ++T)
    Threads.emplace_back([&, T] {
      for (const auto& X : Bases) {
        // Whichever thread comes first meets M without a cache, while the others may arrive during
        // the build.
        Got[T].push_back(B::ModPow(X, E, M).ToString(16));
        (void)B::BitCount(M);
      }
    });
  // Joining makes the results written by the threads visible here; reading Got earlier would
  // itself be a race.
  for (auto& T : Threads) T.join();
  for (const auto& G : Got) EXPECT_EQ(G, Expected);
  // ModPow prepared the const modulus itself and left the cache on it for later calls.
  EXPECT_TRUE(M.HasBarrettCache());
}

}  // namespace
}  // namespace Kinlet::Crypto
