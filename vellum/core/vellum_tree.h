// TBaseVellumTree: the tree and list control without its window.  It keeps
// no items, only a tree of fixed node blocks (vellum_node.h), and asks its
// owner through events for everything about them.
//
// Invariants kept after every public operation (the tests recompute them):
//   own(n)        = 0 while n is filtered away, else n.NodeHeight
//   n.TotalHeight = own(n) + (n expanded ? sum of TotalHeight of the children
//                   that have vsVisible : 0)
//   n.TotalCount  = 1 + sum of the children's TotalCount
//   VisibleCount  = the rows the visible walk yields: nodes with vsVisible,
//                   not filtered away, below ancestors that are all visible
//                   and expanded.  A filtered node hides only its own row;
//                   its children stay rows.  The rows' heights sum to the
//                   vertical range (root TotalHeight - root NodeHeight).
//   Index         = position among the siblings; links are consistent.
//   vsAllChildrenHidden of a node with children = no child effectively
//                   visible (recomputed at EndUpdate when a bracket defers it)
//   the selection array is sorted by address and holds exactly the nodes
//                   with vsSelected.
// Counts and heights move only along the parent chain of a change; nothing
// walks the tree per node, and an update bracket defers every per-change
// cost (events, sorting, scroll bars, hidden-children flags) to its end.
//
// Threads: all operations run on the thread that owns the tree.  The state
// set is guarded by a recursive lock because OnStateChange runs under it and
// a handler may change states again.  The one exception is the position
// cache's worker (vellum_worker_thread.h), which walks the visible rows
// without initialising them while no structural change can happen: every
// such change calls InterruptValidation first, which waits until the worker
// has left the tree.  Meanwhile the owner thread may still set other node
// state bits, which is why the state word is atomic.
#pragma once

#include <atomic>
#include <functional>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <string>
#include <vector>

#include "vellum/core/vellum_colors.h"
#include "vellum/core/vellum_drag_object.h"
#include "vellum/core/vellum_events.h"
#include "vellum/core/vellum_header.h"
#include "vellum/core/vellum_keys.h"
#include "vellum/core/vellum_host.h"
#include "vellum/core/vellum_node.h"
#include "vellum/core/vellum_node_pool.h"
#include "vellum/core/vellum_options.h"
#include "vellum/core/vellum_scroll_bar_options.h"
#include "vellum/core/vellum_tree_renderer.h"
#include "vellum/core/vellum_types.h"
#include "vellum/core/vellum_walk.h"
#include "vellum/core/vellum_worker_thread.h"

namespace Vellum {

enum TCheckImageKind : uint8_t { ckSystem, ckLightCheck, ckDarkCheck, ckFlat, ckCustom };
enum TVellumDrawSelectionMode : uint8_t { smDottedRectangle, smBlendedRectangle };
enum TVellumHintMode : uint8_t { hmDefault, hmHint, hmHintAndDefault, hmTooltip };
enum TVellumIncrementalSearch : uint8_t { isAll, isNone, isInitializedOnly, isVisibleOnly };
enum TVellumSearchDirection : uint8_t { sdForward, sdBackward };
enum TVellumSearchStart : uint8_t { ssAlwaysStartOver, ssLastHit, ssFocusedNode };
enum TVellumLineMode : uint8_t { lmNormal, lmBands };
enum TVellumNodeAlignment : uint8_t { naFromBottom, naFromTop, naProportional };
class TVellumDragManager;
struct TVellumImageList;  // an image list of the window system, opaque to the core
// Whether a press on a label starts a drag by itself or asks OnDragAllowed.
enum TDragMode : uint8_t { dmManual, dmAutomatic };
enum TScrollDirection : uint8_t { sdLeft, sdUp, sdRight, sdDown };
using TScrollDirections = TVellumSet<TScrollDirection, uint8_t>;
// The codes of a scroll-bar request, numbered as the scroll-bar messages
// number them.
enum TVellumScrollCode : uint8_t {
  scLineUp = 0,
  scLineDown = 1,
  scPageUp = 2,
  scPageDown = 3,
  scThumbPosition = 4,
  scThumbTrack = 5,
  scTop = 6,
  scBottom = 7,
  scEndScroll = 8,
};

// What a change of the scroll offsets brings along.
enum TScrollUpdateOption : uint8_t { suoRepaintHeader, suoRepaintScrollBars, suoScrollClientArea, suoUpdateNCArea };
using TScrollUpdateOptions = TVellumSet<TScrollUpdateOption, uint8_t>;
inline constexpr TScrollUpdateOptions DefaultScrollUpdateFlags{suoRepaintHeader, suoRepaintScrollBars,
                                                               suoScrollClientArea, suoUpdateNCArea};

// The error text when a user data pointer does not fit into the user data.
inline constexpr const char* NoUserDataSpaceMessage =
    "Cannot set initial user data because there is not enough user data space allocated.";

class TBaseVellumTree : public TVellumDragObject {
 public:
  explicit TBaseVellumTree(TVellumHost* Host = nullptr);
  virtual ~TBaseVellumTree();
  TBaseVellumTree(const TBaseVellumTree&) = delete;
  TBaseVellumTree& operator=(const TBaseVellumTree&) = delete;

  // --- window seam, loading ---------------------------------------------------
  TVellumHost* Host() const { return FHost; }
  void SetHost(TVellumHost* Host) { FHost = Host; }
  bool HandleAllocated() const { return FHost && FHost->WindowExists(); }
  // While the tree is being loaded from its stored settings, writers store
  // and never repaint; a root count written meanwhile is applied at the end.
  void BeginLoading();
  void EndLoading();
  bool IsLoading() const { return FLoading; }
  // A timer the tree started has expired (the host calls this).
  virtual void TimerExpired(uint32_t Id);

  // --- tree-level data ------------------------------------------------------
  PVellumNode RootNode() const { return FRoot; }
  int32_t NodeDataSize() const { return FNodeDataSize; }
  void SetNodeDataSize(int32_t Value);
  uint32_t RootNodeCount() const { return FRoot->ChildCount; }
  void SetRootNodeCount(uint32_t Value);
  uint32_t DefaultNodeHeight() const { return FDefaultNodeHeight; }
  void SetDefaultNodeHeight(uint32_t Value);
  TVellumDensity Density() const { return FDensity; }
  void SetDensity(TVellumDensity Value);
  uint32_t VisibleCount() const { return FVisibleCount; }
  uint32_t TotalCount() const { return FRoot->TotalCount - 1; }
  uint32_t TotalInternalDataSize() const { return FTotalInternalDataSize; }
  // Reserves Size bytes (rounded up to 8) in every node; answers the offset
  // of the block from the node's start.  Only before the first node exists.
  uint32_t AllocateInternalDataArea(uint32_t Size);
  uint32_t UpdateCount() const { return FUpdateCount; }
  uint32_t SelectedCount() const { return FSelectionCount; }
  // The scrollable height: rows, plus BottomSpace.
  uint64_t VerticalRange() const;

  // --- node access ---------------------------------------------------------
  void* GetNodeData(PVellumNode Node);
  template <typename T>
  T* GetNodeDataAs(PVellumNode Node) {
    return static_cast<T*>(GetNodeData(Node));
  }
  uint32_t GetNodeHeight(PVellumNode Node);
  void SetNodeHeight(PVellumNode Node, uint32_t Value);
  uint32_t GetChildCount(PVellumNode Node) const;
  void SetChildCount(PVellumNode Node, uint32_t NewCount);
  bool GetHasChildren(PVellumNode Node) const;
  void SetHasChildren(PVellumNode Node, bool Value);
  bool GetVisible(PVellumNode Node);
  // Shows or hides a node's row (and with it its subtree), keeping counts.
  void SetVisible(PVellumNode Node, bool Value);
  bool GetFullyVisible(PVellumNode Node) const;
  bool IsEffectivelyFiltered(PVellumNode Node) const;
  bool IsEffectivelyVisible(PVellumNode Node) const;
  bool GetIsFiltered(PVellumNode Node) const { return Node && Node->States.Contains(vsFiltered); }
  void SetIsFiltered(PVellumNode Node, bool Value);
  PVellumNode GetNodeParent(PVellumNode Node) const;
  uint32_t GetNodeLevel(PVellumNode Node) const;
  bool HasAsParent(PVellumNode Node, PVellumNode PotentialParent) const;
  int32_t CountLevelDifference(PVellumNode Node1, PVellumNode Node2) const;
  int32_t CompareNodePositions(PVellumNode Node1, PVellumNode Node2, bool ConsiderChildrenAbove = false) const;
  bool GetExpanded(PVellumNode Node) const { return Node && Node->States.Contains(vsExpanded); }
  void SetExpanded(PVellumNode Node, bool Value);
  bool GetSelected(PVellumNode Node) const { return Node && Node->States.Contains(vsSelected); }
  void SetSelected(PVellumNode Node, bool Value);
  bool GetDisabled(PVellumNode Node) const { return Node && Node->States.Contains(vsDisabled); }
  void SetDisabled(PVellumNode Node, bool Value);
  bool HasFilteredNodes() const;
  bool HasVisibleNextSibling(PVellumNode Node);
  bool HasVisiblePreviousSibling(PVellumNode Node);
  bool IsFirstVisibleChild(PVellumNode Parent, PVellumNode Node);
  bool IsLastVisibleChild(PVellumNode Parent, PVellumNode Node);
  uint32_t CountVisibleChildren(PVellumNode Node) const;
  // Vertical anchor of a row's lines, button and images, from the row's top;
  // an image height of 0 means that image is not shown.
  int32_t GetGlyphAnchor(PVellumNode Node, int32_t ImageHeight, int32_t StateImageHeight) const;
  // Top of the expand button for an anchor.
  int32_t ExpandButtonTop(int32_t Anchor) const { return Anchor - FButtonSize / 2 - FButtonSize % 2; }
  // Side of the square expand button: scaled 13, made odd so it has a middle.
  int32_t ButtonSize() const { return FButtonSize; }
  // Left of the expand button from the cell's left, for a row indented by
  // Levels; the painter and the hit test share it.
  int32_t ExpandButtonLeft(int32_t Levels) const;

