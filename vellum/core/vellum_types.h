// The value types every part of the tree speaks: node and tree states, check
// boxes, change reasons, attach modes, sorting and the update and operation
// notifications.  Member order is bit order: the sets are stored as bits and
// the node record's width depends on it.
#pragma once

#include <cstdint>

#include "vellum/core/vellum_set.h"

namespace Vellum {

enum TVellumNodeState : uint8_t {
  vsInitialized,
  vsChecking,
  vsDisabled,
  vsDeleting,
  vsExpanded,
  vsHasChildren,
  vsVisible,
  vsSelected,
  vsOnFreeNodeCallRequired,
  vsAllChildrenHidden,
  vsClearing,
  vsMultiline,
  vsHeightMeasured,
  vsToggling,
  vsFiltered,
};
using TVellumNodeStates = TVellumSet<TVellumNodeState, uint16_t>;

// What an OnInitNode handler may ask for.
enum TVellumNodeInitState : uint8_t {
  ivsDisabled,
  ivsExpanded,
  ivsHasChildren,
  ivsMultiline,
  ivsSelected,
  ivsFiltered,
  ivsReInit,
};
using TVellumNodeInitStates = TVellumSet<TVellumNodeInitState, uint8_t>;

enum TCheckState : uint8_t {
  csUncheckedNormal,
  csUncheckedPressed,
  csCheckedNormal,
  csCheckedPressed,
  csMixedNormal,
  csMixedPressed,
};

enum TCheckType : uint8_t { ctNone, ctTriStateCheckBox, ctCheckBox, ctRadioButton };

enum TChangeReason : uint8_t {
  crIgnore,
  crAccumulated,
  crChildAdded,
  crChildDeleted,
  crNodeAdded,
  crNodeCopied,
  crNodeMoved,
};

enum TVellumNodeAttachMode : uint8_t { amNoWhere, amInsertBefore, amInsertAfter, amAddChildFirst, amAddChildLast };

enum TSortDirection : uint8_t { sdAscending, sdDescending, sdNone };

// -1 = no column, -2 = invalid column.
using TColumnIndex = int32_t;
constexpr TColumnIndex NoColumn = -1;
constexpr TColumnIndex InvalidColumn = -2;

enum TVellumOperationKind : uint8_t { okAutoFitColumns, okGetMaxColumnWidth, okSortNode, okSortTree };

enum TVellumUpdateState : uint8_t { usBegin, usBeginSynch, usSynch, usUpdate, usEnd, usEndSynch };

// Horizontal alignment of cell texts and captions.
enum TAlignment : uint8_t { taLeftJustify, taRightJustify, taCenter };

enum TVellumDensity : uint8_t { vdCompact, vdStandard, vdExpanded };

// The tree's own states; they change only through DoStateChange.
enum TVellumTreeState : uint8_t {
  tsChangePending,
  tsCheckPropagation,
  tsClearPending,
  tsCollapsing,
  tsDrawSelecting,
  tsDrawSelPending,
  tsExpanding,
  tsHint,
  tsIncrementalSearching,
  tsIncrementalSearchPending,
  tsKeyCheckPending,
  tsLeftButtonDown,
  tsLeftDblClick,
  tsMiddleButtonDown,
  tsMiddleDblClick,
  tsNeedRootCountUpdate,
  tsPainting,
  tsPopupMenuShown,
  tsRightButtonDown,
  tsRightDblClick,
  tsScrollPending,
  tsScrolling,
  tsSizing,
  tsStopValidation,
  tsStructureChangePending,
  tsSynchMode,
  tsThumbTracking,
  tsToggleFocusedSelection,
  tsToggling,
  tsUpdateHiddenChildrenNeeded,
  tsUpdating,
  tsUseCache,
  tsUseThemes,
  tsValidating,
  tsValidationNeeded,
  tsWheelScrolling,
  tsWindowCreating,
  tsPreviouslySelectedLocked,
  tsMouseCheckPending,
  tsNodeHeightTrackPending,
  tsNodeHeightTracking,
  tsDragPending,
  tsDragging,
  tsDragFinished,
  tsUserDragObject,
};
using TVellumTreeStates = TVellumSet<TVellumTreeState, uint64_t>;

}  // namespace Vellum
