// The update bracket, the deferred change events, the tree's states and what
// the tree asks of its window (repaint, scroll bars, timers).
//
// Change and structure-change events are collected: inside a bracket they
// wait for EndUpdate; outside, with ChangeDelay above 0 and a window, they
// wait for the tree's timers 5 and 6.  Either way a burst of changes reaches
// the owner once, with the last node and an accumulated reason.
#include <algorithm>

#include "vellum/core/vellum_tree.h"

namespace Vellum {

void TBaseVellumTree::BeginUpdate() {
  if (!FDestroying) {
    if (FUpdateCount == 0) {
      DoUpdating(usBegin);
      if (HandleAllocated()) FHost->SetRedraw(false);
    } else {
      DoUpdating(usUpdate);
    }
  }
  ++FUpdateCount;
  DoStateChange({tsUpdating});
}

void TBaseVellumTree::EndUpdate() {
  if (FUpdateCount > 0) --FUpdateCount;
  if (FDestroying) return;
  if (FUpdateCount == 0 && TreeStates().Contains(tsUpdating)) {
    if (TreeStates().Contains(tsUpdateHiddenChildrenNeeded)) {
      DetermineHiddenChildrenFlagAllNodes();
      DoStateChange({}, {tsUpdateHiddenChildrenNeeded});
    }
    DoStateChange({}, {tsUpdating});
    // Sorting and the repaint happen even when a handler fails.
    auto Finish = [this] {
      if (AutoSortEnabled()) SortTree(FHeader.SortColumn, FHeader.SortDirection, true);
      if (HandleAllocated()) FHost->SetRedraw(true);
      Invalidate();
    };
    try {
      PackSelection();
      InvalidateCache();
      // The closing sort asks for the cache build itself; asking here as
      // well would hand the worker a build only to stop it at once.
      if (!(AutoSortEnabled() && FRoot->TotalCount >= 3)) RequestCacheValidation();
      UpdateScrollBars(true);
      if (TreeStates().Contains(tsStructureChangePending))
        DoStructureChange(FRemembered.PendingStructure, FPendingStructureReason);
      if (TreeStates().Contains(tsChangePending)) DoChange(FRemembered.LastChanged);
    } catch (...) {
      Finish();
      throw;
    }
    Finish();
  }
  if (FUpdateCount == 0) {
    DoUpdating(usEnd);
    EnsureNodeSelected();
  } else {
    DoUpdating(usUpdate);
  }
}

// --- change events -------------------------------------------------------------

void TBaseVellumTree::StartChangeTimer(TVellumTimerId Id) { FHost->StartTimer(Id, FChangeDelay); }

void TBaseVellumTree::StopTimer(TVellumTimerId Id) {
  if (HandleAllocated()) FHost->StopTimer(Id);
}

void TBaseVellumTree::Change(PVellumNode Node) {
  if (TreeStates().Contains(tsChangePending)) StopTimer(ChangeTimer);
  FRemembered.LastChanged = Node;
  DoStateChange({tsChangePending});
  if (FUpdateCount > 0) return;
  if (FChangeDelay > 0 && !TreeStates().Contains(tsSynchMode) && HandleAllocated())
    StartChangeTimer(ChangeTimer);
  else
    DoChange(Node);
}

void TBaseVellumTree::StructureChange(PVellumNode Node, TChangeReason Reason) {
  // Once per node of a fill inside a bracket: the owner thread reads its
  // own states without the lock (only it writes them).
  if (FStates.Contains(tsStructureChangePending)) StopTimer(StructureChangeTimer);
  DoStateChange({tsStructureChangePending});
  FRemembered.PendingStructure = Node;
  if (FPendingStructureReason == crIgnore)
    FPendingStructureReason = Reason;
  else if (Reason != crIgnore)
    FPendingStructureReason = crAccumulated;
  if (FUpdateCount > 0) return;
  if (FChangeDelay > 0 && !TreeStates().Contains(tsSynchMode) && HandleAllocated())
    StartChangeTimer(StructureChangeTimer);
  else
    DoStructureChange(FRemembered.PendingStructure, FPendingStructureReason);
}

void TBaseVellumTree::DoChange(PVellumNode Node) {
  StopTimer(ChangeTimer);
  if (OnChange) OnChange(this, Node);
  DoStateChange({}, {tsChangePending});
  FRemembered.LastChanged = nullptr;
}

void TBaseVellumTree::DoStructureChange(PVellumNode Node, TChangeReason Reason) {
  StopTimer(StructureChangeTimer);
  if (OnStructureChange) OnStructureChange(this, Node, Reason);
  DoStateChange({}, {tsStructureChangePending});
  FRemembered.PendingStructure = nullptr;
  FPendingStructureReason = crIgnore;
}

void TBaseVellumTree::TimerExpired(uint32_t Id) {
  switch (Id) {
    case ChangeTimer:
      if (TreeStates().Contains(tsChangePending))
        DoChange(FRemembered.LastChanged);
      else
        StopTimer(ChangeTimer);
      break;
    case StructureChangeTimer:
      if (TreeStates().Contains(tsStructureChangePending))
        DoStructureChange(FRemembered.PendingStructure, FPendingStructureReason);
      else
        StopTimer(StructureChangeTimer);
      break;
    case ScrollTimer:
      if (TreeStates().Contains(tsScrollPending)) {
        // The first tick ends the delay; from now on the view moves every
        // interval while the mouse stays near the edge.
        CancelHint();
        if (HandleAllocated()) FHost->StartTimer(ScrollTimer, FAutoScrollInterval);
        DoStateChange({tsScrolling}, {tsScrollPending});
      }
      if (TreeStates().Contains(tsScrolling)) DoTimerScroll();
      else StopTimer(ScrollTimer);
      break;
    case ExpandTimer:
      StopTimer(ExpandTimer);
      if (PVellumNode Target = FRemembered.DropTarget;
          Target && Target->States.Contains(vsHasChildren) && !Target->States.Contains(vsExpanded)) {
        ToggleNode(Target);
        if (HandleAllocated()) FHost->UpdateNow();
      }
      break;
    case SearchTimer:
      StopTimer(SearchTimer);
      ClearSearch();
      break;
    default:
      if (HandleAllocated()) FHost->StopTimer(static_cast<TVellumTimerId>(Id));
      break;
  }
}

// --- states ---------------------------------------------------------------------

TVellumTreeStates TBaseVellumTree::TreeStates() const {
  std::lock_guard Lock(FStatesLock);
  return FStates;
}

void TBaseVellumTree::DoStateChange(TVellumTreeStates Enter, TVellumTreeStates Leave) {
  // Only this thread writes the set, so a change that changes nothing can be
  // seen without the lock; structural operations ask for such no-op changes
  // once per node.
  if ((Enter - FStates).Empty() && (Leave * FStates).Empty()) return;
  std::lock_guard Lock(FStatesLock);
  const TVellumTreeStates ActuallyEntered = Enter - FStates;
  const TVellumTreeStates ActuallyLeft = Leave * FStates;
  if (!ActuallyEntered.Empty() || !ActuallyLeft.Empty()) {
    if (OnStateChange) OnStateChange(this, Enter, Leave);
  }
  FStates = (FStates + Enter) - Leave;
  FStopValidation.store(FStates.Contains(tsStopValidation), std::memory_order_release);
}

// --- window ---------------------------------------------------------------------

void TBaseVellumTree::Invalidate() {
  if (HandleAllocated() && !FLoading) FHost->InvalidateAll();
}

// A row's repaint covers its band across the client area; a change that
// moves the rows below covers them too.  Hot tracking, clicks and check
// presses change a row or two, and must not cost a repaint of the viewport.
bool TBaseVellumTree::RowBand(PVellumNode Node, int64_t& Top, int64_t& Bottom) {
  if (!IsEffectivelyVisible(Node) || !GetFullyVisible(Node)) return false;
  uint64_t RowY = 0;
  if (!FindRowTop(Node, RowY)) return false;
  Top = static_cast<int64_t>(RowY) + FOffsetY + HeaderStripHeight();
  Bottom = Top + Node->NodeHeight;
  return true;
}

void TBaseVellumTree::InvalidateBand(int64_t Top, int64_t Bottom) {
  const int64_t AreaTop = HeaderStripHeight(), AreaBottom = ClientHeight();
  Top = std::max(Top, AreaTop);
  Bottom = std::min(Bottom, AreaBottom);
  if (Top >= Bottom) return;
  FHost->InvalidateRect({0, static_cast<int32_t>(Top), ClientWidth(), static_cast<int32_t>(Bottom)});
}

void TBaseVellumTree::InvalidateNode(PVellumNode Node) {
  if (!Node || FUpdateCount > 0 || !HandleAllocated()) return;
  if (IsRoot(Node)) {
    FHost->InvalidateAll();
    return;
  }
  int64_t Top = 0, Bottom = 0;
  if (RowBand(Node, Top, Bottom)) InvalidateBand(Top, Bottom);
}

void TBaseVellumTree::InvalidateToBottom(PVellumNode Node) {
  if (FUpdateCount > 0 || !HandleAllocated()) return;
  if (!Node || IsRoot(Node)) {
    FHost->InvalidateAll();
    return;
  }
  int64_t Top = 0, Bottom = 0;
  if (!Node->States.Contains(vsInitialized) || !RowBand(Node, Top, Bottom)) return;
  // Children shown above their parent move with it.
  if (FOptions->PaintOptions().Contains(toChildrenAbove) && Node->States.Contains(vsExpanded))
    Top -= static_cast<int64_t>(Node->TotalHeight) - Node->NodeHeight;
  // A row above the viewport moves every row in it.
  InvalidateBand(Top, ClientHeight());
}

void TBaseVellumTree::SetFont(const TVellumFont& Value) {
  if (Value.Name == FFont.Name && Value.Height == FFont.Height && Value.Bold == FFont.Bold &&
      Value.Italic == FFont.Italic)
    return;
  FFont = Value;
  FontChanged();
}

void TBaseVellumTree::FontChanged() {
  if (!FLoading) Invalidate();
}

void TBaseVellumTree::ReplaceTreeOptions(std::unique_ptr<TCustomVellumTreeOptions> Options) {
  if (!Options) return;
  Options->FPaintOptions = FOptions->FPaintOptions;
  Options->FAnimationOptions = FOptions->FAnimationOptions;
  Options->FAutoOptions = FOptions->FAutoOptions;
  Options->FSelectionOptions = FOptions->FSelectionOptions;
  Options->FMiscOptions = FOptions->FMiscOptions;
  FOptions = std::move(Options);
}

}  // namespace Vellum
