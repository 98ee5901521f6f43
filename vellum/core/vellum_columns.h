// The columns of a tree's header.  A column is addressed by its index in the
// collection; where it shows is its position, kept apart in a
// position-to-index array so that dragging a column reorders the screen
// without renumbering anything the owner stored (sort column, main column,
// texts asked per column index).
//
// Invariants after every public operation:
//   PositionToIndex is a permutation of 0..Count-1 and column
//   PositionToIndex[p] has Position p (unless positions wait for the end of
//   loading);
//   Left of the column at position p = sum of the widths of the visible
//   columns at positions before p (hidden columns keep a place, add nothing);
//   a width lies within MinWidth..MaxWidth and never below 0.
// The collection never paints: it asks the header and the tree to repaint
// what changed.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "vellum/core/vellum_geometry.h"
#include "vellum/core/vellum_header_events.h"
#include "vellum/core/vellum_set.h"
#include "vellum/core/vellum_types.h"

namespace Vellum {

class TBaseVellumTree;
class TVellumHeader;
class TVellumTreeColumns;

enum TVellumColumnOption : uint8_t {
  coAllowClick,
  coDraggable,
  coEnabled,
  coParentBidiMode,
  coParentColor,
  coResizable,
  coShowDropMark,
  coVisible,
  coAutoSpring,
  coFixed,
  coSmartResize,
  coAllowFocus,
  coWrapCaption,
  coUseCaptionAlignment,
  coEditable,
};
using TVellumColumnOptions = TVellumSet<TVellumColumnOption, uint16_t>;

inline constexpr TVellumColumnOptions DefaultColumnOptions{coAllowClick,  coDraggable,      coEnabled,
                                                           coParentBidiMode, coParentColor, coResizable,
                                                           coShowDropMark, coVisible,       coAllowFocus,
                                                           coEditable};

enum TVellumHeaderColumnLayout : uint8_t { blGlyphLeft, blGlyphRight, blGlyphTop, blGlyphBottom };
enum TVellumTreeColumnStyle : uint8_t { vsText, vsOwnerDraw };
using TColumnPosition = uint32_t;

class TVellumTreeColumn {
 public:
  // Joins the collection as its last column, at the last position.
  explicit TVellumTreeColumn(TVellumTreeColumns& Owner);
  // Leaves the collection; the indexes the header and tree keep follow.
  ~TVellumTreeColumn();
  TVellumTreeColumn(const TVellumTreeColumn&) = delete;
  TVellumTreeColumn& operator=(const TVellumTreeColumn&) = delete;

  TVellumTreeColumns& Owner() const { return FOwner; }
  TColumnIndex Index() const { return FIndex; }

  TAlignment Alignment() const { return FAlignment; }
  void SetAlignment(TAlignment Value);
  TAlignment CaptionAlignment() const { return FCaptionAlignment; }
  void SetCaptionAlignment(TAlignment Value);
  // The caption's alignment: CaptionAlignment with coUseCaptionAlignment.
  TAlignment GetCaptionAlignment() const;
  TCheckType CheckType() const { return FCheckType; }
  void SetCheckType(TCheckType Value);
  TCheckState CheckState() const { return FCheckState; }
  void SetCheckState(TCheckState Value);
  bool CheckBox() const { return FCheckBox; }
  void SetCheckBox(bool Value);
  uint32_t Color() const { return FColor; }
  void SetColor(uint32_t Value);
  TSortDirection DefaultSortDirection() const { return FDefaultSortDirection; }
  void SetDefaultSortDirection(TSortDirection Value) { FDefaultSortDirection = Value; }
  const std::string& GroupText() const { return FGroupText; }
  void SetGroupText(const std::string& Value);
  const std::string& Hint() const { return FHint; }
  void SetHint(const std::string& Value) { FHint = Value; }
  int32_t ImageIndex() const { return FImageIndex; }
  void SetImageIndex(int32_t Value);
  TVellumHeaderColumnLayout Layout() const { return FLayout; }
  void SetLayout(TVellumHeaderColumnLayout Value);
  int32_t Margin() const { return FMargin; }
  void SetMargin(int32_t Value);
  int32_t Spacing() const { return FSpacing; }
  void SetSpacing(int32_t Value);
  int32_t MaxWidth() const { return FMaxWidth; }
  void SetMaxWidth(int32_t Value);
  int32_t MinWidth() const { return FMinWidth; }
  void SetMinWidth(int32_t Value);
  TVellumColumnOptions Options() const { return FOptions; }
  void SetOptions(TVellumColumnOptions Value);
  TColumnPosition Position() const { return FPosition; }
  void SetPosition(TColumnPosition Value);
  TVellumTreeColumnStyle Style() const { return FStyle; }
  void SetStyle(TVellumTreeColumnStyle Value);
  intptr_t Tag() const { return FTag; }
  void SetTag(intptr_t Value) { FTag = Value; }
  const std::string& Text() const { return FText; }
  void SetText(const std::string& Value);
  // The caption as wrapped for the current width; header painting fills it.
  const std::string& CaptionText() const { return FCaptionText; }
  void SetCaptionText(const std::string& Value) { FCaptionText = Value; }
  int32_t Width() const { return FWidth; }
  void SetWidth(int32_t Value);
  bool Visible() const { return FOptions.Contains(coVisible); }
  void SetVisible(bool Value);
  bool Fixed() const { return FOptions.Contains(coFixed); }
  void SetFixed(bool Value);