  // --- painting (tree_paint.cpp) -----------------------------------------------
  // The paint entry: the client area's update rectangle onto Canvas, whose
  // origin is the client area's.  A visible header is the strip at the top
  // of the client area; the rows start below it.
  virtual void PaintWindow(TVellumCanvas& Canvas, const TRect& UpdateRect);
  // The rows of Window (tree coordinates: scroll offsets not applied) onto
  // TargetCanvas with Window's top-left corner at Target.
  virtual void PaintTree(TVellumCanvas& TargetCanvas, const TRect& Window, TPoint Target,
                         TVellumInternalPaintOptions PaintOptions);
  virtual void PrepareCell(TVellumPaintInfo& PaintInfo, int32_t WindowOrgX, int32_t MaxWidth);
  // The cell of Column in Node's row as painted: CellRect may grow over
  // the cells after it, and NextColumn is the next column painted on its
  // own (-2 after the last).  Here simply the next visible column.
  virtual void AdjustPaintCellRect(PVellumNode Node, TColumnIndex Column, TRect& CellRect, TColumnIndex& NextColumn);
  virtual void EraseNodeBackground(TVellumPaintInfo& PaintInfo, const TRect& R);
  void DrawLineImage(const TVellumPaintInfo& PaintInfo, int32_t X, int32_t Y, int32_t H, int32_t Anchor,
                     TVellumLineType LineType, bool Reverse);
  void AdjustByIndent(TVellumPaintInfo& PaintInfo, int32_t Levels);
  // Line kinds per indent level (left to right); answers the number of
  // selected ancestors.
  virtual int32_t DetermineLineImageAndSelectLevel(PVellumNode Node, std::vector<TVellumLineType>& LineImage);
  virtual void PaintTreeLines(const TVellumPaintInfo& PaintInfo, int32_t VAlignment, int32_t IndentSize,
                              const std::vector<TVellumLineType>& LineImage);
  virtual void PaintNodeButton(TVellumCanvas& Canvas, PVellumNode Node, const TRect& CellRect, int32_t ButtonX,
                               int32_t ButtonY, bool RightToLeft);
  virtual void DoPaintDropMark(TVellumCanvas& Canvas, PVellumNode Node, const TRect& R);
  // The rubber band's part over a buffer whose top-left corner is Origin
  // in tree coordinates.
  virtual void PaintSelectionRectangle(TVellumCanvas& Canvas, TPoint Origin, const TRect& SelectionRect);
  // The check image index (0 none; 1-8 radio, 9-16 check box, 17-20 mixed,
  // each group normal, hot, pressed, disabled) of a node, or of a type and
  // state.
  virtual int32_t GetCheckImage(PVellumNode Node);
  static int32_t GetCheckImage(TCheckType Type, TCheckState State, bool Hot, bool Disabled);
  // One check box or radio button with its top-left corner at the record's
  // place.  The core draws a flat box of its own; the widget draws the
  // check artwork or the style's indicators.
  virtual void PaintCheckImage(TVellumCanvas& Canvas, const TVellumImageInfo& ImageInfo, bool Selected);
  // The glyph renderer, set up for the canvas at each paint.
  TTreeRenderer& Renderer() { return FRenderer; }
  const TTreeRenderer& Renderer() const { return FRenderer; }
  // The image of a cell: asks DoGetImageIndex; the record gets the index,
  // the ghosted flag and the handler's list, else DefaultImages.
  void GetImageIndex(TVellumPaintInfo& PaintInfo, TVellumImageKind Kind, TVellumImageInfoIndex InfoIndex,
                     TVellumImageList* DefaultImages);
  // Places a looked-up image on the content's leading side, centred on
  // the row's anchor, and narrows the content by its width plus 2.
  virtual void AdjustImageBorder(int32_t Width, int32_t Height, int32_t Anchor, TVellumPaintInfo& PaintInfo,
                                 TVellumImageInfoIndex InfoIndex);
  // A state or normal image of the cell, with the overlay over the normal
  // one; disabled for a disabled node or tree.
  virtual void PaintImage(TVellumPaintInfo& PaintInfo, TVellumImageInfoIndex InfoIndex, bool DoOverlay);
  // Draws one image of an image list of the window system at Width canvas
  // pixels (the widget does; the core has no image lists to draw from).
  virtual void DrawListImage(TVellumCanvas& Canvas, TVellumImageList* TreeImages, int32_t Index, int32_t X, int32_t Y,
                             int32_t Width, bool Disabled, bool Ghosted);
  // The cell's content (the string tree draws its text here).
  virtual void DoPaintNode(TVellumPaintInfo& PaintInfo);
  TVellumDropMode LastDropMode() const { return FLastDropMode; }
  void SetLastDropMode(TVellumDropMode Value) { FLastDropMode = Value; }
  PVellumNode DropTargetNode() const { return FRemembered.DropTarget; }
  void SetDropTargetNode(PVellumNode Node) { FRemembered.DropTarget = Node; }

  // --- check boxes ----------------------------------------------------------
  TCheckState GetCheckState(PVellumNode Node) const { return Node ? Node->CheckState : csUncheckedNormal; }
  void SetCheckState(PVellumNode Node, TCheckState Value);
  TCheckType GetCheckType(PVellumNode Node) const { return Node ? Node->CheckType : ctNone; }
  void SetCheckType(PVellumNode Node, TCheckType Value);
  bool ChangeCheckState(PVellumNode Node, TCheckState Value);
  virtual TCheckState DetermineNextCheckState(TCheckType CheckType, TCheckState CheckState) const;
  virtual bool CheckParentCheckState(PVellumNode Node, TCheckState NewCheckState);

  // --- row map of the top level (striped rows) ---------------------------------
  // Index of a visible top-level node among the visible top-level nodes (a
  // filtered one keeps its index); 0 for any other node.
  uint32_t GetRootRowIndex(PVellumNode Node);
  void InvalidateRowMap() { FRowMapDirty = true; }
  void RebuildRowMap();

  // --- structure ----------------------------------------------------------
  virtual PVellumNode AddChild(PVellumNode Parent, void* UserData = nullptr);
  PVellumNode InsertNode(PVellumNode Node, TVellumNodeAttachMode Mode, void* UserData = nullptr);
  void DeleteNode(PVellumNode Node, bool Reindex = true);
  void DeleteChildren(PVellumNode Node, bool ResetHasChildren = false);
  virtual void DeleteSelectedNodes();
  virtual void Clear();
  virtual void BeginUpdate();
  virtual void EndUpdate();
  void ToggleNode(PVellumNode Node);
  virtual void FullExpand(PVellumNode Node = nullptr);
  virtual void FullCollapse(PVellumNode Node = nullptr);
  virtual bool InitNode(PVellumNode Node);
  virtual void InitChildren(PVellumNode Node);
  virtual void ReinitNode(PVellumNode Node, bool Recursive);
  virtual void ReinitChildren(PVellumNode Node, bool Recursive);
  virtual void MeasureItemHeight(TVellumCanvas* Canvas, PVellumNode Node);

  // --- selection and focus ----------------------------------------------------
  virtual void AddToSelection(PVellumNode Node);
  virtual void AddToSelection(const PVellumNode* Nodes, uint32_t Count, bool ForceInsert = false);
  virtual void RemoveFromSelection(PVellumNode Node);
  void ClearSelection();
  void EnsureNodeSelected();
  bool SelectionLocked() const { return FSelectionLocked; }
  void SetSelectionLocked(bool Value) { FSelectionLocked = Value; }
  PVellumNode FocusedNode() const { return FFocusedNode; }
  // Moves the focus asking OnFocusChanging; OnFocusChanged follows when it
  // really moved.
  void SetFocusedNode(PVellumNode Value);
  TColumnIndex FocusedColumn() const { return FFocusedColumn; }
  void SetFocusedColumn(TColumnIndex Value);
  // Moves the focus to Node (asking OnFocusChanging when Ask); answers
  // whether the focus is on Node afterwards.
  virtual bool DoFocusNode(PVellumNode Node, bool Ask);
  virtual void SetFocusedNodeAndColumn(PVellumNode Node, TColumnIndex Column);
  // Range operations of the keyboard and the mouse.  Both keep the range
  // anchor selected.
  virtual void SelectNodes(PVellumNode StartNode, PVellumNode EndNode, bool AddOnly);
  virtual void ToggleSelection(PVellumNode StartNode, PVellumNode EndNode);
  void SelectAll(bool VisibleOnly);
  PVellumNode RangeAnchor() const { return FRangeAnchor; }
  // The selection array as stored (address order), for checks.
  std::vector<PVellumNode> SelectionSnapshot() const;
  // Selected nodes in tree order; with Resolve, nodes below a selected node
  // are left out.
  std::vector<PVellumNode> GetSortedSelection(bool Resolve);

