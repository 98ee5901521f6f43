// The cache worker walking 200,000-row trees while this thread, the GUI
// thread, keeps working on them: selecting, checking, hot-tracking,
// initialising (which sets state bits in the very words the worker reads),
// and now and then changing the structure, which must stop the worker first.
// Meant for ThreadSanitizer (scripts/tsan): a shared field without its
// atomic or a list without its lock shows up as a data race here.  Under
// the other builds it checks that every build that lands is right.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "vellum/tests/fake_vellum_host.h"
#include "vellum/tests/reference_rows.h"
#include "vellum/tests/test_tree.h"
#include "vellum/tests/tree_invariants.h"
#include "vellum/tests/worker_harness.h"

namespace Vellum::Testing {
namespace {

constexpr uint32_t Rows = 200000;

// A list whose owner answers initialisation: every 50th row has children.
void Prepare(TTestTree& Tree) {
  Tree.SetNodeDataSize(8);
  Tree.OnInitNode = [](TBaseVellumTree* Sender, PVellumNode, PVellumNode Node, TVellumNodeInitStates& States) {
    if (Node->Index % 50 == 0) States.Include(ivsHasChildren);
    static_cast<TTestTree*>(Sender)->SetKey(Node, Node->Index);
  };
  Tree.OnInitChildren = [](TBaseVellumTree*, PVellumNode, uint32_t& Count) { Count = 3; };
  Tree.BeginUpdate();
  Tree.SetRootNodeCount(Rows);
  Tree.EndUpdate();
}

PVellumNode NthTopLevel(TTestTree& Tree, uint32_t N) {
  PVellumNode Run = Tree.GetFirstChildNoInit(nullptr);
  while (Run && N-- > 0) Run = Run->NextSibling;
  return Run;
}

TEST(WorkerStress, OwnerThreadWorksOnTreesWhileTheWorkerBuildsTheirCaches) {
  TWorkerHarness Worker;
  TFakeVellumHost Host;
  TTestTree First(&Host), Second(&Host);
  Prepare(First);
  Prepare(Second);
  // Nodes to touch, picked once from the top level (they stay: structural
  // changes below add and delete only other nodes).
  std::mt19937 Random(7);
  std::vector<PVellumNode> Picks[2];
  TTestTree* Trees[2] = {&First, &Second};
  for (int T = 0; T < 2; ++T)
    for (int I = 0; I < 64; ++I) Picks[T].push_back(NthTopLevel(*Trees[T], 1 + Random() % (Rows - 10)));

  uint32_t Landed = 0;
  for (int Step = 0; Step < 3000; ++Step) {
    const int T = Step % 2;
    TTestTree& Tree = *Trees[T];
    PVellumNode Node = Picks[T][Random() % Picks[T].size()];
    switch (Random() % 8) {
      case 0:
        Tree.SetSelected(Node, !Tree.GetSelected(Node));
        break;
      case 1: {  // hot tracking moves the hot node and tells the owner
        PVellumNode Old = Tree.Remembered().Hot;
        Tree.Remembered().Hot = Node;
        Tree.DoHotChange(Old, Node);
        break;
      }
      case 2:
        Tree.ReinitNode(Node, false);
        break;
      case 3:
        Tree.SetCheckType(Node, ctCheckBox);
        Tree.SetCheckState(Node, Tree.GetCheckState(Node) == csCheckedNormal ? csUncheckedNormal : csCheckedNormal);
        break;
      case 4:
        (void)Tree.GetNodeData(Node);
        Tree.SetDisabled(Node, !Tree.GetDisabled(Node));
        break;
      case 5:
        if (Step % 40 < 2) Tree.ToggleNode(Node);  // structure: a few rows come or go
        break;
      case 6:
        if (Step % 50 < 2) Tree.SetNodeHeight(Node, 10 + Random() % 30);
        break;
      default:
        if (Step % 60 < 2) {
          Tree.SetIsFiltered(Node, !Tree.GetIsFiltered(Node));
        } else if (Step % 70 < 2) {
          // Add a row at the end and delete it again.
          Tree.DeleteNode(Tree.AddChild(nullptr));
        }
        break;
    }
    if (Step % 16 == 0) Worker.Dispatcher.Drain();
    // Now and then wait for a build to land and check it.
    if (Step % 500 == 499) {
      ASSERT_TRUE(Worker.DrainUntilCacheUsable(Tree)) << "step " << Step;
      const std::vector<TRow> Expected = ReferenceRows(Tree);
      const auto& Cache = Tree.PositionCache();
      ASSERT_EQ(Cache.size(), (Expected.size() + CacheThreshold - 1) / CacheThreshold);
      for (size_t I = 0; I < Cache.size(); ++I) {
        ASSERT_EQ(Cache[I].Node, Expected[I * CacheThreshold].Node) << "step " << Step << " entry " << I;
        ASSERT_EQ(Cache[I].AbsoluteTop, Expected[I * CacheThreshold].Top) << "step " << Step << " entry " << I;
      }
      ++Landed;
    }
  }
  EXPECT_EQ(Landed, 6u);
  EXPECT_EQ(TTreeInvariants(First).Check(), "");
  EXPECT_EQ(TTreeInvariants(Second).Check(), "");
}

}  // namespace
}  // namespace Vellum::Testing