  // Offset within all visible columns, not scroll-adjusted.
  int32_t Left() const { return FLeft; }
  int32_t LastWidth() const { return FLastWidth; }
  // Left, moved by the horizontal scroll offset unless the column is fixed.
  int32_t GetLeft() const;
  // The column's rectangle in the header strip.
  TRect GetRect() const;
  // The text, or "Column <index>" when it is empty.
  std::string GetDisplayName() const;
  void RestoreLastWidth();
  // The tree's colour changed: a column with coParentColor takes it.
  void ParentColorChanged();
  void Assign(const TVellumTreeColumn& Source);
  bool Equals(const TVellumTreeColumn& Other) const;

  // Where painting put the header glyph or check box; header hit tests use it.
  bool HasImage() const { return FHasImage; }
  const TRect& ImageRect() const { return FImageRect; }
  void SetImageRect(bool HasImage, const TRect& R) {
    FHasImage = HasImage;
    FImageRect = R;
  }
  // The one-pixel bonus of an indivisible rest (column resizing).
  bool BonusPixel() const { return FBonusPixel; }

 private:
  friend class TVellumTreeColumns;
  friend class TVellumHeader;

  TBaseVellumTree& Tree() const;
  TVellumHeader& Header() const;
  void Changed();
  // Stores a width without the constraints (auto-size, scaling).
  void InternalSetWidth(int32_t Value);

  TVellumTreeColumns& FOwner;
  TColumnIndex FIndex = 0;
  TAlignment FAlignment = taLeftJustify;
  TAlignment FCaptionAlignment = taLeftJustify;
  TCheckType FCheckType = ctCheckBox;
  TCheckState FCheckState = csUncheckedNormal;
  bool FCheckBox = false;
  uint32_t FColor;
  TSortDirection FDefaultSortDirection = sdAscending;
  std::string FGroupText;
  std::string FHint;
  int32_t FImageIndex = -1;
  TVellumHeaderColumnLayout FLayout = blGlyphLeft;
  int32_t FMargin = 4;
  int32_t FSpacing = 3;
  int32_t FMaxWidth = 10000;
  int32_t FMinWidth = 10;
  TVellumColumnOptions FOptions = DefaultColumnOptions;
  TColumnPosition FPosition = 0;
  TVellumTreeColumnStyle FStyle = vsText;
  intptr_t FTag = 0;
  std::string FText;
  std::string FCaptionText;
  int32_t FWidth = 50;
  int32_t FLeft = 0;
  int32_t FLastWidth = 50;
  bool FHasImage = false;
  TRect FImageRect;
  // Pixels owed by spring distribution, in units of 1/FSpringParts pixel,
  // signed: growing and shrinking by the same amount owe nothing.
  int64_t FSpringRest = 0;
  int64_t FSpringParts = 1;
  bool FBonusPixel = false;
};

class TVellumTreeColumns {
 public:
  explicit TVellumTreeColumns(TVellumHeader& Header);
  ~TVellumTreeColumns();
  TVellumTreeColumns(const TVellumTreeColumns&) = delete;
  TVellumTreeColumns& operator=(const TVellumTreeColumns&) = delete;

  TVellumHeader& Header() const { return FHeader; }
  int32_t Count() const { return static_cast<int32_t>(FItems.size()); }
  TVellumTreeColumn& Add();
  // Deletes the column with that index.
  void Delete(TColumnIndex Index);
  void Clear();
  TVellumTreeColumn& GetItem(TColumnIndex Index) const { return *FItems[static_cast<size_t>(Index)]; }
  TVellumTreeColumn& operator[](TColumnIndex Index) const { return GetItem(Index); }
  bool IsValidColumn(TColumnIndex Column) const { return Column >= 0 && Column < Count(); }
  // Batches changes: positions and the owner's repaint wait for the end.
  void BeginUpdate() { ++FUpdateCount; }
  void EndUpdate();
  bool Updating() const { return FUpdateCount > 0; }

  int32_t DefaultWidth() const { return FDefaultWidth; }
  void SetDefaultWidth(int32_t Value) { FDefaultWidth = Value; }

