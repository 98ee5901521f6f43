// The events a tree raises.  The tree knows nothing of its rows' contents:
// it asks its owner through these.  An unassigned event is switched off; the
// tree's Do… dispatchers then answer their documented defaults.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "vellum/core/vellum_geometry.h"
#include "vellum/core/vellum_node.h"
#include "vellum/core/vellum_paint_info.h"
#include "vellum/core/vellum_shift_state.h"
#include "vellum/core/vellum_types.h"

namespace Vellum {

// Fixes the signatures through which a tree questions its owner and reports to it, plus the small
// enums and records those calls carry. Each event returns void and names the raising tree first,
// so one handler can serve several trees. Answers travel back through non-const reference
// parameters: the handler may overwrite the value it is given, and one it leaves alone stands as
// the caller set it. Calling an empty std::function throws std::bad_function_call, so an event has
// to be tested before it is raised.
class TBaseVellumTree;
// Handlers receive it by pointer, so this header compiles without any drawing code; a handler that
// draws must include the full definition itself.
class TVellumCanvas;     // drawing surface; painting comes with the widget
// TVTPopupEvent passes a reference to a pointer to it, so a handler picks the menu by setting that
// pointer. AskParent is a separate answer given in the same call.
struct TVellumPopupMenu;  // a menu of the window system, opaque to the core
// TVTGetImageExEvent lets a handler swap the list along with the index; TVTGetImageEvent can
// change just the index and the ghosted flag.
struct TVellumImageList;  // an image list of the window system, opaque to the core

// Which image of a cell is asked for.
enum TVellumImageKind : uint8_t { ikNormal, ikSelected, ikState, ikOverlay };
using TVTGetImageEvent = std::function<void(TBaseVellumTree* Sender, PVellumNode Node, TVellumImageKind Kind,
                                            TColumnIndex Column, bool& Ghosted, int32_t& ImageIndex)>;
using TVTGetImageExEvent =
    std::function<void(TBaseVellumTree* Sender, PVellumNode Node, TVellumImageKind Kind, TColumnIndex Column,
                       bool& Ghosted, int32_t& ImageIndex, TVellumImageList*& ImageList)>;


using TVTInitNodeEvent =
    std::function<void(TBaseVellumTree* Sender, PVellumNode ParentNode, PVellumNode Node, TVellumNodeInitStates& InitialStates)>;
using TVTInitChildrenEvent = std::function<void(TBaseVellumTree* Sender, PVellumNode Node, uint32_t& ChildCount)>;
using TVTFreeNodeEvent = std::function<void(TBaseVellumTree* Sender, PVellumNode Node)>;
using TVTGetNodeDataSizeEvent = std::function<void(TBaseVellumTree* Sender, int32_t& NodeDataSize)>;
using TVTMeasureItemEvent =
    std::function<void(TBaseVellumTree* Sender, TVellumCanvas* TargetCanvas, PVellumNode Node, int32_t& NodeHeight)>;
using TVTChangeEvent = std::function<void(TBaseVellumTree* Sender, PVellumNode Node)>;
using TVTStructureChangeEvent = std::function<void(TBaseVellumTree* Sender, PVellumNode Node, TChangeReason Reason)>;
using TVTStateChangeEvent =
    std::function<void(TBaseVellumTree* Sender, TVellumTreeStates Enter, TVellumTreeStates Leave)>;
using TVTUpdatingEvent = std::function<void(TBaseVellumTree* Sender, TVellumUpdateState State)>;
using TVTOperationEvent = std::function<void(TBaseVellumTree* Sender, TVellumOperationKind OperationKind)>;
using TVTNodeAllowedEvent = std::function<void(TBaseVellumTree* Sender, PVellumNode Node, bool& Allowed)>;
using TVTNodeEvent = std::function<void(TBaseVellumTree* Sender, PVellumNode Node)>;
using TVTCheckChangingEvent =
    std::function<void(TBaseVellumTree* Sender, PVellumNode Node, TCheckState& NewState, bool& Allowed)>;
using TVTFocusChangingEvent = std::function<void(TBaseVellumTree* Sender, PVellumNode OldNode, PVellumNode NewNode,
                                                 TColumnIndex OldColumn, TColumnIndex NewColumn, bool& Allowed)>;
using TVTFocusChangeEvent = std::function<void(TBaseVellumTree* Sender, PVellumNode Node, TColumnIndex Column)>;
using TVTHotNodeChangeEvent = std::function<void(TBaseVellumTree* Sender, PVellumNode OldNode, PVellumNode NewNode)>;
using TVTCompareEvent = std::function<void(TBaseVellumTree* Sender, PVellumNode Node1, PVellumNode Node2,
                                           TColumnIndex Column, int32_t& Result)>;
using TVTIncrementalSearchEvent =
    std::function<void(TBaseVellumTree* Sender, PVellumNode Node, const std::string& SearchText, int32_t& Result)>;
using TVTKeyActionEvent =
    std::function<void(TBaseVellumTree* Sender, uint16_t& CharCode, TShiftState& Shift, bool& DoDefault)>;
using TVTPopupEvent = std::function<void(TBaseVellumTree* Sender, PVellumNode Node, TColumnIndex Column, TPoint P,
                                         bool& AskParent, TVellumPopupMenu*& PopupMenu)>;
using TVTHelpContextEvent =
    std::function<void(TBaseVellumTree* Sender, PVellumNode Node, TColumnIndex Column, int32_t& HelpContext)>;
using TVTScrollEvent = std::function<void(TBaseVellumTree* Sender, int32_t DeltaX, int32_t DeltaY)>;
using TVTScrollBarShowEvent = std::function<void(TBaseVellumTree* Sender, int32_t Bar, bool Show)>;
using TVTNotifyEvent = std::function<void(TBaseVellumTree* Sender)>;
using TVTDragAllowedEvent =
    std::function<void(TBaseVellumTree* Sender, PVellumNode Node, TColumnIndex Column, bool& Allowed)>;
// Where a point lies relative to a row (hit testing).
enum THitPosition : uint8_t {
  // Values run from 0 in this order and serve as members of THitPositions, so inserting one in the
  // middle renumbers those after it.
  hiAbove,
  hiBelow,
  hiNowhere,
  // The set type lets one point carry several members, for example hiOnItem together with
  // hiOnItemLabel. Code that asks about one of them should test for that member instead of
  // comparing the whole set.
  hiOnItem,
  hiOnItemButton,
  hiOnItemButtonExact,
  hiOnItemCheckbox,
  hiOnItemIndent,
  hiOnItemLabel,
  hiOnItemLeft,
  hiOnItemRight,
  hiOnNormalIcon,
  hiOnStateIcon,
  hiToLeft,
  hiToRight,
  hiUpperSplitter,
  // Value 16, the seventeenth member. With one bit per member it needs bit 16, which a uint16_t
  // cannot hold, hence the uint32_t storage of THitPositions.
  hiLowerSplitter,
};
using THitPositions = TVellumSet<THitPosition, uint32_t>;

// Outcome of a hit test, handed to TVTNodeClickEvent by const reference: a handler can read it but
// not redirect the click. A handler that needs it later should copy the record, and even then the
// copy does not keep the node alive.
struct THitInfo {
  // Null until a row is found, so it must be checked before it is dereferenced.
  PVellumNode HitNode = nullptr;
  // A column index, not a screen position: dragging columns about does not change which column it
  // names. NoColumn stands for no column.
  TColumnIndex HitColumn = NoColumn;
  THitPositions HitPositions;
};

using TVTNodeClickEvent = std::function<void(TBaseVellumTree* Sender, const THitInfo& HitInfo)>;
using TVTColumnClickEvent = std::function<void(TBaseVellumTree* Sender, TColumnIndex Column, TShiftState Shift)>;
using TVTColumnDblClickEvent = TVTColumnClickEvent;
using TVTCanSplitterResizeNodeEvent =
    std::function<void(TBaseVellumTree* Sender, TPoint P, PVellumNode Node, TColumnIndex Column, bool& Allowed)>;
using TVTNodeHeightTrackingEvent = std::function<void(TBaseVellumTree* Sender, PVellumNode Node, TColumnIndex Column,
                                                      TShiftState Shift, TPoint& TrackPoint, TPoint P, bool& Allowed)>;
using TVTNodeHeightDblClickResizeEvent = std::function<void(TBaseVellumTree* Sender, PVellumNode Node,
                                                            TColumnIndex Column, TShiftState Shift, TPoint P,
                                                            bool& Allowed)>;
// Chosen through the Kind reference of TVTHintKindEvent. With vhkOwnerDraw the size and the
// drawing are the handlers' work, through TVTGetHintSizeEvent and TVTDrawHintEvent.
enum TVellumHintKind : uint8_t { vhkText, vhkOwnerDraw };
// What the hint window gets to size and paint a tree's hint.
struct TVellumHintData {
  // A plain pointer, like Node below: the record keeps neither alive, so it must not be used
  // through them once the tree or the node is gone.
  TBaseVellumTree* Tree = nullptr;
  PVellumNode Node = nullptr;
  TColumnIndex Column = NoColumn;
  // TVTGetHintSizeEvent has a writable rectangle for this size, while TVTDrawHintEvent gets its
  // rectangle const and can no longer change it.
  TRect HintRect;  // owner-drawn hints: their size
  // Text is the starting kind, so a hint stays plain text unless something sets it otherwise.
  TVellumHintKind Kind = vhkText;
  // The record's own copy of the string, which stays readable even if the node it describes
  // changes or goes away.
  std::string Text;
  bool Tooltip = false;  // shown over the cell's text, in the tree's font
};
using TVTHintKindEvent =
    std::function<void(TBaseVellumTree* Sender, PVellumNode Node, TColumnIndex Column, TVellumHintKind& Kind)>;
using TVTGetHintSizeEvent =
    std::function<void(TBaseVellumTree* Sender, PVellumNode Node, TColumnIndex Column, TRect& R)>;
using TVTDrawHintEvent = std::function<void(TBaseVellumTree* Sender, TVellumCanvas* HintCanvas, PVellumNode Node,
                                            const TRect& R, TColumnIndex Column)>;
// One event type, TVTDragOverEvent, covers all three phases, and State tells them apart.
// TVellumDragManager keeps the answers of DragEnter and DragMove but takes none from DragLeave.
// When the pointer passes from tree A to tree B, A gets the leave, then B the enter, and B gets a
// move only with the next pointer step.
enum TVellumDragState : uint8_t { dsDragEnter, dsDragLeave, dsDragMove };
// Can be null on a leave: when the source tree is destroyed in mid-drag, TVellumDragManager calls
// DragLeave with no object. A dynamic_cast of a null pointer gives null, so handlers must check
// the result before using it.
class TVellumDragObject;  // vellum_drag_object.h: the source tree, or an object of its own
using TVTDragOverEvent = std::function<void(TBaseVellumTree* Sender, TVellumDragObject* Source, TShiftState Shift,
                                            TVellumDragState State, TPoint P, TVellumDropMode Mode, bool& Accept)>;
using TVTDragDropEvent = std::function<void(TBaseVellumTree* Sender, TVellumDragObject* Source, TShiftState Shift,
                                            TPoint P, TVellumDropMode Mode)>;
// A drag starts at Sender; the handler may set DragObject to what the drag
// carries instead of the tree (it stays the handler's, and must live until
// the drag ends).
using TVTStartDragEvent = std::function<void(TBaseVellumTree* Sender, TVellumDragObject*& DragObject)>;
using TVTGetCursorEvent = std::function<void(TBaseVellumTree* Sender, int32_t& Cursor)>;
using TVTGetCellIsEmptyEvent =
    std::function<void(TBaseVellumTree* Sender, PVellumNode Node, TColumnIndex Column, bool& IsEmpty)>;


// Painting.  Canvas is the row buffer's canvas (or the target's for the
// whole-paint events); rectangles are in its coordinates.
enum TVellumCellPaintMode : uint8_t { cpmPaint, cpmGetContentMargin };
using TVTPaintEvent = std::function<void(TBaseVellumTree* Sender, TVellumCanvas* TargetCanvas)>;
using TVTBeforeItemEraseEvent = std::function<void(TBaseVellumTree* Sender, TVellumCanvas* TargetCanvas, PVellumNode Node,
                                                   const TRect& ItemRect, TColor& ItemColor,
                                                   TVellumItemEraseAction& EraseAction)>;
using TVTAfterItemEraseEvent =
    std::function<void(TBaseVellumTree* Sender, TVellumCanvas* TargetCanvas, PVellumNode Node, const TRect& ItemRect)>;
using TVTBeforeItemPaintEvent = std::function<void(TBaseVellumTree* Sender, TVellumCanvas* TargetCanvas,
                                                   PVellumNode Node, const TRect& ItemRect, bool& CustomDraw)>;
using TVTAfterItemPaintEvent =
    std::function<void(TBaseVellumTree* Sender, TVellumCanvas* TargetCanvas, PVellumNode Node, const TRect& ItemRect)>;
using TVTBeforeCellPaintEvent =
    std::function<void(TBaseVellumTree* Sender, TVellumCanvas* TargetCanvas, PVellumNode Node, TColumnIndex Column,
                       TVellumCellPaintMode CellPaintMode, const TRect& CellRect, TRect& ContentRect)>;
using TVTAfterCellPaintEvent = std::function<void(TBaseVellumTree* Sender, TVellumCanvas* TargetCanvas,
                                                  PVellumNode Node, TColumnIndex Column, const TRect& CellRect)>;
using TVTBackgroundPaintEvent =
    std::function<void(TBaseVellumTree* Sender, TVellumCanvas* TargetCanvas, const TRect& R, bool& Handled)>;
using TVTBeforeDrawLineImageEvent =
    std::function<void(TBaseVellumTree* Sender, PVellumNode Node, int32_t Level, int32_t& PosX)>;

}  // namespace Vellum
