// The position cache built by the real worker thread, against rows found by
// a recursive walk written here; and the worker's protocol: reports held
// back in a manual dispatcher while the tree changes or dies under them.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <random>
#include <set>
#include <thread>
#include <vector>

#include "vellum/tests/fake_vellum_host.h"
#include "vellum/tests/test_tree.h"
#include "vellum/tests/tree_invariants.h"
#include "vellum/tests/reference_rows.h"
#include "vellum/tests/worker_harness.h"

namespace Vellum::Testing {
namespace {

using TNodes = std::vector<PVellumNode>;

// A list of Count plain rows, built in one bracket: one request at its end.
void FillList(TBaseVellumTree& Tree, uint32_t Count) {
  Tree.BeginUpdate();
  Tree.SetRootNodeCount(Count);
  Tree.EndUpdate();
}

// Every entry is a row of the reference at an index divisible by 2000,
// with that row's top, and they are exactly those rows.
void ExpectCacheMatches(TBaseVellumTree& Tree, const std::vector<TRow>& Rows) {
  const auto& Cache = Tree.PositionCache();
  ASSERT_EQ(Cache.size(), (Rows.size() + CacheThreshold - 1) / CacheThreshold);
  for (size_t I = 0; I < Cache.size(); ++I) {
    EXPECT_EQ(Cache[I].Node, Rows[I * CacheThreshold].Node) << "entry " << I;
    EXPECT_EQ(Cache[I].AbsoluteTop, Rows[I * CacheThreshold].Top) << "entry " << I;
  }
}

// The node at the first, middle and last pixel of every Stride-th row (and
// of the last one), and below the last row.
void ExpectGeometryMatches(TBaseVellumTree& Tree, const std::vector<TRow>& Rows, size_t Stride = 1) {
  std::vector<size_t> Picked;
  for (size_t I = 0; I < Rows.size(); I += Stride) Picked.push_back(I);
  if (!Rows.empty() && Picked.back() != Rows.size() - 1) Picked.push_back(Rows.size() - 1);
  for (size_t I : Picked) {
    const TRow& R = Rows[I];
    for (uint32_t Y : {R.Top, R.Top + R.Node->NodeHeight / 2, R.Top + R.Node->NodeHeight - 1u}) {
      int32_t Top = -1;
      ASSERT_EQ(Tree.GetNodeAt(0, static_cast<int32_t>(Y), false, Top), R.Node) << "y " << Y;
      ASSERT_EQ(Top, static_cast<int32_t>(R.Top)) << "y " << Y;
    }
  }
  // Display rectangles: the same tops, in client coordinates.
  const int32_t HeaderHeight = Tree.Header().Options.Contains(hoVisible) ? Tree.Header().Height : 0;
  for (size_t I : Picked) {
    const TRow& R = Rows[I];
    const TRect Rect = Tree.GetDisplayRect(R.Node);
    ASSERT_EQ(Rect.Top, static_cast<int32_t>(R.Top) + Tree.OffsetY() + HeaderHeight) << "row " << I;
    ASSERT_EQ(Rect.Height(), R.Node->NodeHeight) << "row " << I;
    ASSERT_EQ(Rect.Left, Tree.OffsetX()) << "row " << I;
  }
  const uint32_t Bottom = Rows.empty() ? 0 : Rows.back().Top + Rows.back().Node->NodeHeight;
  int32_t Top = -1;
  EXPECT_EQ(Tree.GetNodeAt(0, static_cast<int32_t>(Bottom), false, Top), nullptr);
  EXPECT_EQ(Tree.GetNodeAt(0, -5, false, Top), Rows.empty() ? nullptr : Rows.front().Node);
}

// A tree whose first build stays on the worker until the owner asks it to
// stop, so a test can change or destroy the tree while a build is surely
// running.
class TGatedTree : public TTestTree {
 public:
  using TTestTree::TTestTree;
  // The worker may be inside ValidateCache: it must leave before this
  // class's members go.
  ~TGatedTree() override { InterruptValidation(); }

