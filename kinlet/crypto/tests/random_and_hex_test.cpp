// The system random fill and the hexadecimal text helpers.
#include <gtest/gtest.h>

#include <set>

#include "kinlet/crypto/crypto.h"
#include "kinlet/crypto/hex_text.h"
#include "kinlet/crypto/system_random.h"

namespace Kinlet::Crypto {
namespace {

// Turns the outcome of a call into text, so one comparison proves both that it threw and what it
// said. A call that returns normally yields a marker that matches none of the expected messages.
template <typename F>
std::string ErrorText(F&& Call) {
  try {
    Call();
  } catch (const std::exception& E) {
    return E.what();
  }
  return "<no exception>";
}

TEST(SystemRandom, ArgumentRules) {
  EXPECT_NO_THROW(FillRandom(nullptr, 0));
  EXPECT_EQ(ErrorText([] { FillRandom(nullptr, 1); }), "Random buffer must not be nil");
  // The pointer is null here too, yet the message is about the count: the negative count has to be
  // tested before the null pointer.
  EXPECT_EQ(ErrorText([] { FillRandom(nullptr, -1); }), "Random byte count must not be negative");
  TBytes Eight(8);
  // An offset equal to the size is accepted when the count is zero. Below, 4 + 5 = 9 exceeds the 8
  // bytes, and offset 9 is refused even for an empty range.
  EXPECT_NO_THROW(FillRandom(Eight, 8, 0));
  EXPECT_EQ(ErrorText([&] { FillRandom(Eight, 4, 5); }), "Random buffer range is out of bounds");
  EXPECT_EQ(ErrorText([&] { FillRandom(Eight, -1, 1); }), "Random buffer range is out of bounds");
  EXPECT_EQ(ErrorText([&] { FillRandom(Eight, 9, 0); }), "Random buffer range is out of bounds");
}

TEST(SystemRandom, RangeFillLeavesTheRestAlone) {
  // 24 random bytes are all zero with probability 2^-192.
  TBytes Data(40, 0);
  FillRandom(Data, 8, 24);
  EXPECT_EQ(TBytes(Data.begin(), Data.begin() + 8), TBytes(8, 0));
  EXPECT_EQ(TBytes(Data.begin() + 32, Data.end()), TBytes(8, 0));
  EXPECT_NE(TBytes(Data.begin() + 8, Data.begin() + 32), TBytes(24, 0));
}

TEST(SystemRandom, ThreeMebibytesAreThreeRequests) {
  std::vector<size_t> Requests;
  TBytes Data(3 * 1048576, 0);
  // The request function is passed in, so the test can record each size and still hand the work to
  // the real system call. Its boolean result reports success.
  Detail::FillRandomWith(Data.data(), static_cast<int64_t>(Data.size()), [&](uint8_t* P, size_t N) {
    Requests.push_back(N);
    return Detail::GetrandomRequest(P, N);
  });
  EXPECT_EQ(Requests, (std::vector<size_t>{1048576, 1048576, 1048576}));
  // Every mebibyte was really filled: each has many distinct byte values.
  for (int M = 0; M < 3; ++M) {
    // Among 4096 random bytes, fewer than 0.0001 of the 256 values are expected to be absent, so
    // the bound of 200 leaves a wide margin.
    std::set<uint8_t> Seen(Data.begin() + M * 1048576, Data.begin() + M * 1048576 + 4096);
    EXPECT_GT(Seen.size(), 200u);
  }
}

TEST(SystemRandom, FailedRequestRaisesAndKeepsFilledBytes) {
  // One full request plus ten bytes: the first call fills 1048576 bytes and the second, for the
  // remaining 10, is the one made to fail.
  TBytes Data(1048576 + 10, 0);
  int Calls = 0;
  EXPECT_EQ(ErrorText([&] {
              Detail::FillRandomWith(Data.data(), static_cast<int64_t>(Data.size()), [&](uint8_t* P, size_t N) {
                // Failing before any write keeps the tail at zero, which lets the checks below
                // tell the filled first piece from the untouched rest.
                if (++Calls == 2) return false;
                std::fill(P, P + N, 0xAB);
                return true;
              });
            }),
            "System entropy request failed");
  EXPECT_EQ(Data.front(), 0xAB);
  EXPECT_EQ(Data.back(), 0);
}

TEST(SystemRandom, FacadeRandomBytes) {
  EXPECT_TRUE(RandomBytes(0).empty());
  EXPECT_EQ(ErrorText([] { RandomBytes(-1); }), "Random byte count must not be negative");
  // Two independent draws of 32 bytes coincide with probability 2^-256, so equality would mean a
  // repeated output.
  const TBytes A = RandomBytes(32), B = RandomBytes(32);
  EXPECT_EQ(A.size(), 32u);
  EXPECT_NE(A, B);
  TBytes ViaObject(16, 0);
  SystemRandom().GetBytes(ViaObject, 0, 16);
  EXPECT_NE(ViaObject, TBytes(16, 0));
}

TEST(HexText, DigitValues) {
  EXPECT_EQ(HexDigitValue('0'), 0);
  EXPECT_EQ(HexDigitValue('9'), 9);
  EXPECT_EQ(HexDigitValue('A'), 10);
  EXPECT_EQ(HexDigitValue('f'), 15);
  EXPECT_THROW(HexDigitValue('g'), EConvertError);
}

TEST(HexText, BytesToHexWithSeparator) {
  EXPECT_EQ(BytesToHex({0x0A, 0xFF, 0x00}, ":"), "0A:FF:00");
  EXPECT_EQ(BytesToHex({0x5c}, " "), "5C");
  EXPECT_EQ(BytesToHex({}, ":"), "");
  // The separator is checked even for a single byte, where none would be written.
  EXPECT_EQ(ErrorText([] { BytesToHex({1}, ""); }), "Hexadecimal separator must be one character");
  EXPECT_THROW(BytesToHex({1}, "::"), std::invalid_argument);
}

TEST(HexText, HexToBytes) {
  // An odd number of digits is read as if a zero stood in front: ABC becomes 0A BC.
  EXPECT_EQ(HexToBytes("ABC"), (TBytes{0x0A, 0xBC}));
  EXPECT_EQ(HexToBytes("00ff10"), (TBytes{0x00, 0xFF, 0x10}));
  EXPECT_TRUE(HexToBytes("").empty());
  // The message ends with the offending character itself, here a space, which is why two spaces
  // follow the colon.
  EXPECT_EQ(ErrorText([] { HexToBytes("AB CD"); }), "Invalid hexadecimal character:  ");
  EXPECT_THROW(HexToBytes("0x12"), EConvertError);
}

TEST(HexText, AnsiToWideChars) {
  EXPECT_EQ(AnsiToWideChars("Az"), (std::vector<char16_t>{u'A', u'z'}));
  EXPECT_EQ(AnsiToWideChars("\xC3\xA9\xE2\x82\xAC"), (std::vector<char16_t>{0x00E9, 0x20AC}));
  // A code point above FFFF becomes a surrogate pair. For 1F600, subtracting 10000 leaves F600;
  // its upper ten bits 3D give D83D and its lower ten bits 200 give DE00.
  EXPECT_EQ(AnsiToWideChars("\xF0\x9F\x98\x80"), (std::vector<char16_t>{0xD83D, 0xDE00}));
  // An invalid byte costs one replacement character and decoding resumes at the next byte, so the
  // z survives. A sequence cut off by the end of the text is replaced likewise.
  EXPECT_EQ(AnsiToWideChars("a\xFFz"), (std::vector<char16_t>{u'a', 0xFFFD, u'z'}));
  EXPECT_EQ(AnsiToWideChars("\xC3"), (std::vector<char16_t>{0xFFFD}));
  EXPECT_TRUE(AnsiToWideChars("").empty());
}

}  // namespace
}  // namespace Kinlet::Crypto
