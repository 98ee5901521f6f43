// Assign: a tree takes over another tree's settings - each one that the
// copy covers, the header with its columns, the number of root nodes (not
// the nodes themselves) - and a read-only tree takes nothing.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "vellum/tests/input_fixture.h"

namespace Vellum::Testing {
namespace {

// One copied setting: changes it on a tree away from its default, and
// tells whether two trees agree on it.
struct TSetting {
  // Printed when a check fails, and also compared with "TreeOptions" in the read-only test, so
  // renaming that row breaks the skip there.
  const char* Name;
  // Must leave a value that differs from a fresh tree's. Where the default is a flag or one of two
  // modes, the row flips what it finds instead of writing a constant.
  std::function<void(TBaseVellumTree&)> Change;
  std::function<bool(TBaseVellumTree&, TBaseVellumTree&)> Same;
};

// Builds a Same function from a const getter by calling it on both trees. Settings that sit in a
// sub-object, such as Colors or the header, need a comparison written out in their row.
template <typename T>
std::function<bool(TBaseVellumTree&, TBaseVellumTree&)> SameBy(T (TBaseVellumTree::*Get)() const) {
  // The member pointer is captured by value, so the returned function stays usable after SameBy
  // has returned.
  return [Get](TBaseVellumTree& A, TBaseVellumTree& B) { return (A.*Get)() == (B.*Get)(); };
}

// A made-up non-null address that serves as a recognisable pointer value. No menu exists there, so
// nothing may dereference it.
TVellumPopupMenu* const SomeMenu = reinterpret_cast<TVellumPopupMenu*>(0x1000);

const std::vector<TSetting>& Settings() {
  // Built once and shared by the tests that loop over it. The read-only test applies all rows in
  // turn to a single source, so no row may undo an earlier one.
  static const std::vector<TSetting> List = {
      {"AutoScrollDelay", [](auto& T) { T.SetAutoScrollDelay(777); }, SameBy(&TBaseVellumTree::AutoScrollDelay)},
      {"AutoScrollInterval", [](auto& T) { T.SetAutoScrollInterval(9); }, SameBy(&TBaseVellumTree::AutoScrollInterval)},
      {"ChangeDelay", [](auto& T) { T.SetChangeDelay(333); }, SameBy(&TBaseVellumTree::ChangeDelay)},
      {"CheckImageKind", [](auto& T) { T.SetCheckImageKind(ckFlat); }, SameBy(&TBaseVellumTree::CheckImageKind)},
      {"Color", [](auto& T) { T.SetColor(0x123456); }, SameBy(&TBaseVellumTree::Color)},
      {"Colors", [](auto& T) { T.Colors().Set(ciGridLineColor, 0x654321); },
       [](auto& A, auto& B) { return A.Colors().Get(ciGridLineColor) == B.Colors().Get(ciGridLineColor); }},
      {"DefaultNodeHeight", [](auto& T) { T.SetDefaultNodeHeight(31); }, SameBy(&TBaseVellumTree::DefaultNodeHeight)},
      {"DefaultPasteMode", [](auto& T) { T.SetDefaultPasteMode(amInsertBefore); },
       SameBy(&TBaseVellumTree::DefaultPasteMode)},
      {"DragMode", [](auto& T) { T.SetDragMode(dmAutomatic); }, SameBy(&TBaseVellumTree::DragMode)},
      {"EmptyListMessage", [](auto& T) { T.SetEmptyListMessage("nothing here"); },
       [](auto& A, auto& B) { return A.EmptyListMessage() == B.EmptyListMessage(); }},
      {"Font", [](auto& T) { T.SetFont({"Serif", 19, true, false}); },
       [](auto& A, auto& B) { return A.Font().Name == B.Font().Name && A.Font().Height == B.Font().Height; }},
      {"HintMode", [](auto& T) { T.SetHintMode(T.HintMode() == hmHint ? hmHintAndDefault : hmHint); }, SameBy(&TBaseVellumTree::HintMode)},
      {"HotCursor", [](auto& T) { T.SetHotCursor(-21); }, SameBy(&TBaseVellumTree::HotCursor)},
      {"ImagesWidth", [](auto& T) { T.SetImagesWidth(24); }, SameBy(&TBaseVellumTree::ImagesWidth)},
      {"StateImagesWidth", [](auto& T) { T.SetStateImagesWidth(20); }, SameBy(&TBaseVellumTree::StateImagesWidth)},
      {"Indent", [](auto& T) { T.SetIndent(30); }, SameBy(&TBaseVellumTree::Indent)},
      {"Margin", [](auto& T) { T.SetMargin(9); }, SameBy(&TBaseVellumTree::Margin)},
      {"NodeAlignment", [](auto& T) { T.SetNodeAlignment(naFromTop); }, SameBy(&TBaseVellumTree::NodeAlignment)},
      {"NodeDataSize", [](auto& T) { T.SetNodeDataSize(16); }, SameBy(&TBaseVellumTree::NodeDataSize)},
      {"RootNodeCount", [](auto& T) { T.SetRootNodeCount(7); }, SameBy(&TBaseVellumTree::RootNodeCount)},
      {"SelectionBlendFactor", [](auto& T) { T.SetSelectionBlendFactor(17); },
       SameBy(&TBaseVellumTree::SelectionBlendFactor)},
      {"SelectionCurveRadius", [](auto& T) { T.SetSelectionCurveRadius(5); },
       SameBy(&TBaseVellumTree::SelectionCurveRadius)},
      {"ShowHint", [](auto& T) { T.SetShowHint(!T.ShowHint()); }, SameBy(&TBaseVellumTree::ShowHint)},
      {"PopupMenu", [](auto& T) { T.SetPopupMenu(SomeMenu); }, SameBy(&TBaseVellumTree::PopupMenu)},
      {"TreeOptions", [](auto& T) {
         // M is a copy of the option set, so the new flag reaches the tree only through
         // SetMiscOptions, and the flags already set stay as they were.
         auto M = T.TreeOptions().MiscOptions();
         M.Include(toGridExtensions);
         T.TreeOptions().SetMiscOptions(M);
       },
       [](auto& A, auto& B) { return A.TreeOptions().MiscOptions() == B.TreeOptions().MiscOptions(); }},
      {"ScrollBarOptions", [](auto& T) { T.ScrollBarOptions().SetVerticalIncrement(41); },
       [](auto& A, auto& B) {
         return A.ScrollBarOptions().VerticalIncrement() == B.ScrollBarOptions().VerticalIncrement();
       }},
      {"Header", [](auto& T) {
         for (const char* Text : {"name", "size", "kind"}) {
           TVellumTreeColumn& C = T.Header().Columns().Add();
           C.SetText(Text);
           // The count is read after Add, so the widths are 71, 72 and 73. Different widths and
           // texts make a column copied to the wrong place show up.
           C.SetWidth(70 + int32_t(T.Header().ColumnCount()));
         }
         // Indexes 1 and 2 refer to columns that the loop above has added. The first column added
         // becomes the main column by itself, so 0 would prove nothing here.
         T.Header().SetMainColumn(1);
         T.Header().SetSortColumn(2);
         T.Header().Options.Include(hoVisible);
       },
       [](auto& A, auto& B) {
         const TVellumHeader &X = A.Header(), &Y = B.Header();
         // Comparing the counts first lets the loop below use one index for both headers without
         // running past the shorter one.
         if (X.ColumnCount() != Y.ColumnCount() || X.GetMainColumn() != Y.GetMainColumn() ||
             X.GetSortColumn() != Y.GetSortColumn() || X.GetOptions() != Y.GetOptions())
           return false;
         for (TColumnIndex I = 0; I < X.ColumnCount(); ++I)
           if (X.Columns()[I].Text() != Y.Columns()[I].Text() || X.Columns()[I].Width() != Y.Columns()[I].Width())
             return false;
         return true;
       }},
  };
  return List;
}

TEST(AssignTest, EachCopiedSettingArrives) {
  for (const TSetting& S : Settings()) {
    // The hosts are declared before the trees that point to them, so they are destroyed after
    // them. A new pair for each setting keeps one row's change from hiding another's failure.
    TFakeVellumHost SourceHost, TargetHost;
    TInputTree Source(&SourceHost), Target(&TargetHost);
    S.Change(Source);
    // Without this check a change equal to the default would pass even if Assign copied nothing. A
    // failure here ends the whole test, while the expectations below let the remaining settings
    // run.
    ASSERT_FALSE(S.Same(Source, Target)) << S.Name << ": the change must differ from the default";
    Target.Assign(Source);
    EXPECT_TRUE(S.Same(Source, Target)) << S.Name;
    EXPECT_EQ(TTreeInvariants(Target).Check(), "") << S.Name;
  }
}

TEST(AssignTest, AReadOnlyTreeTakesNothing) {
  TFakeVellumHost SourceHost, TargetHost;
  TInputTree Source(&SourceHost), Target(&TargetHost);
  // One source collects every change, so a single Assign offers the target all the settings at
  // once.
  for (const TSetting& S : Settings()) S.Change(Source);
  Target.SetMiscOption(toReadOnly, true);
  Target.Assign(Source);
  for (const TSetting& S : Settings()) {
    // The read-only flag itself is one of the tree options.
    if (std::string(S.Name) == "TreeOptions") continue;
    // Still different means not taken over, which holds as proof only because each change is known
    // to differ from the default.
    EXPECT_FALSE(S.Same(Source, Target)) << S.Name;
  }
}

TEST(AssignTest, TheNodesAreNotCopiedOnlyTheirNumber) {
  TFakeVellumHost SourceHost, TargetHost;
  TInputTree Source(&SourceHost), Target(&TargetHost);
  Source.Add("parent");
  // GetFirst returns "parent" here, so the source ends up with two root nodes and three nodes in
  // all.
  Source.Add("child", Source.GetFirst());
  Source.Add("second");
  // The target starts with one root node, so the 2 expected below can only come from the
  // assignment.
  Target.Add("mine");
  Target.Assign(Source);
  EXPECT_EQ(Target.RootNodeCount(), 2u);
  EXPECT_EQ(Target.TotalCount(), 2u) << "no children come along";
  // The source's first root node has a child, the target's has none: its root nodes match in
  // number only.
  EXPECT_EQ(Target.GetFirstChild(Target.GetFirst()), nullptr);
  EXPECT_EQ(Source.TotalCount(), 3u) << "the source keeps its own";
  // A tree assigned to itself stays as it is.
  Source.Assign(Source);
  // Rebuilding the root nodes from their number would leave 2 here, so 3 shows that "child"
  // survived the self-assignment.
  EXPECT_EQ(Source.TotalCount(), 3u);
  EXPECT_EQ(TTreeInvariants(Target).Check(), "");
}

}  // namespace
}  // namespace Vellum::Testing
