// Errors, argument checks, the owning list, the word copy and the byte
// routines shared by the engines.
#include <gtest/gtest.h>

#include <array>

#include "kinlet/crypto/byte_routines.h"
#include "kinlet/crypto/crypto_buffer.h"
#include "kinlet/crypto/crypto_checks.h"
#include "kinlet/crypto/crypto_error.h"
#include "kinlet/crypto/crypto_object_list.h"
#include "kinlet/crypto/secure_wipe.h"

namespace Kinlet::Crypto {
namespace {

using C = TKinletCryptoErrorCode;

template <typename F>
std::string CryptoErrorText(F&& Call) {
  try {
    Call();
  } catch (const EKinletCryptoError& e) {
    EXPECT_EQ(e.ErrorCode, C::seInternalError);
    return e.what();
  } catch (...) {
    return "<other exception>";
  }
  return "<no exception>";
}

TEST(CryptoError, CodesCarryTheirTexts) {
  const auto e = EKinletCryptoError::CreateCode(C::seValueHasNoInverse);
  EXPECT_STREQ(e.what(), "The integer has no modular inverse");
  EXPECT_EQ(e.ErrorCode, C::seValueHasNoInverse);
  EXPECT_EQ(EKinletCryptoError::Create("anything").ErrorCode, C::seInternalError);
  EXPECT_STREQ(KinletCryptoErrorText(C::seInternalError), "An internal cryptographic operation failed");
  EXPECT_STREQ(KinletCryptoErrorText(C::seElementNotFound), "ASN.1 element was not found");
  EXPECT_STREQ(KinletCryptoErrorText(C::seInvalidIntegerRadix), "Radix must be in the range 2..36");

  const auto f = EKinletCryptoError::CreateFmt("%s size is %d%%", {"Key", "7"}, C::seInvalidInputArgs);
  EXPECT_STREQ(f.what(), "Key size is 7%");
  EXPECT_EQ(f.ErrorCode, C::seInvalidInputArgs);
}

TEST(CryptoError, AuthenticationErrorIsACryptoError) {
  try {
    throw EKinletCryptoAuthenticationError::Create("Authentication tag mismatch");
  } catch (const EKinletCryptoError& e) {
    EXPECT_NE(dynamic_cast<const EKinletCryptoAuthenticationError*>(&e), nullptr);
    EXPECT_EQ(e.ErrorCode, C::seInternalError);
  }
  const auto a = EKinletCryptoAuthenticationError::CreateCode(C::seInvalidDataFormat);
  EXPECT_STREQ(a.what(), "The input data has an invalid format");
}

TEST(CryptoChecks, BufferRange) {
  const TBytes empty, eight(8);
  EXPECT_NO_THROW(CheckBufferRange(empty, 0, 0));
  EXPECT_NO_THROW(CheckBufferRange(eight, 8, 0));
  EXPECT_NO_THROW(CheckBufferRange(eight, 3, 5));
  for (auto [offset, count] : {std::pair{1, 0}, {-1, 0}, {0, -1}, {4, 5}, {9, 0}, {0x7fffffff, 0x7fffffff}})
    EXPECT_EQ(CryptoErrorText([&] { CheckBufferRange(offset == 1 ? empty : eight, offset, count); }),
              "Buffer range is out of bounds")
        << offset << "," << count;
}

TEST(CryptoChecks, BufferInThatOrder) {
  uint8_t byte = 0;
  EXPECT_NO_THROW(CheckBuffer(nullptr, 0));
  EXPECT_NO_THROW(CheckBuffer(&byte, 1));
  EXPECT_EQ(CryptoErrorText([] { CheckBuffer(nullptr, -1); }), "Buffer size must not be negative");
  EXPECT_EQ(CryptoErrorText([] { CheckBuffer(nullptr, 5); }), "Buffer must not be nil");
  EXPECT_EQ(CryptoErrorText([] { CheckBuffer(nullptr, 2147483648LL); }), "Buffer must not be nil");
  EXPECT_EQ(CryptoErrorText([&] { CheckBuffer(&byte, 2147483648LL); }), "Buffer size exceeds the supported limit");
  EXPECT_NO_THROW(CheckBuffer(&byte, 2147483647LL));  // only checked, never read
  EXPECT_NO_THROW(CheckSizeLimit(TBytes(10), "Key"));
}

struct TCounted {
  explicit TCounted(int& Alive) : Alive(Alive) { ++Alive; }
  ~TCounted() { --Alive; }
  int& Alive;
};

TEST(CryptoObjectList, FreesWhatLeavesIt) {
  int alive = 0;
  {
    TKinletCryptoObjectList<TCounted> list;
    list.Add(std::make_unique<TCounted>(alive));
    TCounted* second = list.Add(std::make_unique<TCounted>(alive));
    list.Insert(0, std::make_unique<TCounted>(alive));
    list.Add(std::make_unique<TCounted>(alive));
    EXPECT_EQ(alive, 4);
    EXPECT_EQ(list.IndexOf(second), 2);
    list.Delete(0);
    EXPECT_EQ(alive, 3);
    EXPECT_EQ(list.Remove(second), 1);
    EXPECT_EQ(alive, 2);
    EXPECT_EQ(list.Remove(second), -1);
    EXPECT_THROW(list.Delete(5), std::out_of_range);
    list.Clear();
    EXPECT_EQ(alive, 0);
    list.Add(std::make_unique<TCounted>(alive));
  }
  EXPECT_EQ(alive, 0);
}

TEST(CryptoBuffer, BlockCopyChecksSourceThenDestination) {
  std::vector<uint32_t> source = {0x03020100, 0x07060504, 0x0b0a0908};
  std::vector<uint32_t> dest(3, 0xFFFFFFFF);
  TKinletCryptoBuffer::BlockCopy(source, 1, dest, 2, 6);
  // Source bytes 1..6 land on destination bytes 2..7 (little-endian words).
  EXPECT_EQ(dest[0], 0x0201FFFFu);
  EXPECT_EQ(dest[1], 0x06050403u);
  EXPECT_EQ(dest[2], 0xFFFFFFFFu);

  std::vector<uint32_t> oneWord(1);
  try {
    TKinletCryptoBuffer::BlockCopy(source, 0, oneWord, 0, 8);
    ADD_FAILURE() << "no exception";
  } catch (const std::out_of_range& e) {
    EXPECT_STREQ(e.what(), "Destination buffer range is out of bounds");
  }
  try {
    TKinletCryptoBuffer::BlockCopy(oneWord, 0, oneWord, 0, 8);  // both bad: the source is named
    ADD_FAILURE() << "no exception";
  } catch (const std::out_of_range& e) {
    EXPECT_STREQ(e.what(), "Source buffer range is out of bounds");
  }
  EXPECT_NO_THROW(TKinletCryptoBuffer::BlockCopy(source, 12, oneWord, 4, 0));
}

TEST(ByteRoutines, RotationsAndSwaps) {
  EXPECT_EQ(RotateLeft32(0x80000001u, 1), 0x00000003u);
  EXPECT_EQ(RotateLeft32(0x12345678u, 32), 0x12345678u);
  EXPECT_EQ(RotateLeft32(0x12345678u, 36), 0x23456781u);
  EXPECT_EQ(SwapEndian32(0x11223344u), 0x44332211u);
  EXPECT_EQ(SwapEndian64(0x1122334455667788ULL), 0x8877665544332211ULL);
  uint32_t words[2] = {0x11223344u, 0xAABBCCDDu};
  SwapEndian32(words, words, 2);
  EXPECT_EQ(words[0], 0x44332211u);
  EXPECT_EQ(words[1], 0xDDCCBBAAu);
  uint64_t longs[1] = {0x0102030405060708ULL}, out[1];
  SwapEndian64(longs, out, 1);
  EXPECT_EQ(out[0], 0x0807060504030201ULL);
}

TEST(ByteRoutines, XorBytesTouchesOnlyItsRange) {
  std::array<uint32_t, 6> buffer{};
  const uint8_t data[7] = {1, 2, 3, 4, 5, 6, 7};
  XorBytes(buffer.data(), 2, data, 7);
  const auto* bytes = reinterpret_cast<const uint8_t*>(buffer.data());
  for (int i = 0; i < 24; ++i) EXPECT_EQ(bytes[i], (i >= 8 && i <= 14) ? i - 7 : 0) << "byte " << i;
  XorBytes(nullptr, 0, data, 7);  // ignored
}

TEST(ByteRoutines, ConstantTimeDiffSeesEveryBit) {
  std::array<uint8_t, 16> a{}, b{};
  for (int i = 0; i < 16; ++i) a[i] = b[i] = static_cast<uint8_t>(i * 37);
  EXPECT_EQ(ConstantTimeDiff(a.data(), b.data(), 16), 0);
  for (int bit = 0; bit < 128; ++bit) {
    auto c = b;
    c[bit / 8] ^= static_cast<uint8_t>(1 << (bit % 8));
    EXPECT_NE(ConstantTimeDiff(a.data(), c.data(), 16), 0) << "bit " << bit;
  }
}

TEST(ByteRoutines, BigEndianStores) {
  uint8_t buf[12] = {};
  PutUInt32BE(0x01020304u, buf, 1);
  PutUInt64BE(0x0A0B0C0D0E0F1011ULL, buf, 4);
  const uint8_t expected[12] = {0, 1, 2, 3, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F, 0x10, 0x11};
  EXPECT_EQ(std::memcmp(buf, expected, 12), 0);
}

TEST(SecureWipe, ZeroesAndReleases) {
  TBytes secret = {1, 2, 3, 4};
  {
    TWipeGuard guard(secret);
  }
  EXPECT_EQ(secret, TBytes(4, 0));
  secret = {9, 9};
  SecureRelease(secret);
  EXPECT_TRUE(secret.empty());
  SecureWipe(nullptr, 5);  // ignored
}

}  // namespace
}  // namespace Kinlet::Crypto
