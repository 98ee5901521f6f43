// The tree's column header: the columns, the strip's height and its limits,
// options, sort column and direction, the main column, the fixed-area
// constraints, auto-size and spring columns, and the header's mouse
// handling.  It never paints; the widget draws it from this model.
//
// The header is the top strip of the tree's client area: its rectangle is
// (0, 0, client width, Height), rows start below it, and every limit that
// is a share of "the client height" takes the whole client area, header
// included, so that the page the rows scroll in is the client height less
// the header.
//
// Mouse handling is a set of plain functions of points (client
// coordinates), buttons and shift states; the widget feeds them.
//
// Height, Options, SortColumn, SortDirection and MainColumn read like plain
// values (Header().Height, Header().Options.Contains(hoVisible)); writing
// one goes through its writer, which applies the limits and re-sorts.
#pragma once

#include <cstdint>
#include <memory>

#include "vellum/core/vellum_canvas.h"
#include "vellum/core/vellum_columns.h"
#include "vellum/core/vellum_header_events.h"
#include "vellum/core/vellum_host.h"
#include "vellum/core/vellum_set.h"
#include "vellum/core/vellum_types.h"

namespace Vellum {

class TBaseVellumTree;
struct TVellumImageList;  // an image list of the window system, opaque to the core

enum TVellumHeaderOption : uint8_t {
  hoAutoResize,
  hoColumnResize,
  hoDblClickResize,
  hoDrag,
  hoGroupView,
  hoHotTrack,
  hoOwnerDraw,
  hoShowHint,
  hoShowImages,
  hoShowSortGlyphs,
  hoVisible,
  hoAutoSpring,
  hoFullRepaintOnResize,
  hoHeightResize,
  hoHeightDblClickResize,
  hoHeaderClickAutoSort,
};
using TVellumHeaderOptions = TVellumSet<TVellumHeaderOption, uint16_t>;

inline constexpr TVellumHeaderOptions DefaultHeaderOptions{hoColumnResize, hoDrag, hoHotTrack, hoShowSortGlyphs};

enum TVellumHeaderStyle : uint8_t { hsThickButtons, hsFlatButtons, hsPlates };

enum TVellumHeaderState : uint8_t {
  hsAutoSizing,
  hsDragging,
  hsDragPending,
  hsLoading,
  hsColumnWidthTracking,
  hsColumnWidthTrackPending,
  hsHeightTracking,
  hsHeightTrackPending,
  hsResizing,
  hsScaling,
  hsNeedScaling,
};
using TVellumHeaderStates = TVellumSet<TVellumHeaderState, uint16_t>;

// A value read like a field and written through its owner's writer.
template <typename TOwner, typename T, T (TOwner::*Getter)() const, void (TOwner::*Setter)(T)>
class TVellumProperty {
 public:
  explicit TVellumProperty(TOwner* Owner) : FOwner(Owner) {}
  TVellumProperty(const TVellumProperty&) = delete;
  TVellumProperty& operator=(const TVellumProperty& Other) { return *this = static_cast<T>(Other); }
  TVellumProperty& operator=(T Value) {
    (FOwner->*Setter)(Value);
    return *this;
  }
  operator T() const { return (FOwner->*Getter)(); }
  T Value() const { return (FOwner->*Getter)(); }

 private:
  TOwner* FOwner;
};

// Four percentages of the client area (0 = no constraint) that limit the
// header's height and the fixed columns' width.  Each minimum/maximum pair
// stays ordered: a maximum below its minimum pulls the minimum down, a
// minimum above its maximum pushes the maximum up.
class TVellumFixedAreaConstraints {
 public:
  explicit TVellumFixedAreaConstraints(TVellumHeader& Header) : FHeader(Header) {}
  uint8_t MaxHeightPercent() const { return FMaxHeightPercent; }
  uint8_t MaxWidthPercent() const { return FMaxWidthPercent; }
  uint8_t MinHeightPercent() const { return FMinHeightPercent; }
  uint8_t MinWidthPercent() const { return FMinWidthPercent; }
  void SetMaxHeightPercent(uint8_t Value);
  void SetMaxWidthPercent(uint8_t Value);
  void SetMinHeightPercent(uint8_t Value);
  void SetMinWidthPercent(uint8_t Value);