  // --- notifications ---------------------------------------------------------
  virtual void Change(PVellumNode Node);
  virtual void StructureChange(PVellumNode Node, TChangeReason Reason);
  virtual void InvalidateNode(PVellumNode Node);
  void InvalidateToBottom(PVellumNode Node);
  void Invalidate();
  void InvalidateCache();
  void RequestCacheValidation();
  void InterruptValidation();
  // Builds the position cache (on the worker); answers whether the build
  // completed with entries.
  virtual bool ValidateCache();
  // One worker pass over this tree: reports, builds, reports.
  void RunValidationPass(uint32_t Generation, const std::shared_ptr<TValidationToken>& Token);
  // A worker report reaching the owner thread; ignored unless Generation is
  // the tree's current one.
  void ApplyValidationStates(uint32_t Generation, TVellumTreeStates Enter, TVellumTreeStates Leave);
  // Rows stepped over by the position lookups since the tree was made, for
  // checks of what a lookup costs.
  uint64_t RowsWalked() const { return FRowsWalked; }
  // The cache entries, for checks; meaningful only while tsUseCache is set.
  const std::vector<TCacheEntry>& PositionCache() const { return FPositionCache; }
  // The cache entry at or before a node in tree order, or at or before an
  // absolute vertical position: its node, and its top in EntryTop.  Nil and
  // 0 before the first entry or while the cache is not to be used.
  PVellumNode FindInPositionCache(PVellumNode Node, uint32_t& EntryTop) const;
  PVellumNode FindInPositionCache(uint32_t Position, uint32_t& EntryTop) const;
  // The node whose row covers vertical position Y, and its top; a relative
  // Y is in the rows' own coordinates (scroll offset applied), else an
  // absolute position in the whole tree.  Nil below the last row.
  PVellumNode GetNodeAt(int32_t X, int32_t Y, bool Relative, int32_t& NodeTop);
  PVellumNode GetNodeAt(int32_t X, int32_t Y);
  // The rectangle of a node's row in client coordinates: scroll offsets
  // applied and, with a visible header, below the header's strip at the
  // top of the client area.  Empty for a node that is not a row (hidden,
  // filtered away, or below a hidden or collapsed ancestor).  Rows span the
  // width the content needs, or the client width when that is wider.
  TRect GetDisplayRect(PVellumNode Node);
  virtual void UpdateScrollBars(bool DoRepaint);
  void UpdateVerticalScrollBar(bool DoRepaint);
  void UpdateHorizontalScrollBar(bool DoRepaint);
  TVellumTreeStates TreeStates() const;
  void DoStateChange(TVellumTreeStates Enter, TVellumTreeStates Leave = {});
  // The worker's state message: two words whose bits 1, 2, 4 and 8 stand
  // for tsStopValidation, tsUseCache, tsValidating and tsValidationNeeded,
  // the first word's states entered and the second's left.  No other state
  // can travel this way, whatever bits a message carries.
  static uint32_t EncodeWorkerStates(TVellumTreeStates States);
  static TVellumTreeStates DecodeWorkerStates(uint32_t Bits);
  void HandleWorkerStateMessage(uint32_t Generation, uint32_t EnterBits, uint32_t LeaveBits);

  // --- client area and scrolling ---------------------------------------------
  // The client area includes the header's strip at its top; rows use what is
  // left below it.  All three are 0 without a window.
  int32_t ClientWidth() const;
  int32_t ClientHeight() const;
  int32_t HeaderStripHeight() const;
  int32_t RowAreaHeight() const;
  // The scrollable extents: the rows' height plus BottomSpace, and the
  // columns' total width or, without columns, the widest row on screen.
  uint64_t RangeY() const { return VerticalRange(); }
  uint64_t RangeX();
  // A visible column's edges in content coordinates (right exclusive) and
  // whether it is fixed; false for no visible column.
  bool GetColumnExtent(TColumnIndex Column, int32_t& Left, int32_t& Right, bool& Fixed) const;
  // The only place where offsets change.  Offsets are 0 or negative and
  // never scroll past the content: a content smaller than its area keeps
  // offset 0.  Answers whether anything moved.
  virtual bool DoSetOffsetXY(TPoint Value, TScrollUpdateOptions Options = DefaultScrollUpdateFlags);
  void SetOffsetX(int32_t Value);
  void SetOffsetY(int32_t Value);
  // The window reads right to left (its host says so).
  bool UseRightToLeftAlignment() const;
  // The window's reading direction changed: the offset is re-clamped for
  // it, with toAutoBidiColumnOrdering the columns follow it, and all is
  // drawn the other way round.
  void ReadingDirectionChanged();
  // A scroll bar's request: the line, page, thumb and edge codes of a
  // scroll-bar message, with the thumb's position for the thumb codes.
  virtual void HandleScrollBarCode(TVellumScrollBar Bar, TVellumScrollCode Code, int64_t TrackPosition = 0);
  // Shows a node: expands its collapsed ancestors and scrolls it into the
  // row area (centred on request); Horizontally also brings the focused
  // column into view.  Answers whether anything scrolled.
  bool ScrollIntoView(PVellumNode Node, bool Center, bool Horizontally = false);
  // Shows a column; a fixed column never scrolls.  Answers whether the
  // column exists and could be handled.
  bool ScrollIntoView(TColumnIndex Column, bool Center);
  // The first row under the header, and the last row the area shows (a
  // partly shown one counts).  Setting one expands its ancestors and
  // scrolls it to that edge.
  PVellumNode TopNode();
  void SetTopNode(PVellumNode Node);
  PVellumNode BottomNode();
  void SetBottomNode(PVellumNode Node);

  // --- input (tree_mouse.cpp, tree_keyboard.cpp; the wheel in tree_scrolling.cpp)
  // The widget translates its window system's events into these calls:
  // points in client coordinates, Shift the modifier keys (and buttons)
  // held, key codes as in vellum_keys.h.
  // Where a client point lies (Relative: P is a client point, else in tree
  // coordinates).
  virtual void GetHitTestInfoAt(int32_t X, int32_t Y, bool Relative, THitInfo& HitInfo);
  void MouseDown(TMouseButton Button, TShiftState Shift, TPoint P);
  void MouseUp(TMouseButton Button, TShiftState Shift, TPoint P);
  void MouseDblClick(TMouseButton Button, TShiftState Shift, TPoint P);
  void MouseMove(TShiftState Shift, TPoint P);
  // A wheel turn of Delta 1/120 notches (positive away from the user), by
  // the host's lines per notch; Shift (or a sideways wheel, which the
  // widget reports as Shift) scrolls sideways, Ctrl by pages.  Answers
  // whether anything scrolled.
  virtual bool MouseWheel(int32_t Delta, TShiftState Shift);
  void MouseEnter();
  void MouseLeave();
  // The context-menu request: P from the mouse, or (-1, -1) from the
  // keyboard's menu key.
  void ContextMenu(TPoint P);
  // A gesture was taken away (lost capture, a popup, deactivation): every
  // pending mouse or key state ends without effect.
  void CancelMode();
  void FocusIn();
  void FocusOut();
  // Answers whether the tree used the key.
  bool KeyDown(uint16_t Key, TShiftState Shift);
  void KeyUp(uint16_t Key, TShiftState Shift);
  // The text a key press produced (UTF-8; "\b" for Backspace).
  void CharInput(const std::string& Text);

  virtual void HandleMouseDown(TMouseButton Button, TShiftState Shift, TPoint P, THitInfo& HitInfo);
  virtual void HandleMouseUp(TMouseButton Button, TShiftState Shift, TPoint P, const THitInfo& HitInfo);
  virtual void HandleMouseDblClick(TMouseButton Button, TShiftState Shift, TPoint P, const THitInfo& HitInfo);
  virtual void HandleHotTrack(int32_t X, int32_t Y);
  virtual void HandleClickSelection(PVellumNode LastFocused, PVellumNode NewNode, TShiftState Shift,
                                    bool DragPending);
  // One typed character (UTF-8) or a Backspace ("\b").
  virtual void HandleIncrementalSearch(const std::string& Char);
  // Auto-scroll near the edges while a rubber band or a drag runs.
  virtual bool CanAutoScroll() const;
  TScrollDirections DetermineScrollDirections(int32_t X, int32_t Y);
  virtual void DoAutoScroll(int32_t X, int32_t Y);
  virtual bool DoTimerScroll();
  // Shows the context menu for a cell; answers whether a menu was shown.
  virtual bool DoPopupMenu(PVellumNode Node, TColumnIndex Column, TPoint P);
  bool HasPopupMenu(PVellumNode Node, TColumnIndex Column, TPoint P);
  TVellumPopupMenu* PopupMenu() const { return FPopupMenu; }
  void SetPopupMenu(TVellumPopupMenu* Menu) { FPopupMenu = Menu; }
  // F1 shows help for the first help context found; the program has no
  // help viewer of its own, so the application decides what that means.
  static void SetApplicationHelpHook(std::function<void(int32_t)> Hook);
  int32_t HelpContext() const { return FHelpContext; }
  void SetHelpContext(int32_t Value) { FHelpContext = Value; }
  TDragMode DragMode() const { return FDragMode; }
  void SetDragMode(TDragMode Value) { FDragMode = Value; }
  const std::string& SearchBuffer() const { return FSearchBuffer; }
  // The rubber band in tree coordinates (normalised); empty when none.
  TRect SelectionRectangle() const;
  PVellumNode HotNode() const { return FRemembered.Hot; }
  TColumnIndex HotColumn() const { return FHotColumn; }
  bool HotOnButton() const { return FHotOnButton; }
  PVellumNode CheckNode() const { return FRemembered.Check; }
  TCheckState PendingCheckState() const { return FPendingCheckState; }
  TScrollDirections ScrollDirections() const { return FScrollDirections; }

