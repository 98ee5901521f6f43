// Columns: settings, the position bookkeeping, the width rules with the
// fixed-area constraints, and the queries over visible columns that hit
// tests, painting and scrolling share.
//
// Widths: a width written by code or by the mouse is clamped to
// MinWidth..MaxWidth; a visible fixed column is also held inside the share
// of the client width the fixed-area constraints give the fixed columns
// together.  Two things the plain rules would get wrong are kept out: a
// width never goes below 0 (other fixed columns may already be over their
// share), and percentages of the client width wait until there is one (a
// tree without a window has width 0, which would squeeze every fixed column
// to nothing before the window exists).
#include "vellum/core/vellum_columns.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "vellum/core/vellum_header.h"
#include "vellum/core/vellum_tree.h"

namespace Vellum {

// --- column -------------------------------------------------------------------------

TVellumTreeColumn::TVellumTreeColumn(TVellumTreeColumns& Owner) : FOwner(Owner), FColor(Owner.Tree().Color()) {
  FWidth = FLastWidth = Owner.DefaultWidth();
  FMargin = Owner.Tree().Scaled(4);
  FSpacing = Owner.Tree().Scaled(3);
  // The column is built before Add puts it into the list, so the count is still the index it is
  // about to get: with three columns present the new one gets index 3 and the last position.
  FIndex = Owner.Count();
  FPosition = static_cast<TColumnPosition>(FIndex);
}

TVellumTreeColumn::~TVellumTreeColumn() = default;

TBaseVellumTree& TVellumTreeColumn::Tree() const { return FOwner.Tree(); }
TVellumHeader& TVellumTreeColumn::Header() const { return FOwner.Header(); }

// Passing the column itself lets Update repaint just this column's header section; the setters
// that also alter the cells call Tree().Invalidate() on top of it.
void TVellumTreeColumn::Changed() { FOwner.Update(this); }

void TVellumTreeColumn::SetAlignment(TAlignment Value) {
  if (Value == FAlignment) return;
  FAlignment = Value;
  Changed();
  Tree().Invalidate();
}

void TVellumTreeColumn::SetCaptionAlignment(TAlignment Value) {
  // An equal value is still processed while coUseCaptionAlignment is off, because until then the
  // caption follows FAlignment and the write has to cut that link.
  if (Value == FCaptionAlignment && FOptions.Contains(coUseCaptionAlignment)) return;
  FCaptionAlignment = Value;
  FOptions.Include(coUseCaptionAlignment);
  Header().Invalidate(FIndex);
}

TAlignment TVellumTreeColumn::GetCaptionAlignment() const {
  return FOptions.Contains(coUseCaptionAlignment) ? FCaptionAlignment : FAlignment;
}

void TVellumTreeColumn::SetCheckType(TCheckType Value) {
  if (Value == FCheckType) return;
  FCheckType = Value;
  Changed();
}

void TVellumTreeColumn::SetCheckState(TCheckState Value) {
  if (Value == FCheckState) return;
  FCheckState = Value;
  Changed();
}

void TVellumTreeColumn::SetCheckBox(bool Value) {
  if (Value == FCheckBox) return;
  FCheckBox = Value;
  Changed();
}

void TVellumTreeColumn::SetColor(uint32_t Value) {
  // Writing the colour the column already shows still matters while it follows the tree: it drops
  // coParentColor, so a later ParentColorChanged leaves the column alone.
  if (Value == FColor && !FOptions.Contains(coParentColor)) return;
  FColor = Value;
  FOptions.Exclude(coParentColor);
  Changed();
  Tree().Invalidate();
}

void TVellumTreeColumn::SetGroupText(const std::string& Value) {
  if (Value == FGroupText) return;
  FGroupText = Value;
  Changed();
}

void TVellumTreeColumn::SetImageIndex(int32_t Value) {
  if (Value == FImageIndex) return;
  FImageIndex = Value;
  Changed();
}

void TVellumTreeColumn::SetLayout(TVellumHeaderColumnLayout Value) {
  if (Value == FLayout) return;
  FLayout = Value;
  Changed();
}

void TVellumTreeColumn::SetMargin(int32_t Value) {
  if (Value < 0) Value = 4;
  if (Value == FMargin) return;
  FMargin = Value;
  Changed();
}

void TVellumTreeColumn::SetSpacing(int32_t Value) {
  if (Value == FSpacing) return;
  FSpacing = Value;
  Changed();
}

void TVellumTreeColumn::SetStyle(TVellumTreeColumnStyle Value) {
  if (Value == FStyle) return;
  FStyle = Value;
  Changed();
}

void TVellumTreeColumn::SetText(const std::string& Value) {
  if (Value == FText) return;
  FText = Value;
  // FCaptionText goes with the old text, so nothing kept for that text outlives it.
  FCaptionText.clear();
  Changed();
}

// The minimum gives way to the maximum: with FMaxWidth 100 a request for 150 stores 100. To raise
// both, write the maximum first. The closing SetWidth runs the present width through the clamp
// again, so it moves into the new range at once.
void TVellumTreeColumn::SetMinWidth(int32_t Value) {
  if (Value < 0) Value = 0;
  FMinWidth = std::min(Value, FMaxWidth);
  SetWidth(FWidth);
}

// The maximum never drops below the minimum; a smaller request stores FMinWidth.
void TVellumTreeColumn::SetMaxWidth(int32_t Value) {
  FMaxWidth = std::max(Value, FMinWidth);
  SetWidth(FWidth);
}

// Stores a width without looking at the limits or the fixed-area share and without telling the
// tree about a resize. Only the floor of 0 holds here; the left edges of the columns behind this
// one follow through UpdatePositions.
void TVellumTreeColumn::InternalSetWidth(int32_t Value) {
  FWidth = std::max(Value, 0);
  FOwner.UpdatePositions();
}

// Clamps the request, remembers the width it replaces, stores the new one, then lets auto-sizing
// and the tree's resize notification follow. A result equal to the present width ends the call
// before any of that, so FLastWidth keeps its value.
void TVellumTreeColumn::SetWidth(int32_t Value) {
  TVellumHeader& H = Header();
  // Only a visible fixed column shares the fixed area. While the header is scaling, the share is
  // left out and the plain limits of the other branch apply.
  if (!H.FStates.Contains(hsScaling) && FOptions.Contains(coVisible) && FOptions.Contains(coFixed)) {
    int64_t MaxSum = 0, MinSum = 0;
    for (TColumnIndex I : FOwner.GetVisibleColumns()) {
      const TVellumTreeColumn& C = FOwner[I];
      if (!C.Fixed()) continue;
      MaxSum += C.FMaxWidth;
      MinSum += C.FMinWidth;
    }
    // Without a window there is no client width to take a share of.
    const int64_t W = H.WindowExists() ? H.ClientWidth() : 0;
    const int64_t F = FOwner.GetVisibleFixedWidth();
    // This column is visible and fixed here, so its own width is part of F and has to come off to
    // leave what the other fixed columns occupy.
    const int64_t Others = F - FWidth;
    // A share of nothing is no share: the percentages apply once the client
    // area has a width.
    const TVellumFixedAreaConstraints& C = H.FFixedAreaConstraints;
    const int64_t MaxPercent = W > 0 ? C.MaxWidthPercent() : 0;
    const int64_t MinPercent = W > 0 ? C.MinWidthPercent() : 0;
    int64_t TotalMin = MinSum, TotalMax = MaxSum;
    // The summed limits yield to the percentages: a maximum share smaller than all minimum widths
    // together lowers the total minimum, and a minimum share larger than all maximum widths
    // together raises the total maximum.
    if (MaxPercent > 0) TotalMin = std::min(TotalMin, W * MaxPercent / 100);
    if (MinPercent > 0) TotalMax = std::max(TotalMax, W * MinPercent / 100);
    const int64_t EffectiveMax = std::min<int64_t>(FMaxWidth, TotalMax - Others);
    const int64_t EffectiveMin = std::max<int64_t>(FMinWidth, TotalMin - Others);
    // The upper bound is applied last, so it wins when the two bounds cross.
    int64_t V = std::min(std::max<int64_t>(Value, EffectiveMin), EffectiveMax);
    if (MinPercent > 0) V = std::max(V, W * MinPercent / 100 - Others);
    // The maximum share has the last word, even over the minimum share. With a client width of
    // 1000, a maximum of 50 percent and other fixed columns taking 300, a request for 400 ends at
    // 500 - 300 = 200.
    if (MaxPercent > 0) V = std::min(V, W * MaxPercent / 100 - Others);
    // If the others already take 600 of a share of 500, V is -100 here and the column gets width
    // 0. The 64-bit arithmetic above keeps the products with the percentages from overflowing
    // before this cast.
    Value = static_cast<int32_t>(std::clamp<int64_t>(V, 0, INT32_MAX));
  } else {
    Value = std::min(std::max(Value, FMinWidth), FMaxWidth);
  }
  if (Value == FWidth) return;
  FLastWidth = FWidth;
  if (!H.FStates.Contains(hsResizing)) FBonusPixel = false;
  // The auto-size column does not take the requested width directly; its width is left to
  // AdjustAutoSize, called below or from Update.
  const bool AutoSized = H.FOptions.Contains(hoAutoResize) && FIndex == H.FAutoSizeIndex;
  if (!AutoSized) InternalSetWidth(Value);
  // Inside an update block the width is stored but nobody is told. EndUpdate brings auto-sizing up
  // to date through Update, yet sends no DoColumnResize for the widths changed meanwhile.
  if (H.TreeLoading() || FOwner.Updating()) return;
  if (H.FOptions.Contains(hoAutoResize)) H.AdjustAutoSize(FIndex);
  Tree().DoColumnResize(FIndex);
}

void TVellumTreeColumn::SetOptions(TVellumColumnOptions Value) {
  if (Value == FOptions) return;
  // The old set is kept because each reaction below depends on which flag changed, not on which
  // flags are set. The new set is stored first, so everything called from here on already sees it.
  const TVellumColumnOptions Old = FOptions;
  FOptions = Value;
  // Following the tree's colour starts with taking it over now; later changes arrive through
  // ParentColorChanged.
  if (!Old.Contains(coParentColor) && Value.Contains(coParentColor)) FColor = Tree().Color();
  if (!Old.Contains(coAutoSpring) && Value.Contains(coAutoSpring)) {
    FSpringRest = 0;
    FSpringParts = 1;
  }
  const bool VisibleChanged = Old.Contains(coVisible) != Value.Contains(coVisible);
  // Changing coFixed on a hidden column alters no width on screen, so the header is rescaled only
  // for a visible one.
  if (Old.Contains(coFixed) != Value.Contains(coFixed) && Value.Contains(coVisible)) Header().RescaleHeader();
  Changed();
  // Changed repaints only the header section. Showing or hiding a column moves the cells of the
  // columns behind it, and a colour taken from the tree fills the cells, so both need the whole
  // tree repainted; visibility also changes the total width the scroll bars cover.
  if (!Tree().IsLoading() && (VisibleChanged || (!Old.Contains(coParentColor) && Value.Contains(coParentColor))) &&
      Tree().UpdateCount() == 0 && Tree().HandleAllocated()) {
    Tree().Invalidate();
    if (VisibleChanged) Tree().UpdateScrollBars(true);
  }
}

// Goes through SetOptions with a modified copy, since writing the flag directly would skip the
// reactions to a visibility change.
void TVellumTreeColumn::SetVisible(bool Value) {
  TVellumColumnOptions O = FOptions;
  O.Set(coVisible, Value);
  SetOptions(O);
}

void TVellumTreeColumn::SetFixed(bool Value) {
  TVellumColumnOptions O = FOptions;
  O.Set(coFixed, Value);
  SetOptions(O);
}

void TVellumTreeColumn::SetPosition(TColumnPosition Value) {
  // While loading, the columns that belong before this one may not exist yet, so the position is
  // only noted and FixPositions sorts by it later.
  if (Tree().IsLoading()) {
    FPosition = Value;
    FOwner.FNeedPositionsFix = true;
    return;
  }
  FOwner.MoveToPosition(*this, Value);
}

int32_t TVellumTreeColumn::GetLeft() const {
  // Offsets are 0 or negative: the content moves left as it scrolls.
  if (FOptions.Contains(coFixed) && FOptions.Contains(coVisible)) return FLeft;
  return FLeft + Tree().OffsetX();
}

TRect TVellumTreeColumn::GetRect() const {
  // The rectangle takes its top and bottom from the header and its left edge from FLeft alone:
  // unlike GetLeft it adds no scroll offset, and it is not mirrored for right-to-left trees.
  const TRect H = Header().HeaderRect();
  TRect R = H;
  R.Left = H.Left + FLeft;
  R.Right = R.Left + FWidth;
  return R;
}

std::string TVellumTreeColumn::GetDisplayName() const {
  return FText.empty() ? "Column " + std::to_string(FIndex) : FText;
}

// Writes FColor directly, because SetColor would exclude coParentColor and the column would stop
// following the tree after the first change.
void TVellumTreeColumn::ParentColorChanged() {
  if (!FOptions.Contains(coParentColor) || FColor == Tree().Color()) return;
  FColor = Tree().Color();
  Changed();
}

// SetWidth saves the width it replaces, so calling this twice returns to the start: 80 and 120
// swap places as long as both lie within the limits.
void TVellumTreeColumn::RestoreLastWidth() { SetWidth(std::clamp(FLastWidth, FMinWidth, FMaxWidth)); }

void TVellumTreeColumn::Assign(const TVellumTreeColumn& Source) {
  // Options last and cleared meanwhile, so no writer reacts to a half copy.
  FOptions = {};
  FImageIndex = Source.FImageIndex;
  FLayout = Source.FLayout;
  FMargin = Source.FMargin;
  FMaxWidth = Source.FMaxWidth;
  FMinWidth = Source.FMinWidth;
  // This can do more than store a number: outside loading it moves the column and may set coFixed
  // to match a neighbour. SetOptions at the end replaces that flag with the source's.
  SetPosition(Source.FPosition);
  FSpacing = Source.FSpacing;
  FStyle = Source.FStyle;
  FText = Source.FText;
  FCaptionText.clear();
  FGroupText = Source.FGroupText;
  FHint = Source.FHint;
  FWidth = Source.FWidth;
  FAlignment = Source.FAlignment;
  FCaptionAlignment = Source.FCaptionAlignment;
  FColor = Source.FColor;
  FTag = Source.FTag;
  FDefaultSortDirection = Source.FDefaultSortDirection;
  // The options were emptied above, so every flag of the source counts as newly switched on. With
  // coParentColor among them the colour copied above is replaced by that of this column's own
  // tree.
  SetOptions(Source.FOptions);
}

bool TVellumTreeColumn::Equals(const TVellumTreeColumn& O) const {
  return FImageIndex == O.FImageIndex && FLayout == O.FLayout && FMargin == O.FMargin && FMaxWidth == O.FMaxWidth &&
         FMinWidth == O.FMinWidth && FPosition == O.FPosition && FSpacing == O.FSpacing && FStyle == O.FStyle &&
         FText == O.FText && FGroupText == O.FGroupText && FHint == O.FHint && FWidth == O.FWidth &&
         FAlignment == O.FAlignment && FCaptionAlignment == O.FCaptionAlignment && FColor == O.FColor &&
         FTag == O.FTag && FOptions == O.FOptions;
}

// --- collection -----------------------------------------------------------------------

TVellumTreeColumns::TVellumTreeColumns(TVellumHeader& Header) : FHeader(Header) {
  FDefaultWidth = Header.Tree().Scaled(50);
}

TVellumTreeColumns::~TVellumTreeColumns() {
  FClearing = true;
  FItems.clear();
}

TBaseVellumTree& TVellumTreeColumns::Tree() const { return FHeader.Tree(); }

TVellumTreeColumn& TVellumTreeColumns::Add() {
  // Columns are held by pointer, so the returned reference stays good when later additions make
  // the list grow; it ends when the column is deleted or the list is cleared.
  FItems.push_back(std::make_unique<TVellumTreeColumn>(*this));
  TVellumTreeColumn& Column = *FItems.back();
  Update(nullptr);
  return Column;
}

void TVellumTreeColumns::Delete(TColumnIndex Index) {
  if (!IsValidColumn(Index)) return;
  // Must come before the erase: it reads the column's index and needs the position array to match
  // the old count. Afterwards both lists are one shorter, and only the index stored in each later
  // column is left to correct.
  ColumnRemoved(*FItems[static_cast<size_t>(Index)]);
  FItems.erase(FItems.begin() + Index);
  for (TColumnIndex I = Index; I < Count(); ++I) FItems[static_cast<size_t>(I)]->FIndex = I;
  Update(nullptr);
}

// Every index kept elsewhere moves with the deletion: the ones that named
// the column forget it, the ones above it move down by one.
void TVellumTreeColumns::ColumnRemoved(TVellumTreeColumn& Column) {
  if (FClearing) return;
  const TColumnIndex Index = Column.FIndex;
  // Deleting column 2 turns a stored 2 into NoColumn and a 5 into 4, while 1 and the negative
  // markers stay as they are.
  auto Renumber = [Index](TColumnIndex& Value) {
    if (Value == Index)
      Value = NoColumn;
    else if (Value > Index)
      --Value;
  };
  // Guarantees an entry for the column; without one the find below would return the end, which
  // must not be erased.
  EnsurePositionArraySize();
  // Erase first, then close the gap in the numbering: with the order 2, 0, 3, 1, deleting column 0
  // leaves 2, 3, 1, which becomes 1, 2, 0. The remaining columns keep their order on screen.
  FPositionToIndex.erase(std::find(FPositionToIndex.begin(), FPositionToIndex.end(), Index));
  for (TColumnIndex& P : FPositionToIndex)
    if (P > Index) --P;
  Renumber(FHoverIndex);
  Renumber(FDownIndex);
  Renumber(FTrackIndex);
  Renumber(FClickIndex);
  Renumber(FDragIndex);
  Renumber(FDropTarget);
  Renumber(FHeader.FAutoSizeIndex);
  Renumber(FHeader.FSortColumn);
  // Unlike the other indices the main column is not forgotten: deleting it makes column 0 the main
  // one.
  if (FHeader.FMainColumn == Index)
    FHeader.FMainColumn = 0;
  else if (FHeader.FMainColumn > Index)
    --FHeader.FMainColumn;
  TBaseVellumTree& T = Tree();
  if (!T.IsLoading()) Renumber(T.FFocusedColumn);
}

void TVellumTreeColumns::Clear() {
  FClearing = true;
  FHoverIndex = FDownIndex = FTrackIndex = FClickIndex = FDragIndex = FDropTarget = NoColumn;
  FCheckBoxHit = false;
  // While the header is loading, its auto-size, main and sort columns survive the clearing; the
  // focused column likewise survives while the tree is loading.
  if (!FHeader.FStates.Contains(hsLoading)) {
    FHeader.FAutoSizeIndex = NoColumn;
    FHeader.FMainColumn = NoColumn;
    FHeader.FSortColumn = NoColumn;
  }
  if (!Tree().IsLoading()) Tree().FFocusedColumn = NoColumn;
  FItems.clear();
  FPositionToIndex.clear();
  FClearing = false;
  Update(nullptr);
}

void TVellumTreeColumns::EndUpdate() {
  // An EndUpdate without a matching begin is ignored. In nested blocks only the outermost end runs
  // the refresh held back so far.
  if (FUpdateCount == 0) return;
  if (--FUpdateCount == 0) Update(nullptr);
}

void TVellumTreeColumns::EnsurePositionArraySize() {
  const size_t N = FItems.size();
  if (FPositionToIndex.size() == N) return;
  const size_t Old = FPositionToIndex.size();
  FPositionToIndex.resize(N);
  // New columns go to the end of the order: 1, 0 grown to four entries becomes 1, 0, 2, 3.
  for (size_t I = Old; I < N; ++I) FPositionToIndex[I] = static_cast<TColumnIndex>(I);
  if (N < Old) {
    // Entries that point past the last column move down until they fit.
    for (TColumnIndex& P : FPositionToIndex)
      while (P >= static_cast<TColumnIndex>(N)) --P;
  }
}

// FPositionToIndex is the one source of the order; FPosition and FLeft of every column are derived
// from it here. Force overrides an update block but not a pending position fix, since the array
// does not yet reflect the positions stored while loading and would overwrite them.
void TVellumTreeColumns::UpdatePositions(bool Force) {
  if (FNeedPositionsFix || (!Force && FUpdateCount > 0)) return;
  EnsurePositionArraySize();
  int32_t RunningLeft = 0;
  for (size_t P = 0; P < FPositionToIndex.size(); ++P) {
    TVellumTreeColumn& C = *FItems[static_cast<size_t>(FPositionToIndex[P])];
    C.FPosition = static_cast<TColumnPosition>(P);
    C.FLeft = RunningLeft;
    // A hidden column gets a left edge but takes no room: widths 100, 50 (hidden) and 80 give left
    // edges 0, 100 and 100.
    if (C.FOptions.Contains(coVisible)) RunningLeft += C.FWidth;
  }
  TBaseVellumTree& T = Tree();
  if (T.UpdateCount() == 0 && T.HandleAllocated()) T.UpdateScrollBars(false);
}

void TVellumTreeColumns::FixPositions() {
  if (!FNeedPositionsFix) return;
  // Positions stored while loading: sort the columns by them, ties by index.
  std::vector<TColumnIndex> Order(FItems.size());
  for (size_t I = 0; I < Order.size(); ++I) Order[I] = static_cast<TColumnIndex>(I);
  // Stored positions may repeat or have gaps. Columns 0, 1 and 2 with positions 2, 0 and 0 sort to
  // 1, 2, 0, and UpdatePositions then numbers them 0 to 2 without gaps.
  std::stable_sort(Order.begin(), Order.end(), [this](TColumnIndex A, TColumnIndex B) {
    return FItems[static_cast<size_t>(A)]->FPosition < FItems[static_cast<size_t>(B)]->FPosition;
  });
  FPositionToIndex = Order;
  // The flag has to fall before the next call, because UpdatePositions returns at once while it is
  // set.
  FNeedPositionsFix = false;
  UpdatePositions(true);
}

// Puts the columns back into index order, undoing all moves. Inside an update block the array
// changes now, while FPosition and FLeft follow at EndUpdate.
void TVellumTreeColumns::ReorderColumns() {
  EnsurePositionArraySize();
  const auto N = static_cast<TColumnIndex>(FPositionToIndex.size());
  for (TColumnIndex P = 0; P < N; ++P) FPositionToIndex[static_cast<size_t>(P)] = P;
  UpdatePositions();
}

void TVellumTreeColumns::MoveToPosition(TVellumTreeColumn& Column, TColumnPosition Value) {
  if (FItems.empty()) return;
  // A position past the end means the last one.
  Value = std::min<TColumnPosition>(Value, static_cast<TColumnPosition>(Count() - 1));
  if (Value == Column.FPosition) return;
  EnsurePositionArraySize();
  const auto From = static_cast<size_t>(Column.FPosition);
  const auto To = static_cast<size_t>(Value);
  // Rotating shifts only the columns between the two places. From 0, 1, 2, 3, moving position 0 to
  // 2 gives 1, 2, 0, 3, and moving position 3 to 1 gives 0, 3, 1, 2.
  if (From < To)
    std::rotate(FPositionToIndex.begin() + From, FPositionToIndex.begin() + From + 1, FPositionToIndex.begin() + To + 1);
  else
    std::rotate(FPositionToIndex.begin() + To, FPositionToIndex.begin() + From, FPositionToIndex.begin() + From + 1);
  FPositionToIndex[To] = Column.FIndex;
  Column.FPosition = Value;
  // Leads through Update to UpdatePositions, which gives the shifted columns their new positions
  // and left edges.
  Column.Changed();
  if (FUpdateCount == 0 && Tree().HandleAllocated()) {
    FHeader.RecalculateHeader();
    Tree().Invalidate();
  }
  // A column dropped among fixed columns becomes fixed, among scrolling
  // ones scrolling: the fixed area stays one block at the leading edge.
  TColumnIndex Neighbour = NoColumn;
  // A fixed column looks to its left (to its right when it is first), a scrolling one to its
  // right. So a scrolling column dropped just behind the fixed block stays scrolling, while one
  // dropped in front of a fixed column joins the block. A scrolling column moved to the end has no
  // neighbour to follow and keeps its state.
  if (Column.Fixed() && Value > 0)
    Neighbour = FPositionToIndex[To - 1];
  else if (To + 1 < FPositionToIndex.size())
    Neighbour = FPositionToIndex[To + 1];
  if (Neighbour >= 0) Column.SetFixed(GetItem(Neighbour).Fixed());
}

// Every change to the list or to a column ends here. With a column only its header section is
// repainted; with null, after additions, deletions or a finished update block, scroll bars, header
// and tree are all refreshed.
void TVellumTreeColumns::Update(TVellumTreeColumn* Item) {
  TBaseVellumTree& T = Tree();
  if (T.IsDestroying()) return;
  EnsurePositionArraySize();
  if (T.IsLoading())
    FNeedPositionsFix = true;
  else
    UpdatePositions();
  // As soon as there is a column there is a main column, even while loading or inside an update
  // block.
  if (Count() > 0 && FHeader.FMainColumn < 0) FHeader.FMainColumn = 0;
  if (T.IsLoading() || FHeader.FStates.Contains(hsLoading) || FUpdateCount > 0) return;
  if (FHeader.FOptions.Contains(hoAutoResize)) FHeader.AdjustAutoSize(InvalidColumn);
  if (Item) {
    FHeader.Invalidate(Item->FIndex);
  } else if (T.HandleAllocated()) {
    T.UpdateScrollBars(false);
    FHeader.Invalidate(NoColumn);
    T.Invalidate();
  }
}

// --- queries ---------------------------------------------------------------------------

bool TVellumTreeColumns::HasGroupBand() const {
  // The text of a hidden column does not count, so hiding the last column with a group text
  // removes the band and gives the upper half of the header back to the hit tests.
  for (const auto& C : FItems)
    if (C->Visible() && !C->FGroupText.empty()) return true;
  return false;
}

bool TVellumTreeColumns::Mirrored() const { return Tree().UseRightToLeftAlignment(); }

int32_t TVellumTreeColumns::MirrorX(int32_t X) const {
  if (!Mirrored()) return X;
  // With a client width of 400, pixel 0 becomes 399 and 399 becomes 0, so applying it twice gives
  // X back.
  return static_cast<int32_t>(std::clamp<int64_t>(int64_t{FHeader.ClientWidth()} - 1 - X, INT32_MIN, INT32_MAX));
}

void TVellumTreeColumns::MirrorSpan(int32_t& Left, int32_t& Right) const {
  if (!Mirrored()) return;
  const int64_t Width = FHeader.ClientWidth();
  // The ends trade places so that Left stays the smaller one. They are half open, hence no - 1 as
  // in MirrorX: 10 to 60 in a width of 400 becomes 340 to 390.
  const int64_t L = Width - Right, R = Width - Left;
  Left = static_cast<int32_t>(std::clamp<int64_t>(L, INT32_MIN, INT32_MAX));
  Right = static_cast<int32_t>(std::clamp<int64_t>(R, INT32_MIN, INT32_MAX));
}

TColumnIndex TVellumTreeColumns::ColumnFromPosition(TPoint P, bool Relative) const {
  if (HasGroupBand() && P.Y < FHeader.FHeight / 2) return InvalidColumn;
  // Right to left the point is taken to where it lies reading left to
  // right; a point right of the client area is then left of 0.
  P.X = MirrorX(P.X);
  if (P.X < 0 || P.Y < 0 || P.Y > FHeader.ClientHeight()) return InvalidColumn;
  int64_t X = P.X;
  // Only points right of the fixed area are taken back to unscrolled coordinates: with 100 pixels
  // of fixed columns and an offset of -50, X 120 becomes 170 while X 80 stays. Without Relative, X
  // is taken as unscrolled already.
  if (Relative && X >= GetVisibleFixedWidth()) X -= Tree().OffsetX();
  int64_t Sum = 0;
  for (TColumnIndex I : FPositionToIndex) {
    const TVellumTreeColumn& C = *FItems[static_cast<size_t>(I)];
    if (!C.Visible()) continue;
    Sum += C.FWidth;
    // The right edge belongs to the next column: with widths 100 and 80, X 99 hits the first and X
    // 100 the second. A column of width 0 can never be hit.
    if (X < Sum) return I;
  }
  return InvalidColumn;
}

TColumnIndex TVellumTreeColumns::ColumnAtPosition(TColumnPosition Position) const {
  // Hidden columns have positions too and are returned like any other. Past the end the answer is
  // NoColumn, not the InvalidColumn of the searches below.
  return Position < FPositionToIndex.size() ? FPositionToIndex[Position] : NoColumn;
}

void TVellumTreeColumns::GetColumnBounds(TColumnIndex Column, int32_t& Left, int32_t& Right) const {
  // No column means the whole client width, which reads the same in both directions and needs no
  // mirroring.
  if (Column < 0 || !IsValidColumn(Column)) {
    Left = 0;
    Right = FHeader.ClientWidth();
    return;
  }
  const TVellumTreeColumn& C = GetItem(Column);
  Left = C.GetLeft();
  Right = Left + C.FWidth;
  MirrorSpan(Left, Right);
}

TColumnIndex TVellumTreeColumns::GetFirstVisibleColumn(bool ConsiderAllowFocus) const {
  // First means first in position order, not by index; with ConsiderAllowFocus, columns without
  // coAllowFocus are passed over.
  for (TColumnIndex I : FPositionToIndex) {
    const TVellumTreeColumn& C = GetItem(I);
    if (C.Visible() && (!ConsiderAllowFocus || C.FOptions.Contains(coAllowFocus))) return I;
  }
  return InvalidColumn;
}

TColumnIndex TVellumTreeColumns::GetLastVisibleColumn(bool ConsiderAllowFocus) const {
  for (auto It = FPositionToIndex.rbegin(); It != FPositionToIndex.rend(); ++It) {
    const TVellumTreeColumn& C = GetItem(*It);
    if (C.Visible() && (!ConsiderAllowFocus || C.FOptions.Contains(coAllowFocus))) return *It;
  }
  return InvalidColumn;
}

TColumnIndex TVellumTreeColumns::GetNextColumn(TColumnIndex Column) const {
  if (!IsValidColumn(Column)) return InvalidColumn;
  // Steps by position and does not skip hidden columns; GetNextVisibleColumn builds on this.
  const TColumnPosition P = GetItem(Column).FPosition + 1;
  return P < FPositionToIndex.size() ? FPositionToIndex[P] : InvalidColumn;
}

TColumnIndex TVellumTreeColumns::GetPreviousColumn(TColumnIndex Column) const {
  if (!IsValidColumn(Column)) return InvalidColumn;
  const TColumnPosition P = GetItem(Column).FPosition;
  return P > 0 ? FPositionToIndex[P - 1] : InvalidColumn;
}

TColumnIndex TVellumTreeColumns::GetNextVisibleColumn(TColumnIndex Column, bool ConsiderAllowFocus) const {
  // An invalid start and the end of the row both make GetNextColumn answer InvalidColumn, so the
  // loop needs no check of its own.
  for (TColumnIndex Run = GetNextColumn(Column); Run != InvalidColumn; Run = GetNextColumn(Run)) {
    const TVellumTreeColumn& C = GetItem(Run);
    if (C.Visible() && (!ConsiderAllowFocus || C.FOptions.Contains(coAllowFocus))) return Run;
  }
  return InvalidColumn;
}

TColumnIndex TVellumTreeColumns::GetPreviousVisibleColumn(TColumnIndex Column, bool ConsiderAllowFocus) const {
  for (TColumnIndex Run = GetPreviousColumn(Column); Run != InvalidColumn; Run = GetPreviousColumn(Run)) {
    const TVellumTreeColumn& C = GetItem(Run);
    if (C.Visible() && (!ConsiderAllowFocus || C.FOptions.Contains(coAllowFocus))) return Run;
  }
  return InvalidColumn;
}

std::vector<TColumnIndex> TVellumTreeColumns::GetVisibleColumns() const {
  // The list is in position order and a copy, so a caller may change widths or positions while
  // walking it.
  std::vector<TColumnIndex> Result;
  for (TColumnIndex I : FPositionToIndex)
    if (GetItem(I).Visible()) Result.push_back(I);
  return Result;
}

int32_t TVellumTreeColumns::GetVisibleFixedWidth() const {
  int64_t Sum = 0;
  for (const auto& C : FItems)
    if (C->Visible() && C->Fixed()) Sum += C->FWidth;
  return static_cast<int32_t>(std::min<int64_t>(Sum, INT32_MAX));
}

int32_t TVellumTreeColumns::TotalVisibleWidth() const {
  // The right edge of the last visible column is the sum of all visible widths, because FLeft
  // already adds up the ones before it. This relies on UpdatePositions having run since the last
  // change.
  const TColumnIndex Last = GetLastVisibleColumn();
  if (Last < 0) return 0;
  const TVellumTreeColumn& C = GetItem(Last);
  return C.FLeft + C.FWidth;
}

int32_t TVellumTreeColumns::AverageVisibleWidth() const {
  int64_t Sum = 0, N = 0;
  for (const auto& C : FItems)
    if (C->Visible() && !C->Fixed()) {
      Sum += C->FWidth;
      ++N;
    }
  // Without a visible scrolling column there is nothing to average, and the tree's indent serves
  // instead, so the division below never meets 0.
  if (N == 0) return static_cast<int32_t>(Tree().Indent());
  // In the default rounding mode halves go to the even number: 100 and 101 average to 100, 101 and
  // 102 to 102.
  return static_cast<int32_t>(std::nearbyint(static_cast<double>(Sum) / static_cast<double>(N)));
}

// --- mouse state ------------------------------------------------------------------------

void TVellumTreeColumns::ClearHover() {
  if (FHoverIndex == NoColumn) return;
  if (FHoverIndex >= 0) FHeader.Invalidate(FHoverIndex);
  FHoverIndex = NoColumn;
}

bool TVellumTreeColumns::HandleHoverChange(TPoint P) {
  if (HasGroupBand() && P.Y < FHeader.FHeight / 2) {
    const bool Changed = FHoverIndex != NoColumn;
    if (Changed) FHeader.Invalidate(FHoverIndex);
    FHoverIndex = NoColumn;
    return Changed;
  }
  TColumnIndex NewIndex = ColumnFromPosition(P, true);
  // Every miss becomes NoColumn, so moving about outside the columns compares equal below and is
  // not reported as a change.
  if (NewIndex < 0) NewIndex = NoColumn;
  if (NewIndex == FHoverIndex) return false;
  if (FHoverIndex >= 0) FHeader.Invalidate(FHoverIndex);
  FHoverIndex = NewIndex;
  if (NewIndex >= 0) FHeader.Invalidate(NewIndex);
  return true;
}

void TVellumTreeColumns::HandleDownChange(TPoint P) {
  TColumnIndex NewIndex = NoColumn;
  if (!(HasGroupBand() && P.Y < FHeader.FHeight / 2)) NewIndex = ColumnFromPosition(P, true);
  // A press that hits no column, or one that may not be clicked, leaves the earlier FDownIndex in
  // place; this method never resets it to NoColumn.
  if (NewIndex == FDownIndex || !IsValidColumn(NewIndex)) return;
  const TVellumTreeColumn& C = GetItem(NewIndex);
  if (!C.FOptions.Contains(coAllowClick) || !C.FOptions.Contains(coEnabled)) return;
  if (FDownIndex >= 0) FHeader.Invalidate(FDownIndex);
  FDownIndex = NewIndex;
  const TRect& R = C.FImageRect;
  // The check box counts as hit only where an image is present and P lies in its rectangle, right
  // and bottom edges excluded.
  FCheckBoxHit = C.FHasImage && C.FCheckBox && P.X >= R.Left && P.X < R.Right && P.Y >= R.Top && P.Y < R.Bottom;
  FHeader.Invalidate(NewIndex);
}

bool TVellumTreeColumns::CanSplitterResize(TPoint P, TColumnIndex Column) const {
  if (!IsValidColumn(Column)) return false;
  const TVellumTreeColumn& C = GetItem(Column);
  if (!C.Visible() || !C.FOptions.Contains(coResizable)) return false;
  // The column's own settings can only refuse; if they allow the resize, the tree decides.
  return Tree().DoCanSplitterResizeColumn(P, Column);
}

}  // namespace Vellum