 private:
  void Change();
  TVellumHeader& FHeader;
  uint8_t FMaxHeightPercent = 0;
  uint8_t FMaxWidthPercent = 0;
  uint8_t FMinHeightPercent = 0;
  uint8_t FMinWidthPercent = 0;
};

class TVellumHeader;

// Header().Options: reads as the option set, every change through the
// header's writer.
class TVellumHeaderOptionsProperty {
 public:
  explicit TVellumHeaderOptionsProperty(TVellumHeader* Owner) : FOwner(Owner) {}
  TVellumHeaderOptionsProperty(const TVellumHeaderOptionsProperty&) = delete;
  TVellumHeaderOptionsProperty& operator=(const TVellumHeaderOptionsProperty&) = delete;
  operator TVellumHeaderOptions() const { return Value(); }
  TVellumHeaderOptions Value() const;
  TVellumHeaderOptionsProperty& operator=(TVellumHeaderOptions Value);
  bool Contains(TVellumHeaderOption Option) const { return Value().Contains(Option); }
  void Include(TVellumHeaderOption Option);
  void Exclude(TVellumHeaderOption Option);
  void Set(TVellumHeaderOption Option, bool On);
  uint16_t ToBits() const { return Value().ToBits(); }

 private:
  TVellumHeader* FOwner;
};

class TVellumHeader {
 public:
  explicit TVellumHeader(TBaseVellumTree& Tree);
  virtual ~TVellumHeader();
  TVellumHeader(const TVellumHeader&) = delete;
  TVellumHeader& operator=(const TVellumHeader&) = delete;
  // Takes over another header's settings and columns.
  void Assign(const TVellumHeader& Source);

  TBaseVellumTree& Tree() const { return FTree; }
  TVellumTreeColumns& Columns() { return *FColumns; }
  const TVellumTreeColumns& Columns() const { return *FColumns; }
  int32_t ColumnCount() const { return FColumns->Count(); }
  TVellumFixedAreaConstraints& FixedAreaConstraints() { return FFixedAreaConstraints; }

  // --- properties with writers -------------------------------------------------
  int32_t GetHeight() const { return FHeight; }
  void SetHeight(int32_t Value);
  TVellumHeaderOptions GetOptions() const { return FOptions; }
  void SetOptions(TVellumHeaderOptions Value);
  TColumnIndex GetSortColumn() const { return FSortColumn; }
  void SetSortColumn(TColumnIndex Value);
  TSortDirection GetSortDirection() const { return FSortDirection; }
  void SetSortDirection(TSortDirection Value);
  // -1 while there is no column, whatever was stored.
  TColumnIndex GetMainColumn() const;
  void SetMainColumn(TColumnIndex Value);

  TVellumProperty<TVellumHeader, int32_t, &TVellumHeader::GetHeight, &TVellumHeader::SetHeight> Height{this};
  TVellumHeaderOptionsProperty Options{this};
  TVellumProperty<TVellumHeader, TColumnIndex, &TVellumHeader::GetSortColumn, &TVellumHeader::SetSortColumn>
      SortColumn{this};
  TVellumProperty<TVellumHeader, TSortDirection, &TVellumHeader::GetSortDirection, &TVellumHeader::SetSortDirection>
      SortDirection{this};
  TVellumProperty<TVellumHeader, TColumnIndex, &TVellumHeader::GetMainColumn, &TVellumHeader::SetMainColumn>
      MainColumn{this};