  // --- window life cycle and scaling (tree_life_cycle.cpp) -------------------------
  // The window was created (the widget's first show): themes, the
  // minimum row height for the font, header, scroll bars, resolution.
  void WindowCreated();
  // The window goes away: background work and deferred events stop.
  void WindowDestroyed();
  // The font's pixels per inch may have changed (show, another screen, a
  // new font): the layout follows when they differ from the last applied.
  void ApplyResolution();
  int32_t AppliedPixelsPerInch() const { return FAppliedPpi; }
  // Sizes that differ from their defaults at the current resolution are
  // multiplied by the proportions (halves to even); defaults are left.
  virtual void DoAutoAdjustLayout(double XProportion, double YProportion);
  // The form scales by Multiplier / Divisor (toAutoChangeScale).
  void ChangeScale(int32_t Multiplier, int32_t Divisor);
  // Image lists of the window system, opaque to the core.
  TVellumImageList* Images() const { return FImages; }
  void SetImages(TVellumImageList* Value);
  TVellumImageList* StateImages() const { return FStateImages; }
  void SetStateImages(TVellumImageList* Value);
  // A component the tree refers to was freed (image list, menu).
  void ComponentFreed(const void* Component);

  // --- drag and drop (tree_drag.cpp) ------------------------------------------------
  // Target side: the in-process drag manager's notifications, client
  // points.  Enter and move answer whether a drop would be accepted.
  bool DragEnter(TVellumDragObject* Source, TShiftState Shift, TPoint P);
  bool DragMove(TVellumDragObject* Source, TShiftState Shift, TPoint P);
  void DragLeave(TVellumDragObject* Source, TShiftState Shift, TPoint P);
  void DragDrop(TVellumDragObject* Source, TShiftState Shift, TPoint P);
  // Source side: the drag begins (the pointer left the threshold), and
  // ends, dropped or cancelled; the end completes the mouse handling with
  // the release the drag manager took.
  // What the drag carries: the tree, or the object OnStartDrag gave.
  TVellumDragObject* DragStarted();
  void DragEnded();
  virtual TVellumDropMode DetermineDropMode(TPoint P, const THitInfo& HitInfo, const TRect& NodeRect);
  // The in-process drag manager presses beyond the threshold hand over to.
  TVellumDragManager* DragManager() const { return FDragManager; }
  void SetDragManager(TVellumDragManager* Value) { FDragManager = Value; }

  // Takes over another tree's settings (not its nodes: only their number
  // at the root); a read-only tree takes nothing.
  virtual void Assign(const TBaseVellumTree& Source);
  TVTDragOverEvent OnDragOver;
  TVTDragDropEvent OnDragDrop;
  TVTStartDragEvent OnStartDrag;

  // --- hints (tree_hints.cpp) ---------------------------------------------------
  // The control's own hint; the part before the first "|" is what shows.
  const std::string& Hint() const { return FHint; }
  void SetHint(const std::string& Value) { FHint = Value; }
  bool ShowHint() const { return FShowHint; }
  void SetShowHint(bool Value) { FShowHint = Value; }
  // The window system wants a hint at client point P (its tooltip event):
  // the tree shows one through the host or hides what showed.  Answers
  // whether a hint shows.
  bool HintRequest(TPoint P);
  // The hint that shows (or last showed): what the hint window needs to
  // size and paint it.
  const TVellumHintData& HintData() const { return FHintData; }
  // The mouse rectangle of the showing hint (client coordinates); empty
  // when none shows.
  const TRect& HintRect() const { return FHintRect; }
  void CancelHint();
  virtual std::string DoGetNodeHint(PVellumNode Node, TColumnIndex Column);
  virtual std::string DoGetNodeTooltip(PVellumNode Node, TColumnIndex Column);
  virtual TVellumHintKind DoGetHintKind(PVellumNode Node, TColumnIndex Column);
  virtual TRect DoGetHintSize(PVellumNode Node, TColumnIndex Column);
  // The hint window's content for an owner-drawn hint that shows, onto a
  // canvas of the hint window's size; nothing for any other.
  void PaintHint(TVellumCanvas& Canvas);
  // Paints an owner-drawn hint (through PaintHint).
  virtual void DoDrawHint(TVellumCanvas& Canvas, PVellumNode Node, const TRect& R, TColumnIndex Column);
  TVTHintKindEvent OnGetHintKind;
  TVTGetHintSizeEvent OnGetHintSize;
  TVTDrawHintEvent OnDrawHint;

  TVTNodeClickEvent OnNodeClick;
  TVTColumnClickEvent OnColumnClick;
  TVTColumnDblClickEvent OnColumnDblClick;
  TVTCanSplitterResizeNodeEvent OnCanSplitterResizeNode;
  TVTNodeHeightTrackingEvent OnNodeHeightTracking;
  TVTNodeHeightDblClickResizeEvent OnNodeHeightDblClickResize;
  TVTGetCursorEvent OnGetCursor;

  virtual void DoNodeClick(const THitInfo& HitInfo);
  virtual void DoColumnClick(TColumnIndex Column, TShiftState Shift);
  virtual void DoColumnDblClick(TColumnIndex Column, TShiftState Shift);
  virtual bool DoCanSplitterResizeNode(TPoint P, PVellumNode Node, TColumnIndex Column);
  virtual bool DoNodeHeightTracking(PVellumNode Node, TColumnIndex Column, TShiftState Shift, TPoint& TrackPoint,
                                    TPoint P);
  virtual bool DoNodeHeightDblClickResize(PVellumNode Node, TColumnIndex Column, TShiftState Shift, TPoint P);
  virtual void DoGetCursor(TCursor& Cursor);

  // --- sorting -------------------------------------------------------------
  virtual void Sort(PVellumNode Node, TColumnIndex Column, TSortDirection Direction, bool DoInit = true);
  virtual void SortTree(TColumnIndex Column, TSortDirection Direction, bool DoInit = true);
  void BeginOperation(TVellumOperationKind Kind);
  void EndOperation(TVellumOperationKind Kind);
  bool OperationCanceled() const { return FOperationCount > 0 && FOperationCanceled; }
  void CancelOperation() { FOperationCanceled = FOperationCount > 0; }

  // --- single steps ------------------------------------------------------------
  PVellumNode GetFirst(bool ConsiderChildrenAbove = false);
  PVellumNode GetFirstNoInit(bool ConsiderChildrenAbove = false) const;
  PVellumNode GetNext(PVellumNode Node, bool ConsiderChildrenAbove = false);
  PVellumNode GetNextNoInit(PVellumNode Node, bool ConsiderChildrenAbove = false) const;
  PVellumNode GetPrevious(PVellumNode Node, bool ConsiderChildrenAbove = false);
  PVellumNode GetPreviousNoInit(PVellumNode Node, bool ConsiderChildrenAbove = false) const;
  PVellumNode GetLast(PVellumNode Node = nullptr, bool ConsiderChildrenAbove = false);
  PVellumNode GetLastNoInit(PVellumNode Node = nullptr, bool ConsiderChildrenAbove = false) const;
  PVellumNode GetFirstChild(PVellumNode Node);
  PVellumNode GetFirstChildNoInit(PVellumNode Node) const;
  PVellumNode GetLastChild(PVellumNode Node);
  PVellumNode GetLastChildNoInit(PVellumNode Node) const;
  PVellumNode GetNextSibling(PVellumNode Node);
  PVellumNode GetPreviousSibling(PVellumNode Node);
  PVellumNode GetFirstVisible(PVellumNode Node = nullptr, bool ConsiderChildrenAbove = true,
                              bool IncludeFiltered = false);
  PVellumNode GetFirstVisibleNoInit(PVellumNode Node = nullptr, bool ConsiderChildrenAbove = true,
                                    bool IncludeFiltered = false) const;
  PVellumNode GetNextVisible(PVellumNode Node, bool ConsiderChildrenAbove = true);
  PVellumNode GetNextVisibleNoInit(PVellumNode Node, bool ConsiderChildrenAbove = true) const;
  PVellumNode GetPreviousVisible(PVellumNode Node, bool ConsiderChildrenAbove = true);
  PVellumNode GetPreviousVisibleNoInit(PVellumNode Node, bool ConsiderChildrenAbove = true) const;
  PVellumNode GetLastVisible(PVellumNode Node = nullptr, bool ConsiderChildrenAbove = true,
                             bool IncludeFiltered = false);
  PVellumNode GetLastVisibleNoInit(PVellumNode Node = nullptr, bool ConsiderChildrenAbove = true,
                                   bool IncludeFiltered = false) const;
  PVellumNode GetFirstVisibleChild(PVellumNode Node, bool IncludeFiltered = false);
  PVellumNode GetFirstVisibleChildNoInit(PVellumNode Node, bool IncludeFiltered = false) const;
  PVellumNode GetLastVisibleChild(PVellumNode Node, bool IncludeFiltered = false);
  PVellumNode GetNextVisibleSibling(PVellumNode Node, bool IncludeFiltered = false);
  PVellumNode GetNextVisibleSiblingNoInit(PVellumNode Node, bool IncludeFiltered = false) const;
  PVellumNode GetPreviousVisibleSibling(PVellumNode Node, bool IncludeFiltered = false);
  PVellumNode GetPreviousVisibleSiblingNoInit(PVellumNode Node, bool IncludeFiltered = false) const;
  PVellumNode GetVisibleParent(PVellumNode Node, bool IncludeFiltered = false) const;
  PVellumNode GetFirstLevel(uint32_t Level);
  PVellumNode GetNextLevel(PVellumNode Node, uint32_t Level);
  PVellumNode GetFirstChecked(TCheckState State = csCheckedNormal, bool ConsiderChildrenAbove = false);
  PVellumNode GetNextChecked(PVellumNode Node, TCheckState State = csCheckedNormal,
                             bool ConsiderChildrenAbove = false);
  PVellumNode GetFirstInitialized(bool ConsiderChildrenAbove = false);
  PVellumNode GetNextInitialized(PVellumNode Node, bool ConsiderChildrenAbove = false);
  PVellumNode GetFirstLeaf();
  PVellumNode GetNextLeaf(PVellumNode Node);
  PVellumNode GetFirstSelected(bool ConsiderChildrenAbove = false);
  PVellumNode GetNextSelected(PVellumNode Node, bool ConsiderChildrenAbove = false);

