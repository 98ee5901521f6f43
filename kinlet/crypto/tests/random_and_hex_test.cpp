// The system random fill and the hexadecimal text helpers.
#include <gtest/gtest.h>

#include <set>

#include "kinlet/crypto/crypto.h"
#include "kinlet/crypto/hex_text.h"
#include "kinlet/crypto/system_random.h"

namespace Kinlet::Crypto {
namespace {

template <typename F>
std::string ErrorText(F&& Call) {
  try {
    Call();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "<no exception>";
}

TEST(SystemRandom, ArgumentRules) {
  EXPECT_NO_THROW(FillRandom(nullptr, 0));
  EXPECT_EQ(ErrorText([] { FillRandom(nullptr, 1); }), "Random buffer must not be nil");
  EXPECT_EQ(ErrorText([] { FillRandom(nullptr, -1); }), "Random byte count must not be negative");
  TBytes eight(8);
  EXPECT_NO_THROW(FillRandom(eight, 8, 0));
  EXPECT_EQ(ErrorText([&] { FillRandom(eight, 4, 5); }), "Random buffer range is out of bounds");
  EXPECT_EQ(ErrorText([&] { FillRandom(eight, -1, 1); }), "Random buffer range is out of bounds");
  EXPECT_EQ(ErrorText([&] { FillRandom(eight, 9, 0); }), "Random buffer range is out of bounds");
}

TEST(SystemRandom, RangeFillLeavesTheRestAlone) {
  // 24 random bytes are all zero with probability 2^-192.
  TBytes data(40, 0);
  FillRandom(data, 8, 24);
  EXPECT_EQ(TBytes(data.begin(), data.begin() + 8), TBytes(8, 0));
  EXPECT_EQ(TBytes(data.begin() + 32, data.end()), TBytes(8, 0));
  EXPECT_NE(TBytes(data.begin() + 8, data.begin() + 32), TBytes(24, 0));
}

TEST(SystemRandom, ThreeMebibytesAreThreeRequests) {
  std::vector<size_t> requests;
  TBytes data(3 * 1048576, 0);
  Detail::FillRandomWith(data.data(), static_cast<int64_t>(data.size()), [&](uint8_t* p, size_t n) {
    requests.push_back(n);
    return Detail::GetrandomRequest(p, n);
  });
  EXPECT_EQ(requests, (std::vector<size_t>{1048576, 1048576, 1048576}));
  // Every mebibyte was really filled: each has many distinct byte values.
  for (int m = 0; m < 3; ++m) {
    std::set<uint8_t> seen(data.begin() + m * 1048576, data.begin() + m * 1048576 + 4096);
    EXPECT_GT(seen.size(), 200u);
  }
}

TEST(SystemRandom, FailedRequestRaisesAndKeepsFilledBytes) {
  TBytes data(1048576 + 10, 0);
  int calls = 0;
  EXPECT_EQ(ErrorText([&] {
              Detail::FillRandomWith(data.data(), static_cast<int64_t>(data.size()), [&](uint8_t* p, size_t n) {
                if (++calls == 2) return false;
                std::fill(p, p + n, 0xAB);
                return true;
              });
            }),
            "System entropy request failed");
  EXPECT_EQ(data.front(), 0xAB);
  EXPECT_EQ(data.back(), 0);
}

TEST(SystemRandom, FacadeRandomBytes) {
  EXPECT_TRUE(RandomBytes(0).empty());
  EXPECT_EQ(ErrorText([] { RandomBytes(-1); }), "Random byte count must not be negative");
  const TBytes a = RandomBytes(32), b = RandomBytes(32);
  EXPECT_EQ(a.size(), 32u);
  EXPECT_NE(a, b);
  TBytes viaObject(16, 0);
  SystemRandom().GetBytes(viaObject, 0, 16);
  EXPECT_NE(viaObject, TBytes(16, 0));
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
  EXPECT_EQ(ErrorText([] { BytesToHex({1}, ""); }), "Hexadecimal separator must be one character");
  EXPECT_THROW(BytesToHex({1}, "::"), std::invalid_argument);
}

TEST(HexText, HexToBytes) {
  EXPECT_EQ(HexToBytes("ABC"), (TBytes{0x0A, 0xBC}));
  EXPECT_EQ(HexToBytes("00ff10"), (TBytes{0x00, 0xFF, 0x10}));
  EXPECT_TRUE(HexToBytes("").empty());
  EXPECT_EQ(ErrorText([] { HexToBytes("AB CD"); }), "Invalid hexadecimal character:  ");
  EXPECT_THROW(HexToBytes("0x12"), EConvertError);
}

TEST(HexText, AnsiToWideChars) {
  EXPECT_EQ(AnsiToWideChars("Az"), (std::vector<char16_t>{u'A', u'z'}));
  EXPECT_EQ(AnsiToWideChars("\xC3\xA9\xE2\x82\xAC"), (std::vector<char16_t>{0x00E9, 0x20AC}));
  EXPECT_EQ(AnsiToWideChars("\xF0\x9F\x98\x80"), (std::vector<char16_t>{0xD83D, 0xDE00}));
  EXPECT_EQ(AnsiToWideChars("a\xFFz"), (std::vector<char16_t>{u'a', 0xFFFD, u'z'}));
  EXPECT_EQ(AnsiToWideChars("\xC3"), (std::vector<char16_t>{0xFFFD}));
  EXPECT_TRUE(AnsiToWideChars("").empty());
}

}  // namespace
}  // namespace Kinlet::Crypto