  TColumnIndex AutoSizeIndex() const { return FAutoSizeIndex; }
  void SetAutoSizeIndex(TColumnIndex Value);
  uint32_t Background() const { return FBackground; }
  void SetBackground(uint32_t Value);
  int32_t DefaultHeight() const { return FDefaultHeight; }
  void SetDefaultHeight(int32_t Value);
  int32_t MinHeight() const { return FMinHeight; }
  void SetMinHeight(int32_t Value);
  int32_t MaxHeight() const { return FMaxHeight; }
  void SetMaxHeight(int32_t Value);
  TVellumHeaderStyle Style() const { return FStyle; }
  void SetStyle(TVellumHeaderStyle Value);
  const TVellumFont& Font() const { return FFont; }
  void SetFont(const TVellumFont& Value);
  bool ParentFont() const { return FParentFont; }
  void SetParentFont(bool Value);
  // The tree's font changed: the header follows while ParentFont is set.
  void TreeFontChanged(const TVellumFont& TreeFont);
  // The list the columns' ImageIndex pictures come from (hoShowImages);
  // borrowed, opaque to the core.
  TVellumImageList* Images() const { return FImages; }
  void SetImages(TVellumImageList* Value);
  int32_t ImagesWidth() const { return FImagesWidth; }
  void SetImagesWidth(int32_t Value);
  // Pixels the pointer must travel from the press before a column drag
  // starts; the widget sets the desktop's value.
  int32_t DragThreshold() const { return FDragThreshold; }
  void SetDragThreshold(int32_t Value) { FDragThreshold = Value; }
  // The header font's colour (clDefault: the tree's font colour).
  uint32_t FontColor = 0;

  TVellumHeaderStates States() const { return FStates; }
  // While loading, writers store only; EndLoading applies what waited.
  void BeginLoading();
  void EndLoading();

  // --- geometry -----------------------------------------------------------------
  // The header strip in client coordinates; empty while it is hidden.
  TRect HeaderRect() const;
  bool InHeader(TPoint P) const;
  // Within 2 pixels of the header's bottom edge (hoVisible only).
  bool InHeaderSplitterArea(TPoint P) const;
  // The visible column whose splitter lies under P, or -2.
  TColumnIndex DetermineSplitterIndex(TPoint P) const;

  // --- column sizing ---------------------------------------------------------------
  void AdjustAutoSize(TColumnIndex CurrentIndex, bool Force = false);
  // Shares the change of the header's width among the visible spring
  // columns; call when the client width changed.
  void UpdateSpringColumns();
  // The client area changed size: spring columns, auto-size and the fixed
  // area's constraints follow.
  void ClientResized();
  void AutoFitColumns(bool Animated = false, TSmartAutoFitType SmartAutoFitType = smaUseColumnOption,
                      int32_t RangeStartColumn = NoColumn, int32_t RangeEndColumn = NoColumn);
  // Distributes ChangeBy among the columns at positions RangeStart..RangeEnd
  // (all with RangeEnd < 0) whose options include Options; answers what
  // could not be given.
  int32_t ResizeColumns(int32_t ChangeBy, int32_t RangeStartColumn, int32_t RangeEndColumn,
                        TVellumColumnOptions Options = {coVisible});
  void RestoreColumns();
  void RecalculateHeader();
  void RescaleHeader();
  // Layout adjustment for a new resolution: sizes that differ from their
  // defaults are multiplied by the factors and rounded; defaults follow the
  // new resolution.
  void AdjustForResolution(double FactorX, double FactorY);
  // Font scaling by Multiplier/Divisor.
  void ChangeScale(int32_t Multiplier, int32_t Divisor);

  // --- mouse (client coordinates) -----------------------------------------------------
  void HandleClick(TPoint P, TMouseButton Button, bool Force, bool DblClick, TShiftState Shift = {});
  // Answers whether the header took the press.
  bool MouseDown(TMouseButton Button, TShiftState Shift, TPoint P);
  bool MouseMove(TShiftState Shift, TPoint P);
  bool MouseUp(TMouseButton Button, TShiftState Shift, TPoint P);
  bool DoubleClick(TShiftState Shift, TPoint P);
  // Esc or loss of focus: dragging and tracking end without effect.
  void CancelMouseActions();
  // The pointer left the control.
  void MouseLeave();