  // --- walks for range loops ---------------------------------------------------
  TVellumNodeEnumeration Nodes(bool ConsiderChildrenAbove = false);
  TVellumNodeEnumeration ChildNodes(PVellumNode Node);
  TVellumNodeEnumeration SelectedNodes(bool ConsiderChildrenAbove = false);
  TVellumNodeEnumeration VisibleNodes(PVellumNode Node = nullptr, bool ConsiderChildrenAbove = true,
                                      bool IncludeFiltered = false);
  TVellumNodeEnumeration CheckedNodes(TCheckState State = csCheckedNormal, bool ConsiderChildrenAbove = false);
  TVellumNodeEnumeration LevelNodes(uint32_t Level);
  TVellumNodeEnumeration NoInitNodes(bool ConsiderChildrenAbove = false);
  TVellumNodeEnumeration InitializedNodes(bool ConsiderChildrenAbove = false);
  TVellumNodeEnumeration LeafNodes();
  TVellumNodeEnumeration VisibleChildNodes(PVellumNode Node, bool IncludeFiltered = false);
  TVellumNodeEnumeration VisibleChildNoInitNodes(PVellumNode Node, bool IncludeFiltered = false);
  TVellumNodeEnumeration VisibleNoInitNodes(PVellumNode Node = nullptr, bool ConsiderChildrenAbove = true,
                                            bool IncludeFiltered = false);

  // --- option objects and properties -------------------------------------------
  TCustomVellumTreeOptions& TreeOptions() { return *FOptions; }
  const TCustomVellumTreeOptions& TreeOptions() const { return *FOptions; }
  void SetTreeOptions(const TCustomVellumTreeOptions& Value) { FOptions->Assign(Value); }
  TVellumColors& Colors() { return FColors; }
  void SetColors(const TVellumColors& Value);
  TScrollBarOptions& ScrollBarOptions() { return FScrollBarOptions; }
  void SetScrollBarOptions(const TScrollBarOptions& Value) { FScrollBarOptions.Assign(Value); }
  TVellumHeader& Header() { return FHeader; }
  const TVellumHeader& Header() const { return FHeader; }

  // --- columns, header events and column geometry -------------------------------
  TVTColumnNotifyEvent OnColumnResize;
  TVTHeaderMouseEvent OnHeaderMouseDown;
  TVTHeaderMouseMoveEvent OnHeaderMouseMove;
  TVTHeaderMouseEvent OnHeaderMouseUp;
  TVTHeaderClickEvent OnHeaderClick;
  TVTHeaderClickEvent OnHeaderDblClick;
  TVTHeaderDraggingEvent OnHeaderDragging;
  TVTHeaderDraggedEvent OnHeaderDragged;
  TVTHeaderDraggedOutEvent OnHeaderDraggedOut;
  TVTColumnWidthTrackingEvent OnColumnWidthTracking;
  TVTBeforeColumnWidthTrackingEvent OnBeforeColumnWidthTracking;
  TVTColumnNotifyEvent OnAfterColumnWidthTracking;
  TVTHeaderHeightTrackingEvent OnHeaderHeightTracking;
  TVTBeforeHeaderHeightTrackingEvent OnBeforeHeaderHeightTracking;
  TVTNotifyEvent OnAfterHeaderHeightTracking;
  TVTCanSplitterResizeColumnEvent OnCanSplitterResizeColumn;
  TVTCanSplitterResizeHeaderEvent OnCanSplitterResizeHeader;
  TVTColumnWidthDblClickResizeEvent OnColumnWidthDblClickResize;
  TVTHeaderHeightDblClickResizeEvent OnHeaderHeightDblClickResize;
  TVTBeforeAutoFitColumnsEvent OnBeforeAutoFitColumns;
  TVTBeforeAutoFitColumnEvent OnBeforeAutoFitColumn;
  TVTColumnNotifyEvent OnAfterAutoFitColumn;
  TVTNotifyEvent OnAfterAutoFitColumns;
  TVTBeforeGetMaxColumnWidthEvent OnBeforeGetMaxColumnWidth;
  TVTAfterGetMaxColumnWidthEvent OnAfterGetMaxColumnWidth;
  // Owner drawing of header cells (with hoOwnerDraw) and the header's cursor.
  TVTHeaderPaintEvent OnHeaderDraw;
  TVTHeaderPaintQueryElementsEvent OnHeaderDrawQueryElements;
  TVTAdvancedHeaderPaintEvent OnAdvancedHeaderDraw;
  TVTGetHeaderCursorEvent OnGetHeaderCursor;

  virtual void DoColumnResize(TColumnIndex Column);
  virtual void DoHeaderMouseDown(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y);
  virtual void DoHeaderMouseMove(TShiftState Shift, int32_t X, int32_t Y);
  virtual void DoHeaderMouseUp(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y);
  virtual void DoHeaderClick(const TVellumHeaderHitInfo& HitInfo);
  virtual void DoHeaderDblClick(const TVellumHeaderHitInfo& HitInfo);
  virtual bool DoHeaderDragging(TColumnIndex Column);
  virtual void DoHeaderDragged(TColumnIndex Column, int32_t OldPosition);
  virtual void DoHeaderDraggedOut(TColumnIndex Column, TPoint DropPosition);
  virtual bool DoColumnWidthTracking(TColumnIndex Column, TShiftState Shift, TPoint& TrackPoint, TPoint P);
  virtual void DoBeforeColumnWidthTracking(TColumnIndex Column, TShiftState Shift);
  virtual void DoAfterColumnWidthTracking(TColumnIndex Column);
  virtual bool DoHeaderHeightTracking(TPoint& P, TShiftState Shift);
  virtual void DoBeforeHeaderHeightTracking(TShiftState Shift);
  virtual void DoAfterHeaderHeightTracking();
  virtual bool DoCanSplitterResizeColumn(TPoint P, TColumnIndex Column);
  virtual bool DoCanSplitterResizeHeader(TPoint P);
  virtual bool DoColumnWidthDblClickResize(TColumnIndex Column, TShiftState Shift, TPoint P);
  virtual bool DoHeaderHeightDblClickResize(TPoint& P, TShiftState Shift);
  virtual void DoBeforeAutoFitColumns(TSmartAutoFitType& SmartAutoFitType);
  virtual bool DoBeforeAutoFitColumn(TColumnIndex Column, TSmartAutoFitType& SmartAutoFitType);
  virtual void DoAfterAutoFitColumn(TColumnIndex Column);
  virtual void DoAfterAutoFitColumns();
  virtual void DoBeforeGetMaxColumnWidth(TColumnIndex Column, bool& UseSmartColumnWidth);
  virtual void DoAfterGetMaxColumnWidth(TColumnIndex Column, int32_t& MaxWidth);
  virtual void DoHeaderDraw(TVellumCanvas& Canvas, TColumnIndex Column, const TRect& R, bool Hover, bool Pressed,
                            TVellumDropMarkMode DropMark);
  virtual void DoHeaderDrawQueryElements(THeaderPaintInfo& PaintInfo, THeaderPaintElements& Elements);
  virtual void DoAdvancedHeaderDraw(THeaderPaintInfo& PaintInfo, THeaderPaintElements Elements);
  virtual void DoGetHeaderCursor(TCursor& Cursor);
  // The header's main column changed (texts measured per column follow).
  virtual void MainColumnChanged();
  // Width of a node's content in a column, and extra width beside it; the
  // text layer measures, the bare tree has no content.
  virtual int32_t DoGetNodeWidth(PVellumNode Node, TColumnIndex Column, TVellumCanvas* Canvas = nullptr);
  virtual int32_t DoGetNodeExtraWidth(PVellumNode Node, TColumnIndex Column, TVellumCanvas* Canvas = nullptr);
  // Whether a node shows a normal or a state image in a column; the widget
  // answers from its image lists.
  virtual bool NodeHasImage(PVellumNode Node, TColumnIndex Column, bool StateImage);
  // The glyph anchor of a row with the heights of the images its main
  // column shows; painting and hit tests share it.
  int32_t RowGlyphAnchor(PVellumNode Node);
  // Width of the images and check boxes a row may show.
  int32_t NodeImageWidth() const;
  int32_t CheckImageWidth() const;
  // The logical size an image list's pictures take at the font's pixels
  // per inch; the core knows no lists and answers 16 × 16 scaled.
  virtual TSize ListImageSize(TVellumImageList* List) const;
  // The content's horizontal margins a cell reports (left, right).
  virtual void DoGetCellContentMargin(PVellumNode Node, TColumnIndex Column, int32_t& Left, int32_t& Right);

