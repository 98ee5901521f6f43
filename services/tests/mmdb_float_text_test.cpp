// The quick text of a database double against the one it stands in for:
// whatever ShortFloatText gives must be what TJsonNode::SetFloat writes.
#include "services/mmdb_float_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>

#include "core/formats/json_document.h"

namespace Meterix {
namespace {

std::string SlowText(double Value) {
  TJsonNode Node(TJsonKind::jkNumber);
  Node.SetFloat(Value);
  return std::string(Node.Value());
}

// True when the quick text was given; a given text must be the slow one.
bool ExpectSameText(double Value) {
  std::string Text;
  if (!ShortFloatText(Value, Text)) return false;
  EXPECT_EQ(Text, SlowText(Value)) << std::hexfloat << Value;
  return true;
}

TEST(MmdbFloatText, EdgesOfEveryLayoutMatchTheGeneralFormat) {
  const double Cases[] = {0.0, -0.0, 1.0, -1.0, 0.5, 0.1, 0.0001, 0.00001, 0.00012345, 1e-5, 1e-300, 5e-324,
                          2.2250738585072014e-308, 123456789012345.0, 999999999999999.0, 1e15, 1e16, 1e20, 1.5e15,
                          12345678901234.5, 100.0, 1e14, 47.6062, -122.3321, 3.14159265358979, 1e308,
                          std::numeric_limits<double>::max(), 0.1 + 0.2, 1.0 / 3.0};
  for (const double V : Cases) ExpectSameText(V);
  // Short decimals take the quick way.
  for (const double V : {0.0, -0.0, 1.0, 47.6062, -122.3321, 0.00012345, 999999999999999.0, 1e14, 1e-9})
    EXPECT_TRUE(ExpectSameText(V)) << V;
  // 17 digits do not.
  std::string Text;
  EXPECT_FALSE(ShortFloatText(0.1 + 0.2, Text));
  EXPECT_FALSE(ShortFloatText(1.0 / 3.0, Text));
}

TEST(MmdbFloatText, RandomDoublesMatchTheGeneralFormat) {
  std::mt19937_64 Gen(7);
  int Quick = 0;
  for (int I = 0; I < 200000; ++I) {
    // Any bit pattern, and decimals of a few digits as databases hold them
    // (coordinates, radii).
    const uint64_t Bits = Gen();
    double Any;
    std::memcpy(&Any, &Bits, sizeof Any);
    if (std::isfinite(Any)) ExpectSameText(Any);
    const double Short = double(int64_t(Gen() % 2000000) - 1000000) / std::pow(10.0, double(Gen() % 12));
    Quick += ExpectSameText(Short);
  }
  EXPECT_GT(Quick, 150000) << "short decimals should mostly take the quick way";
}

}  // namespace
}  // namespace Meterix
