// Every node reference the tree keeps is dropped when its node is freed.
// Built with AddressSanitizer, a freed node block is poisoned, so each test
// frees the remembered node and then runs the path that would read it: a
// forgotten reference fails there with use-after-poison, not by chance later.
#include <gtest/gtest.h>

#include <vector>

#include "vellum/tests/fake_vellum_host.h"
#include "vellum/tests/test_tree.h"

namespace Vellum::Testing {
namespace {

TEST(RememberedNodes, TheDeferredChangeNoLongerReportsAFreedNode) {
  std::vector<PVellumNode> Reported;
  TFakeVellumHost Host;
  TTestTree Tree(&Host);
  Host.Tree = &Tree;
  Tree.SetChangeDelay(100);
  Tree.SetRootNodeCount(3);
  PVellumNode Node = Tree.GetFirst();
  Tree.OnChange = [&](TBaseVellumTree* T, PVellumNode N) {
    if (N) T->GetNodeData(N);  // what an owner does with the node it is told about
    Reported.push_back(N);
  };
  Tree.Change(Node);
  Tree.DeleteNode(Node);
  Host.AdvanceClock(100);
  EXPECT_EQ(Reported, std::vector<PVellumNode>{nullptr});
}

TEST(RememberedNodes, TheNextNodeToSelectIsForgottenWithItsNode) {
  TFakeVellumHost Host;
  TTestTree Tree(&Host);
  auto S = Tree.TreeOptions().SelectionOptions();
  S.Include(toAlwaysSelectNode);
  Tree.TreeOptions().SetSelectionOptions(S);
  Tree.SetRootNodeCount(3);
  std::vector<PVellumNode> Top = ChildrenOf(Tree, nullptr);
  Tree.SetSelected(Top[0], true);
  Tree.RemoveFromSelection(Top[0]);
  ASSERT_EQ(Tree.Remembered().NextToSelect, Top[1]);
  Tree.DeleteNode(Top[1]);  // ends by making sure something is selected
  EXPECT_EQ(Tree.SelectedCount(), 0u);
  Host.HasFocus = true;
  Tree.EnsureNodeSelected();
  EXPECT_TRUE(Tree.GetSelected(Top[0])) << "with the focus, the first visible node";
}

TEST(RememberedNodes, TheRangeAnchorOfASiblingConstraintIsForgotten) {
  TTestTree Tree;
  auto S = Tree.TreeOptions().SelectionOptions();
  S += {toMultiSelect, toSiblingSelectConstraint};
  Tree.TreeOptions().SetSelectionOptions(S);
  PVellumNode Parent = Tree.AddChild(nullptr);
  PVellumNode A = Tree.AddChild(Parent);
  PVellumNode B = Tree.AddChild(Parent);
  Tree.SetSelected(A, true);
  ASSERT_EQ(Tree.RangeAnchor(), A);
  Tree.DeleteNode(A);
  Tree.SetSelected(B, true);  // reads the anchor's parent
  EXPECT_TRUE(Tree.GetSelected(B));
}

using TReference = PVellumNode TTestTree::TRememberedNodes::*;

TEST(RememberedNodes, EveryReferenceIsDroppedWhenItsNodeGoes) {
  const std::pair<const char*, TReference> References[] = {
      {"last changed", &TTestTree::TRememberedNodes::LastChanged},
      {"pending structure", &TTestTree::TRememberedNodes::PendingStructure},
      {"next to select", &TTestTree::TRememberedNodes::NextToSelect},
      {"hot", &TTestTree::TRememberedNodes::Hot},
      {"drop target", &TTestTree::TRememberedNodes::DropTarget},
      {"last search hit", &TTestTree::TRememberedNodes::LastSearchHit},
      {"check", &TTestTree::TRememberedNodes::Check},
      {"height tracking", &TTestTree::TRememberedNodes::HeightTracking},
      {"hint", &TTestTree::TRememberedNodes::Hint},
      {"last hit", &TTestTree::TRememberedNodes::LastHit},
      {"last structure changed", &TTestTree::TRememberedNodes::LastStructureChanged},
      {"last drag target", &TTestTree::TRememberedNodes::LastDragTarget},
  };
  for (const auto& [Name, Reference] : References) {
    for (int Way = 0; Way < 3; ++Way) {
      TTestTree Tree;
      PVellumNode Parent = Tree.AddChild(nullptr);
      PVellumNode Node = Tree.AddChild(Parent);
      Tree.AddChild(nullptr);
      Tree.Remembered().*Reference = Node;
      if (Way == 0) Tree.DeleteNode(Node);
      if (Way == 1) Tree.DeleteNode(Parent);
      if (Way == 2) Tree.SetChildCount(Parent, 0);
      PVellumNode Left = Tree.Remembered().*Reference;
      if (Left) {
        volatile uint16_t Read = Left->States.ToBits();  // the path that would read it
        (void)Read;
      }
      EXPECT_EQ(Left, nullptr) << Name << ", way " << Way;
    }
  }
}

}  // namespace
}  // namespace Vellum::Testing