  // The cell painted over Column's place in Node's row: Column itself, or a
  // cell before it that AdjustPaintCellRect widened over it.  Left and
  // Right get that cell's client x range.  Hit tests and hints take cells
  // from here so that they act on what the paint shows.
  TColumnIndex GetPaintedCell(PVellumNode Node, TColumnIndex Column, int32_t& Left, int32_t& Right);
  // A node's cell in client coordinates (Column -1: the whole row); with
  // TextOnly only the text's part of it.  Empty for a node that is not a
  // row.
  TRect GetDisplayRect(PVellumNode Node, TColumnIndex Column, bool TextOnly, bool Unclipped = false,
                       bool ApplyCellContentMargin = false);
  // The widest content of a column, for auto-fit.
  int32_t GetMaxColumnWidth(TColumnIndex Column, bool UseSmartColumnWidth = false);
  // The widest row of the client area without columns: the horizontal
  // range of a tree without columns.
  int32_t GetWidestRowExtent();
  // The horizontal extent rows span: the columns' total width, or the
  // widest row without columns.
  int32_t ContentWidth();

  TColor Color() const { return FColor; }
  void SetColor(TColor Value);
  TColor FontColor() const { return FFontColor; }
  void SetFontColor(TColor Value);
  // The font rows are measured and drawn in.
  const TVellumFont& Font() const { return FFont; }
  void SetFont(const TVellumFont& Value);
  int32_t FontPixelsPerInch() const;
  // Scales a size designed at 96 dpi to the font's pixels per inch.
  int32_t Scaled(int32_t Value) const;

  TAlignment Alignment() const { return FAlignment; }
  void SetAlignment(TAlignment Value);
  uint32_t AnimationDuration() const { return FAnimationDuration; }
  void SetAnimationDuration(uint32_t Value);
  uint32_t AutoExpandDelay() const { return FAutoExpandDelay; }
  void SetAutoExpandDelay(uint32_t Value) { FAutoExpandDelay = Value; }
  uint32_t AutoScrollDelay() const { return FAutoScrollDelay; }
  void SetAutoScrollDelay(uint32_t Value) { FAutoScrollDelay = Value; }
  uint32_t AutoScrollInterval() const { return FAutoScrollInterval; }
  void SetAutoScrollInterval(uint32_t Value) { FAutoScrollInterval = Value; }
  uint32_t BottomSpace() const { return FBottomSpace; }
  void SetBottomSpace(uint32_t Value);
  TVellumButtonStyle ButtonStyle() const { return FButtonStyle; }
  void SetButtonStyle(TVellumButtonStyle Value);
  uint32_t ChangeDelay() const { return FChangeDelay; }
  void SetChangeDelay(uint32_t Value) { FChangeDelay = Value; }
  TCheckImageKind CheckImageKind() const { return FCheckImageKind; }
  void SetCheckImageKind(TCheckImageKind Value);
  TVellumNodeAttachMode DefaultPasteMode() const { return FDefaultPasteMode; }
  void SetDefaultPasteMode(TVellumNodeAttachMode Value) { FDefaultPasteMode = Value; }
  int32_t DragHeight() const { return FDragHeight; }
  void SetDragHeight(int32_t Value) { FDragHeight = Value; }
  int32_t DragWidth() const { return FDragWidth; }
  void SetDragWidth(int32_t Value) { FDragWidth = Value; }
  TVellumDrawSelectionMode DrawSelectionMode() const { return FDrawSelectionMode; }
  void SetDrawSelectionMode(TVellumDrawSelectionMode Value) { FDrawSelectionMode = Value; }
  const std::string& EmptyListMessage() const { return FEmptyListMessage; }
  void SetEmptyListMessage(const std::string& Value);
  TVellumHintMode HintMode() const { return FHintMode; }
  void SetHintMode(TVellumHintMode Value) { FHintMode = Value; }
  TCursor HotCursor() const { return FHotCursor; }
  void SetHotCursor(TCursor Value) { FHotCursor = Value; }
  int32_t ImagesWidth() const { return FImagesWidth; }
  void SetImagesWidth(int32_t Value);
  int32_t StateImagesWidth() const { return FStateImagesWidth; }
  void SetStateImagesWidth(int32_t Value);
  TVellumIncrementalSearch IncrementalSearch() const { return FIncrementalSearch; }
  void SetIncrementalSearch(TVellumIncrementalSearch Value);
  TVellumSearchDirection IncrementalSearchDirection() const { return FSearchDirection; }
  void SetIncrementalSearchDirection(TVellumSearchDirection Value) { FSearchDirection = Value; }
  TVellumSearchStart IncrementalSearchStart() const { return FSearchStart; }
  void SetIncrementalSearchStart(TVellumSearchStart Value) { FSearchStart = Value; }
  uint32_t IncrementalSearchTimeout() const { return FSearchTimeout; }
  void SetIncrementalSearchTimeout(uint32_t Value) { FSearchTimeout = Value; }
  uint32_t Indent() const { return FIndent; }
  void SetIndent(uint32_t Value);
  TVellumLineMode LineMode() const { return FLineMode; }
  void SetLineMode(TVellumLineMode Value);
  int32_t Margin() const { return FMargin; }
  void SetMargin(int32_t Value);
  int32_t TextMargin() const { return FTextMargin; }
  void SetTextMargin(int32_t Value);
  TVellumNodeAlignment NodeAlignment() const { return FNodeAlignment; }
  void SetNodeAlignment(TVellumNodeAlignment Value);
  uint8_t SelectionBlendFactor() const { return FSelectionBlendFactor; }
  void SetSelectionBlendFactor(uint8_t Value) { FSelectionBlendFactor = Value; }
  uint32_t SelectionCurveRadius() const { return FSelectionCurveRadius; }
  void SetSelectionCurveRadius(uint32_t Value);
  bool WantTabs() const { return FWantTabs; }
  void SetWantTabs(bool Value) { FWantTabs = Value; }
  int32_t OffsetX() const { return FOffsetX; }
  int32_t OffsetY() const { return FOffsetY; }
  void SetOffsetXY(int32_t X, int32_t Y) { ScrollAnimated({X, Y}); }

  // --- events ------------------------------------------------------------------
  TVTInitNodeEvent OnInitNode;
  TVTInitChildrenEvent OnInitChildren;
  TVTFreeNodeEvent OnFreeNode;
  TVTGetNodeDataSizeEvent OnGetNodeDataSize;
  TVTMeasureItemEvent OnMeasureItem;
  TVTPaintEvent OnBeforePaint;
  TVTPaintEvent OnAfterPaint;
  TVTBeforeItemEraseEvent OnBeforeItemErase;
  TVTAfterItemEraseEvent OnAfterItemErase;
  TVTBeforeItemPaintEvent OnBeforeItemPaint;
  TVTAfterItemPaintEvent OnAfterItemPaint;
  TVTBeforeCellPaintEvent OnBeforeCellPaint;
  TVTAfterCellPaintEvent OnAfterCellPaint;
  TVTBackgroundPaintEvent OnPaintBackground;
  TVTBeforeDrawLineImageEvent OnBeforeDrawTreeLine;
  TVTChangeEvent OnChange;
  TVTStructureChangeEvent OnStructureChange;
  TVTStateChangeEvent OnStateChange;
  TVTUpdatingEvent OnUpdating;
  TVTOperationEvent OnStartOperation;
  TVTOperationEvent OnEndOperation;
  TVTNodeAllowedEvent OnExpanding;
  TVTNodeAllowedEvent OnCollapsing;
  TVTNodeEvent OnExpanded;
  TVTNodeEvent OnCollapsed;
  TVTCheckChangingEvent OnChecking;
  TVTNodeEvent OnChecked;
  TVTNodeEvent OnAddToSelection;
  TVTNodeEvent OnRemoveFromSelection;
  TVTFocusChangingEvent OnFocusChanging;
  TVTFocusChangeEvent OnFocusChanged;
  TVTHotNodeChangeEvent OnHotChange;
  TVTCompareEvent OnCompareNodes;
  TVTIncrementalSearchEvent OnIncrementalSearch;
  TVTKeyActionEvent OnKeyAction;
  TVTPopupEvent OnGetPopupMenu;
  TVTHelpContextEvent OnGetHelpContext;
  TVTScrollEvent OnScroll;
  TVTScrollBarShowEvent OnShowScrollBar;
  TVTNotifyEvent OnMouseEnter;
  TVTNotifyEvent OnMouseLeave;
  TVTDragAllowedEvent OnDragAllowed;
  TVTGetCellIsEmptyEvent OnGetCellIsEmpty;
  TVTNodeClickEvent OnNodeDblClick;

