// The events of the column header and of column measuring.  They are raised
// through the tree, like every other event of the control, so that an owner
// assigns all of them in one place.
#pragma once

#include <cstdint>
#include <functional>

#include "vellum/core/vellum_events.h"
#include "vellum/core/vellum_geometry.h"
#include "vellum/core/vellum_set.h"
#include "vellum/core/vellum_types.h"

namespace Vellum {

enum TMouseButton : uint8_t { mbLeft, mbRight, mbMiddle };

// Where a header click landed.
enum TVellumHeaderHitPosition : uint8_t { hhiNoWhere, hhiOnColumn, hhiOnIcon, hhiOnCheckbox };
using TVellumHeaderHitPositions = TVellumSet<TVellumHeaderHitPosition, uint8_t>;

struct TVellumHeaderHitInfo {
  int32_t X = 0, Y = 0;
  TMouseButton Button = mbLeft;
  TShiftState Shift;
  TColumnIndex Column = NoColumn;
  TVellumHeaderHitPositions HitPosition;
};

// Which side of a column a dragged column would land on.
enum TVellumDropMarkMode : uint8_t { dmmNone, dmmLeft, dmmRight };

// The parts of a header cell an owner may draw itself: the background (the
// cell's button face, or the whole strip), the details (drop mark, the
// column's glyph, the sort glyph, the caption) and an overlay over them all.
enum THeaderPaintElement : uint8_t { hpeBackground, hpeDropMark, hpeHeaderGlyph, hpeSortGlyph, hpeText, hpeOverlay };
using THeaderPaintElements = TVellumSet<THeaderPaintElement, uint8_t>;

// One header cell as the header is about to paint it, for owner drawing.
// Column is -1 for the strip's background.  Positions are in the header
// canvas's coordinates.
struct THeaderPaintInfo {
  TVellumCanvas* TargetCanvas = nullptr;
  TColumnIndex Column = NoColumn;
  TRect PaintRectangle;
  TRect TextRectangle;
  bool IsHoverIndex = false;
  bool IsDownIndex = false;
  bool IsEnabled = true;
  bool ShowHeaderGlyph = false;
  bool ShowSortGlyph = false;
  bool ShowRightBorder = false;
  TVellumDropMarkMode DropMark = dmmNone;
  TPoint GlyphPos;
  TPoint SortGlyphPos;
};

// How auto-fit measures: every column smartly, none, or per coSmartResize.
enum TSmartAutoFitType : uint8_t { smaAllColumns, smaNoColumn, smaUseColumnOption };

using TVTHeaderMouseEvent =
    std::function<void(TBaseVellumTree* Sender, TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y)>;
using TVTHeaderMouseMoveEvent = std::function<void(TBaseVellumTree* Sender, TShiftState Shift, int32_t X, int32_t Y)>;
using TVTHeaderClickEvent = std::function<void(TBaseVellumTree* Sender, const TVellumHeaderHitInfo& HitInfo)>;
using TVTColumnNotifyEvent = std::function<void(TBaseVellumTree* Sender, TColumnIndex Column)>;
using TVTHeaderDraggingEvent = std::function<void(TBaseVellumTree* Sender, TColumnIndex Column, bool& Allowed)>;
using TVTHeaderDraggedEvent =
    std::function<void(TBaseVellumTree* Sender, TColumnIndex Column, int32_t OldPosition)>;
using TVTHeaderDraggedOutEvent = std::function<void(TBaseVellumTree* Sender, TColumnIndex Column, TPoint DropPosition)>;
using TVTColumnWidthTrackingEvent = std::function<void(TBaseVellumTree* Sender, TColumnIndex Column, TShiftState Shift,
                                                       TPoint& TrackPoint, TPoint P, bool& Allowed)>;
using TVTHeaderHeightTrackingEvent =
    std::function<void(TBaseVellumTree* Sender, TPoint& P, TShiftState Shift, bool& Allowed)>;
using TVTCanSplitterResizeColumnEvent =
    std::function<void(TBaseVellumTree* Sender, TPoint P, TColumnIndex Column, bool& Allowed)>;
using TVTCanSplitterResizeHeaderEvent = std::function<void(TBaseVellumTree* Sender, TPoint P, bool& Allowed)>;
using TVTColumnWidthDblClickResizeEvent =
    std::function<void(TBaseVellumTree* Sender, TColumnIndex Column, TShiftState Shift, TPoint P, bool& Allowed)>;
using TVTHeaderHeightDblClickResizeEvent =
    std::function<void(TBaseVellumTree* Sender, TPoint& P, TShiftState Shift, bool& Allowed)>;
using TVTBeforeColumnWidthTrackingEvent =
    std::function<void(TBaseVellumTree* Sender, TColumnIndex Column, TShiftState Shift)>;
using TVTBeforeHeaderHeightTrackingEvent = std::function<void(TBaseVellumTree* Sender, TShiftState Shift)>;
using TVTBeforeAutoFitColumnsEvent = std::function<void(TBaseVellumTree* Sender, TSmartAutoFitType& SmartAutoFitType)>;
using TVTBeforeAutoFitColumnEvent = std::function<void(TBaseVellumTree* Sender, TColumnIndex Column,
                                                       TSmartAutoFitType& SmartAutoFitType, bool& Allowed)>;
using TVTHeaderPaintEvent = std::function<void(TBaseVellumTree* Sender, TVellumCanvas* HeaderCanvas, TColumnIndex Column,
                                               const TRect& R, bool Hover, bool Pressed, TVellumDropMarkMode DropMark)>;
using TVTHeaderPaintQueryElementsEvent =
    std::function<void(TBaseVellumTree* Sender, THeaderPaintInfo& PaintInfo, THeaderPaintElements& Elements)>;
using TVTAdvancedHeaderPaintEvent =
    std::function<void(TBaseVellumTree* Sender, THeaderPaintInfo& PaintInfo, THeaderPaintElements Elements)>;
using TVTGetHeaderCursorEvent = std::function<void(TBaseVellumTree* Sender, int32_t& Cursor)>;
using TVTBeforeGetMaxColumnWidthEvent =
    std::function<void(TBaseVellumTree* Sender, TColumnIndex Column, bool& UseSmartColumnWidth)>;
using TVTAfterGetMaxColumnWidthEvent =
    std::function<void(TBaseVellumTree* Sender, TColumnIndex Column, int32_t& MaxWidth)>;

}  // namespace Vellum