  // Repaints a column's cell (all of the header for a negative column).
  void Invalidate(TColumnIndex Column, bool ExpandToBorder = false);

  // --- painting (vellum_header_paint.cpp) ------------------------------------------
  // The header strip R (client coordinates) onto Canvas: background, group
  // band, one button cell per visible column with its glyph (check box or
  // image, whose place each column records for the hit tests), caption and
  // sort glyph.
  void PaintHeader(TVellumCanvas& Canvas, const TRect& R);
  // The logical size of a column's glyph: its check box when it shows one,
  // else its image, else 0 × 0 (hoShowImages off, or nothing to show).
  TSize GlyphSize(const TVellumTreeColumn& Column) const;

 private:
  friend class TVellumTreeColumns;
  friend class TVellumTreeColumn;
  friend class TVellumFixedAreaConstraints;
  friend class TVellumHeaderOptionsProperty;

  bool MouseDownCore(TMouseButton Button, TShiftState Shift, TPoint P);
  bool MouseMoveCore(TShiftState Shift, TPoint P);
  bool MouseUpCore(TMouseButton Button, TShiftState Shift, TPoint P);
  int32_t ClientWidth() const;
  int32_t ClientHeight() const;
  bool WindowExists() const;
  bool TreeLoading() const;
  void ConstraintsChanged();
  // Sets SortColumn and SortDirection and sorts once.
  void ApplyClickSort(TColumnIndex Column, TSortDirection Direction);
  bool ShouldSortOnChange() const;
  void SortByHeader();
  TColumnIndex ColumnIndexOrNone(TColumnIndex Column) const { return FColumns->IsValidColumn(Column) ? Column : NoColumn; }

  TBaseVellumTree& FTree;
  std::unique_ptr<TVellumTreeColumns> FColumns;
  TVellumFixedAreaConstraints FFixedAreaConstraints{*this};
  int32_t FHeight = 25;
  int32_t FDefaultHeight = 25;
  int32_t FMinHeight = 10;
  int32_t FMaxHeight = 10000;
  TVellumHeaderOptions FOptions = DefaultHeaderOptions;
  TColumnIndex FSortColumn = NoColumn;
  TSortDirection FSortDirection = sdAscending;
  TColumnIndex FMainColumn = NoColumn;
  TColumnIndex FAutoSizeIndex = NoColumn;
  TVellumHeaderStyle FStyle = hsFlatButtons;
  uint32_t FBackground;
  TVellumFont FFont;
  bool FParentFont = false;
  TVellumImageList* FImages = nullptr;
  int32_t FImagesWidth = 0;
  int32_t FDragThreshold = 5;
  TVellumHeaderStates FStates;
  bool FSuppressSort = false;
  // The width the spring columns were last fitted to.
  int32_t FLastWidth = -1;
  // Column-width tracking: the pointer's x minus the width it gives.
  int32_t FTrackStart = 0;
  TPoint FDragStart;
};

inline TVellumHeaderOptions TVellumHeaderOptionsProperty::Value() const { return FOwner->GetOptions(); }
inline TVellumHeaderOptionsProperty& TVellumHeaderOptionsProperty::operator=(TVellumHeaderOptions Value) {
  FOwner->SetOptions(Value);
  return *this;
}
inline void TVellumHeaderOptionsProperty::Include(TVellumHeaderOption Option) { Set(Option, true); }
inline void TVellumHeaderOptionsProperty::Exclude(TVellumHeaderOption Option) { Set(Option, false); }
inline void TVellumHeaderOptionsProperty::Set(TVellumHeaderOption Option, bool On) {
  TVellumHeaderOptions V = Value();
  V.Set(Option, On);
  FOwner->SetOptions(V);
}

}  // namespace Vellum