  // --- dispatchers (override instead of assigning the event) -------------------
  virtual int32_t DoCompare(PVellumNode Node1, PVellumNode Node2, TColumnIndex Column);
  virtual TVellumPopupMenu* DoGetPopupMenu(PVellumNode Node, TColumnIndex Column, TPoint Position);
  virtual bool DoKeyAction(uint16_t& CharCode, TShiftState& Shift);
  virtual int32_t DoIncrementalSearch(PVellumNode Node, const std::string& Text);
  virtual bool DoDragAllowed(PVellumNode Node, TColumnIndex Column);
  virtual bool ColumnIsEmpty(PVellumNode Node, TColumnIndex Column);
  virtual int32_t DoGetHelpContext(PVellumNode Node, TColumnIndex Column);
  virtual void DoHotChange(PVellumNode OldNode, PVellumNode NewNode);
  virtual void DoScroll(int32_t DeltaX, int32_t DeltaY);
  virtual void DoShowScrollBar(int32_t Bar, bool Show);
  virtual void DoMouseEnter();
  virtual void DoMouseLeave();
  virtual void DoNodeDblClick(const THitInfo& HitInfo);
  // OnGetImageIndexEx first (it may name its own list), else
  // OnGetImageIndex; Index starts at -1.  Answers the handler's list, or
  // nullptr for the tree's own.
  virtual TVellumImageList* DoGetImageIndex(PVellumNode Node, TVellumImageKind Kind, TColumnIndex Column,
                                            bool& Ghosted, int32_t& Index);
  TVTGetImageEvent OnGetImageIndex;
  TVTGetImageExEvent OnGetImageIndexEx;

 protected:
  // The window's own settings, copied by Assign after the tree's; the
  // widget copies what it has of them.
  virtual void AssignWindow(const TBaseVellumTree& Source) { (void)Source; }
  // Node references the tree keeps besides its structure.  Every one of them
  // is dropped in ForgetNode when its node is freed.
  struct TRememberedNodes {
    PVellumNode LastChanged = nullptr;
    PVellumNode PendingStructure = nullptr;
    PVellumNode NextToSelect = nullptr;
    PVellumNode Hot = nullptr;
    PVellumNode DropTarget = nullptr;
    PVellumNode LastDragTarget = nullptr;
    PVellumNode LastSearchHit = nullptr;
    PVellumNode Check = nullptr;
    PVellumNode HeightTracking = nullptr;
    PVellumNode Hint = nullptr;
    PVellumNode LastHit = nullptr;
    PVellumNode LastStructureChanged = nullptr;
  };

  virtual void DoInitNode(PVellumNode Parent, PVellumNode Node, TVellumNodeInitStates& InitStates);
  virtual bool DoInitChildren(PVellumNode Node, uint32_t& ChildCount);
  virtual void DoFreeNode(PVellumNode Node);
  virtual int32_t DoGetNodeDataSize();
  virtual void DoMeasureItem(TVellumCanvas* Canvas, PVellumNode Node, int32_t& NodeHeight);
  virtual void DoChange(PVellumNode Node);
  virtual void DoStructureChange(PVellumNode Node, TChangeReason Reason);
  virtual void DoUpdating(TVellumUpdateState State);
  virtual bool DoExpanding(PVellumNode Node);
  virtual bool DoCollapsing(PVellumNode Node);
  virtual void DoExpanded(PVellumNode Node);
  virtual void DoCollapsed(PVellumNode Node);
  virtual bool DoChecking(PVellumNode Node, TCheckState& NewState);
  virtual void DoChecked(PVellumNode Node);
  virtual void DoCheckClick(PVellumNode Node, TCheckState NewState);
  virtual void DoAddToSelection(PVellumNode Node);
  virtual void DoRemoveFromSelection(PVellumNode Node);
  virtual bool DoFocusChanging(PVellumNode OldNode, PVellumNode NewNode, TColumnIndex OldColumn,
                               TColumnIndex NewColumn);
  virtual void DoFocusChanged(PVellumNode Node, TColumnIndex Column);
  virtual void DoStartOperation(TVellumOperationKind Kind);
  virtual void DoEndOperation(TVellumOperationKind Kind);
  // Whether a column may take the focus; no columns exist yet.
  virtual bool ColumnAllowsFocus(TColumnIndex Column) const;
  // Font change handling, after the font was stored: repaint.
  virtual void FontChanged();
  // Puts an option object of a subclass's own class in place, carrying
  // over the current sets.
  void ReplaceTreeOptions(std::unique_ptr<TCustomVellumTreeOptions> Options);

  TRememberedNodes& Remembered() { return FRemembered; }
  const TRememberedNodes& Remembered() const { return FRemembered; }
  bool IsDestroying() const { return FDestroying; }

 private:
  friend class TCustomVellumTreeOptions;
  friend class TScrollBarOptions;
  friend class TVellumHeader;
  friend class TVellumTreeColumns;
  friend class TVellumTreeColumn;
  friend class TVellumColors;

  // node blocks
  PVellumNode MakeNewNode();
  void FreeNodeMemory(PVellumNode Node);
  void InitRootNode(uint32_t OldSize);
  size_t UserDataOffset() const { return NodeRecordSize + FTotalInternalDataSize; }
  bool IsRoot(PVellumNode Node) const { return Node == FRoot; }
  uint32_t OwnHeight(PVellumNode Node) const;
  // rows shown below an expanded node
  uint32_t CountRowsBelow(PVellumNode Node) const;
  bool IsRow(PVellumNode Node) const;

  // bookkeeping
  void AdjustTotalCount(PVellumNode Node, int64_t Value, bool Relative);
  void AdjustTotalHeight(PVellumNode Node, int64_t Value, bool Relative);
  void UpdateVerticalRange();
  void DetermineHiddenChildrenFlag(PVellumNode Node);
  void DetermineHiddenChildrenFlagAllNodes();
  void ParentHiddenChildrenChanged(PVellumNode Node);
  void SetEffectiveFilterCounts(PVellumNode Node, bool Filtering);
  void ApplyShowFilteredNodes(bool Show);

  // linking
  void LinkNode(PVellumNode Node, PVellumNode Destination, TVellumNodeAttachMode Mode);
  void UnlinkNode(PVellumNode Node, bool KeepFocus, bool Reindex);
  void SetUserDataPointer(PVellumNode Node, void* UserData);
  void ForgetNode(PVellumNode Node);
  void ToggleNodeCore(PVellumNode Node);
  // The toggle animation (tree_animation.cpp): whether a toggle of Node
  // slides, and the slide of the Band pixels of rows below it.
  bool ToggleAnimationWanted(PVellumNode Node);
  void AnimateToggle(PVellumNode Node, bool Expanding, uint64_t Band);
  // Animated scrolling: moves the offsets to Target in steps over the
  // animation duration when animation is on and the move can be seen,
  // else at once.  Answers whether anything moved.
  bool ScrollAnimated(TPoint Target);
  bool ScrollAnimationWanted() const;

  // selection
  bool InternalAddToSelection(PVellumNode Node, bool ForceInsert);
  bool InternalAddToSelection(const PVellumNode* Nodes, uint32_t Count, bool ForceInsert);
  void InternalRemoveFromSelection(PVellumNode Node);
  void PackSelection();
  size_t FindSelectionEntry(PVellumNode Node) const;
  void ResetRangeAnchor();
  PVellumNode ComputeNextNodeToSelect(PVellumNode Node);

  // sorting
  void SortChildren(PVellumNode Node, TColumnIndex Column, TSortDirection Direction);

  // row map
  void NoteRootVisibility(PVellumNode Node, bool Hidden);

  // steps with every switch explicit
  PVellumNode NextCore(PVellumNode Node, bool ChildrenAbove, bool Init);
  PVellumNode PreviousCore(PVellumNode Node, bool ChildrenAbove, bool Init);
  PVellumNode FirstChildCore(PVellumNode Node, bool Init);
  PVellumNode LastChildCore(PVellumNode Node, bool Init);
  PVellumNode InitIfNeeded(PVellumNode Node, bool Init);
  PVellumNode LastRowInAbove(PVellumNode Node, bool IncludeFiltered, bool Init);
  PVellumNode FirstVisibleCore(PVellumNode Node, bool ConsiderChildrenAbove, bool IncludeFiltered, bool Init);
  PVellumNode LastVisibleCore(PVellumNode Node, bool ConsiderChildrenAbove, bool IncludeFiltered, bool Init);
  PVellumNode VisibleSiblingCore(PVellumNode Node, bool Forward, bool IncludeFiltered, bool Init);
  PVellumNode DescendAbove(PVellumNode Node, bool Init);
  PVellumNode AfterBlockAbove(PVellumNode Node, bool Init);
  PVellumNode LastOfBlockAbove(PVellumNode Node, bool Init);
  PVellumNode SkipSubtree(PVellumNode Node) const;
  PVellumNode HighestBlocker(PVellumNode Node) const;
  PVellumNode NextRowFrom(PVellumNode Candidate, bool IncludeFiltered, bool Init);
  PVellumNode LastRowIn(PVellumNode Node, bool IncludeFiltered, bool Init);
  bool IsShownRow(PVellumNode Node, bool IncludeFiltered) const;
  bool ChildrenAboveOn(bool Consider) const;
 public:
  // Visible steps with the include-filtered switch the walks need.
  PVellumNode GetNextVisibleCore(PVellumNode Node, bool ConsiderChildrenAbove, bool IncludeFiltered, bool Init);
  PVellumNode GetPreviousVisibleCore(PVellumNode Node, bool ConsiderChildrenAbove, bool IncludeFiltered, bool Init);
 private:

  bool ValidationStopRequested() const { return FStopValidation.load(std::memory_order_acquire); }
  void ChangeTreeStatesAsync(uint32_t Generation, const std::shared_ptr<TValidationToken>& Token,
                             TVellumTreeStates Enter, TVellumTreeStates Leave);

  void StartChangeTimer(TVellumTimerId Id);
  void StopTimer(TVellumTimerId Id);
  bool AutoSortEnabled() const;

  TVellumHost* FHost;
  std::unique_ptr<TVellumNodePool> FPool;
  PVellumNode FRoot = nullptr;
  int32_t FNodeDataSize = -1;
  uint32_t FTotalInternalDataSize = 0;
  uint32_t FDefaultNodeHeight = 25;
  TVellumDensity FDensity = vdStandard;
  uint32_t FVisibleCount = 0;
  uint32_t FUpdateCount = 0;
  bool FLoading = false;
  std::thread::id FOwnerThread = std::this_thread::get_id();
  PVellumNode FSingleSelection[1] = {nullptr};
  bool FDestroying = false;
  uint32_t FPendingRootCount = 0;

  mutable std::recursive_mutex FStatesLock;
  TVellumTreeStates FStates;
  // tsStopValidation as the worker reads it.  The worker must not take the
  // states lock: the owner thread may hold it (inside OnStateChange) while it
  // waits for the worker to leave the tree.
  std::atomic<bool> FStopValidation{false};

  // Position cache.  The worker writes the entries while it is on the tree;
  // the owner thread reads them only while tsUseCache is set, which only the
  // report of a completed build of the current generation sets.
  std::vector<TCacheEntry> FPositionCache;
  // Every invalidation and every request starts a new generation; reports
  // of an older one are stale and dropped.  Owner thread only.
  uint32_t FValidationGeneration = 0;
  // A request of this tree is queued, being built, or its reports are on
  // the way.  Owner thread only.
  bool FValidationInFlight = false;
  std::shared_ptr<TValidationToken> FValidationToken = std::make_shared<TValidationToken>();
  // The last two rows lookups found while the cache was not usable, with
  // their absolute tops: the rows a paint needs lie near them (two, as the
  // viewport's top row is asked for between the rows of a paint), so the
  // lookups that follow a change start there instead of at an end of the
  // list.  Forgotten by every change of the rows and by the freeing of
  // their node.  Owner thread only.
  struct TRowAnchor {
    PVellumNode Node = nullptr;
    uint64_t Top = 0;
  };
  TRowAnchor FRowAnchors[2];
  void ForgetRowAnchors() { FRowAnchors[0] = FRowAnchors[1] = {}; }
  uint64_t FRowsWalked = 0;

  // the selection: sorted by address; an entry whose low bit is set was
  // removed inside an update bracket and is packed out at its end
  std::vector<uintptr_t> FSelection;
  uint32_t FSelectionMarked = 0;  // entries waiting to be packed out
  uint32_t FSelectionCount = 0;
  bool FSelectionLocked = false;
  PVellumNode FRangeAnchor = nullptr;
  int32_t FLastSelectionLevel = -1;
  PVellumNode FFocusedNode = nullptr;
  TColumnIndex FFocusedColumn = NoColumn;
  TRememberedNodes FRemembered;
  TChangeReason FPendingStructureReason = crIgnore;
  int32_t FCheckPropagationCount = 0;
  int32_t FOperationCount = 0;
  bool FOperationCanceled = false;

  // top-level rows hidden with SetVisible; their indexes sorted, rebuilt
  // when dirty (the row index of any other top-level node follows from them)
  std::vector<PVellumNode> FHiddenRoots;
  std::vector<uint32_t> FHiddenRootIndexes;
  bool FRowMapDirty = true;

  std::unique_ptr<TCustomVellumTreeOptions> FOptions;
  TVellumColors FColors;
  TScrollBarOptions FScrollBarOptions;
  TVellumHeader FHeader{*this};

  TColor FColor;
  TColor FFontColor;
  TVellumFont FFont;
  TAlignment FAlignment = taLeftJustify;
  uint32_t FAnimationDuration = 200;
  uint32_t FAutoExpandDelay = 1000;
  uint32_t FAutoScrollDelay = 1000;
  uint32_t FAutoScrollInterval = 1;
  uint32_t FBottomSpace = 0;
  TVellumButtonStyle FButtonStyle = bsRectangle;
  uint32_t FChangeDelay = 0;
  TCheckImageKind FCheckImageKind = ckSystem;
  TVellumNodeAttachMode FDefaultPasteMode = amAddChildLast;
  int32_t FDragHeight = 350;
  int32_t FDragWidth = 200;
  TVellumDrawSelectionMode FDrawSelectionMode = smDottedRectangle;
  std::string FEmptyListMessage;
  TVellumHintMode FHintMode = hmTooltip;
  TCursor FHotCursor = crDefault;
  int32_t FImagesWidth = 0;
  int32_t FStateImagesWidth = 0;
  TVellumIncrementalSearch FIncrementalSearch = isNone;
  TVellumSearchDirection FSearchDirection = sdForward;
  TVellumSearchStart FSearchStart = ssFocusedNode;
  uint32_t FSearchTimeout = 1000;
  std::string FSearchBuffer;
  uint32_t FIndent = 18;
  int32_t FButtonSize = 13;
  TVellumLineMode FLineMode = lmNormal;
  TVellumDropMode FLastDropMode = dmNowhere;
  int32_t FMargin = 4;
  int32_t FTextMargin = 4;
  TVellumNodeAlignment FNodeAlignment = naProportional;
  uint8_t FSelectionBlendFactor = 128;
  uint32_t FSelectionCurveRadius = 0;
  bool FWantTabs = false;
  int32_t FOffsetX = 0;
  int32_t FOffsetY = 0;
  // Whether each bar was last reported shown, so that OnShowScrollBar is
  // raised on a change only.
  bool FHorizontalBarShown = false;
  bool FVerticalBarShown = false;

  // input
  TVellumPopupMenu* FPopupMenu = nullptr;
  TDragMode FDragMode = dmManual;
  TVellumImageList* FImages = nullptr;
  TVellumImageList* FStateImages = nullptr;
  TTreeRenderer FRenderer;
  int32_t FAppliedPpi = 96;
  TVellumDragManager* FDragManager = nullptr;
  bool DragOverStep(TVellumDragObject* Source, TShiftState Shift, TVellumDragState State, TPoint P);
  std::string FHint;
  bool FShowHint = true;
  TRect FHintRect;
  TVellumHintData FHintData;
  int32_t FHelpContext = 0;
  TColumnIndex FHotColumn = NoColumn;
  bool FHotOnButton = false;
  TCheckState FPendingCheckState = csUncheckedNormal;
  TColumnIndex FHeightTrackColumn = NoColumn;
  TPoint FHeightTrackPoint;
  TPoint FLastClickPos;
  TColumnIndex FClickColumn = NoColumn;  // the column the last press hit
  // rubber band, tree coordinates
  TPoint FDrawSelStart;
  TPoint FDrawSelEnd;
  TScrollDirections FScrollDirections;
  uint64_t FAutoScrollRequestStart = 0;
  bool FAutoScrollRequested = false;
  uint64_t FInputClock = 0;  // advanced by the host's timer expiries

  void EndMousePending();
  void EndKeyCheck(bool Apply);
  void ClearSearch();
  void UpdateDrawSelection(TPoint NewEnd, TShiftState Shift);
  void NavigateKey(uint16_t Key, TShiftState Shift);
  TRect NodeContentExtent(PVellumNode Node, int64_t Top, int64_t ContentRight);
  // Ends every gesture that holds Node (it is being freed).
  void EndGesturesOn(PVellumNode Node);

  // Offset bounds for the current ranges and client area.
  int32_t MinOffsetX();
  int32_t MinOffsetY() const;
  // The absolute top of a row; false for a node that is no row.
  bool RowTop(PVellumNode Node, uint64_t& Top);
  // The absolute top of a visible row, from the cache when it is usable,
  // else by the shortest walk; false when the node is not in the walk.
  bool FindRowTop(PVellumNode Node, uint64_t& Top);
  // A visible row's band in client coordinates; false for no row.
  bool RowBand(PVellumNode Node, int64_t& Top, int64_t& Bottom);
  // Repaints the part of a band that lies in the rows' area.
  void InvalidateBand(int64_t Top, int64_t Bottom);
  // The summed height of every visible row.
  uint64_t RowsHeight() const;
  void RememberRowAnchor(PVellumNode Node, uint64_t Top);
  void ExpandAncestors(PVellumNode Node);
  // The horizontal offset that shows a column (its left edge right of the
  // fixed columns, its right edge inside the client area, or centred in
  // the scrolling part); false for no visible column.  A fixed column
  // answers the current offset.
  bool ColumnScrollTarget(TColumnIndex Column, bool Center, int64_t& NewOffsetX);
  // The rows from one node to another (either order), each at most once.
  std::vector<PVellumNode> VisibleRange(PVellumNode A, PVellumNode B);
};

}  // namespace Vellum
