// Events: the dispatchers' defaults, deferred change events on the fake
// clock, one accumulated structure change per bracket, state changes under
// the recursive lock, focus, popup menus and check-box propagation.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vellum/tests/fake_vellum_host.h"
#include "vellum/tests/test_tree.h"
#include "vellum/tests/tree_invariants.h"

namespace Vellum::Testing {
namespace {

// The using-declarations repeat the base tree's dispatchers in this struct's public section, so a
// test can call one directly and look at its return value instead of provoking it through a user
// action.
struct TEventTree : TTestTree {
  using TTestTree::TTestTree;
  using TBaseVellumTree::DoChecking;
  using TBaseVellumTree::DoCollapsing;
  using TBaseVellumTree::DoExpanding;
  using TBaseVellumTree::DoFocusChanging;
  using TBaseVellumTree::DoGetNodeDataSize;
};

// Host comes before Tree because the tree is built with its address; members are destroyed in
// reverse, so the tree still has its window while it is torn down. The handlers capture this, so a
// copied or moved object would leave them writing into the old one.
struct TWindowedTree {
  TFakeVellumHost Host;
  TEventTree Tree{&Host};
  std::vector<PVellumNode> Changes;
  std::vector<std::pair<PVellumNode, TChangeReason>> Structures;
  // Filled in step with Changes: the entry at an index is the fake clock's time when the change at
  // that index arrived.
  std::vector<uint64_t> ChangeTimes;
  TWindowedTree() {
    // The fake clock hands expired timers to Host.Tree. Without this link AdvanceClock would still
    // move the time, but a delayed event would not arrive.
    Host.Tree = &Tree;
    Tree.OnChange = [this](TBaseVellumTree*, PVellumNode Node) {
      Changes.push_back(Node);
      // AdvanceClock sets Now to a timer's due time before it calls the tree, so this records when
      // the timer was due, not the time the clock is being moved to.
      ChangeTimes.push_back(Host.Now);
    };
    Tree.OnStructureChange = [this](TBaseVellumTree*, PVellumNode Node, TChangeReason Reason) {
      Structures.push_back({Node, Reason});
    };
  }
};

// With no handler assigned, expanding, collapsing, checking and key actions are allowed, while a
// drag is refused. Comparing and incremental search answer 0, a column counts as empty, and there
// is no popup menu.
TEST(Dispatchers, DefaultsWithoutHandlers) {
  TEventTree Tree;
  Tree.SetRootNodeCount(2);
  PVellumNode Node = Tree.GetFirst();
  TCheckState State = csCheckedNormal;
  uint16_t Key = 13;
  TShiftState Shift;
  EXPECT_TRUE(Tree.DoExpanding(Node));
  EXPECT_TRUE(Tree.DoCollapsing(Node));
  EXPECT_TRUE(Tree.DoChecking(Node, State));
  EXPECT_TRUE(Tree.DoKeyAction(Key, Shift));
  EXPECT_FALSE(Tree.DoDragAllowed(Node, NoColumn));
  EXPECT_TRUE(Tree.ColumnIsEmpty(Node, 0));
  EXPECT_EQ(Tree.DoCompare(Node, Tree.GetNext(Node), NoColumn), 0);
  EXPECT_EQ(Tree.DoIncrementalSearch(Node, "x"), 0);
  EXPECT_EQ(Tree.DoGetNodeDataSize(), 8);
  EXPECT_EQ(Tree.DoGetPopupMenu(Node, NoColumn, {}), nullptr);
  EXPECT_TRUE(Tree.DoFocusChanging(nullptr, Node, NoColumn, NoColumn)) << "same column";
  EXPECT_FALSE(Tree.DoFocusChanging(nullptr, Node, NoColumn, 2)) << "no such column";
}

TEST(Dispatchers, ReadOnlyRefusesChecksWithoutAsking) {
  TEventTree Tree;
  Tree.SetRootNodeCount(1);
  PVellumNode Node = Tree.GetFirst();
  Tree.SetCheckType(Node, ctCheckBox);
  int Asked = 0;
  // The handler counts its calls and leaves the allow flag alone, so a count of 0 shows that the
  // refusal came from the tree itself.
  Tree.OnChecking = [&](TBaseVellumTree*, PVellumNode, TCheckState&, bool&) { ++Asked; };
  // The option getter's result is changed in a local and handed back through the setter. This
  // comes after the node and its check type are set up, because a read-only tree refuses new
  // nodes, as the last two expectations show.
  auto M = Tree.TreeOptions().MiscOptions();
  M.Include(toReadOnly);
  Tree.TreeOptions().SetMiscOptions(M);
  Tree.SetCheckState(Node, csCheckedNormal);
  EXPECT_EQ(Asked, 0);
  EXPECT_EQ(Node->CheckState, csUncheckedNormal);
  EXPECT_EQ(Tree.AddChild(nullptr), nullptr);
  EXPECT_EQ(Tree.InsertNode(Node, amInsertAfter), nullptr);
}

TEST(Dispatchers, PopupMenuIsAskedUpTheParentsWhileTheHandlerDefers) {
  TEventTree Tree;
  PVellumNode Top = Tree.AddChild(nullptr);
  PVellumNode Child = Tree.AddChild(Top);
  // A made-up address that serves as a recognisable value. It is compared but must not be
  // dereferenced.
  auto* Menu = reinterpret_cast<TVellumPopupMenu*>(0x10);
  std::vector<PVellumNode> Asked;
  Tree.OnGetPopupMenu = [&](TBaseVellumTree*, PVellumNode Node, TColumnIndex, TPoint, bool& AskParent,
                            TVellumPopupMenu*& Result) {
    Asked.push_back(Node);
    // Index 99 is a switch for this handler: while Top has its real index no menu is supplied, and
    // once the test writes 99 the same walk finds one at Top. AskParent is set in both cases.
    if (Node == Top && Top->Index == 99) Result = Menu;
    AskParent = true;
  };
  EXPECT_EQ(Tree.DoGetPopupMenu(Child, 0, {}), nullptr) << "no menu up to the top level";
  // The child is asked first, then its parent. The invisible root above Top is not asked.
  EXPECT_EQ(Asked, (std::vector<PVellumNode>{Child, Top}));
  Top->Index = 99;
  EXPECT_EQ(Tree.DoGetPopupMenu(Child, 0, {}), Menu);
  // Puts back the real index of the single top-level node before the tree is destroyed.
  Top->Index = 0;
}

TEST(ChangeEvents, WithoutDelayOnChangeIsSynchronous) {
  TWindowedTree W;
  W.Tree.SetRootNodeCount(3);
  PVellumNode Node = W.Tree.GetFirst();
  W.Tree.SetSelected(Node, true);
  EXPECT_EQ(W.Changes, std::vector<PVellumNode>{Node});
  // An empty timer map shows that the event came straight from SetSelected and that no second
  // delivery is waiting.
  EXPECT_TRUE(W.Host.Timers.empty());
}

// At time 0 the first selection sets the timer for 100. The two selections at 50 move it to 150,
// so nothing has arrived at 149 and one event, for Top[2], arrives at 150.
TEST(ChangeEvents, ADelayedBurstArrivesOnceWithTheLastNode) {
  TWindowedTree W;
  W.Tree.SetChangeDelay(100);
  auto S = W.Tree.TreeOptions().SelectionOptions();
  // Multiple selection lets the three nodes be selected together, so the burst consists of plain
  // additions to the selection.
  S.Include(toMultiSelect);
  W.Tree.TreeOptions().SetSelectionOptions(S);
  W.Tree.SetRootNodeCount(3);
  std::vector<PVellumNode> Top = ChildrenOf(W.Tree, nullptr);
  W.Tree.SetSelected(Top[0], true);
  W.Host.AdvanceClock(50);
  W.Tree.SetSelected(Top[1], true);
  W.Tree.SetSelected(Top[2], true);
  EXPECT_EQ(W.Host.Timers.size(), 1u) << "one timer entry per id";
  EXPECT_TRUE(W.Changes.empty());
  W.Host.AdvanceClock(99);
  EXPECT_TRUE(W.Changes.empty()) << "each change restarts the delay";
  W.Host.AdvanceClock(1);
  EXPECT_EQ(W.Changes, std::vector<PVellumNode>{Top[2]});
  EXPECT_EQ(W.ChangeTimes, std::vector<uint64_t>{150});
  EXPECT_TRUE(W.Host.Timers.empty()) << "delivery stops the timer";
  // The fake timer repeats until it is stopped, so at an interval of 100 another 1000 ms would
  // show up as extra deliveries if it were still running.
  W.Host.AdvanceClock(1000);
  EXPECT_EQ(W.Changes.size(), 1u);
  EXPECT_FALSE(W.Tree.TreeStates().Contains(tsChangePending));
}

TEST(ChangeEvents, WithoutAWindowADelayedChangeIsDeliveredAtOnce) {
  std::vector<PVellumNode> Changes;
  // Built without a host, so there is no window whose timer could carry the 100 ms delay.
  TEventTree Tree;
  Tree.OnChange = [&](TBaseVellumTree*, PVellumNode Node) { Changes.push_back(Node); };
  Tree.SetChangeDelay(100);
  Tree.SetRootNodeCount(1);
  Tree.SetSelected(Tree.GetFirst(), true);
  EXPECT_EQ(Changes.size(), 1u);
}

TEST(ChangeEvents, InsideABracketChangesWaitForEndUpdateNotTheClock) {
  TWindowedTree W;
  W.Tree.SetChangeDelay(100);
  W.Tree.SetRootNodeCount(2);
  W.Tree.BeginUpdate();
  W.Tree.SetSelected(W.Tree.GetFirst(), true);
  // Five times the delay passes inside the bracket, which rules out the timer as a way for the
  // event to get out.
  W.Host.AdvanceClock(500);
  EXPECT_TRUE(W.Changes.empty());
  W.Tree.EndUpdate();
  // The clock has not moved since EndUpdate, so the delay is not applied a second time when the
  // bracket closes.
  EXPECT_EQ(W.Changes, std::vector<PVellumNode>{W.Tree.GetFirst()});
}

TEST(ChangeEvents, DeletingASelectedNodeReportsSynchronouslyDespiteTheDelay) {
  TWindowedTree W;
  W.Tree.SetChangeDelay(100);
  W.Tree.SetRootNodeCount(2);
  PVellumNode Node = W.Tree.GetFirst();
  W.Tree.SetSelected(Node, true);
  // Lets the delayed event for the selection itself arrive, so that after the clear the count
  // covers the deletion alone. The clock then stays still, and an event that waited for the timer
  // would be missed.
  W.Host.AdvanceClock(100);
  W.Changes.clear();
  W.Tree.DeleteNode(Node);
  EXPECT_EQ(W.Changes.size(), 1u) << "synchronous mode: the node still exists when reported";
}

struct TStructureCase {
  const char* Name;
  // A plain function pointer, so the lambdas in the table cannot capture; everything they need
  // comes from the tree they are given.
  void (*Act)(TBaseVellumTree&);
  std::vector<TChangeReason> Expected;
};

TEST(StructureEvents, OneEventPerBracketWithTheAccumulatedReason) {
  const TStructureCase Cases[] = {
      {"insert and delete in one bracket",
       [](TBaseVellumTree& T) {
         // Three changes are recorded here: two insertions and a deletion. The bracket folds them
         // into one event even though the first node is gone by the time it closes.
         T.BeginUpdate();
         PVellumNode N = T.InsertNode(nullptr, amAddChildLast);
         T.InsertNode(N, amInsertAfter);
         T.DeleteNode(N);
         T.EndUpdate();
       },
       {crAccumulated}},
      {"nested brackets",
       [](TBaseVellumTree& T) {
         T.BeginUpdate();
         T.BeginUpdate();
         T.InsertNode(nullptr, amAddChildFirst);
         // Closing the inner bracket reports nothing. Had it done so, the insertion above would
         // have shown up as a crNodeAdded of its own.
         T.EndUpdate();
         T.InsertNode(nullptr, amAddChildFirst);
         T.EndUpdate();
       },
       {crAccumulated}},
      {"one insertion in a bracket", [](TBaseVellumTree& T) {
         // A lone change keeps its own reason; crAccumulated appears once a second change joins
         // it.
         T.BeginUpdate();
         T.InsertNode(nullptr, amAddChildLast);
         T.EndUpdate();
       },
       {crNodeAdded}},
      {"insertions outside brackets", [](TBaseVellumTree& T) {
         T.InsertNode(nullptr, amAddChildLast);
         T.InsertNode(nullptr, amAddChildLast);
       },
       {crNodeAdded, crNodeAdded}},
      {"clearing", [](TBaseVellumTree& T) { T.Clear(); }, {crChildDeleted}},
      // Children made by a count: a list window that refreshes on structure
      // changes must hear of every one of these.
      {"one AddChild outside brackets", [](TBaseVellumTree& T) { T.AddChild(nullptr); }, {crChildAdded}},
      {"a child's child by AddChild", [](TBaseVellumTree& T) { T.AddChild(T.GetFirst()); }, {crChildAdded}},
      {"three AddChild in a bracket",
       [](TBaseVellumTree& T) {
         // Equal reasons are merged too: three child additions give crAccumulated, not
         // crChildAdded.
         T.BeginUpdate();
         for (int I = 0; I < 3; ++I) T.AddChild(nullptr);
         T.EndUpdate();
       },
       {crAccumulated}},
      {"RootNodeCount raised", [](TBaseVellumTree& T) { T.SetRootNodeCount(10); }, {crChildAdded}},
      {"ChildCount of a node outside brackets", [](TBaseVellumTree& T) { T.SetChildCount(T.GetFirst(), 4); },
       {crChildAdded}},
  };
  for (const TStructureCase& C : Cases) {
    TWindowedTree W;
    // Some cases use GetFirst() as a parent, so the tree needs nodes beforehand. Making them
    // raises a structure event itself, which is why the record is cleared before the case runs.
    // Raising the count from 2 to 10 then adds eight nodes with a single event.
    W.Tree.SetRootNodeCount(2);
    W.Structures.clear();
    C.Act(W.Tree);
    std::vector<TChangeReason> Reasons;
    for (auto& [Node, Reason] : W.Structures) Reasons.push_back(Reason);
    EXPECT_EQ(Reasons, C.Expected) << C.Name;
    // The pending flag has to be gone after the event, or later changes would be taken for part of
    // this one.
    EXPECT_FALSE(W.Tree.TreeStates().Contains(tsStructureChangePending)) << C.Name;
  }
}

TEST(StructureEvents, TheBracketReportsTheLastRecordedNode) {
  TWindowedTree W;
  W.Tree.BeginUpdate();
  W.Tree.InsertNode(nullptr, amAddChildLast);
  PVellumNode Last = W.Tree.InsertNode(nullptr, amAddChildLast);
  W.Tree.EndUpdate();
  ASSERT_EQ(W.Structures.size(), 1u);
  EXPECT_EQ(W.Structures[0].first, Last);
}

// Both insertions happen at time 0 and share the timer StructureChangeTimer, so at 100 they arrive
// as one event with the accumulated reason.
TEST(StructureEvents, DelayedStructureChangeUsesItsOwnTimer) {
  TWindowedTree W;
  W.Tree.SetChangeDelay(100);
  W.Tree.InsertNode(nullptr, amAddChildLast);
  W.Tree.InsertNode(nullptr, amAddChildLast);
  EXPECT_EQ(W.Host.Timers.count(StructureChangeTimer), 1u);
  EXPECT_TRUE(W.Structures.empty());
  W.Host.AdvanceClock(100);
  ASSERT_EQ(W.Structures.size(), 1u);
  EXPECT_EQ(W.Structures[0].second, crAccumulated);
}

TEST(StateEvents, OnlyRealChangesAreReportedAndAHandlerMayChangeStatesAgain) {
  std::vector<std::pair<TVellumTreeStates, TVellumTreeStates>> Seen;  // outlives the tree's handlers
  TEventTree Tree;
  Tree.OnStateChange = [&](TBaseVellumTree* T, TVellumTreeStates Enter, TVellumTreeStates Leave) {
    Seen.push_back({Enter, Leave});
    // The nested call enters a different state, so the handler's second run does not find tsHint
    // and the recursion ends there. That gives two records for one outer call.
    if (Enter.Contains(tsHint)) T->DoStateChange({tsPopupMenuShown});  // re-entered under the lock
  };
  Tree.DoStateChange({tsHint});
  ASSERT_EQ(Seen.size(), 2u);
  EXPECT_TRUE(Tree.TreeStates().Contains(tsHint));
  EXPECT_TRUE(Tree.TreeStates().Contains(tsPopupMenuShown));
  // tsHint is already set and tsSizing was not entered, so neither call may add to the two
  // records.
  Tree.DoStateChange({tsHint});
  Tree.DoStateChange({}, {tsSizing});
  EXPECT_EQ(Seen.size(), 2u) << "entering a state the tree is in, or leaving one it is not in, is no change";
}

TEST(UpdateEvents, BracketsReportBeginNestedAndEnd) {
  std::vector<TVellumUpdateState> States;
  TFakeVellumHost Host;
  TEventTree Tree(&Host);
  Tree.OnUpdating = [&](TBaseVellumTree*, TVellumUpdateState S) { States.push_back(S); };
  Tree.BeginUpdate();
  Tree.BeginUpdate();
  Tree.EndUpdate();
  Tree.EndUpdate();
  EXPECT_EQ(States, (std::vector<TVellumUpdateState>{usBegin, usUpdate, usUpdate, usEnd}));
  // Redrawing is switched off by the outer BeginUpdate and on again by the last EndUpdate; the
  // nested pair does not touch it.
  EXPECT_EQ(Host.RedrawSwitches, (std::vector<bool>{false, true}));
}

TEST(FocusEvents, DeletingTheFocusedNodeMovesTheFocusToNoNode) {
  TEventTree Tree;
  Tree.SetRootNodeCount(2);
  PVellumNode Node = Tree.GetFirst();
  Tree.SetFocusedNode(Node);
  std::vector<PVellumNode> Focused;
  // Assigned after the first focus change, so the record holds what the deletion causes and
  // nothing else.
  Tree.OnFocusChanged = [&](TBaseVellumTree*, PVellumNode N, TColumnIndex) { Focused.push_back(N); };
  Tree.DeleteNode(Node);
  EXPECT_EQ(Tree.FocusedNode(), nullptr);
  EXPECT_EQ(Focused, std::vector<PVellumNode>{nullptr});
}

TEST(FocusEvents, ARefusedFocusChangeKeepsTheFocus) {
  TEventTree Tree;
  Tree.SetRootNodeCount(2);
  Tree.SetFocusedNode(Tree.GetFirst());
  // Installed once the first node has the focus; any earlier and it would have refused that change
  // as well.
  Tree.OnFocusChanging = [](TBaseVellumTree*, PVellumNode, PVellumNode, TColumnIndex, TColumnIndex, bool& Allowed) {
    Allowed = false;
  };
  Tree.SetFocusedNode(Tree.GetLastChild(nullptr));
  EXPECT_EQ(Tree.FocusedNode(), Tree.GetFirst());
}

// Assumes nothing about the starting tree: bulk expanding runs while it is still empty, then nodes
// are inserted with a null reference node, and at the end one of two expansions is vetoed.
TEST(Operations, EdgeCasesOfInsertingAndExpanding) {
  int StateChanges = 0;
  TEventTree Tree;
  Tree.OnStateChange = [&](TBaseVellumTree*, TVellumTreeStates, TVellumTreeStates) { ++StateChanges; };
  Tree.FullExpand();
  Tree.FullCollapse();
  EXPECT_EQ(StateChanges, 0) << "an empty tree expands nothing";
  PVellumNode Second = Tree.AddChild(nullptr);
  // With no reference node, amInsertBefore puts the new node ahead of the existing top-level one,
  // so Second moves from index 0 to 1.
  PVellumNode First = Tree.InsertNode(nullptr, amInsertBefore);
  EXPECT_EQ(Tree.GetFirstNoInit(), First);
  EXPECT_EQ(Second->Index, 1u);
  EXPECT_EQ(Tree.InsertNode(nullptr, amNoWhere), nullptr);
  std::vector<PVellumNode> Expanded;
  Tree.OnExpanding = [&](TBaseVellumTree*, PVellumNode N, bool& Allowed) { Allowed = N != First; };
  Tree.OnExpanded = [&](TBaseVellumTree*, PVellumNode N) { Expanded.push_back(N); };
  // Both nodes get a child so that toggling has something to expand; the veto is then the
  // difference between them.
  Tree.AddChild(First);
  Tree.AddChild(Second);
  Tree.ToggleNode(First);
  Tree.ToggleNode(Second);
  EXPECT_FALSE(Tree.GetExpanded(First)) << "vetoed";
  EXPECT_EQ(Expanded, std::vector<PVellumNode>{Second});
  EXPECT_EQ(TTreeInvariants(Tree).Check(), "");
}

// --- check boxes -------------------------------------------------------------------

struct TCheckFixture {
  TEventTree Tree;
  PVellumNode Parent;
  std::vector<PVellumNode> Children;
  // Refusing is an index into Children, so it must be below ChildCount; a negative value means no
  // child refuses.
  TCheckFixture(int ChildCount, int Refusing) {
    Parent = Tree.AddChild(nullptr);
    Tree.SetCheckType(Parent, ctTriStateCheckBox);
    for (int I = 0; I < ChildCount; ++I) {
      Children.push_back(Tree.AddChild(Parent));
      Tree.SetCheckType(Children.back(), ctCheckBox);
    }
    // Captured by value below, since the handler outlives this constructor. A null refuser matches
    // no node, so every check is allowed.
    PVellumNode Refuser = Refusing >= 0 ? Children[Refusing] : nullptr;
    Tree.OnChecking = [Refuser](TBaseVellumTree*, PVellumNode Node, TCheckState&, bool& Allowed) {
      if (Node == Refuser) Allowed = false;
    };
  }
};

struct TPropagationCase {
  int Children;
  int Refusing;
  // The state the parent is expected to end in, not the one it is given.
  TCheckState Parent;
};

// With two children and the second refusing, the first becomes checked and the parent ends up
// mixed. When the only child refuses, the parent is checked all the same while the child stays
// unchecked. With no refusal all three children follow the parent.
TEST(CheckBoxes, CheckingATriStateParentPropagatesAroundARefusingChild) {
  const TPropagationCase Cases[] = {
      {2, 1, csMixedNormal},
      {1, 0, csCheckedNormal},
      {3, -1, csCheckedNormal},
  };
  for (const TPropagationCase& C : Cases) {
    TCheckFixture F(C.Children, C.Refusing);
    F.Tree.SetCheckState(F.Parent, csCheckedNormal);
    EXPECT_EQ(F.Parent->CheckState, C.Parent) << C.Children << " children, refusing " << C.Refusing;
    for (int I = 0; I < C.Children; ++I)
      EXPECT_EQ(F.Children[I]->CheckState, I == C.Refusing ? csUncheckedNormal : csCheckedNormal);
    EXPECT_FALSE(F.Tree.TreeStates().Contains(tsCheckPropagation));
  }
}

// The parent follows its children upwards: one of two checked makes it mixed, both make it
// checked, and clearing both leaves it unchecked.
TEST(CheckBoxes, ChildChangesMoveTheParent) {
  TCheckFixture F(2, -1);
  F.Tree.SetCheckState(F.Children[0], csCheckedNormal);
  EXPECT_EQ(F.Parent->CheckState, csMixedNormal);
  F.Tree.SetCheckState(F.Children[1], csCheckedNormal);
  EXPECT_EQ(F.Parent->CheckState, csCheckedNormal);
  F.Tree.SetCheckState(F.Children[0], csUncheckedNormal);
  F.Tree.SetCheckState(F.Children[1], csUncheckedNormal);
  EXPECT_EQ(F.Parent->CheckState, csUncheckedNormal);
}

TEST(CheckBoxes, TriStateCyclesAndRadioButtonsExcludeEachOther) {
  TEventTree Tree;
  PVellumNode Box = Tree.AddChild(nullptr);
  Tree.SetCheckType(Box, ctTriStateCheckBox);
  std::vector<TCheckState> Seen;
  for (int Click = 0; Click < 3; ++Click) {
    // Feeds the box's current state back in to get the next one, as repeated clicks would. Three
    // rounds bring it back to unchecked.
    Tree.SetCheckState(Box, Tree.DetermineNextCheckState(Box->CheckType, Box->CheckState));
    Seen.push_back(Box->CheckState);
  }
  EXPECT_EQ(Seen, (std::vector<TCheckState>{csCheckedNormal, csMixedNormal, csUncheckedNormal}));
  PVellumNode Group = Tree.AddChild(nullptr);
  std::vector<PVellumNode> Radios;
  for (int I = 0; I < 3; ++I) {
    Radios.push_back(Tree.AddChild(Group));
    Tree.SetCheckType(Radios.back(), ctRadioButton);
  }
  Tree.SetCheckState(Radios[0], csCheckedNormal);
  // Checking the third button clears the first, because both sit under the same parent.
  Tree.SetCheckState(Radios[2], csCheckedNormal);
  EXPECT_EQ(Radios[0]->CheckState, csUncheckedNormal);
  EXPECT_EQ(Radios[2]->CheckState, csCheckedNormal);
  Tree.SetDisabled(Radios[1], true);
  Tree.SetCheckState(Radios[1], csCheckedNormal);
  EXPECT_EQ(Radios[1]->CheckState, csUncheckedNormal) << "a disabled node keeps its state";
}

}  // namespace
}  // namespace Vellum::Testing