  // The visible column under client point P, -2 where none is (group band,
  // outside the client area, right of the last column).  With Relative, P
  // moves by the horizontal scroll offset unless it lies in the fixed area.
  TColumnIndex ColumnFromPosition(TPoint P, bool Relative = true) const;
  // The column at a position, -1 beyond the end.
  TColumnIndex ColumnAtPosition(TColumnPosition Position) const;
  // Client x range of a column (scroll-adjusted unless fixed); for a
  // negative column the whole client width.  Right is exclusive.  Right to
  // left the range is mirrored within the client width.
  void GetColumnBounds(TColumnIndex Column, int32_t& Left, int32_t& Right) const;

  // Right to left the columns read from the client area's right edge: every
  // place the columns work out left to right (Left, offsets, the fixed
  // area at the start) is mirrored within the client width, pixel for
  // pixel, so that one set of rules serves both reading orders.
  bool Mirrored() const;
  // A client pixel's mirror (itself left to right).
  int32_t MirrorX(int32_t X) const;
  // A client range [Left, Right) mirrored in place (unchanged left to right).
  void MirrorSpan(int32_t& Left, int32_t& Right) const;
  TColumnIndex GetFirstVisibleColumn(bool ConsiderAllowFocus = false) const;
  TColumnIndex GetLastVisibleColumn(bool ConsiderAllowFocus = false) const;
  TColumnIndex GetNextColumn(TColumnIndex Column) const;
  TColumnIndex GetPreviousColumn(TColumnIndex Column) const;
  TColumnIndex GetNextVisibleColumn(TColumnIndex Column, bool ConsiderAllowFocus = false) const;
  TColumnIndex GetPreviousVisibleColumn(TColumnIndex Column, bool ConsiderAllowFocus = false) const;
  std::vector<TColumnIndex> GetVisibleColumns() const;
  // Sum of the widths of the visible fixed columns: the part of the client
  // area that does not scroll horizontally.
  int32_t GetVisibleFixedWidth() const;
  // Right end of the last visible column; 0 without one.
  int32_t TotalVisibleWidth() const;
  // Rounded mean width of the visible non-fixed columns, else the tree's
  // indent.
  int32_t AverageVisibleWidth() const;
  // Whether some visible column has a group text: the header's upper half
  // is then the group band.
  bool HasGroupBand() const;
  const std::vector<TColumnIndex>& PositionToIndex() const { return FPositionToIndex; }

  // Mouse tracking state (the header's mouse handling sets it).
  TColumnIndex HoverIndex() const { return FHoverIndex; }
  TColumnIndex DownIndex() const { return FDownIndex; }
  TColumnIndex TrackIndex() const { return FTrackIndex; }
  TColumnIndex ClickIndex() const { return FClickIndex; }
  bool CheckBoxHit() const { return FCheckBoxHit; }
  TColumnIndex DragIndex() const { return FDragIndex; }
  TColumnIndex DropTarget() const { return FDropTarget; }
  bool DropBefore() const { return FDropBefore; }
  // Hover at P; answers whether the hover column changed.
  bool HandleHoverChange(TPoint P);
  // No column is hot any more (the pointer left the header).
  void ClearHover();
  // Press at P: the column there becomes the down column when clickable.
  void HandleDownChange(TPoint P);
  // Whether the column may be resized by its splitter at P.
  bool CanSplitterResize(TPoint P, TColumnIndex Column) const;

  // Recomputes Position and Left of every column from the position array.
  void UpdatePositions(bool Force = false);
  // Applies positions stored while loading.
  void FixPositions();
  // Puts the columns in index order for the reading direction, the first
  // column where reading starts.  Positions count from the reading start
  // here: a right-to-left tree mirrors its columns' lefts, so index order
  // serves both directions (reversing them as well would put the first
  // column back at the left edge).
  void ReorderColumns();
  bool NeedPositionsFix() const { return FNeedPositionsFix; }

 private:
  friend class TVellumTreeColumn;
  friend class TVellumHeader;

  TBaseVellumTree& Tree() const;
  void EnsurePositionArraySize();
  // A column or the whole collection (Item nil) changed.
  void Update(TVellumTreeColumn* Item);
  void ColumnRemoved(TVellumTreeColumn& Column);
  void MoveToPosition(TVellumTreeColumn& Column, TColumnPosition Value);

  TVellumHeader& FHeader;
  std::vector<std::unique_ptr<TVellumTreeColumn>> FItems;
  std::vector<TColumnIndex> FPositionToIndex;
  int32_t FDefaultWidth = 50;
  uint32_t FUpdateCount = 0;
  TColumnIndex FHoverIndex = NoColumn;
  TColumnIndex FDownIndex = NoColumn;
  TColumnIndex FTrackIndex = NoColumn;
  TColumnIndex FClickIndex = NoColumn;
  bool FCheckBoxHit = false;
  TColumnIndex FDragIndex = NoColumn;
  TColumnIndex FDropTarget = NoColumn;
  bool FDropBefore = false;
  bool FNeedPositionsFix = false;
  bool FClearing = false;
  bool FRemoving = false;
};

}  // namespace Vellum
