// Thousands of random operations, in and out of update brackets, each
// followed by the full recomputation of every count, height, index, link,
// flag and the selection.  A failure names the seed and the step.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "vellum/tests/fake_vellum_host.h"
#include "vellum/tests/test_tree.h"
#include "vellum/tests/tree_invariants.h"
#include "vellum/tests/tree_random_ops.h"

namespace Vellum::Testing {
namespace {

void RunSeed(uint32_t Seed, size_t Steps, bool WithHost) {
  TFakeVellumHost Host;
  TTestTree Tree(WithHost ? &Host : nullptr);
  Host.Tree = &Tree;
  TRandomTreeOps Ops(Tree);
  std::mt19937 Random(Seed);
  std::vector<uint8_t> Bytes(3);
  for (size_t I = 0; I < Steps; ++I) {
    for (uint8_t& B : Bytes) B = static_cast<uint8_t>(Random());
    std::string What;
    Ops.Step(Bytes.data(), Bytes.size(), &What);
    if (WithHost && I % 16 == 0) Host.AdvanceClock(Random() % 200);
    const std::string Fault = TTreeInvariants(Tree).Check();
    ASSERT_EQ(Fault, "") << "seed " << Seed << ", step " << I << " (" << What << ")";
    // Outside brackets the view never stands past the content.
    if (WithHost && Tree.UpdateCount() == 0) {
      const int64_t Lowest = std::min<int64_t>(0, int64_t{Tree.RowAreaHeight()} - int64_t(Tree.VerticalRange()));
      ASSERT_LE(Tree.OffsetY(), 0) << "seed " << Seed << ", step " << I << " (" << What << ")";
      ASSERT_GE(Tree.OffsetY(), Lowest) << "seed " << Seed << ", step " << I << " (" << What << ")";
    }
  }
  Ops.Finish();
  ASSERT_EQ(TTreeInvariants(Tree).Check(), "") << "seed " << Seed << " after closing the brackets";
}

TEST(RandomOperations, EveryStepKeepsTheInvariants) {
  for (uint32_t Seed = 1; Seed <= 12; ++Seed) RunSeed(Seed, 1500, Seed % 2 == 0);
}

TEST(RandomOperations, DelayedChangesOnTheFakeClockKeepTheInvariants) {
  TFakeVellumHost Host;
  TTestTree Tree(&Host);
  Host.Tree = &Tree;
  Tree.SetChangeDelay(100);
  TRandomTreeOps Ops(Tree);
  std::mt19937 Random(99);
  uint8_t Bytes[3];
  for (int I = 0; I < 3000; ++I) {
    for (uint8_t& B : Bytes) B = static_cast<uint8_t>(Random());
    std::string What;
    Ops.Step(Bytes, 3, &What);
    Host.AdvanceClock(Random() % 60);
    ASSERT_EQ(TTreeInvariants(Tree).Check(), "") << "step " << I << " (" << What << ")";
  }
}

}  // namespace
}  // namespace Vellum::Testing
