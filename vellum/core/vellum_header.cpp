// The header model: its writers, auto-size, spring columns, auto-fit,
// column resizing and re-scaling of the fixed area, and the mouse handling
// as functions of points.  The header is the client area's top strip, so
// its height limits are shares of the client height itself (the header
// already lies inside it); adding the header height once more would let the
// header take more than its share and leave rows under it unreachable.
#include "vellum/core/vellum_header.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "vellum/core/vellum_scale.h"
#include "vellum/core/vellum_tree.h"

namespace Vellum {

using Meterix::Platform::clBtnFace;

// --- fixed-area constraints ------------------------------------------------------------

void TVellumFixedAreaConstraints::SetMaxHeightPercent(uint8_t Value) {
  // An unchanged value returns early, which spares the header a rescale. Zero as an upper share
  // means no upper limit, so it leaves the lower share as it is.
  if (Value == FMaxHeightPercent) return;
  FMaxHeightPercent = Value;
  // The limit being written wins and drags the other along: with a minimum of 30, setting the
  // maximum to 20 lowers the minimum to 20 too, so a non-zero maximum never ends up below the
  // minimum.
  if (Value > 0 && Value < FMinHeightPercent) FMinHeightPercent = Value;
  Change();
}

void TVellumFixedAreaConstraints::SetMaxWidthPercent(uint8_t Value) {
  if (Value == FMaxWidthPercent) return;
  FMaxWidthPercent = Value;
  if (Value > 0 && Value < FMinWidthPercent) FMinWidthPercent = Value;
  Change();
}

// The mirror case of the maximum writer: raising the minimum above a non-zero maximum lifts that
// maximum, so a minimum of 60 against a maximum of 50 leaves both at 60.
void TVellumFixedAreaConstraints::SetMinHeightPercent(uint8_t Value) {
  if (Value == FMinHeightPercent) return;
  FMinHeightPercent = Value;
  if (FMaxHeightPercent > 0 && Value > FMaxHeightPercent) FMaxHeightPercent = Value;
  Change();
}

void TVellumFixedAreaConstraints::SetMinWidthPercent(uint8_t Value) {
  if (Value == FMinWidthPercent) return;
  FMinWidthPercent = Value;
  if (FMaxWidthPercent > 0 && Value > FMaxWidthPercent) FMaxWidthPercent = Value;
  Change();
}

// The shares take effect through the header: with a window it rescales at once, without one it
// notes that scaling is due.
void TVellumFixedAreaConstraints::Change() { FHeader.ConstraintsChanged(); }

// --- construction ------------------------------------------------------------------------

TVellumHeader::TVellumHeader(TBaseVellumTree& Tree) : FTree(Tree), FBackground(clBtnFace) {
  // The column collection keeps a reference to this header, so it is made here rather than handed
  // in.
  FColumns = std::make_unique<TVellumTreeColumns>(*this);
  // The heights are stored directly. Going through SetHeight without a window would mark the
  // header as needing scaling.
  FHeight = FDefaultHeight = Tree.Scaled(25);
  FMinHeight = Tree.Scaled(10);
}

TVellumHeader::~TVellumHeader() {
  // The flag goes up before the items are destroyed and while the collection itself still exists,
  // so whatever runs during their destruction can tell that everything is going.
  FColumns->FClearing = true;
  FColumns->FItems.clear();
}

int32_t TVellumHeader::ClientWidth() const {
  // A tree without a window has the size it was made with.
  return FTree.HandleAllocated() ? FTree.Host()->ClientSize().Width : 200;
}

int32_t TVellumHeader::ClientHeight() const {
  return FTree.HandleAllocated() ? FTree.Host()->ClientSize().Height : 100;
}

bool TVellumHeader::WindowExists() const { return FTree.HandleAllocated(); }
bool TVellumHeader::TreeLoading() const { return FTree.IsLoading(); }

// Opens a bracket that EndLoading closes. While the flag is up, SetMainColumn stores its value
// unchecked and RescaleHeader returns at once. It is a flag and not a counter, so the first
// EndLoading ends the bracket however often it was opened.
void TVellumHeader::BeginLoading() { FStates.Include(hsLoading); }

void TVellumHeader::EndLoading() {
  // The flag has to fall first, because RescaleHeader further down does nothing while it is set.
  FStates.Exclude(hsLoading);
  FColumns->FixPositions();
  // Stored values may name columns that did not come: bring them in range.
  const int32_t Count = FColumns->Count();
  // With no columns the stored index is kept as it came, and GetMainColumn reports NoColumn for
  // it.
  if (Count > 0) FMainColumn = std::clamp(FMainColumn, 0, Count - 1);
  // A sort column that is too high falls back to the last one: 7 with three columns becomes 2. The
  // auto-size index is dropped instead, and AdjustAutoSize then picks the last column by itself.
  FSortColumn = std::clamp(FSortColumn, NoColumn, Count - 1);
  if (FAutoSizeIndex >= Count) FAutoSizeIndex = NoColumn;
  // Forced, so the column is set and its resize is reported even when its width already fits.
  if (FOptions.Contains(hoAutoResize)) AdjustAutoSize(InvalidColumn, true);
  // Heights and shares stored before there was a window are applied now. If there is still no
  // window the flag stays up, and ClientResized acts on it later.
  if (FStates.Contains(hsNeedScaling) && WindowExists()) RescaleHeader();
  if (FTree.TreeOptions().AutoOptions().Contains(toAutoBidiColumnOrdering))
    FColumns->ReorderColumns();
  Invalidate(NoColumn);
}

// --- writers ------------------------------------------------------------------------------

void TVellumHeader::SetHeight(int32_t Value) {
  // Without a window there is no real client height to take shares of, so the value is stored
  // unchecked. RescaleHeader later passes it through this method again to apply the limits.
  if (!WindowExists()) {
    FHeight = Value;
    FStates.Include(hsNeedScaling);
    return;
  }
  const int64_t H = ClientHeight();
  const uint8_t MaxPercent = FFixedAreaConstraints.MaxHeightPercent();
  const uint8_t MinPercent = FFixedAreaConstraints.MinHeightPercent();
  // The shares are computed in 64 bits, so the product with the percentage cannot overflow.
  const int64_t RelMax = H * MaxPercent / 100;
  const int64_t RelMin = H * MinPercent / 100;
  // A share overrides the pixel limits. With a client height of 400, a maximum of 10 percent and
  // FMinHeight of 50, RelMax is 40 and the effective minimum drops to 40, so the header ends at 40
  // and not at 50.
  const int64_t EffectiveMin = MaxPercent > 0 ? std::min<int64_t>(RelMax, FMinHeight) : FMinHeight;
  // Likewise a minimum share may push the height past FMaxHeight: 50 percent of 400 gives 200 even
  // if FMaxHeight is 100.
  const int64_t EffectiveMax = MinPercent > 0 ? std::max<int64_t>(RelMin, FMaxHeight) : FMaxHeight;
  int64_t V = std::min(std::max<int64_t>(Value, EffectiveMin), EffectiveMax);
  if (MinPercent > 0) V = std::max(RelMin, V);
  // The maximum share is applied after the minimum share, so it has the last word when the two
  // disagree.
  if (MaxPercent > 0) V = std::min(RelMax, V);
  V = std::max<int64_t>(V, 0);
  // The comparison uses the limited value, so dragging beyond a limit causes no further repaint
  // once the limit is reached.
  if (V == FHeight) return;
  FHeight = static_cast<int32_t>(V);
  // RescaleHeader sets hsScaling around its call and recalculates by itself afterwards, so doing
  // it here as well would be double work.
  if (!TreeLoading() && !FStates.Contains(hsScaling)) RecalculateHeader();
  FTree.Invalidate();
  // Paints at once instead of waiting for the next paint message, so the strip keeps up with the
  // pointer during height tracking. The host can be used here because the case without a window
  // returned above.
  FTree.Host()->UpdateNow();
}

void TVellumHeader::SetOptions(TVellumHeaderOptions Value) {
  const TVellumHeaderOptions Old = FOptions;
  // Stored before anything else, because the calls below reach code that reads FOptions, such as
  // the hoVisible test in Invalidate.
  FOptions = Value;
  if (!TreeLoading()) {
    // Stored directly: the band doubles the strip and gives back exactly
    // what it took, limits or not.
    if (!Old.Contains(hoGroupView) && Value.Contains(hoGroupView)) FHeight *= 2;
    if (Old.Contains(hoGroupView) && !Value.Contains(hoGroupView)) FHeight /= 2;
  }
  // Refits when the option is switched in either direction, but not when some other option
  // changed. AdjustAutoSize needs at least one column to work on.
  if (Old.Contains(hoAutoResize) != Value.Contains(hoAutoResize) && FColumns->Count() > 0) {
    AdjustAutoSize(InvalidColumn);
    if (WindowExists()) {
      FTree.UpdateScrollBars(false);
      if (Value.Contains(hoAutoResize)) FTree.Invalidate();
    }
  }
  if (!TreeLoading() && WindowExists()) {
    if (Old.Contains(hoVisible) != Value.Contains(hoVisible)) RecalculateHeader();
    Invalidate(NoColumn);
    // Invalidate does nothing once hoVisible is gone, so the whole tree is invalidated as well to
    // repaint the strip a hidden header gives up.
    FTree.Invalidate();
  }
}

TColumnIndex TVellumHeader::GetMainColumn() const { return FColumns->Count() > 0 ? FMainColumn : NoColumn; }

void TVellumHeader::SetMainColumn(TColumnIndex Value) {
  // During loading the named column may not have arrived yet, so clamping now would lose the
  // stored index. EndLoading brings it into range.
  if (TreeLoading() || FStates.Contains(hsLoading)) {
    FMainColumn = Value;
    return;
  }
  const int32_t Count = FColumns->Count();
  // An index out of range moves to the nearest column, and without columns the main column becomes
  // NoColumn. The comparison comes afterwards, so a request that clamps to the current column
  // changes nothing.
  Value = Count > 0 ? std::clamp(Value, 0, Count - 1) : NoColumn;
  if (Value == FMainColumn) return;
  FMainColumn = Value;
  // Without toExtendedFocus the focused column is tied to the main column and has to move with it,
  // whether or not there is a window yet.
  const bool FocusFollows = !FTree.TreeOptions().SelectionOptions().Contains(toExtendedFocus);
  if (WindowExists()) {
    FTree.MainColumnChanged();
    if (FocusFollows) FTree.FFocusedColumn = Value;
    FTree.Invalidate();
  } else if (FocusFollows) {
    FTree.FFocusedColumn = Value;
  }
}

// Three conditions must hold: a click is not in the middle of setting column and direction, no
// update is open on the tree, and one of the two automatic sort options is on.
bool TVellumHeader::ShouldSortOnChange() const {
  return !FSuppressSort && FTree.UpdateCount() == 0 &&
         (FTree.TreeOptions().AutoOptions().Contains(toAutoSort) || FOptions.Contains(hoHeaderClickAutoSort));
}

// Sorts by the stored column and direction, so both fields must hold their new values before this
// is called.
void TVellumHeader::SortByHeader() { FTree.SortTree(FSortColumn, FSortDirection, true); }

void TVellumHeader::SetSortColumn(TColumnIndex Value) {
  // While the tree loads, the value is stored unchecked and without sorting, and EndLoading clamps
  // it.
  if (TreeLoading()) {
    FSortColumn = Value;
    return;
  }
  // Any negative value means unsorted, while a value past the end selects the last column. That
  // differs from the main column, where a negative value is clamped to the first column.
  if (Value < 0)
    Value = NoColumn;
  else if (Value > FColumns->Count() - 1)
    Value = FColumns->Count() - 1;
  if (Value == FSortColumn) return;
  // Both the column that loses the sort and the one that gains it are repainted. Invalidate works
  // on the index passed to it, so this may happen before the field changes.
  if (FSortColumn >= 0) Invalidate(FSortColumn);
  if (Value >= 0) Invalidate(Value);
  FSortColumn = Value;
  if (ShouldSortOnChange()) SortByHeader();
}

void TVellumHeader::SetSortDirection(TSortDirection Value) {
  if (Value == FSortDirection) return;
  FSortDirection = Value;
  Invalidate(NoColumn);
  if (ShouldSortOnChange()) SortByHeader();
}

// The index is not checked here: AdjustAutoSize takes the last column for any index out of range.
void TVellumHeader::SetAutoSizeIndex(TColumnIndex Value) {
  if (Value == FAutoSizeIndex) return;
  FAutoSizeIndex = Value;
  if (FOptions.Contains(hoAutoResize)) AdjustAutoSize(InvalidColumn);
}

void TVellumHeader::SetBackground(uint32_t Value) {
  if (Value == FBackground) return;
  FBackground = Value;
  Invalidate(NoColumn);
}

void TVellumHeader::SetDefaultHeight(int32_t Value) {
  // The clamp needs FMinHeight to be no greater than FMaxHeight, an order that the two setters
  // below keep.
  Value = std::clamp(Value, FMinHeight, FMaxHeight);
  // A header still at its default height follows the new default, while one that was sized
  // otherwise keeps its height. The test must come before FDefaultHeight is overwritten.
  if (FHeight == FDefaultHeight) SetHeight(Value);
  FDefaultHeight = Value;
}

void TVellumHeader::SetMinHeight(int32_t Value) {
  if (Value < 0) Value = 0;
  // The new minimum stops at the maximum instead of pushing it up, unlike the percentage limits: a
  // minimum of 80 against a maximum of 60 is stored as 60.
  FMinHeight = std::min(Value, FMaxHeight);
  // Passing the current height through SetHeight again applies the new limit to it.
  SetHeight(FHeight);
}

void TVellumHeader::SetMaxHeight(int32_t Value) {
  // The maximum in turn cannot go below the minimum already set.
  FMaxHeight = std::max(Value, FMinHeight);
  SetHeight(FHeight);
}

void TVellumHeader::SetStyle(TVellumHeaderStyle Value) {
  if (Value == FStyle) return;
  FStyle = Value;
  if (!TreeLoading()) Invalidate(NoColumn);
}

void TVellumHeader::SetFont(const TVellumFont& Value) {
  FFont = Value;
  // A font of its own detaches the header from the tree, so TreeFontChanged no longer overwrites
  // it.
  FParentFont = false;
  Invalidate(NoColumn);
}

void TVellumHeader::SetParentFont(bool Value) {
  // Just the flag changes here; the tree's font is copied in TreeFontChanged.
  if (Value == FParentFont) return;
  FParentFont = Value;
}

void TVellumHeader::TreeFontChanged(const TVellumFont& TreeFont) {
  if (!FParentFont) return;
  FFont = TreeFont;
  Invalidate(NoColumn);
}

void TVellumHeader::SetImages(TVellumImageList* Value) {
  if (Value == FImages) return;
  FImages = Value;
  if (!FStates.Contains(hsLoading) && !TreeLoading()) Invalidate(NoColumn);
}

void TVellumHeader::SetImagesWidth(int32_t Value) {
  if (Value == FImagesWidth) return;
  FImagesWidth = Value;
  Invalidate(NoColumn);
}

// --- geometry -------------------------------------------------------------------------------

TRect TVellumHeader::HeaderRect() const {
  // A hidden header has an empty rectangle, so InHeader is false for every point without a test of
  // its own.
  if (!FOptions.Contains(hoVisible)) return {};
  return TRect{0, 0, ClientWidth(), FHeight};
}

bool TVellumHeader::InHeader(TPoint P) const {
  const TRect R = HeaderRect();
  // Right and bottom edges are excluded: with a height of 25, a Y of 24 is in the header and a Y
  // of 25 belongs to the rows.
  return P.X >= R.Left && P.X < R.Right && P.Y >= R.Top && P.Y < R.Bottom;
}

bool TVellumHeader::InHeaderSplitterArea(TPoint P) const {
  if (!FOptions.Contains(hoVisible)) return false;
  // The grab zone straddles the lower edge: with a height of 25 it covers Y from 23 to 27. As part
  // of it lies below the header, MouseDownCore tests it before asking InHeader.
  return P.Y >= FHeight - 2 && P.Y <= FHeight + 2 && P.X >= 0 && P.X < ClientWidth();
}

void TVellumHeader::Invalidate(TColumnIndex Column, bool ExpandToBorder) {
  if (!FOptions.Contains(hoVisible) || !WindowExists()) return;
  TRect R = HeaderRect();
  // Any index that names no column, NoColumn included, leaves the rectangle as the whole strip.
  if (FColumns->IsValidColumn(Column)) {
    const TVellumTreeColumn& C = (*FColumns)[Column];
    R.Left = C.GetLeft();
    R.Right = R.Left + C.Width();
    // Expanding reaches from the column to the far edge, which covers the columns after it that
    // move when its width changes.
    if (ExpandToBorder) {
      R.Right = ClientWidth();
      if (FOptions.Contains(hoFullRepaintOnResize)) R.Left = 0;
    }
    // The span is built in left-to-right coordinates and mirrored last, so the expansion above
    // needs no right-to-left case.
    FColumns->MirrorSpan(R.Left, R.Right);
  }
  FTree.Host()->InvalidateRect(R);
}

// The splitter of a column is its trailing edge: the zone reaches a little
// into the column and a little more past it, so that a narrow column still
// offers room to grab its own edge.  Columns are tried from the last
// position backwards so that a zero-width column's edge goes to the column
// that can be seen.  Right to left the point is mirrored first, so the
// zone lies at the column's left edge with its wider part outside.
TColumnIndex TVellumHeader::DetermineSplitterIndex(TPoint P) const {
  if (!FOptions.Contains(hoVisible) || P.Y < 0 || P.Y >= FHeight) return InvalidColumn;
  P.X = FColumns->MirrorX(P.X);
  const int32_t FixedWidth = FColumns->GetVisibleFixedWidth();
  const std::vector<TColumnIndex>& Order = FColumns->PositionToIndex();
  for (auto It = Order.rbegin(); It != Order.rend(); ++It) {
    const TVellumTreeColumn& C = (*FColumns)[*It];
    if (!C.Visible()) continue;
    // Left of the fixed area's edge only fixed columns can be grabbed, since other columns may
    // have scrolled beneath it and their hidden edges must not be caught.
    if (!C.Fixed() && P.X < FixedWidth) continue;
    const int64_t Edge = static_cast<int64_t>(C.GetLeft()) + C.Width();
    // An edge at 100 is caught from 98 to 104: two pixels inside the column, the edge itself and
    // four beyond it.
    if (P.X > Edge - 3 && P.X < Edge + 5) return *It;
  }
  return InvalidColumn;
}

// --- sizing ------------------------------------------------------------------------------------

void TVellumHeader::AdjustAutoSize(TColumnIndex CurrentIndex, bool Force) {
  (void)CurrentIndex;
  const int32_t Count = FColumns->Count();
  // The flag stops a nested call, which setting the width below could otherwise cause, from
  // fitting the same column again.
  if (Count == 0 || FStates.Contains(hsAutoSizing)) return;
  TColumnIndex Index = FAutoSizeIndex;
  // Without a usable auto-size column the last one by index, not by position, does the filling.
  if (Index < 0 || Index >= Count) Index = Count - 1;
  TVellumTreeColumn& Target = (*FColumns)[Index];
  // The column gets what the other visible ones leave: with a client width of 500 and others of
  // 120 and 80 it gets 300. If they need more than there is, the result turns negative and the
  // minimum below lifts it.
  int64_t NewWidth = ClientWidth();
  for (TColumnIndex I = 0; I < Count; ++I)
    if (I != Index && (*FColumns)[I].Visible()) NewWidth -= (*FColumns)[I].Width();
  NewWidth = std::min<int64_t>(NewWidth, Target.MaxWidth());
  // Applied after the maximum, so the minimum wins if the two conflict.
  NewWidth = std::max<int64_t>(NewWidth, Target.MinWidth());
  if (!Force && NewWidth == Target.Width()) return;
  FStates.Include(hsAutoSizing);
  // The width in force is kept as the last width before the new one replaces it.
  Target.FLastWidth = Target.FWidth;
  Target.InternalSetWidth(static_cast<int32_t>(NewWidth));
  if (FTree.UpdateCount() == 0) FTree.Invalidate();
  FStates.Exclude(hsAutoSizing);
  // Reported after the flag is cleared, so that a handler which changes other widths can trigger a
  // new fit.
  FTree.DoColumnResize(Index);
}

// Each spring column is owed Difference / Count pixels per change.  The
// fraction is kept exactly, as a signed count of 1/Count pixels, so that a
// window that grows and shrinks by the same amount gives every column its
// width back to the pixel however the steps were cut.
void TVellumHeader::UpdateSpringColumns() {
  const int32_t Width = ClientWidth();
  // A negative FLastWidth means no width has been seen yet. The first call just records one, as
  // there is nothing to compare it with.
  if (FLastWidth < 0) {
    FLastWidth = Width;
    return;
  }
  const int64_t Difference = static_cast<int64_t>(Width) - FLastWidth;
  // Recorded even when springing is off, so switching the option on later does not hand the
  // columns every change made in the meantime at once.
  FLastWidth = Width;
  if (Difference == 0 || !FOptions.Contains(hoAutoSpring)) return;
  std::vector<TVellumTreeColumn*> Springs;
  for (TColumnIndex I : FColumns->GetVisibleColumns()) {
    TVellumTreeColumn& C = (*FColumns)[I];
    if (C.FOptions.Contains(coAutoSpring)) Springs.push_back(&C);
  }
  if (Springs.empty()) return;
  const auto Parts = static_cast<int64_t>(Springs.size());
  for (TVellumTreeColumn* C : Springs) {
    if (C->FSpringParts != Parts) {
      // The number of springs changed: restate the owed fraction.
      C->FSpringRest = C->FSpringRest * Parts / C->FSpringParts;
      C->FSpringParts = Parts;
    }
    C->FSpringRest += Difference;
    // Three springs and a window growing by 5 each time: the rest goes to 5, one pixel is given
    // and 2 remain; then 7 gives two and leaves 1; then 6 gives two and leaves 0. After 15 pixels
    // each column has gained exactly 5. The division truncates toward zero, so shrinking works the
    // same with negative rests.
    const int64_t Whole = C->FSpringRest / Parts;
    C->FSpringRest -= Whole * Parts;
    if (Whole != 0) C->SetWidth(static_cast<int32_t>(C->FWidth + Whole));
  }
}

void TVellumHeader::ClientResized() {
  // The springs move first, so that the auto-size column then fills what the final spring widths
  // leave over.
  UpdateSpringColumns();
  if (FOptions.Contains(hoAutoResize)) AdjustAutoSize(InvalidColumn);
  // Shares of the client area change with its size, so any percentage limit calls for a rescale,
  // as does one left pending from before the window existed.
  if (FStates.Contains(hsNeedScaling) || FFixedAreaConstraints.MinWidthPercent() > 0 ||
      FFixedAreaConstraints.MaxWidthPercent() > 0 || FFixedAreaConstraints.MinHeightPercent() > 0 ||
      FFixedAreaConstraints.MaxHeightPercent() > 0)
    RescaleHeader();
}

void TVellumHeader::AutoFitColumns(bool Animated, TSmartAutoFitType SmartAutoFitType, int32_t RangeStartColumn,
                                   int32_t RangeEndColumn) {
  (void)Animated;
  const int32_t Count = FColumns->Count();
  if (Count == 0) return;
  // The range is in positions, not column indexes. A negative start means the first position, and
  // an end that is negative or too large means the last.
  if (RangeStartColumn < 0) RangeStartColumn = 0;
  if (RangeEndColumn < 0 || RangeEndColumn >= Count) RangeEndColumn = Count - 1;
  // Every way out after this must end the operation, hence the catch that ends it and rethrows.
  FTree.BeginOperation(okAutoFitColumns);
  try {
    FTree.DoBeforeAutoFitColumns(SmartAutoFitType);
    for (int32_t Position = RangeStartColumn; Position <= RangeEndColumn; ++Position) {
      // Cancelling stops between columns: those already fitted keep their new widths, and the
      // closing event below is still sent.
      if (FTree.OperationCanceled()) break;
      const TColumnIndex Index = FColumns->ColumnAtPosition(static_cast<TColumnPosition>(Position));
      if (Index < 0) continue;
      TVellumTreeColumn& C = (*FColumns)[Index];
      if (!C.Visible() || !C.FOptions.Contains(coResizable)) continue;
      // A fresh copy for each column, so a kind changed for one column does not carry over to the
      // next.
      TSmartAutoFitType Kind = SmartAutoFitType;
      if (!FTree.DoBeforeAutoFitColumn(Index, Kind)) continue;
      bool Smart = false;
      if (Kind == smaAllColumns)
        Smart = true;
      else if (Kind == smaUseColumnOption)
        Smart = C.FOptions.Contains(coSmartResize);
      C.SetWidth(FTree.GetMaxColumnWidth(Index, Smart));
      FTree.DoAfterAutoFitColumn(Index);
    }
    FTree.DoAfterAutoFitColumns();
  } catch (...) {
    FTree.EndOperation(okAutoFitColumns);
    throw;
  }
  FTree.EndOperation(okAutoFitColumns);
}

int32_t TVellumHeader::ResizeColumns(int32_t ChangeBy, int32_t RangeStartColumn, int32_t RangeEndColumn,
                                     TVellumColumnOptions Options) {
  const int32_t Count = FColumns->Count();
  // Returns the part of the change that could not be placed, here all of it. Zero means everything
  // was distributed.
  if (ChangeBy == 0 || Count == 0) return ChangeBy;
  if (RangeStartColumn < 0) RangeStartColumn = 0;
  if (RangeEndColumn < 0 || RangeEndColumn >= Count) RangeEndColumn = Count - 1;
  std::vector<TVellumTreeColumn*> Range;
  for (int32_t Position = RangeStartColumn; Position <= RangeEndColumn; ++Position) {
    const TColumnIndex Index = FColumns->ColumnAtPosition(static_cast<TColumnPosition>(Position));
    if (Index < 0) continue;
    TVellumTreeColumn& C = (*FColumns)[Index];
    // A column takes part if it has every option asked for, so an empty set admits each column in
    // the range.
    if ((C.FOptions * Options) == Options) Range.push_back(&C);
  }
  if (Range.empty()) return ChangeBy;
  const bool Growing = ChangeBy > 0;
  // The earlier state is put back at the end, so a call made during another resize does not clear
  // that one's flag.
  const bool WasResizing = FStates.Contains(hsResizing);
  FStates.Include(hsResizing);
  // The pixels a column can still move in the current direction before it meets its own limit.
  auto Room = [Growing](const TVellumTreeColumn& C) -> int64_t {
    return Growing ? static_cast<int64_t>(C.FMaxWidth) - C.FWidth : static_cast<int64_t>(C.FWidth) - C.FMinWidth;
  };
  // Works on the absolute amount and spreads it in passes, dropping full columns each time.
  // Growing by 100 with room for 10, 100 and 100: the share is 33, the steps are 10, 33 and 33,
  // and 24 remain; the next pass gives the two others 12 each.
  int64_t Rest = std::llabs(ChangeBy);
  const int Sign = Growing ? 1 : -1;
  while (Rest > 0) {
    std::vector<TVellumTreeColumn*> Movable;
    for (TVellumTreeColumn* C : Range)
      if (Room(*C) > 0) Movable.push_back(C);
    if (Movable.empty()) {
      // While scaling, the widest column gives up a tenth of its lower limit
      // rather than leave the fixed area over its share.
      if (!FStates.Contains(hsScaling) || Growing) break;
      TVellumTreeColumn* Widest = *std::max_element(
          Range.begin(), Range.end(), [](const TVellumTreeColumn* A, const TVellumTreeColumn* B) { return A->FWidth < B->FWidth; });
      // The loop ends here at the latest. Above 10 a tenth is at least one whole pixel, so every
      // round lowers the limit, and the column regains room to shrink in the next pass.
      if (Widest->FMinWidth <= 10) break;
      Widest->FMinWidth -= Widest->FMinWidth / 10;
      continue;
    }
    const int64_t Share = Rest / static_cast<int64_t>(Movable.size());
    if (Share == 0) {
      // The indivisible rest goes one pixel at a time, first to the columns
      // that did not get the last bonus pixel in this direction.
      std::stable_sort(Movable.begin(), Movable.end(), [Growing](const TVellumTreeColumn* A, const TVellumTreeColumn* B) {
        // Growing by one pixel three times over columns A, B and C whose flags are all clear gives
        // the pixels to A, then B, then C, because each gift flips the flag and sends that column
        // behind the others. The stable sort keeps position order among equals.
        return (A->FBonusPixel != Growing) > (B->FBonusPixel != Growing);
      });
      bool Progress = false;
      for (TVellumTreeColumn* C : Movable) {
        if (Rest == 0) break;
        const int32_t Before = C->FWidth;
        C->SetWidth(C->FWidth + Sign);
        // A column that SetWidth left as it was has used nothing, so it neither counts against the
        // rest nor flips its flag.
        if (C->FWidth == Before) continue;
        C->FBonusPixel = !C->FBonusPixel;
        --Rest;
        Progress = true;
      }
      // Without this a pass in which no column moves would repeat forever.
      if (!Progress) break;
      continue;
    }
    bool Progress = false;
    for (TVellumTreeColumn* C : Movable) {
      // Limited by the column's own room; what it cannot take stays in the rest for the next pass.
      const int64_t Step = std::min(Share, Room(*C));
      const int32_t Before = C->FWidth;
      C->SetWidth(static_cast<int32_t>(C->FWidth + Sign * Step));
      // The fixed area's limits may hold a column below its own limits.
      Rest -= std::llabs(static_cast<int64_t>(C->FWidth) - Before);
      Progress = Progress || C->FWidth != Before;
    }
    if (!Progress) break;
  }
  FStates.Set(hsResizing, WasResizing);
  // The sign returns with the remainder, so a shrink by 50 that achieved 30 reports -20.
  return static_cast<int32_t>(Sign * Rest);
}

void TVellumHeader::RestoreColumns() {
  const std::vector<TColumnIndex>& Order = FColumns->PositionToIndex();
  for (auto It = Order.rbegin(); It != Order.rend(); ++It) {
    TVellumTreeColumn& C = (*FColumns)[*It];
    // Hidden columns and those that cannot be resized keep their present width.
    if (C.Visible() && C.FOptions.Contains(coResizable)) C.RestoreLastWidth();
  }
}

void TVellumHeader::RecalculateHeader() {
  // The scroll bars wait while an update is open, but the repaint is requested in either case.
  if (FTree.UpdateCount() == 0 && WindowExists()) FTree.UpdateScrollBars(true);
  FTree.Invalidate();
}

void TVellumHeader::ConstraintsChanged() {
  if (WindowExists())
    RescaleHeader();
  else
    FStates.Include(hsNeedScaling);
}

void TVellumHeader::RescaleHeader() {
  // These returns come before the pending flag is cleared, so a rescale that was noted earlier is
  // not lost when it cannot be done yet.
  if (TreeLoading() || FTree.IsDestroying() || FStates.Contains(hsLoading) || !WindowExists()) return;
  FStates.Exclude(hsNeedScaling);
  // While this is set, SetHeight leaves the recalculation to this method and ResizeColumns may
  // lower minimum widths to reach the share.
  FStates.Include(hsScaling);
  // Looks like a no-op, but it runs the current height through the limits for the present client
  // height.
  SetHeight(FHeight);
  RecalculateHeader();
  const uint8_t MinPercent = FFixedAreaConstraints.MinWidthPercent();
  const uint8_t MaxPercent = FFixedAreaConstraints.MaxWidthPercent();
  if (MinPercent > 0 || MaxPercent > 0) {
    std::vector<TColumnIndex> Fixed;
    for (TColumnIndex I : FColumns->GetVisibleColumns())
      if ((*FColumns)[I].Fixed()) Fixed.push_back(I);
    for (TColumnIndex I : Fixed) {
      TVellumTreeColumn& C = (*FColumns)[I];
      // Columns below their minimum are raised before the fixed width is measured, so the share is
      // checked against widths that are allowed.
      if (C.FWidth < C.FMinWidth) C.InternalSetWidth(C.FMinWidth);
    }
    if (!Fixed.empty()) {
      const int64_t W = ClientWidth();
      const int64_t F = FColumns->GetVisibleFixedWidth();
      int32_t First = INT32_MAX, Last = -1;
      for (TColumnIndex I : Fixed) {
        // The positions from the first to the last fixed column may also span columns that are not
        // fixed. The options passed to ResizeColumns leave those out.
        First = std::min<int32_t>(First, static_cast<int32_t>((*FColumns)[I].FPosition));
        Last = std::max<int32_t>(Last, static_cast<int32_t>((*FColumns)[I].FPosition));
      }
      // With a client width of 800, a maximum of 50 percent and fixed columns of 460, the limit is
      // 400 and the columns change by -60. The maximum is tested first, so at most one of the two
      // corrections runs.
      if (MaxPercent > 0 && F > W * MaxPercent / 100)
        ResizeColumns(static_cast<int32_t>(W * MaxPercent / 100 - F), First, Last, {coVisible, coFixed});
      else if (MinPercent > 0 && F < W * MinPercent / 100)
        ResizeColumns(static_cast<int32_t>(W * MinPercent / 100 - F), First, Last, {coVisible, coFixed});
    }
    FColumns->UpdatePositions();
  }
  FStates.Exclude(hsScaling);
}

void TVellumHeader::AdjustForResolution(double FactorX, double FactorY) {
  // "Rounded" here means halves to the even neighbour.
  auto ScaleY = [FactorY](int32_t V) { return static_cast<int32_t>(std::nearbyint(V * FactorY)); };
  // Under the default rounding mode 2.5 becomes 2 and 3.5 becomes 4.
  auto ScaleX = [FactorX](int32_t V) { return static_cast<int32_t>(std::nearbyint(V * FactorX)); };
  const int32_t OldDefault25 = FTree.Scaled(25), OldDefault10 = FTree.Scaled(10);
  FDefaultHeight = FDefaultHeight != OldDefault25 ? ScaleY(FDefaultHeight) : ScaleY(OldDefault25);
  FHeight = FHeight != OldDefault25 ? ScaleY(FHeight) : ScaleY(OldDefault25);
  FMinHeight = FMinHeight != OldDefault10 ? ScaleY(FMinHeight) : ScaleY(OldDefault10);
  TVellumTreeColumns& Cols = *FColumns;
  // Kept before the default is replaced, because the loop below recognises columns of default
  // width by the old value.
  const int32_t OldDefaultWidth = Cols.FDefaultWidth;
  Cols.FDefaultWidth = ScaleX(OldDefaultWidth);
  const int32_t Margin4 = FTree.Scaled(4), Spacing3 = FTree.Scaled(3);
  for (const auto& C : Cols.FItems) {
    C->FWidth = C->FWidth != OldDefaultWidth ? ScaleX(C->FWidth) : Cols.FDefaultWidth;
    C->FSpacing = ScaleX(C->FSpacing != Spacing3 ? C->FSpacing : Spacing3);
    C->FMargin = ScaleX(C->FMargin != Margin4 ? C->FMargin : Margin4);
  }
  // The loop writes the width fields directly, so the positions are brought up to date once, after
  // all the widths are in.
  Cols.UpdatePositions(true);
}

void TVellumHeader::ChangeScale(int32_t Multiplier, int32_t Divisor) {
  // An equal pair changes nothing, and a zero divisor is ignored rather than divided by.
  if (Multiplier == Divisor || Divisor == 0) return;
  // A font shared with the tree is left alone, since its new size arrives through TreeFontChanged.
  if (!FParentFont) FFont.Height = MulDiv(FFont.Height, Multiplier, Divisor);
  FHeight = MulDiv(FHeight, Multiplier, Divisor);
  // Scaling from 96 to 144 turns a width of 100 into 150. The fields are written directly, and the
  // positions follow in one update afterwards.
  for (const auto& C : FColumns->FItems) C->FWidth = MulDiv(C->FWidth, Multiplier, Divisor);
  FColumns->UpdatePositions(true);
}

// --- clicks and mouse ----------------------------------------------------------------------

void TVellumHeader::ApplyClickSort(TColumnIndex Column, TSortDirection Direction) {
  const TColumnIndex OldColumn = FSortColumn;
  const TSortDirection OldDirection = FSortDirection;
  // Each of the two setters could sort by itself. Holding both back gives a single sort, with
  // column and direction already final.
  FSuppressSort = true;
  SetSortColumn(Column);
  SetSortDirection(Direction);
  FSuppressSort = false;
  // Compared with the stored fields and not the arguments, because SetSortColumn may have clamped
  // the column.
  if ((FSortColumn != OldColumn || FSortDirection != OldDirection) && ShouldSortOnChange()) SortByHeader();
}

void TVellumHeader::HandleClick(TPoint P, TMouseButton Button, bool Force, bool DblClick, TShiftState Shift) {
  TVellumTreeColumns& Cols = *FColumns;
  const TColumnIndex Column = Cols.ColumnFromPosition(P, true);
  TVellumHeaderHitInfo Hit;
  Hit.X = P.X;
  Hit.Y = P.Y;
  Hit.Button = Button;
  Hit.Shift = Shift;
  if (DblClick) Hit.Shift.Include(ssDouble);
  // A click counts when the button is released over the column it was pressed on. Force, which
  // DoubleClick passes, skips that comparison.
  if (Cols.IsValidColumn(Column) && Cols[Column].FOptions.Contains(coAllowClick) &&
      (Force || Column == Cols.FDownIndex)) {
    TVellumTreeColumn& C = Cols[Column];
    Cols.FClickIndex = Column;
    Hit.Column = Column;
    Hit.HitPosition = {hhiOnColumn};
    const TRect& R = C.FImageRect;
    if (C.FHasImage && P.X >= R.Left && P.X < R.Right && P.Y >= R.Top && P.Y < R.Bottom) {
      Hit.HitPosition.Include(hhiOnIcon);
      if (C.FCheckBox) {
        // Other buttons do not change the check state, but the hit still reports the check box.
        if (Button == mbLeft) C.SetCheckState(FTree.DetermineNextCheckState(C.FCheckType, C.FCheckState));
        Hit.HitPosition.Include(hhiOnCheckbox);
      }
    }
  } else {
    Cols.FClickIndex = NoColumn;
    Hit.Column = NoColumn;
    Hit.HitPosition = {hhiNoWhere};
  }
  // A click on a check box toggles the box without sorting, and a double click does not sort
  // either.
  if (!DblClick && Button == mbLeft && FOptions.Contains(hoHeaderClickAutoSort) &&
      !Hit.HitPosition.Contains(hhiOnCheckbox) && Cols.FClickIndex >= 0) {
    const TColumnIndex Clicked = Cols.FClickIndex;
    // Clicking the sorted column turns its direction around, while a different column starts with
    // its own default direction.
    if (Clicked == FSortColumn)
      ApplyClickSort(Clicked, FSortDirection == sdDescending ? sdAscending : sdDescending);
    else
      ApplyClickSort(Clicked, Cols[Clicked].DefaultSortDirection());
  }
  // The owner hears of the click after the check state and the sort have changed, so a handler
  // sees the new state.
  if (DblClick)
    FTree.DoHeaderDblClick(Hit);
  else
    FTree.DoHeaderClick(Hit);
  if (Cols.FClickIndex >= 0) Invalidate(Cols.FClickIndex);
}

// The owner hears of every mouse event the header takes, after the header
// has acted on it.
bool TVellumHeader::MouseDown(TMouseButton Button, TShiftState Shift, TPoint P) {
  const bool Taken = MouseDownCore(Button, Shift, P);
  if (Taken) FTree.DoHeaderMouseDown(Button, Shift, P.X, P.Y);
  return Taken;
}

bool TVellumHeader::MouseMove(TShiftState Shift, TPoint P) {
  const bool Taken = MouseMoveCore(Shift, P);
  if (Taken) FTree.DoHeaderMouseMove(Shift, P.X, P.Y);
  return Taken;
}

bool TVellumHeader::MouseUp(TMouseButton Button, TShiftState Shift, TPoint P) {
  const bool Taken = MouseUpCore(Button, Shift, P);
  if (Taken) FTree.DoHeaderMouseUp(Button, Shift, P.X, P.Y);
  return Taken;
}

bool TVellumHeader::MouseDownCore(TMouseButton Button, TShiftState Shift, TPoint P) {
  if (!FOptions.Contains(hoVisible)) return false;
  TVellumTreeColumns& Cols = *FColumns;
  // Other buttons start no tracking or drag, but the header still claims the event when the point
  // is inside it.
  if (Button != mbLeft) return InHeader(P);
  if (FOptions.Contains(hoColumnResize)) {
    const TColumnIndex Splitter = DetermineSplitterIndex(P);
    // Splitters are tried before captions, as their zones overlap. Where a column's edge meets the
    // lower edge, width tracking wins over height tracking.
    if (Splitter >= 0 && Cols.CanSplitterResize(P, Splitter)) {
      Cols.FTrackIndex = Splitter;
      // The tracking origin: the column's leading edge, so the width is
      // the distance to the pointer (both read left to right, so a
      // mirrored header measures towards its left).
      FTrackStart = Cols[Splitter].GetLeft();
      FStates.Include(hsColumnWidthTracking);
      FTree.DoBeforeColumnWidthTracking(Splitter, Shift);
      return true;
    }
  }
  if (FOptions.Contains(hoHeightResize) && InHeaderSplitterArea(P) && FTree.DoCanSplitterResizeHeader(P)) {
    FStates.Include(hsHeightTracking);
    FTree.DoBeforeHeaderHeightTracking(Shift);
    return true;
  }
  if (!InHeader(P)) return false;
  // Notes the pressed column in FDownIndex, which the drag test below and the click on release
  // both rely on.
  Cols.HandleDownChange(P);
  if (FOptions.Contains(hoDrag) && Cols.IsValidColumn(Cols.FDownIndex) &&
      Cols[Cols.FDownIndex].FOptions.Contains(coDraggable)) {
    // The drag is merely pending: it begins in MouseMoveCore once the pointer has left the
    // threshold around this point, so a slightly shaky click remains a click.
    FStates.Include(hsDragPending);
    FDragStart = P;
  }
  return true;
}

bool TVellumHeader::MouseMoveCore(TShiftState Shift, TPoint P) {
  TVellumTreeColumns& Cols = *FColumns;
  if (FStates.Contains(hsColumnWidthTracking)) {
    const TColumnIndex Track = Cols.FTrackIndex;
    // The column may have gone while its width was being tracked. The move is still taken, as
    // tracking lasts until the button is released.
    if (!Cols.IsValidColumn(Track)) return true;
    TPoint TrackPoint = P;
    if (!FTree.DoColumnWidthTracking(Track, Shift, TrackPoint, P)) return true;
    TVellumTreeColumn& C = Cols[Track];
    // A column starting at 80 with the pointer at 200 becomes 120 wide. The result may be negative
    // when the pointer passes the column's leading edge.
    const int32_t NewWidth = Cols.MirrorX(TrackPoint.X) - FTrackStart;
    const TColumnIndex Next = Cols.GetNextVisibleColumn(Track);
    if (FOptions.Contains(hoAutoResize) && Track == FAutoSizeIndex && Cols.IsValidColumn(Next) &&
        Cols[Next].FOptions.Contains(coResizable) && NewWidth > C.FMinWidth && NewWidth < C.FMaxWidth) {
      // The auto-size column keeps filling the client area: its neighbour
      // gives or takes what the pointer moved.
      Cols[Next].SetWidth(Cols[Next].FWidth - (NewWidth - C.FWidth));
    } else {
      C.SetWidth(NewWidth);
    }
    return true;
  }
  if (FStates.Contains(hsHeightTracking)) {
    TPoint Q = P;
    // The header starts at Y 0, so the pointer's Y is the new height, which SetHeight then limits.
    if (FTree.DoHeaderHeightTracking(Q, Shift)) SetHeight(Q.Y);
    return true;
  }
  if (FStates.Contains(hsDragPending) && !FStates.Contains(hsDragging)) {
    // Exceeding the threshold on one axis is enough; a distance equal to it does not yet start a
    // drag.
    if (std::abs(P.X - FDragStart.X) > FDragThreshold || std::abs(P.Y - FDragStart.Y) > FDragThreshold) {
      // Cleared before the owner is asked, so a refused drag is not offered again during this
      // press. FDownIndex then stays, and the release can still count as a click.
      FStates.Exclude(hsDragPending);
      const TColumnIndex Pressed = Cols.FDownIndex;
      if (Cols.IsValidColumn(Pressed) && FTree.DoHeaderDragging(Pressed)) {
        FStates.Include(hsDragging);
        Cols.FDragIndex = Pressed;
        Cols.FDownIndex = NoColumn;
        Invalidate(Pressed);
      }
    }
  }
  if (FStates.Contains(hsDragging)) {
    const TColumnIndex Target = Cols.ColumnFromPosition(P, true);
    if (Cols.IsValidColumn(Target)) {
      const TVellumTreeColumn& T = Cols[Target];
      const int32_t Middle = T.GetLeft() + T.Width() / 2;
      // The half of the target column under the pointer decides the side: left of the middle drops
      // before it, otherwise after it.
      const bool Before = Cols.MirrorX(P.X) < Middle;
      // Repaints when the target or the side changes, not on every move. Over no column the last
      // target is kept.
      if (Target != Cols.FDropTarget || Before != Cols.FDropBefore) {
        Cols.FDropTarget = Target;
        Cols.FDropBefore = Before;
        Invalidate(NoColumn);
      }
    }
    return true;
  }
  // The tree passes every move over its window here; a caption is hot
  // only while the pointer is over the header itself, not over its rows.
  if (!InHeader(P)) {
    Cols.ClearHover();
    return false;
  }
  Cols.HandleHoverChange(P);
  return true;
}

bool TVellumHeader::MouseUpCore(TMouseButton Button, TShiftState Shift, TPoint P) {
  TVellumTreeColumns& Cols = *FColumns;
  if (FStates.Contains(hsColumnWidthTracking)) {
    FStates.Exclude(hsColumnWidthTracking);
    const TColumnIndex Track = Cols.FTrackIndex;
    // Cleared before the event, so a handler no longer finds a tracked column.
    Cols.FTrackIndex = NoColumn;
    FTree.DoAfterColumnWidthTracking(Track);
    return true;
  }
  if (FStates.Contains(hsHeightTracking)) {
    FStates.Exclude(hsHeightTracking);
    FTree.DoAfterHeaderHeightTracking();
    return true;
  }
  if (FStates.Contains(hsDragging)) {
    FStates.Exclude(hsDragging);
    const TColumnIndex Dragged = Cols.FDragIndex;
    const TColumnIndex Target = Cols.FDropTarget;
    const bool Before = Cols.FDropBefore;
    // Target and side were copied above, so the drag is over for the header before the column
    // moves or a handler runs.
    Cols.FDragIndex = Cols.FDropTarget = NoColumn;
    if (Cols.IsValidColumn(Dragged)) {
      TVellumTreeColumn& C = Cols[Dragged];
      const int32_t OldPosition = static_cast<int32_t>(C.FPosition);
      if (InHeader(P) && Cols.IsValidColumn(Target)) {
        const int32_t TargetPosition = static_cast<int32_t>(Cols[Target].FPosition);
        int32_t NewPosition = Before ? TargetPosition : TargetPosition + 1;
        // Taking the column out shifts those behind it down by one. From position 1 to before
        // position 3 gives 3 and then 2, while from 3 to before 1 stays at 1.
        if (OldPosition < NewPosition) --NewPosition;
        C.SetPosition(static_cast<TColumnPosition>(NewPosition));
        FTree.DoHeaderDragged(Dragged, OldPosition);
      } else if (!InHeader(P)) {
        // A drop outside the header moves nothing and is left to the owner.
        FTree.DoHeaderDraggedOut(Dragged, P);
      }
    }
    Invalidate(NoColumn);
    return true;
  }
  FStates.Exclude(hsDragPending);
  const bool Taken = InHeader(P);
  // Has to come before FDownIndex is cleared, since HandleClick compares the released column with
  // it.
  if (Button == mbLeft && Taken) HandleClick(P, Button, false, false, Shift);
  if (Cols.FDownIndex >= 0) {
    Invalidate(Cols.FDownIndex);
    Cols.FDownIndex = NoColumn;
    Cols.FCheckBoxHit = false;
  }
  return Taken;
}

bool TVellumHeader::DoubleClick(TShiftState Shift, TPoint P) {
  if (!FOptions.Contains(hoVisible)) return false;
  TVellumTreeColumns& Cols = *FColumns;
  if (FOptions.Contains(hoDblClickResize)) {
    const TColumnIndex Splitter = DetermineSplitterIndex(P);
    if (Splitter >= 0 && Cols.CanSplitterResize(P, Splitter)) {
      // The owner may refuse the fit, but the double click counts as handled either way and does
      // not reach the caption.
      if (FTree.DoColumnWidthDblClickResize(Splitter, Shift, P)) {
        // AutoFitColumns takes positions, so the index is translated, and the same position as
        // start and end limits the fit to this column.
        const auto Position = static_cast<int32_t>(Cols[Splitter].FPosition);
        AutoFitColumns(false, smaUseColumnOption, Position, Position);
      }
      return true;
    }
  }
  if (FOptions.Contains(hoHeightDblClickResize) && InHeaderSplitterArea(P) && FDefaultHeight > 0) {
    TPoint Q = P;
    if (FTree.DoHeaderHeightDblClickResize(Q, Shift)) SetHeight(FMinHeight);
    return true;
  }
  if (!InHeader(P)) return false;
  // Forced, so the click does not depend on which column FDownIndex names at this moment.
  HandleClick(P, mbLeft, true, true, Shift);
  return true;
}

void TVellumHeader::CancelMouseActions() {
  TVellumTreeColumns& Cols = *FColumns;
  // Ends whatever is in progress without its closing event and without moving the dragged column.
  // Heights and widths already tracked stay as they are.
  FStates -= {hsDragging, hsDragPending, hsColumnWidthTracking, hsColumnWidthTrackPending, hsHeightTracking,
              hsHeightTrackPending};
  Cols.FDragIndex = Cols.FDropTarget = Cols.FTrackIndex = NoColumn;
  Invalidate(NoColumn);
}

void TVellumHeader::MouseLeave() {
  TVellumTreeColumns& Cols = *FColumns;
  // Tested before the indexes are reset, as afterwards nothing would show that a caption was hot
  // or pressed.
  if (Cols.FHoverIndex >= 0 || Cols.FDownIndex >= 0) Invalidate(NoColumn);
  // The tracking and dragging states are not touched, so one in progress survives the pointer
  // leaving the window.
  Cols.FHoverIndex = Cols.FDownIndex = Cols.FClickIndex = NoColumn;
  Cols.FCheckBoxHit = false;
}

}  // namespace Vellum
