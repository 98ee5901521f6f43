// Errors, argument checks, the owning list, the word copy, the byte
// routines shared by the engines, the wipe guard and text trimming.
#include <gtest/gtest.h>

#include <array>
#include <stdexcept>

#include "kinlet/crypto/byte_routines.h"
#include "kinlet/crypto/crypto_buffer.h"
#include "kinlet/crypto/crypto_checks.h"
#include "kinlet/crypto/crypto_error.h"
#include "kinlet/crypto/crypto_object_list.h"
#include "kinlet/crypto/secure_wipe.h"
#include "kinlet/crypto/text_trim.h"

namespace Kinlet::Crypto {
namespace {

using C = TKinletCryptoErrorCode;

// Returns the message of the crypto error that Call throws, or a marker text, so that one string
// comparison covers the exception's type and its message. It also expects the code seInternalError
// and so suits only calls that fail with that code.
template <typename F>
std::string CryptoErrorText(F&& Call) {
  try {
    Call();
  } catch (const EKinletCryptoError& E) {
    EXPECT_EQ(E.ErrorCode, C::seInternalError);
    return E.what();
  } catch (...) {
    return "<other exception>";
  }
  return "<no exception>";
}

TEST(CryptoError, CodesCarryTheirTexts) {
  const auto E = EKinletCryptoError::CreateCode(C::seValueHasNoInverse);
  EXPECT_STREQ(E.what(), "The integer has no modular inverse");
  EXPECT_EQ(E.ErrorCode, C::seValueHasNoInverse);
  // Create without a code falls back to seInternalError, which CryptoErrorText relies on.
  EXPECT_EQ(EKinletCryptoError::Create("anything").ErrorCode, C::seInternalError);
  EXPECT_STREQ(KinletCryptoErrorText(C::seInternalError), "An internal cryptographic operation failed");
  EXPECT_STREQ(KinletCryptoErrorText(C::seElementNotFound), "ASN.1 element was not found");
  EXPECT_STREQ(KinletCryptoErrorText(C::seInvalidIntegerRadix), "Radix must be in the range 2..36");

  // The arguments are strings, even for %d, and are inserted as they are. The doubled percent sign
  // yields a single one.
  const auto F = EKinletCryptoError::CreateFmt("%s size is %d%%", {"Key", "7"}, C::seInvalidInputArgs);
  EXPECT_STREQ(F.what(), "Key size is 7%");
  EXPECT_EQ(F.ErrorCode, C::seInvalidInputArgs);
}

TEST(CryptoError, AuthenticationErrorIsACryptoError) {
  try {
    throw EKinletCryptoAuthenticationError::Create("Authentication tag mismatch");
  } catch (const EKinletCryptoError& E) {
    // The handler catches the base type by reference. The cast succeeds only if the factory
    // returned the derived type, so that throwing it did not reduce it to the base.
    EXPECT_NE(dynamic_cast<const EKinletCryptoAuthenticationError*>(&E), nullptr);
    EXPECT_EQ(E.ErrorCode, C::seInternalError);
  }
  const auto A = EKinletCryptoAuthenticationError::CreateCode(C::seInvalidDataFormat);
  EXPECT_STREQ(A.what(), "The input data has an invalid format");
}

TEST(CryptoChecks, BufferRange) {
  const TBytes Empty, Eight(8);
  EXPECT_NO_THROW(CheckBufferRange(Empty, 0, 0));
  EXPECT_NO_THROW(CheckBufferRange(Eight, 8, 0));
  EXPECT_NO_THROW(CheckBufferRange(Eight, 3, 5));
  // Each pair breaks one rule: a negative value, an end past the buffer (4 + 5 = 9 of 8 bytes), or
  // a sum that would overflow a 32-bit int. Offset 1 with count 0 is valid for eight bytes, so
  // that case uses the empty buffer.
  for (auto [Offset, Count] : {std::pair{1, 0}, {-1, 0}, {0, -1}, {4, 5}, {9, 0}, {0x7fffffff, 0x7fffffff}})
    EXPECT_EQ(CryptoErrorText([&] { CheckBufferRange(Offset == 1 ? Empty : Eight, Offset, Count); }),
              "Buffer range is out of bounds")
        << Offset << "," << Count;
}

TEST(CryptoChecks, BufferInThatOrder) {
  uint8_t Byte = 0;
  EXPECT_NO_THROW(CheckBuffer(nullptr, 0));
  EXPECT_NO_THROW(CheckBuffer(&Byte, 1));
  // These cases fix the order of the checks: negative size, then null, then the limit. Null with
  // -1 reports the size, null with 2147483648 reports the null, and only a real pointer gets as
  // far as the limit.
  EXPECT_EQ(CryptoErrorText([] { CheckBuffer(nullptr, -1); }), "Buffer size must not be negative");
  EXPECT_EQ(CryptoErrorText([] { CheckBuffer(nullptr, 5); }), "Buffer must not be nil");
  EXPECT_EQ(CryptoErrorText([] { CheckBuffer(nullptr, 2147483648LL); }), "Buffer must not be nil");
  EXPECT_EQ(CryptoErrorText([&] { CheckBuffer(&Byte, 2147483648LL); }), "Buffer size exceeds the supported limit");
  EXPECT_NO_THROW(CheckBuffer(&Byte, 2147483647LL));  // only checked, never read
  EXPECT_NO_THROW(CheckSizeLimit(TBytes(10), "Key"));
}

// Counts its live instances in an int owned by the test. That int must outlive each instance,
// which is why Alive is declared outside the block that holds the list.
struct TCounted {
  explicit TCounted(int& Counter) : Alive(Counter) { ++Alive; }
  ~TCounted() { --Alive; }
  int& Alive;
};

TEST(CryptoObjectList, FreesWhatLeavesIt) {
  int Alive = 0;
  {
    TKinletCryptoObjectList<TCounted> List;
    List.Add(std::make_unique<TCounted>(Alive));
    TCounted* Second = List.Add(std::make_unique<TCounted>(Alive));
    // Inserting at the front moves Second from index 1 to index 2.
    List.Insert(0, std::make_unique<TCounted>(Alive));
    List.Add(std::make_unique<TCounted>(Alive));
    EXPECT_EQ(Alive, 4);
    EXPECT_EQ(List.IndexOf(Second), 2);
    List.Delete(0);
    EXPECT_EQ(Alive, 3);
    EXPECT_EQ(List.Remove(Second), 1);
    EXPECT_EQ(Alive, 2);
    // The object is gone and Second must not be dereferenced. Its address serves only as a search
    // key, and -1 reports that it was not found.
    EXPECT_EQ(List.Remove(Second), -1);
    EXPECT_THROW(List.Delete(5), std::out_of_range);
    List.Clear();
    EXPECT_EQ(Alive, 0);
    // Left in the list on purpose: the count after the block proves that the list's destructor
    // frees what remains.
    List.Add(std::make_unique<TCounted>(Alive));
  }
  EXPECT_EQ(Alive, 0);
}

TEST(CryptoBuffer, BlockCopyChecksSourceThenDestination) {
  std::vector<uint32_t> Source = {0x03020100, 0x07060504, 0x0b0a0908};
  // The 0xFF filler makes bytes outside the copied range visible. The offsets and the count are in
  // bytes, although the arrays hold 32-bit words.
  std::vector<uint32_t> Dest(3, 0xFFFFFFFF);
  TKinletCryptoBuffer::BlockCopy(Source, 1, Dest, 2, 6);
  // Source bytes 1..6 land on destination bytes 2..7 (little-endian words).
  EXPECT_EQ(Dest[0], 0x0201FFFFu);
  EXPECT_EQ(Dest[1], 0x06050403u);
  EXPECT_EQ(Dest[2], 0xFFFFFFFFu);

  std::vector<uint32_t> OneWord(1);
  try {
    // Eight bytes fit the 12-byte source but not the 4-byte destination, so the error must name
    // the destination.
    TKinletCryptoBuffer::BlockCopy(Source, 0, OneWord, 0, 8);
    ADD_FAILURE() << "no exception";
  } catch (const std::out_of_range& E) {
    EXPECT_STREQ(E.what(), "Destination buffer range is out of bounds");
  }
  try {
    TKinletCryptoBuffer::BlockCopy(OneWord, 0, OneWord, 0, 8);  // both bad: the source is named
    ADD_FAILURE() << "no exception";
  } catch (const std::out_of_range& E) {
    EXPECT_STREQ(E.what(), "Source buffer range is out of bounds");
  }
  // Offsets equal to the byte sizes, 12 and 4, are allowed when the count is zero.
  EXPECT_NO_THROW(TKinletCryptoBuffer::BlockCopy(Source, 12, OneWord, 4, 0));
}

TEST(ByteRoutines, RotationsAndSwaps) {
  EXPECT_EQ(RotateLeft32(0x80000001u, 1), 0x00000003u);
  // The count is taken modulo 32: 32 leaves the value alone and 36 acts like 4. A plain C++ shift
  // by 32 would be undefined.
  EXPECT_EQ(RotateLeft32(0x12345678u, 32), 0x12345678u);
  EXPECT_EQ(RotateLeft32(0x12345678u, 36), 0x23456781u);
  EXPECT_EQ(SwapEndian32(0x11223344u), 0x44332211u);
  EXPECT_EQ(SwapEndian64(0x1122334455667788ULL), 0x8877665544332211ULL);
  uint32_t Words[2] = {0x11223344u, 0xAABBCCDDu};
  // Source and destination are the same array, so the swap must also work in place.
  SwapEndian32(Words, Words, 2);
  EXPECT_EQ(Words[0], 0x44332211u);
  EXPECT_EQ(Words[1], 0xDDCCBBAAu);
  uint64_t Longs[1] = {0x0102030405060708ULL}, Out[1];
  SwapEndian64(Longs, Out, 1);
  EXPECT_EQ(Out[0], 0x0807060504030201ULL);
}

TEST(ByteRoutines, XorBytesTouchesOnlyItsRange) {
  std::array<uint32_t, 6> Buffer{};
  const uint8_t Data[7] = {1, 2, 3, 4, 5, 6, 7};
  // The offset counts 32-bit words: 2 means byte 8, so the seven bytes land on bytes 8 to 14 and
  // the last byte of that word stays zero.
  XorBytes(Buffer.data(), 2, Data, 7);
  const auto* Bytes = reinterpret_cast<const uint8_t*>(Buffer.data());
  for (int I = 0; I < 24; ++I) EXPECT_EQ(Bytes[I], (I >= 8 && I <= 14) ? I - 7 : 0) << "byte " << I;
  XorBytes(nullptr, 0, Data, 7);  // ignored
}

TEST(ByteRoutines, ConstantTimeDiffSeesEveryBit) {
  std::array<uint8_t, 16> A{}, B{};
  for (int I = 0; I < 16; ++I) A[I] = B[I] = static_cast<uint8_t>(I * 37);
  EXPECT_EQ(ConstantTimeDiff(A.data(), B.data(), 16), 0);
  // Flips each of the 16 * 8 bits in turn on a fresh copy, so a comparison that skipped a byte or
  // masked a bit would fail.
  for (int Bit = 0; Bit < 128; ++Bit) {
    auto Flipped = B;
    Flipped[Bit / 8] ^= static_cast<uint8_t>(1 << (Bit % 8));
    EXPECT_NE(ConstantTimeDiff(A.data(), Flipped.data(), 16), 0) << "bit " << Bit;
  }
}

TEST(ByteRoutines, BigEndianStores) {
  uint8_t Buf[12] = {};
  // The two stores overlap. The first writes bytes 1 to 4, and the second starts at byte 4 and
  // replaces the 0x04 there with 0x0A. Byte 0 stays zero.
  PutUInt32BE(0x01020304u, Buf, 1);
  PutUInt64BE(0x0A0B0C0D0E0F1011ULL, Buf, 4);
  const uint8_t Expected[12] = {0, 1, 2, 3, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F, 0x10, 0x11};
  EXPECT_EQ(std::memcmp(Buf, Expected, 12), 0);
}

TEST(SecureWipe, ZeroesAndReleases) {
  TBytes Secret = {1, 2, 3, 4};
  {
    TWipeGuard Guard(Secret);
  }
  // The guard overwrites the contents but keeps the length, unlike SecureRelease below, which
  // leaves the array empty.
  EXPECT_EQ(Secret, TBytes(4, 0));
  Secret = {9, 9};
  SecureRelease(Secret);
  EXPECT_TRUE(Secret.empty());
  SecureWipe(nullptr, 5);  // ignored
}

// The guard over several arrays in the shape its callers use: fill, maybe
// fail, dismiss at the end.  Every array is zeroed in place (its size kept)
// on a normal exit and on an exception, even one thrown where a dismiss
// would have come later; only a dismiss that runs keeps the bytes.
TEST(SecureWipe, GuardCoversEveryArrayOnEveryPathUntilDismissed) {
  struct TCase {
    const char* Name;
    bool Fail;
    bool Dismiss;
    bool Wiped;
  };
  const TCase Cases[] = {
      {"normal exit", false, false, true},
      {"exception", true, false, true},
      {"dismissed", false, true, false},
      {"exception before the dismiss", true, true, true},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    // Three different lengths show that each array is wiped over its own size.
    TBytes First = {1, 2, 3}, Second = {4, 5, 6, 7}, Third = {8};
    const TBytes FirstBefore = First, SecondBefore = Second, ThirdBefore = Third;
    bool Thrown = false;
    try {
      // The guard lives inside the try block, so unwinding destroys it before the handler runs and
      // the arrays can be checked afterwards.
      TWipeGuard Guard(First, Second, Third);
      // The throw comes before the dismiss. In the last case Dismiss is therefore never reached
      // and the arrays must be wiped.
      if (Case.Fail) throw std::runtime_error("step failed");
      if (Case.Dismiss) Guard.Dismiss();
    } catch (const std::runtime_error&) {
      Thrown = true;
    }
    EXPECT_EQ(Thrown, Case.Fail);
    EXPECT_EQ(First, Case.Wiped ? TBytes(3, 0) : FirstBefore);
    EXPECT_EQ(Second, Case.Wiped ? TBytes(4, 0) : SecondBefore);
    EXPECT_EQ(Third, Case.Wiped ? TBytes(1, 0) : ThirdBefore);
  }
}

// Bytes 0 to 32 are blank at the ends; DEL and bytes above 127 (UTF-8,
// negative as plain char) are text, and blanks inside stay.
TEST(TextTrim, BlankIsZeroToThirtyTwoAtTheEndsOnly) {
  using namespace std::string_view_literals;
  struct TCase {
    std::string_view Text, Both, Right;
  };
  // The sv suffix keeps embedded zero bytes, which a conversion from a plain character pointer
  // would take as the end of the text.
  const TCase Cases[] = {
      {""sv, ""sv, ""sv},
      {" \t\r\n\0\x1f "sv, ""sv, ""sv},
      {"a"sv, "a"sv, "a"sv},
      {" \t a b \r\n"sv, "a b"sv, " \t a b"sv},
      {"\0x\0"sv, "x"sv, "\0x"sv},
      {"\x7f x \x7f"sv, "\x7f x \x7f"sv, "\x7f x \x7f"sv},
      {" \xc3\xa9 "sv, "\xc3\xa9"sv, " \xc3\xa9"sv},
      {"\xa0x\xa0"sv, "\xa0x\xa0"sv, "\xa0x\xa0"sv},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(testing::PrintToString(std::string(Case.Text)));
    EXPECT_EQ(TrimControlAndSpace(Case.Text), Case.Both);
    EXPECT_EQ(TrimRightControlAndSpace(Case.Text), Case.Right);
  }
}

}  // namespace
}  // namespace Kinlet::Crypto