  bool ValidateCache() override {
    Entered = true;
    while (Hold && !TreeStates().Contains(tsStopValidation)) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    Hold = false;
    return TTestTree::ValidateCache();
  }

  std::atomic<bool> Hold{true};
  std::atomic<bool> Entered{false};
};

class PositionCache : public ::testing::Test {
 protected:
  TWorkerHarness Worker;
  TFakeVellumHost Host;
};

TEST_F(PositionCache, EntriesAreEveryTwoThousandthRowWithItsTop) {
  struct TCase {
    uint32_t Rows;
    bool Built;  // more than 2000 rows
    size_t Entries;
  };
  const TCase Cases[] = {{1500, false, 0}, {2000, false, 0}, {2001, true, 2},
                         {4000, true, 2},  {4001, true, 3},  {6001, true, 4}};
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Rows);
    TTestTree Tree(&Host);
    FillList(Tree, C.Rows);
    if (!C.Built) {
      // Nothing was queued: no report ever comes, the tree keeps walking.
      EXPECT_FALSE(Worker.Dispatcher.WaitForCall(200));
      EXPECT_TRUE(Tree.TreeStates().Contains(tsValidationNeeded));
      EXPECT_FALSE(Tree.TreeStates().Contains(tsUseCache));
      ExpectGeometryMatches(Tree, ReferenceRows(Tree));
      continue;
    }
    ASSERT_TRUE(Worker.DrainUntilCacheUsable(Tree));
    EXPECT_FALSE(Tree.TreeStates().Intersects({tsValidating, tsValidationNeeded, tsStopValidation}));
    EXPECT_EQ(Tree.PositionCache().size(), C.Entries);
    ExpectCacheMatches(Tree, ReferenceRows(Tree));
  }
}

// Random shapes: variable heights, filtered, hidden and collapsed nodes,
// children above or not, filtered nodes shown or not.
TEST_F(PositionCache, RandomTreesAgreeWithTheReferenceWithAndWithoutTheCache) {
  for (uint32_t Seed = 1; Seed <= 4; ++Seed) {
    SCOPED_TRACE(Seed);
    std::mt19937 Random(Seed);
    TTestTree Tree(&Host);
    TVellumPaintOptions Paint = Tree.TreeOptions().PaintOptions();
    // The four seeds take the four combinations of the two options.
    Paint.Set(toChildrenAbove, (Seed & 1) != 0);
    Paint.Set(toShowFilteredNodes, (Seed & 2) != 0);
    Tree.TreeOptions().SetPaintOptions(Paint);
    Tree.BeginUpdate();
    TNodes All;
    for (int I = 0; I < 6500; ++I) {
      PVellumNode Parent = All.empty() || Random() % 3 == 0 ? nullptr : All[Random() % All.size()];
      All.push_back(Tree.AddChild(Parent));
    }
    for (PVellumNode N : All) {
      Tree.SetNodeHeight(N, 1 + Random() % 40);
      Tree.SetExpanded(N, Random() % 5 != 0);
      if (Random() % 9 == 0) Tree.SetIsFiltered(N, true);
      if (Random() % 31 == 0) Tree.SetVisible(N, false);
    }
    Tree.EndUpdate();
    ASSERT_EQ(TTreeInvariants(Tree).Check(), "");
    const std::vector<TRow> Rows = ReferenceRows(Tree);
    ASSERT_GT(Rows.size(), CacheThreshold);

    // Before the reports arrive the tree walks from the top for each
    // lookup; both ways take a sample of rows (strides prime to 2000, so
    // the sampled rows sit at every kind of distance from an entry).
    ASSERT_FALSE(Tree.TreeStates().Contains(tsUseCache));
    ExpectGeometryMatches(Tree, Rows, 13);
    ASSERT_TRUE(Worker.DrainUntilCacheUsable(Tree));
    ExpectCacheMatches(Tree, Rows);
    ExpectGeometryMatches(Tree, Rows, 7);

    // Nodes that are no rows have no rectangle.
    std::set<PVellumNode> RowSet;
    for (const TRow& R : Rows) RowSet.insert(R.Node);
    size_t NonRows = 0;
    for (PVellumNode N : All) {
      if (RowSet.count(N)) continue;
      if (++NonRows % 5 == 0) {
        EXPECT_EQ(Tree.GetDisplayRect(N), TRect{});
      }
    }
    EXPECT_GT(NonRows, 0u);

    // Relative positions at a scroll offset give the same rows; rectangles
    // move with the offsets and below a visible header.
    Tree.SetOffsetXY(-3, -static_cast<int32_t>(Rows[Rows.size() / 2].Top));
    Tree.Header().Options.Include(hoVisible);
    int32_t Top = 0;
    EXPECT_EQ(Tree.GetNodeAt(0, 0, true, Top), Rows[Rows.size() / 2].Node);
    EXPECT_EQ(Top, 0);
    ExpectGeometryMatches(Tree, Rows, 97);
  }
}

