// The node block: where the user data lies, that every block comes zeroed
// (also one taken from the pool's free list), what the user data size
// defaults to, and that a freed block is poisoned for AddressSanitizer.
#include <gtest/gtest.h>

#include <cstring>

#include "vellum/core/vellum_error.h"
#include "vellum/tests/fake_vellum_host.h"
#include "vellum/tests/test_tree.h"
#include "vellum/tests/tree_invariants.h"

namespace Vellum::Testing {
namespace {

TEST(NodeBlock, UserDataLiesBehindTheInternalAreaInStepsOfEight) {
  TTestTree Tree;
  // Each request is rounded up to a multiple of 8 and the call returns where its area starts. The
  // first 4 bytes take 64 to 71, so the next area starts at 72; its 9 bytes take 16, which gives
  // the total of 24.
  EXPECT_EQ(Tree.AllocateInternalDataArea(4), 64u);  // the string tree's 4 bytes take 8
  EXPECT_EQ(Tree.AllocateInternalDataArea(9), 72u);
  EXPECT_EQ(Tree.TotalInternalDataSize(), 24u);
  PVellumNode Node = Tree.AddChild(nullptr);
  EXPECT_EQ(static_cast<char*>(Tree.GetNodeData(Node)), reinterpret_cast<char*>(Node) + 64 + 24);
  // A node now exists, laid out with 24 internal bytes. Another area would shift the user data of
  // nodes already made, so the request must throw.
  EXPECT_THROW(Tree.AllocateInternalDataArea(8), EVellumTreeError);
}

TEST(NodeBlock, ReusedBlocksComeBackZeroFilled) {
  TTestTree Tree;
  Tree.SetAutoSort(false);
  Tree.OnGetNodeDataSize = [](TBaseVellumTree*, int32_t& Size) { Size = 40; };
  PVellumNode Keep = Tree.AddChild(nullptr);  // keeps the pool alive
  PVellumNode Node = Tree.AddChild(nullptr);
  // Dirties the whole user area, and the check type below dirties the record itself, so a block
  // reused without clearing would show in either part.
  std::memset(Tree.GetNodeData(Node), 0xA5, 40);
  Tree.SetCheckType(Node, ctCheckBox);
  Tree.DeleteNode(Node);
  PVellumNode Again = Tree.AddChild(nullptr);
  // Stops the test if another block came back, since zeros in a block that was never dirtied would
  // prove nothing about reuse.
  ASSERT_EQ(Again, Node) << "the freed block is expected to be taken again";
  const auto* Data = static_cast<const unsigned char*>(Tree.GetNodeData(Again));
  for (int I = 0; I < 40; ++I) ASSERT_EQ(Data[I], 0) << "byte " << I;
  EXPECT_EQ(Again->CheckType, ctNone);
  // The fields that are not zero in a new node are set after the clearing: two state flags, the
  // alignment of 50 and a total count that includes the node itself.
  EXPECT_EQ(Again->States.Load(), TVellumNodeStates({vsVisible, vsOnFreeNodeCallRequired}));
  EXPECT_EQ(Again->Align, 50);
  EXPECT_EQ(Again->TotalCount, 1u);
  (void)Keep;
}

TEST(NodeBlock, UserDataSizeDefaultsToOnePointer) {
  TTestTree Tree;
  int Dummy = 0;
  PVellumNode Node = Tree.AddChild(nullptr, &Dummy);
  EXPECT_EQ(Tree.NodeDataSize(), 8);
  void* Stored = nullptr;
  // The pointer given to AddChild is stored at the start of the user data, so copying its bytes
  // out must give the address of Dummy.
  std::memcpy(&Stored, Tree.GetNodeData(Node), sizeof Stored);
  EXPECT_EQ(Stored, &Dummy);
  // The root has no user data, and a null node is accepted and answered with null.
  EXPECT_EQ(Tree.GetNodeData(Tree.RootNode()), nullptr);
  EXPECT_EQ(Tree.GetNodeData(nullptr), nullptr);
}

TEST(NodeBlock, TooLittleUserDataRefusesAPointerButKeepsTheNode) {
  TTestTree Tree;
  // Four bytes cannot hold the 8-byte pointer that AddChild is asked to store below.
  Tree.SetNodeDataSize(4);
  int Dummy = 0;
  try {
    Tree.AddChild(nullptr, &Dummy);
    FAIL() << "no error";
  } catch (const EVellumTreeError& E) {
    EXPECT_STREQ(E.what(), NoUserDataSpaceMessage);
  }
  // The error comes after the node has been linked in, so a caller that catches it still has one
  // more node in the tree.
  EXPECT_EQ(Tree.RootNodeCount(), 1u);
  Tree.SetNodeDataSize(0);
  EXPECT_EQ(Tree.RootNodeCount(), 1u) << "the nodes are made again at the new size";
  EXPECT_EQ(Tree.GetNodeData(Tree.GetFirst()), nullptr);
}

// Writes a node's whole user data, as its owner may, and says whether the
// other nodes came through unharmed.
void FillUserData(TTestTree& Tree, PVellumNode Node) {
  // Fills as many bytes as the tree reports, not as many as the block was made with. If the two
  // differed, the write would run into the next block, which callers look for through a
  // neighbour's Parent and the invariants.
  std::memset(Tree.GetNodeData(Node), 0xab, static_cast<size_t>(Tree.NodeDataSize()));
}

TEST(NodeBlock, AReadOnlyTreeWithNodesKeepsTheirUserDataSize) {
  TTestTree Tree;
  Tree.SetAutoSort(false);
  Tree.SetNodeDataSize(8);
  Tree.SetRootNodeCount(3);
  // The options are kept aside so that read-only can be lifted again later with the same set.
  auto M = Tree.TreeOptions().MiscOptions();
  Tree.TreeOptions().SetMiscOptions(M + TVellumMiscOptions{toReadOnly});
  Tree.SetNodeDataSize(64);
  EXPECT_EQ(Tree.NodeDataSize(), 8) << "the nodes it cannot drop were made with 8 bytes";
  EXPECT_EQ(Tree.RootNodeCount(), 3u);

  Tree.TreeOptions().SetMiscOptions(M);
  PVellumNode A = Tree.AddChild(nullptr);
  // Made straight after A, so that B's Parent can show a write running past A's user data.
  PVellumNode B = Tree.AddChild(nullptr);
  FillUserData(Tree, A);
  EXPECT_EQ(B->Parent, Tree.RootNode());
  EXPECT_EQ(TTreeInvariants(Tree).Check(), "");
  Tree.DeleteNode(B);

  // Without read-only the nodes are made again at the new size.
  Tree.SetNodeDataSize(64);
  EXPECT_EQ(Tree.NodeDataSize(), 64);
  // Three nodes from the root count plus A; B was deleted above. The count survives the rebuild,
  // but the old node pointers do not, hence the fresh GetFirst below.
  ASSERT_EQ(Tree.RootNodeCount(), 4u);
  FillUserData(Tree, Tree.GetFirst());
  EXPECT_EQ(Tree.GetFirst()->NextSibling->Parent, Tree.RootNode());
  EXPECT_EQ(TTreeInvariants(Tree).Check(), "");
}

TEST(NodeBlock, AReadOnlyTreeWithoutNodesTakesANewSize) {
  TTestTree Tree;
  auto M = Tree.TreeOptions().MiscOptions();
  Tree.TreeOptions().SetMiscOptions(M + TVellumMiscOptions{toReadOnly});
  // With no nodes there is nothing to drop or rebuild, so read-only does not stand in the way of
  // the new size.
  Tree.SetNodeDataSize(64);
  EXPECT_EQ(Tree.NodeDataSize(), 64);
}

TEST(NodeBlock, FreeNodeIsRaisedForNodesThatCarryAPointerEvenUnshown) {
  TTestTree Tree;
  int Dummy = 0;
  Tree.SetAutoSort(false);
  std::vector<PVellumNode> Freed;
  Tree.OnFreeNode = [&](TBaseVellumTree*, PVellumNode Node) { Freed.push_back(Node); };
  PVellumNode WithData = Tree.AddChild(nullptr, &Dummy);
  Tree.AddChild(nullptr);  // never initialised, no data: no event
  // Clearing by hand raises the events while Freed still exists; it is declared after Tree and is
  // therefore destroyed before it.
  Tree.Clear();
  EXPECT_EQ(Freed, std::vector<PVellumNode>{WithData});
}

#if defined(__SANITIZE_ADDRESS__)
// The first node stays alive so that the pool still holds a live block and keeps its memory; the
// read then hits a poisoned block, not released memory. The volatile variable keeps the read from
// being dropped.
TEST(NodeBlockDeathTest, AFreedBlockIsPoisoned) {
  EXPECT_DEATH(
      {
        TTestTree Tree;
        Tree.AddChild(nullptr);
        PVellumNode Node = Tree.AddChild(nullptr);
        Tree.DeleteNode(Node);
        volatile uint32_t Height = Node->NodeHeight;
        (void)Height;
      },
      "use-after-poison");
}
#endif

TEST(NodeBlock, RootAndNewNodesStartAsDocumented) {
  TTestTree Tree;
  PVellumNode Root = Tree.RootNode();
  EXPECT_EQ(Root->States.Load(), TVellumNodeStates({vsInitialized, vsExpanded, vsHasChildren, vsVisible}));
  EXPECT_EQ(Root->NodeHeight, 25);
  EXPECT_EQ(Root->TotalHeight, 25u);
  PVellumNode Node = Tree.AddChild(nullptr);
  EXPECT_EQ(Node->NodeHeight, 25);
  // The parent query gives null for a top-level node, although the node's Parent field points at
  // the root.
  EXPECT_EQ(Tree.GetNodeParent(Node), nullptr);
  EXPECT_EQ(Tree.GetNodeLevel(Node), 0u);
  EXPECT_EQ(Tree.GetNodeLevel(Tree.AddChild(Node)), 1u);
}

TEST(ChildCount, GrowsWithConsecutiveIndexesAndShrinksFromTheEnd) {
  TTestTree Tree;
  PVellumNode Parent = Tree.AddChild(nullptr);
  Tree.SetChildCount(Parent, 3);
  Tree.SetChildCount(Parent, 5);
  std::vector<PVellumNode> Children = ChildrenOf(Tree, Parent);
  ASSERT_EQ(Children.size(), 5u);
  EXPECT_EQ(Children[3]->Index, 3u);
  EXPECT_EQ(Children[4]->Index, 4u);
  Tree.SetChildCount(Parent, 2);
  // Compares pointers, so the first two children must be the same nodes as before. The remaining
  // entries of Children are dangling by now and are not touched.
  EXPECT_EQ(ChildrenOf(Tree, Parent), std::vector<PVellumNode>(Children.begin(), Children.begin() + 2));
  EXPECT_EQ(TTreeInvariants(Tree).Check(), "");
}

TEST(ChildCount, RootCountWrittenWhileLoadingAppearsAfterwards) {
  TTestTree Tree;
  Tree.BeginLoading();
  Tree.SetRootNodeCount(7);
  // While loading, the count is only noted and flagged; the nodes are made in EndLoading.
  EXPECT_EQ(Tree.TotalCount(), 0u);
  EXPECT_TRUE(Tree.TreeStates().Contains(tsNeedRootCountUpdate));
  Tree.EndLoading();
  EXPECT_EQ(Tree.RootNodeCount(), 7u);
  EXPECT_EQ(Tree.VisibleCount(), 7u);
}

struct TDensityCase {
  int32_t Ppi;
  bool GroupView;
  TVellumDensity Density;
  uint32_t Row;
  int32_t Header;
};

TEST(Density, RowAndHeaderHeightsFollowTheScaledTable) {
  // Row heights scale with Ppi / 96 and round half up: compact 18 gives 27 at 144, and expanded 30
  // gives 37.5, so 38, at 120. The header matches the row, and group view doubles it to 54.
  const TDensityCase Cases[] = {
      {144, false, vdCompact, 27, 27},  {144, true, vdCompact, 27, 54}, {144, false, vdExpanded, 45, 45},
      {96, false, vdCompact, 18, 18},   {120, false, vdExpanded, 38, 38},
  };
  for (const TDensityCase& C : Cases) {
    TFakeVellumHost Host;
    // Set before the tree is built on this host, so the tree starts out at this resolution.
    Host.Ppi = C.Ppi;
    TTestTree Tree(&Host);
    if (C.GroupView) Tree.Header().Options.Include(hoGroupView);
    Tree.SetRootNodeCount(3);
    Tree.SetDensity(C.Density);
    EXPECT_EQ(Tree.DefaultNodeHeight(), C.Row) << C.Ppi;
    EXPECT_EQ(Tree.GetFirst()->NodeHeight, C.Row) << C.Ppi;
    EXPECT_EQ(Tree.Header().Height, C.Header) << C.Ppi;
    EXPECT_EQ(Tree.VerticalRange(), 3 * C.Row) << C.Ppi;
    EXPECT_EQ(TTreeInvariants(Tree).Check(), "") << C.Ppi;
  }
}

TEST(Density, WritingStandardBackGivesTheTableValueNotTheConstructorOne) {
  TFakeVellumHost Host;
  Host.Ppi = 144;
  TTestTree Tree(&Host);
  EXPECT_EQ(Tree.DefaultNodeHeight(), 38u);  // scaled 25: 37.5 rounds away from zero
  Tree.SetDensity(vdCompact);
  Tree.SetDensity(vdStandard);
  // The standard row in the density table is 24, so 24 * 1.5 = 36, whereas the constructor scales
  // 25. Going through vdCompact and back does not restore the starting height.
  EXPECT_EQ(Tree.DefaultNodeHeight(), 36u);
  TTestTree Plain;
  EXPECT_EQ(Plain.DefaultNodeHeight(), 25u);
}

struct TAnchorCase {
  TVellumNodeAlignment Alignment;
  uint8_t Align;
  // Heights in pixels handed to GetGlyphAnchor; 0 means the row has no such image.
  int32_t Image, StateImage;
  bool Buttons;
  int32_t Anchor;
};

TEST(GlyphAnchor, FollowsTheAlignmentAndWhatTheRowShows) {
  // Rows 25 high, a 13-pixel button.
  const TAnchorCase Cases[] = {
      {naProportional, 50, 16, 0, true, 13},  // MulDiv(9, 50, 100) = 4.5 -> 5, + 8
      {naProportional, 50, 0, 10, true, 13},  // the state image when no normal image: 8 + 5
      {naProportional, 50, 0, 0, true, 12},   // the button: 6 + 6
      {naProportional, 50, 0, 0, false, 13},  // 12.5 -> 13
      {naProportional, 0, 16, 0, true, 8},
      {naProportional, 100, 0, 0, true, 18},
      {naFromTop, 7, 16, 0, true, 7},
      {naFromBottom, 7, 16, 0, true, 18},
  };
  for (const TAnchorCase& C : Cases) {
    TTestTree Tree;
    Tree.SetNodeAlignment(C.Alignment);
    if (!C.Buttons) {
      auto P = Tree.TreeOptions().PaintOptions();
      P.Exclude(toShowButtons);
      Tree.TreeOptions().SetPaintOptions(P);
    }
    PVellumNode Node = Tree.AddChild(nullptr);
    Node->Align = C.Align;
    EXPECT_EQ(Tree.GetGlyphAnchor(Node, C.Image, C.StateImage), C.Anchor)
        << int(C.Alignment) << " " << int(C.Align) << " " << C.Image << " " << C.StateImage;
  }
  TTestTree Tree;
  EXPECT_EQ(Tree.ButtonSize(), 13);
  // Half of 13 is 6 in whole numbers, and one more pixel is taken off, so an anchor of 12 puts the
  // button's top at 5.
  EXPECT_EQ(Tree.ExpandButtonTop(12), 12 - 6 - 1);
  TFakeVellumHost Host;
  Host.Ppi = 144;
  TTestTree Scaled(&Host);
  EXPECT_EQ(Scaled.ButtonSize(), 19) << "19.5 rounds to 20, lowered to odd";
}

}  // namespace
}  // namespace Vellum::Testing
