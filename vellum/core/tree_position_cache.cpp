// The position cache and its validation cycle, on the tree's side, and the
// vertical geometry that uses it.
//
// A build runs on the shared worker (vellum_worker_thread.h).  The worker
// reports its progress as queued calls, so a report can arrive after the
// tree changed, or after it was destroyed.  Two guards make such a report
// harmless: each request and each invalidation starts a new generation and
// only reports of the current one are applied, and a report for a destroyed
// tree finds its token empty.  Once InterruptValidation has taken a tree off
// the worker, the reports still on their way are stale by construction, so
// it settles the states itself (leaving tsValidating, needing validation).
//
// The cache holds exactly the rows 0, 2000, 4000, ... of the visible walk
// with their true tops: ceil(rows / 2000) entries, nothing past the end and
// no closing entry, so a lookup walks at most 2000 rows from an entry.
#include <algorithm>
#include <iterator>

#include "core/system/gui_dispatcher.h"
#include "vellum/core/vellum_tree.h"

namespace Vellum {

namespace {
bool DispatcherInstalled() {
  try {
    Meterix::GuiDispatcher();
    return true;
  } catch (const std::logic_error&) {
    return false;
  }
}
}  // namespace

void TBaseVellumTree::InvalidateCache() {
  ++FValidationGeneration;
  ForgetRowAnchors();
  DoStateChange({tsValidationNeeded}, {tsUseCache});
  InvalidateRowMap();
}

void TBaseVellumTree::RequestCacheValidation() {
  if (FDestroying) return;
  InterruptValidation();
  // Without a window there is nobody to deliver the reports to, so a
  // build could never be used.
  if (!TreeStates().Contains(tsValidationNeeded) || FVisibleCount <= CacheThreshold || !HandleAllocated() ||
      !DispatcherInstalled())
    return;
  TWorkerThread* Worker = TWorkerThread::Instance();
  if (!Worker) return;
  ++FValidationGeneration;
  FValidationInFlight = true;
  DoStateChange({}, {tsStopValidation});
  Worker->AddTree(this, FValidationGeneration, FValidationToken);
}

void TBaseVellumTree::InterruptValidation() {
  // Called before every change of the rows.
  ForgetRowAnchors();
  DoStateChange({tsStopValidation}, {tsUseCache});
  // Only a request puts the tree on the worker, and the flag stays until the
  // build's closing report - posted after the worker's last look at the
  // nodes - or this call has taken the tree off.  Without it there is
  // nothing to wait for, which keeps this cheap for the changes that come
  // once per node (filtering a million rows).
  if (!FValidationInFlight) return;
  if (TWorkerThread* Worker = TWorkerThread::Instance()) Worker->RemoveTree(this);
  // The reports of the interrupted request must not apply any more; what
  // they would have left behind is settled here.
  FValidationInFlight = false;
  ++FValidationGeneration;
  DoStateChange({tsValidationNeeded}, {tsUseCache, tsValidating});
  InvalidateRowMap();
}

void TBaseVellumTree::ApplyValidationStates(uint32_t Generation, TVellumTreeStates Enter, TVellumTreeStates Leave) {
  if (FDestroying || Generation != FValidationGeneration) return;
  DoStateChange(Enter, Leave);
  if (!Leave.Contains(tsValidating)) return;
  FValidationInFlight = false;
  // A finished build may change what the scroll bars show; that is the
  // owner thread's business, so it happens here and not on the worker.
  if (Enter.Contains(tsUseCache) && FOptions->MiscOptions().Contains(toVariableNodeHeight)) UpdateScrollBars(true);
}

namespace {
// The bit of each state the worker may report, in the message's order.
constexpr TVellumTreeState WorkerStates[] = {tsStopValidation, tsUseCache, tsValidating, tsValidationNeeded};
}  // namespace

uint32_t TBaseVellumTree::EncodeWorkerStates(TVellumTreeStates States) {
  uint32_t Bits = 0;
  for (uint32_t I = 0; I < std::size(WorkerStates); ++I)
    if (States.Contains(WorkerStates[I])) Bits |= 1u << I;
  return Bits;
}

TVellumTreeStates TBaseVellumTree::DecodeWorkerStates(uint32_t Bits) {
  TVellumTreeStates States;
  for (uint32_t I = 0; I < std::size(WorkerStates); ++I)
    if (Bits & (1u << I)) States.Include(WorkerStates[I]);
  return States;
}

void TBaseVellumTree::HandleWorkerStateMessage(uint32_t Generation, uint32_t EnterBits, uint32_t LeaveBits) {
  ApplyValidationStates(Generation, DecodeWorkerStates(EnterBits), DecodeWorkerStates(LeaveBits));
}

void TBaseVellumTree::ChangeTreeStatesAsync(uint32_t Generation, const std::shared_ptr<TValidationToken>& Token,
                                            TVellumTreeStates Enter, TVellumTreeStates Leave) {
  try {
    const uint32_t EnterBits = EncodeWorkerStates(Enter), LeaveBits = EncodeWorkerStates(Leave);
    Meterix::GuiDispatcher().Queue([Token, Generation, EnterBits, LeaveBits] {
      if (TBaseVellumTree* Tree = Token->Tree) Tree->HandleWorkerStateMessage(Generation, EnterBits, LeaveBits);
    });
  } catch (const std::logic_error&) {
    // The dispatcher went away: the report has nowhere to go.
  }
}

void TBaseVellumTree::RunValidationPass(uint32_t Generation, const std::shared_ptr<TValidationToken>& Token) {
  ChangeTreeStatesAsync(Generation, Token, {tsValidating}, {tsUseCache, tsValidationNeeded});
  bool Completed = false;
  try {
    if (!ValidationStopRequested()) Completed = ValidateCache();
  } catch (...) {
    // A failed build is an unusable one; the closing report still goes out.
  }
  TVellumTreeStates Enter;
  if (Completed) Enter.Include(tsUseCache);
  ChangeTreeStatesAsync(Generation, Token, Enter, {tsStopValidation, tsValidating});
}

bool TBaseVellumTree::ValidateCache() {
  if (ValidationStopRequested()) return false;
  FPositionCache.clear();
  const uint32_t Rows = FVisibleCount;
  if (Rows < 2) return false;
  FPositionCache.reserve((Rows + CacheThreshold - 1) / CacheThreshold);
  uint32_t Top = 0, Walked = 0;
  for (PVellumNode Run = GetFirstVisibleNoInit(nullptr, true); Run; Run = GetNextVisibleNoInit(Run, true)) {
    if (ValidationStopRequested()) return false;
    if (Walked % CacheThreshold == 0) FPositionCache.push_back({Run, Top});
    Top += Run->NodeHeight;
    ++Walked;
  }
  return Walked > 0;
}

PVellumNode TBaseVellumTree::FindInPositionCache(PVellumNode Node, uint32_t& EntryTop) const {
  EntryTop = 0;
  if (!Node || !TreeStates().Contains(tsUseCache) || FPositionCache.empty()) return nullptr;
  // Entries are in tree order: the last one at or before Node.
  auto It = std::upper_bound(FPositionCache.begin(), FPositionCache.end(), Node,
                             [this](PVellumNode N, const TCacheEntry& E) {
                               return CompareNodePositions(N, E.Node, true) < 0;
                             });
  if (It == FPositionCache.begin()) return nullptr;
  --It;
  EntryTop = It->AbsoluteTop;
  return It->Node;
}

PVellumNode TBaseVellumTree::FindInPositionCache(uint32_t Position, uint32_t& EntryTop) const {
  EntryTop = 0;
  if (!TreeStates().Contains(tsUseCache) || FPositionCache.empty()) return nullptr;
  auto It = std::upper_bound(FPositionCache.begin(), FPositionCache.end(), Position,
                             [](uint32_t P, const TCacheEntry& E) { return P < E.AbsoluteTop; });
  if (It == FPositionCache.begin()) return nullptr;
  --It;
  EntryTop = It->AbsoluteTop;
  return It->Node;
}

// Lookups while the cache is not usable.  A large list walks from the
// nearest row whose top is known without a walk: the first, the last (its
// top follows from the summed heights the scroll range keeps anyway) or the
// previous lookup's row.  The paint right after a sort, a refresh or a
// filter then costs as much as any other, wherever its viewport is, instead
// of a walk over the rows above it until the worker's cache arrives.
// Lists of no more than a cache step keep the plain walk from the top, the
// same bound the cache gives.

uint64_t TBaseVellumTree::RowsHeight() const { return FRoot->TotalHeight - FRoot->NodeHeight; }

void TBaseVellumTree::RememberRowAnchor(PVellumNode Node, uint64_t Top) {
  if (FRowAnchors[0].Node == Node) return;
  FRowAnchors[1] = FRowAnchors[0];
  FRowAnchors[0] = {Node, Top};
}

PVellumNode TBaseVellumTree::GetNodeAt(int32_t X, int32_t Y, bool Relative, int32_t& NodeTop) {
  (void)X;
  int64_t Absolute = Y;
  if (Relative) Absolute -= FOffsetY;
  if (Absolute < 0) Absolute = 0;
  const auto Position = static_cast<uint64_t>(std::min<int64_t>(Absolute, UINT32_MAX));
  uint32_t EntryTop = 0;
  PVellumNode Run = FindInPositionCache(static_cast<uint32_t>(Position), EntryTop);
  uint64_t Top = EntryTop;
  const bool Stale = !Run && FVisibleCount > CacheThreshold;
  if (!Run) {
    Top = 0;
    Run = GetFirstVisibleNoInit(nullptr, true);
  }
  if (Stale) {
    uint64_t Nearest = Position;
    for (const TRowAnchor& Anchor : FRowAnchors) {
      if (!Anchor.Node) continue;
      const uint64_t Distance = Anchor.Top > Position ? Anchor.Top - Position : Position - Anchor.Top;
      if (Distance < Nearest) {
        Nearest = Distance;
        Run = Anchor.Node;
        Top = Anchor.Top;
      }
    }
    const uint64_t Total = RowsHeight();
    const uint64_t ToEnd = Total > Position ? Total - Position : 0;
    PVellumNode Last = ToEnd < Nearest ? GetLastVisibleNoInit(nullptr, true) : nullptr;
    if (Last && Last->NodeHeight <= Total) {
      Run = Last;
      Top = Total - Last->NodeHeight;
    }
    while (Run && Top > Position) {
      PVellumNode Previous = GetPreviousVisibleNoInit(Run, true);
      if (!Previous || Previous->NodeHeight > Top) {
        // Heights that disagree with the walk: the walk is the truth.
        Top = 0;
        Run = GetFirstVisibleNoInit(nullptr, true);
        break;
      }
      Run = Previous;
      Top -= Run->NodeHeight;
      ++FRowsWalked;
    }
  }
  while (Run && Top + Run->NodeHeight <= Position) {
    Top += Run->NodeHeight;
    Run = GetNextVisibleNoInit(Run, true);
    ++FRowsWalked;
  }
  if (Stale && Run) RememberRowAnchor(Run, Top);
  NodeTop = Run ? static_cast<int32_t>(Top) + (Relative ? FOffsetY : 0) : 0;
  return Run;
}

PVellumNode TBaseVellumTree::GetNodeAt(int32_t X, int32_t Y) {
  int32_t Top = 0;
  return GetNodeAt(X, Y, true, Top);
}

bool TBaseVellumTree::FindRowTop(PVellumNode Node, uint64_t& Top) {
  uint32_t EntryTop = 0;
  PVellumNode Run = FindInPositionCache(Node, EntryTop);
  if (Run || FVisibleCount <= CacheThreshold) {
    uint64_t Y = EntryTop;
    if (!Run) Run = GetFirstVisibleNoInit(nullptr, true);
    while (Run && Run != Node) {
      Y += Run->NodeHeight;
      Run = GetNextVisibleNoInit(Run, true);
      ++FRowsWalked;
    }
    if (!Run) return false;
    Top = Y;
    return true;
  }
  // Out from the node both ways in step, up to whichever row of known top
  // comes first: the first row, the last one, or the previous lookup's.
  auto Anchored = [this](PVellumNode N) -> const TRowAnchor* {
    for (const TRowAnchor& Anchor : FRowAnchors)
      if (Anchor.Node && Anchor.Node == N) return &Anchor;
    return nullptr;
  };
  if (const TRowAnchor* Anchor = Anchored(Node)) {
    Top = Anchor->Top;
    return true;
  }
  const uint64_t Total = RowsHeight();
  PVellumNode Back = Node, Ahead = Node;
  uint64_t Above = 0, Below = 0;  // the rows walked above; the node and the rows walked below
  while (Back || Ahead) {
    ++FRowsWalked;
    if (Back) {
      PVellumNode Previous = GetPreviousVisibleNoInit(Back, true);
      if (!Previous) {
        Top = Above;
        break;
      }
      Above += Previous->NodeHeight;
      Back = Previous;
      if (const TRowAnchor* Anchor = Anchored(Back)) {
        Top = Anchor->Top + Above;
        break;
      }
    }
    if (Ahead) {
      Below += Ahead->NodeHeight;
      PVellumNode Next = GetNextVisibleNoInit(Ahead, true);
      const TRowAnchor* Anchor = Next ? Anchored(Next) : nullptr;
      if (!Next || Anchor) {
        const uint64_t Bottom = Anchor ? Anchor->Top : Total;
        if (Below <= Bottom) {
          Top = Bottom - Below;
          break;
        }
        Ahead = nullptr;  // heights that disagree: the walk upwards decides
        continue;
      }
      Ahead = Next;
    }
  }
  RememberRowAnchor(Node, Top);
  return true;
}

bool TBaseVellumTree::RowTop(PVellumNode Node, uint64_t& Top) {
  Top = 0;
  if (!Node || IsRoot(Node)) return false;
  if (!Node->States.Contains(vsInitialized)) InitNode(Node);
  if (!IsEffectivelyVisible(Node) || !GetFullyVisible(Node)) return false;
  return FindRowTop(Node, Top);
}

TRect TBaseVellumTree::GetDisplayRect(PVellumNode Node) { return GetDisplayRect(Node, NoColumn, false); }

}  // namespace Vellum