// Right after a change, before the worker's reports arrive, a paint looks
// up the row at the viewport's top and the rectangles of the rows in it.
// Those lookups walk from the nearest row of known top - the first, the
// last, or the one found just before - never over the whole list above the
// viewport, and find what the reference finds.
TEST_F(PositionCache, LookupsBeforeTheReportsWalkFromTheNearestKnownRow) {
  constexpr uint32_t Count = 100000;
  constexpr size_t Viewport = 40;
  TTestTree Tree(&Host);
  Tree.SetAutoSort(false);
  FillList(Tree, Count);
  // A sort that reverses the list, as a click on a header does.
  for (PVellumNode N = Tree.GetFirstNoInit(); N; N = N->NextSibling) Tree.SetKey(N, Count - N->Index);
  Tree.OnCompareNodes = [&Tree](TBaseVellumTree*, PVellumNode A, PVellumNode B, TColumnIndex, int32_t& Result) {
    Result = Tree.Key(A) < Tree.Key(B) ? -1 : Tree.Key(A) > Tree.Key(B) ? 1 : 0;
  };
  Tree.SortTree(0, sdAscending, false);
  const std::vector<TRow> Rows = ReferenceRows(Tree);
  ASSERT_EQ(Rows.size(), Count);
  struct TCase {
    const char* Where;
    size_t First;
    uint64_t MostForTheFirst;  // rows the lookup of the viewport's top may walk
  };
  const TCase Cases[] = {
      {"end", Count - Viewport, 2 * Viewport},
      {"top", 0, 0},
      {"middle", Count / 2, Count / 2 + Viewport},
      {"a page below the middle", Count / 2 + Viewport, 2 * Viewport},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Where);
    ASSERT_FALSE(Tree.TreeStates().Contains(tsUseCache));
    uint64_t Before = Tree.RowsWalked();
    int32_t Top = -1;
    ASSERT_EQ(Tree.GetNodeAt(0, static_cast<int32_t>(Rows[C.First].Top), false, Top), Rows[C.First].Node);
    EXPECT_EQ(Top, static_cast<int32_t>(Rows[C.First].Top));
    EXPECT_LE(Tree.RowsWalked() - Before, C.MostForTheFirst);
    // The rows below it, each one's rectangle, as a paint asks for them.
    Before = Tree.RowsWalked();
    for (size_t I = C.First; I < C.First + Viewport; ++I) {
      ASSERT_EQ(Tree.GetDisplayRect(Rows[I].Node).Top, static_cast<int32_t>(Rows[I].Top)) << I;
    }
    EXPECT_LE(Tree.RowsWalked() - Before, 4 * Viewport);
  }
  ASSERT_TRUE(Worker.DrainUntilCacheUsable(Tree));
  ExpectGeometryMatches(Tree, Rows, 997);
}

