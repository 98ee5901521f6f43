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
using TVTBeforeGetMaxColumnWidthEvent =
    std::function<void(TBaseVellumTree* Sender, TColumnIndex Column, bool& UseSmartColumnWidth)>;
using TVTAfterGetMaxColumnWidthEvent =
    std::function<void(TBaseVellumTree* Sender, TColumnIndex Column, int32_t& MaxWidth)>;

}  // namespace Vellum