// The cache's node lookup gives the entry at or before a node in display
// order.
TEST_F(PositionCache, NodeLookupFindsTheEntryAtOrBefore) {
  TTestTree Tree(&Host);
  FillList(Tree, 5000);
  ASSERT_TRUE(Worker.DrainUntilCacheUsable(Tree));
  const std::vector<TRow> Rows = ReferenceRows(Tree);
  for (size_t I : {size_t{0}, size_t{1}, size_t{1999}, size_t{2000}, size_t{2001}, size_t{4999}}) {
    uint32_t Top = 1;
    EXPECT_EQ(Tree.FindInPositionCache(Rows[I].Node, Top), Rows[I / 2000 * 2000].Node) << I;
    EXPECT_EQ(Top, Rows[I / 2000 * 2000].Top) << I;
  }
  uint32_t Top = 1;
  EXPECT_EQ(Tree.FindInPositionCache(nullptr, Top), nullptr);
  EXPECT_EQ(Top, 0u);
}

// The build is done and its reports wait; the nodes go; then the reports
// arrive.  Publishing that cache would send the next lookup into freed
// blocks (the node pool poisons them for AddressSanitizer).
TEST_F(PositionCache, ReportsOfAFinishedBuildAfterDeletionAreDropped) {
  TTestTree Tree(&Host);
  FillList(Tree, 6001);
  ASSERT_TRUE(Worker.WaitForPending(2));
  Tree.BeginUpdate();
  while (Tree.RootNodeCount() > 100) Tree.DeleteNode(Tree.GetLastNoInit());
  Tree.EndUpdate();
  Worker.Dispatcher.Drain();
  EXPECT_FALSE(Tree.TreeStates().Contains(tsUseCache));
  EXPECT_FALSE(Tree.TreeStates().Contains(tsValidating));
  int32_t Top = 0;
  EXPECT_EQ(Tree.GetNodeAt(0, 100 * 25 - 1, false, Top), Tree.GetLastNoInit());
  EXPECT_EQ(Tree.GetNodeAt(0, 5000 * 25, false, Top), nullptr);
}

// A change that keeps enough rows for a new build: only the new build's
// reports count, and its cache matches the new shape.
TEST_F(PositionCache, AnExpandDuringABuildRestartsIt) {
  TGatedTree Tree(&Host);
  Tree.BeginUpdate();
  Tree.SetRootNodeCount(3000);
  PVellumNode Parent = Tree.GetFirstNoInit();
  Tree.SetChildCount(Parent, 10);
  Tree.EndUpdate();
  ASSERT_TRUE(Worker.WaitForPending(1));
  ASSERT_TRUE(Tree.Entered);
  Worker.Dispatcher.Drain();  // tsValidating
  Tree.SetExpanded(Parent, true);
  ASSERT_TRUE(Worker.DrainUntilCacheUsable(Tree));
  EXPECT_FALSE(Tree.TreeStates().Intersects({tsValidating, tsValidationNeeded}));
  const std::vector<TRow> Rows = ReferenceRows(Tree);
  ASSERT_EQ(Rows.size(), 3010u);
  ExpectCacheMatches(Tree, Rows);
}

// Taking the tree off the worker settles its states at once: the reports
// that would have done it are stale now.
TEST_F(PositionCache, InterruptingLeavesValidatingAndNeedsValidation) {
  TGatedTree Tree(&Host);
  FillList(Tree, 3000);
  ASSERT_TRUE(Worker.WaitForPending(1));
  ASSERT_TRUE(Tree.Entered);
  EXPECT_EQ(Worker.Dispatcher.Drain(), 1);
  ASSERT_TRUE(Tree.TreeStates().Contains(tsValidating));
  Tree.InterruptValidation();
  EXPECT_FALSE(Tree.TreeStates().Contains(tsValidating));
  EXPECT_TRUE(Tree.TreeStates().Contains(tsValidationNeeded));
  // The worker has left the tree: its closing report is already queued.
  EXPECT_EQ(Worker.Dispatcher.Drain(), 1);
  EXPECT_FALSE(Tree.TreeStates().Intersects({tsValidating, tsUseCache}));
  EXPECT_TRUE(Tree.TreeStates().Contains(tsValidationNeeded));
}

// A tree destroyed while its build runs: its destructor waits for the
// worker to leave, and the reports still queued find the tree gone.
TEST_F(PositionCache, TreeDestroyedMidBuild) {
  {
    auto Tree = std::make_unique<TGatedTree>(&Host);
    FillList(*Tree, 3000);
    ASSERT_TRUE(Worker.WaitForPending(1));
    ASSERT_TRUE(Tree->Entered);
  }
  // Both reports run against the dead tree's token (under AddressSanitizer
  // a use of the tree would be reported).
  EXPECT_EQ(Worker.Dispatcher.Drain(), 2);
}

TEST_F(PositionCache, TwoTreesAreBuiltOneAfterTheOther) {
  TTestTree First(&Host), Second(&Host);
  std::vector<std::pair<TBaseVellumTree*, bool>> Events;  // tree, entering validating (else leaving)
  for (TTestTree* T : {&First, &Second})
    T->OnStateChange = [&Events](TBaseVellumTree* Sender, TVellumTreeStates Enter, TVellumTreeStates Leave) {
      if (Enter.Contains(tsValidating)) Events.push_back({Sender, true});
      if (Leave.Contains(tsValidating)) Events.push_back({Sender, false});
    };
  FillList(First, 250000);
  FillList(Second, 4001);
  ASSERT_TRUE(Worker.DrainUntil([&] {
    return First.TreeStates().Contains(tsUseCache) && Second.TreeStates().Contains(tsUseCache);
  }));
  const std::vector<std::pair<TBaseVellumTree*, bool>> Expected{
      {&First, true}, {&First, false}, {&Second, true}, {&Second, false}};
  EXPECT_EQ(Events, Expected);
  ExpectCacheMatches(First, ReferenceRows(First));
  ExpectCacheMatches(Second, ReferenceRows(Second));
}

// Without a window there is nobody to deliver to: nothing is queued.
TEST_F(PositionCache, NoWindowNoBuild) {
  Host.Exists = false;
  TTestTree Tree(&Host);
  FillList(Tree, 5000);
  EXPECT_FALSE(Worker.Dispatcher.WaitForCall(200));
  EXPECT_FALSE(Tree.TreeStates().Contains(tsUseCache));
}

// The worker is one thread for the process, started with the first tree
// and ended with the last.  Threads are told apart by id: one that ended
// earlier (a previous case's worker) may still be listed for a moment.
TEST(WorkerThread, LivesFromTheFirstTreeToTheLast) {
  ASSERT_EQ(TWorkerThread::Instance(), nullptr);
  const std::set<int> Before = ThreadIds();
  auto One = std::make_unique<TTestTree>();
  const std::set<int> Started = ThreadsStartedSince(Before);
  ASSERT_EQ(Started.size(), 1u);
  const int Worker = *Started.begin();
  TWorkerThread* const Instance = TWorkerThread::Instance();
  ASSERT_NE(Instance, nullptr);
  auto Two = std::make_unique<TTestTree>();
  EXPECT_EQ(ThreadsStartedSince(Before), Started);  // one for the process
  One.reset();
  EXPECT_EQ(TWorkerThread::Instance(), Instance);
  EXPECT_EQ(ThreadIds().count(Worker), 1u);
  Two.reset();
  EXPECT_EQ(TWorkerThread::Instance(), nullptr);
  EXPECT_TRUE(WaitUntilThreadGone(Worker));

  const std::set<int> BeforeThree = ThreadIds();
  auto Three = std::make_unique<TTestTree>();
  const std::set<int> StartedThree = ThreadsStartedSince(BeforeThree);
  ASSERT_EQ(StartedThree.size(), 1u);
  EXPECT_NE(TWorkerThread::Instance(), nullptr);
  Three.reset();
  EXPECT_EQ(TWorkerThread::Instance(), nullptr);
  EXPECT_TRUE(WaitUntilThreadGone(*StartedThree.begin()));
  EXPECT_TRUE(ThreadsStartedSince(Before).empty());
}

}  // namespace
}  // namespace Vellum::Testing
