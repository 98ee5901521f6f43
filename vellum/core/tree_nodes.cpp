// Node blocks, the hidden root, and the bookkeeping that keeps counts and
// heights right: every change moves a difference up the parent chain and
// nothing else, so a tree of a million rows pays for the rows that changed.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include "vellum/core/vellum_drag_manager.h"
#include "vellum/core/vellum_error.h"
#include "vellum/core/vellum_scale.h"
#include "vellum/core/vellum_tree.h"

namespace Vellum {

using Meterix::Platform::clWindow;
using Meterix::Platform::clWindowText;

TBaseVellumTree::TBaseVellumTree(TVellumHost* Host)
    : FHost(Host), FColors(this), FScrollBarOptions(this), FColor(clWindow), FFontColor(clWindowText) {
  FHeader.FontColor = clWindowText;
  // The sizes are given for 96 pixels per inch and scaled to the host's font resolution. The
  // default row height has to be set before InitRootNode, which copies it into the root.
  FDefaultNodeHeight = static_cast<uint32_t>(Scaled(25));
  FIndent = static_cast<uint32_t>(Scaled(18));
  FMargin = Scaled(4);
  FTextMargin = Scaled(4);
  FDragHeight = Scaled(350);
  FDragWidth = Scaled(200);
  FButtonSize = Scaled(13);
  if (FButtonSize % 2 == 0) --FButtonSize;
  FOptions = std::make_unique<TCustomVellumTreeOptions>(this);
  InitRootNode(0);
  FValidationToken->Tree = this;
  try {
    TWorkerThread::AddThreadReference();
  } catch (...) {
    // When a constructor throws, the destructor does not run, and the root is raw memory that no
    // member frees by itself.
    std::free(FRoot);
    FRoot = nullptr;
    throw;
  }
}

TBaseVellumTree::~TBaseVellumTree() {
  FDestroying = true;
  // A drag this tree takes part in goes on without it.
  if (FDragManager) FDragManager->TreeDestroyed(this);
  // Reports still queued for this tree find it gone and are dropped.
  FValidationToken->Tree = nullptr;
  // The validation worker is stopped and its reference given up while the nodes still exist; Clear
  // takes them away after that.
  InterruptValidation();
  TWorkerThread::ReleaseThreadReference(this);
  // Clear leaves the nodes of a read-only tree in place, so the option has to go first.
  FOptions->FMiscOptions.Exclude(toReadOnly);
  Clear();
  if (HandleAllocated()) {
    FHost->StopTimer(ChangeTimer);
    FHost->StopTimer(StructureChangeTimer);
  }
  std::free(FRoot);
  FRoot = nullptr;
}

void TBaseVellumTree::BeginLoading() {
  FLoading = true;
  FHeader.BeginLoading();
}

void TBaseVellumTree::EndLoading() {
  // This has to happen before SetRootNodeCount below, which would just store the count again while
  // FLoading is set.
  FLoading = false;
  // Column positions and the main column stored while loading apply now.
  FHeader.EndLoading();
  if (TreeStates().Contains(tsNeedRootCountUpdate)) {
    DoStateChange({}, {tsNeedRootCountUpdate});
    const uint32_t Count = FPendingRootCount;
    FPendingRootCount = 0;
    // The stored count is part of the tree's design, not an edit: a
    // read-only tree gets its nodes too.
    const bool ReadOnly = FOptions->FMiscOptions.Contains(toReadOnly);
    FOptions->FMiscOptions.Exclude(toReadOnly);
    try {
      SetRootNodeCount(Count);
    } catch (...) {
      if (ReadOnly) FOptions->FMiscOptions.Include(toReadOnly);
      throw;
    }
    if (ReadOnly) FOptions->FMiscOptions.Include(toReadOnly);
  }
}

int32_t TBaseVellumTree::FontPixelsPerInch() const {
  const int32_t Ppi = FHost ? FHost->FontPixelsPerInch() : 0;
  return Ppi > 0 ? Ppi : 96;
}

int32_t TBaseVellumTree::Scaled(int32_t Value) const { return ScaleFrom96(Value, FontPixelsPerInch()); }

// --- blocks -------------------------------------------------------------------

void TBaseVellumTree::InitRootNode(uint32_t OldSize) {
  // The first call makes the root; later calls enlarge it after internal data was reserved.
  // OldSize is the reserved size before that, which tells the grow path where the fresh bytes
  // begin.
  const size_t Size = NodeRecordSize + FTotalInternalDataSize;
  if (!FRoot) {
    FRoot = static_cast<PVellumNode>(std::calloc(1, Size));
    if (!FRoot) throw std::bad_alloc();
    // A node counts itself, so an empty tree has a TotalCount of 1 and a total height of one
    // default row. VerticalRange takes that extra height off again.
    FRoot->TotalCount = 1;
    FRoot->NodeHeight = static_cast<uint16_t>(FDefaultNodeHeight);
    FRoot->TotalHeight = FDefaultNodeHeight;
    FRoot->States = {vsInitialized, vsExpanded, vsHasChildren, vsVisible};
    FRoot->Align = 50;
    // With these self links the root's NextSibling is not null, so loops that climb have to test
    // IsRoot and cannot rely on a null link to stop them.
    FRoot->PrevSibling = FRoot->NextSibling = FRoot;
    return;
  }
  // Enlarged in place: the children keep their counts, and learn where
  // their parent went.
  void* Grown = std::realloc(FRoot, Size);
  // On failure realloc leaves the old block alone, so FRoot stays valid when the exception goes
  // out.
  if (!Grown) throw std::bad_alloc();
  FRoot = static_cast<PVellumNode>(Grown);
  const size_t Old = NodeRecordSize + OldSize;
  // The bytes that realloc adds are not cleared. Zeroing just the new tail keeps the data already
  // held in the old part.
  if (Size > Old) std::memset(reinterpret_cast<char*>(FRoot) + Old, 0, Size - Old);
  FRoot->PrevSibling = FRoot->NextSibling = FRoot;
  for (PVellumNode Child = FRoot->FirstChild; Child; Child = Child->NextSibling) Child->Parent = FRoot;
}

uint32_t TBaseVellumTree::AllocateInternalDataArea(uint32_t Size) {
  // Nodes already made were sized without the new area, so an offset into it would not fit their
  // blocks.
  if (FPool && FPool->LiveBlocks() > 0)
    throw EVellumTreeError("Internal data can only be reserved before the first node is made.");
  const uint32_t Offset = static_cast<uint32_t>(NodeRecordSize) + FTotalInternalDataSize;
  const uint32_t Old = FTotalInternalDataSize;
  // Sizes are rounded up to a multiple of 8, so a request for 12 bytes takes 16 and the next
  // caller's offset lies 16 further on. The returned offset counts from the start of the node.
  FTotalInternalDataSize += (Size + 7) & ~uint32_t{7};
  InitRootNode(Old);
  return Offset;
}

PVellumNode TBaseVellumTree::MakeNewNode() {
  // A data size of -1 means it is not known yet. A negative answer from DoGetNodeDataSize leaves
  // it unknown, so the question comes again with the next node, and this one gets no user data.
  if (FNodeDataSize == -1) {
    FNodeDataSize = DoGetNodeDataSize();
    if (FNodeDataSize < 0) FNodeDataSize = -1;
  }
  const size_t Wanted = NodeRecordSize + FTotalInternalDataSize + static_cast<size_t>(std::max(FNodeDataSize, 0));
  const size_t Rounded = (Wanted + 7) & ~size_t{7};
  // A pool serves one block size and is replaced only once none of its blocks is in use, since
  // live nodes still lie in it.
  if (!FPool || (FPool->BlockSize() != Rounded && FPool->LiveBlocks() == 0))
    FPool = std::make_unique<TVellumNodePool>(Rounded);
  auto* Node = static_cast<PVellumNode>(FPool->Allocate());
  Node->TotalCount = 1;
  Node->NodeHeight = static_cast<uint16_t>(std::min<uint32_t>(FDefaultNodeHeight, UINT16_MAX));
  Node->TotalHeight = Node->NodeHeight;
  // The node starts visible but not initialised. Links, index and parent are left to the caller,
  // which also adds the node to the counts, as SetChildCount does.
  Node->States = {vsVisible};
  Node->Align = 50;
  Node->CheckState = csUncheckedNormal;
  Node->CheckType = ctNone;
  return Node;
}

void TBaseVellumTree::FreeNodeMemory(PVellumNode Node) {
  // Anchors may still name this node. They are cleared first, as the pointer means nothing once
  // the block is back in the pool.
  for (TRowAnchor& Anchor : FRowAnchors)
    if (Anchor.Node == Node) Anchor = {};
  FPool->Free(Node);
}

// Asking for the data is enough to set vsOnFreeNodeCallRequired, because the tree cannot tell
// whether the caller stores something there. The result is null for the root and when nodes carry
// no user data.
void* TBaseVellumTree::GetNodeData(PVellumNode Node) {
  if (!Node || IsRoot(Node) || FNodeDataSize <= 0) return nullptr;
  // Read far more often than set (every comparison of a sort): a write only
  // when the flag is missing keeps the node's cache line clean.
  if (!Node->States.Contains(vsOnFreeNodeCallRequired)) Node->States.Include(vsOnFreeNodeCallRequired);
  return reinterpret_cast<char*>(Node) + UserDataOffset();
}

void TBaseVellumTree::SetUserDataPointer(PVellumNode Node, void* UserData) {
  // The cast keeps this comparison signed: against a plain sizeof, a size of -1 would turn into a
  // huge unsigned value and pass.
  if (FNodeDataSize < static_cast<int32_t>(sizeof(void*))) throw EVellumTreeError(NoUserDataSpaceMessage);
  std::memcpy(reinterpret_cast<char*>(Node) + UserDataOffset(), &UserData, sizeof(void*));
  Node->States.Include(vsOnFreeNodeCallRequired);
}

void TBaseVellumTree::SetNodeDataSize(int32_t Value) {
  if (Value < 0) Value = -1;
  if (Value == FNodeDataSize) return;
  // Every node is made again at the new size; the old ones go first, so
  // their free events still see the size they were made with.
  const uint32_t Count = RootNodeCount();
  if (!FLoading) Clear();
  // Nodes that stay (a read-only tree keeps them) keep their size: a new
  // one would hand out bytes past their blocks, and new nodes would come
  // from the pool of the old size.
  if (FPool && FPool->LiveBlocks() > 0) return;
  FNodeDataSize = Value;
  if (!FLoading) SetRootNodeCount(Count);
}

// --- counts and heights ---------------------------------------------------------

uint32_t TBaseVellumTree::OwnHeight(PVellumNode Node) const {
  return IsEffectivelyFiltered(Node) ? 0 : Node->NodeHeight;
}

// With Relative off, Value is the new total and the difference to the old one is what travels: a
// node set from 3 to 5 adds 2 to itself and to each ancestor up to the root. Hidden and collapsed
// nodes count too, unlike in AdjustTotalHeight.
void TBaseVellumTree::AdjustTotalCount(PVellumNode Node, int64_t Value, bool Relative) {
  const int64_t Difference = Relative ? Value : Value - Node->TotalCount;
  if (Difference == 0) return;
  for (PVellumNode Run = Node; Run; Run = IsRoot(Run) ? nullptr : Run->Parent)
    Run->TotalCount = static_cast<uint32_t>(Run->TotalCount + Difference);
}

// A total height covers the node's own row plus the totals of its visible children while it is
// expanded. The change therefore stops at a hidden node or below a collapsed parent: 10 pixels
// more in a child of a collapsed node change the child's total and nothing above it.
void TBaseVellumTree::AdjustTotalHeight(PVellumNode Node, int64_t Value, bool Relative) {
  const int64_t Difference = Relative ? Value : Value - Node->TotalHeight;
  if (Difference == 0) return;
  PVellumNode Run = Node;
  for (;;) {
    Run->TotalHeight = static_cast<uint32_t>(Run->TotalHeight + Difference);
    if (IsRoot(Run) || !Run->States.Contains(vsVisible)) break;
    Run = Run->Parent;
    if (!Run || !Run->States.Contains(vsExpanded)) break;
  }
}

uint64_t TBaseVellumTree::VerticalRange() const {
  // Three rows of 25 with a default height of 25 give a root total of 100; taking off the root's
  // own 25 leaves 75, plus the bottom space. The lower limit keeps the subtraction from going
  // below zero.
  const uint64_t Total = std::max<uint64_t>(FRoot->TotalHeight, FDefaultNodeHeight);
  return Total + FBottomSpace - FRoot->NodeHeight;
}

bool TBaseVellumTree::IsRow(PVellumNode Node) const {
  if (!Node || IsRoot(Node) || IsEffectivelyFiltered(Node)) return false;
  return GetFullyVisible(Node);
}

uint32_t TBaseVellumTree::CountRowsBelow(PVellumNode Node) const {
  // Whether Node itself is shown is not asked, so the answer is the number of rows it brings along
  // once it is; SetVisible depends on that. Node's own row is not included.
  if (!Node->States.Contains(vsExpanded) || !Node->FirstChild) return 0;
  uint32_t Count = 0;
  PVellumNode Run = Node->FirstChild;
  while (Run) {
    if (Run->States.Contains(vsVisible)) {
      if (!IsEffectivelyFiltered(Run)) ++Count;
      if (Run->States.Contains(vsExpanded) && Run->FirstChild) {
        Run = Run->FirstChild;
        continue;
      }
    }
    while (Run->Parent != Node && !Run->NextSibling) Run = Run->Parent;
    // The climb ends at a direct child of Node, so the walk cannot leave the subtree. The last
    // child has no next sibling, and that null ends the loop.
    Run = Run->NextSibling;
  }
  return Count;
}

uint32_t TBaseVellumTree::CountVisibleChildren(PVellumNode Node) const {
  // Counts the rows at every level below Node, not just its direct children.
  return CountRowsBelow(Node ? Node : FRoot);
}

// --- node properties --------------------------------------------------------------

uint32_t TBaseVellumTree::GetNodeHeight(PVellumNode Node) {
  if (!Node || IsRoot(Node)) return 0;
  // With variable heights, reading is also the moment of measuring, so the node may be initialised
  // and measured first. A node being deleted is spared that and gives its stored height.
  if (FOptions->MiscOptions().Contains(toVariableNodeHeight) && !Node->States.Contains(vsDeleting)) {
    if (!Node->States.Contains(vsInitialized)) InitNode(Node);
    MeasureItemHeight(nullptr, Node);
  }
  return Node->NodeHeight;
}

void TBaseVellumTree::SetNodeHeight(PVellumNode Node, uint32_t Value) {
  if (!Node || IsRoot(Node) || FOptions->MiscOptions().Contains(toReadOnly)) return;
  // Clamped before the comparison, because NodeHeight holds 16 bits: a request for 70000 on a node
  // of height 65535 is no change.
  Value = std::min<uint32_t>(Value, UINT16_MAX);
  if (Value == Node->NodeHeight) return;
  const int64_t Difference = static_cast<int64_t>(Value) - Node->NodeHeight;
  // The cache worker reads the heights of rows: off the tree before the
  // write.  A filtered-away node is no row, and the worker skips it.
  const bool Filtered = IsEffectivelyFiltered(Node);
  if (!Filtered) InterruptValidation();
  Node->NodeHeight = static_cast<uint16_t>(Value);
  if (Filtered) return;
  AdjustTotalHeight(Node, Difference, true);
  InvalidateCache();
  if (FUpdateCount == 0) RequestCacheValidation();
  if (FUpdateCount == 0 && !TreeStates().Intersects({tsPainting, tsSizing, tsValidating}) && GetFullyVisible(Node)) {
    InvalidateToBottom(Node);
    UpdateScrollBars(true);
  }
}

uint32_t TBaseVellumTree::GetChildCount(PVellumNode Node) const { return (Node ? Node : FRoot)->ChildCount; }

bool TBaseVellumTree::GetHasChildren(PVellumNode Node) const {
  return (Node ? Node : FRoot)->States.Contains(vsHasChildren);
}

void TBaseVellumTree::SetHasChildren(PVellumNode Node, bool Value) {
  if (!Node || FOptions->MiscOptions().Contains(toReadOnly)) return;
  if (Value) {
    // This is only an announcement: the children are made later, when an initialising step finds
    // the flag with a ChildCount of 0 and calls InitChildren.
    Node->States.Include(vsHasChildren);
  } else {
    Node->States.Exclude(vsHasChildren);
    DeleteChildren(Node);
  }
}

bool TBaseVellumTree::GetVisible(PVellumNode Node) {
  if (!Node) Node = FRoot;
  if (!Node->States.Contains(vsInitialized)) InitNode(Node);
  return Node->States.Contains(vsVisible);
}

bool TBaseVellumTree::GetFullyVisible(PVellumNode Node) const {
  if (!Node) return false;
  // For the root its own flag is the answer. Any other node must be visible with each ancestor
  // visible and expanded; its own expansion and the filter play no part, so IsRow checks the
  // filter itself.
  if (IsRoot(Node) || !Node->States.Contains(vsVisible)) return Node->States.Contains(vsVisible);
  for (PVellumNode Run = Node->Parent; !IsRoot(Run); Run = Run->Parent)
    if (!Run->States.Contains(vsVisible) || !Run->States.Contains(vsExpanded)) return false;
  return true;
}

bool TBaseVellumTree::IsEffectivelyFiltered(PVellumNode Node) const {
  return Node && Node->States.Contains(vsFiltered) && !FOptions->PaintOptions().Contains(toShowFilteredNodes);
}

bool TBaseVellumTree::IsEffectivelyVisible(PVellumNode Node) const {
  return Node && Node->States.Contains(vsVisible) && !IsEffectivelyFiltered(Node);
}

PVellumNode TBaseVellumTree::GetNodeParent(PVellumNode Node) const {
  if (!Node || IsRoot(Node) || IsRoot(Node->Parent)) return nullptr;
  return Node->Parent;
}

uint32_t TBaseVellumTree::GetNodeLevel(PVellumNode Node) const {
  if (!Node || IsRoot(Node)) return 0;
  uint32_t Level = 0;
  for (PVellumNode Run = Node->Parent; !IsRoot(Run); Run = Run->Parent) ++Level;
  return Level;
}

bool TBaseVellumTree::HasAsParent(PVellumNode Node, PVellumNode PotentialParent) const {
  if (!Node || !PotentialParent || Node == PotentialParent || IsRoot(Node) || IsRoot(PotentialParent))
    return false;
  for (PVellumNode Run = Node->Parent; !IsRoot(Run); Run = Run->Parent)
    if (Run == PotentialParent) return true;
  return false;
}

int32_t TBaseVellumTree::CountLevelDifference(PVellumNode Node1, PVellumNode Node2) const {
  return static_cast<int32_t>(GetNodeLevel(Node2)) - static_cast<int32_t>(GetNodeLevel(Node1));
}

int32_t TBaseVellumTree::CompareNodePositions(PVellumNode Node1, PVellumNode Node2, bool ConsiderChildrenAbove) const {
  if (Node1 == Node2) return 0;
  const bool Above = ConsiderChildrenAbove && FOptions->PaintOptions().Contains(toChildrenAbove);
  // A node and its ancestor have to be settled before the climb below, which would bring both to
  // the same node and compare its Index with itself, giving 0.
  if (HasAsParent(Node1, Node2)) return Above ? -1 : 1;
  if (HasAsParent(Node2, Node1)) return Above ? 1 : -1;
  uint32_t Level1 = GetNodeLevel(Node1), Level2 = GetNodeLevel(Node2);
  while (Level1 > Level2) {
    Node1 = Node1->Parent;
    --Level1;
  }
  while (Level2 > Level1) {
    Node2 = Node2->Parent;
    --Level2;
  }
  // Both sides are level now and climb together until they are siblings; their Index then decides.
  // Subtracting in 64 bits keeps the sign: 2 against 5 gives -3.
  while (Node1->Parent != Node2->Parent) {
    Node1 = Node1->Parent;
    Node2 = Node2->Parent;
  }
  return static_cast<int32_t>(static_cast<int64_t>(Node1->Index) - Node2->Index);
}

void TBaseVellumTree::SetExpanded(PVellumNode Node, bool Value) {
  if (Node && !IsRoot(Node) && GetExpanded(Node) != Value) ToggleNode(Node);
}

void TBaseVellumTree::SetDisabled(PVellumNode Node, bool Value) {
  if (!Node || IsRoot(Node) || Node->States.Contains(vsDisabled) == Value) return;
  Node->States.Set(vsDisabled, Value);
  InvalidateNode(Node);
}

bool TBaseVellumTree::HasFilteredNodes() const {
  for (PVellumNode Run = GetFirstNoInit(); Run; Run = GetNextNoInit(Run))
    if (Run->States.Contains(vsFiltered)) return true;
  return false;
}

bool TBaseVellumTree::HasVisibleNextSibling(PVellumNode Node) {
  return Node && GetNextVisibleSibling(Node) != nullptr;
}

bool TBaseVellumTree::HasVisiblePreviousSibling(PVellumNode Node) {
  return Node && GetPreviousVisibleSibling(Node) != nullptr;
}

bool TBaseVellumTree::IsFirstVisibleChild(PVellumNode Parent, PVellumNode Node) {
  return Node && GetFirstVisibleChild(Parent) == Node;
}

bool TBaseVellumTree::IsLastVisibleChild(PVellumNode Parent, PVellumNode Node) {
  return Node && GetLastVisibleChild(Parent) == Node;
}

int32_t TBaseVellumTree::GetGlyphAnchor(PVellumNode Node, int32_t ImageHeight, int32_t StateImageHeight) const {
  const int32_t Height = Node->NodeHeight;
  // The two fixed alignments read Align as a distance in pixels from the bottom or top edge; the
  // default reads it as a percentage of the free height.
  switch (FNodeAlignment) {
    case naFromBottom:
      return Height - Node->Align;
    case naFromTop:
      return Node->Align;
    default:
      break;
  }
  const int32_t Image = ImageHeight > 0 ? ImageHeight : StateImageHeight;
  // The result is the centre of the image: in a row of 24 with an image of 16 and Align 50, 4
  // pixels of space lie above and the centre is at 12. At Align 0 it is 8, with the image touching
  // the top.
  if (Image > 0) return MulDiv(Height - Image, Node->Align, 100) + Image / 2;
  if (FOptions->PaintOptions().Contains(toShowButtons))
    return MulDiv(Height - FButtonSize, Node->Align, 100) + FButtonSize / 2;
  return MulDiv(Height, Node->Align, 100);
}

// --- child counts ------------------------------------------------------------

void TBaseVellumTree::SetChildCount(PVellumNode Node, uint32_t NewCount) {
  if (FOptions->MiscOptions().Contains(toReadOnly)) return;
  if (!Node) Node = FRoot;
  if (NewCount == 0) {
    DeleteChildren(Node);
    return;
  }
  if (NewCount == Node->ChildCount) return;
  InterruptValidation();
  if (NewCount > Node->ChildCount) {
    uint32_t Index = 0;
    if (Node->LastChild)
      Index = Node->LastChild->Index + 1;
    else
      Node->States.Include(vsHasChildren);
    Node->States -= {vsAllChildrenHidden, vsHeightMeasured};
    const uint32_t Added = NewCount - Node->ChildCount;
    const bool Measure = FOptions->MiscOptions().Contains(toVariableNodeHeight);
    const bool Expanded = Node->States.Contains(vsExpanded);
    // Height and row count follow different rules. An expanded node under a collapsed ancestor
    // takes in its children's heights, but they are no rows yet and must not raise FVisibleCount.
    const bool Shown = Expanded && (IsRoot(Node) || GetFullyVisible(Node));
    for (uint32_t I = 0; I < Added; ++I) {
      PVellumNode Child = MakeNewNode();
      Child->Index = Index++;
      Child->Parent = Node;
      Child->PrevSibling = Node->LastChild;
      if (Node->LastChild)
        Node->LastChild->NextSibling = Child;
      else
        Node->FirstChild = Child;
      Node->LastChild = Child;
      // Counted as it goes, so an exception from a handler below leaves a
      // consistent tree with the children made so far.
      Node->ChildCount++;
      AdjustTotalCount(Node, 1, true);
      if (Expanded) AdjustTotalHeight(Node, Child->TotalHeight, true);
      if (Shown) ++FVisibleCount;
      if (Measure) {
        int32_t Height = static_cast<int32_t>(FDefaultNodeHeight);
        DoMeasureItem(nullptr, Child, Height);
        const uint32_t H = static_cast<uint32_t>(std::clamp<int32_t>(Height, 0, UINT16_MAX));
        if (H != Child->NodeHeight) {
          const int64_t Difference = static_cast<int64_t>(H) - Child->NodeHeight;
          Child->NodeHeight = static_cast<uint16_t>(H);
          AdjustTotalHeight(Child, Difference, true);
        }
      }
    }
    if (FUpdateCount == 0 && AutoSortEnabled() && FHeader.SortColumn > InvalidColumn)
      Sort(Node, FHeader.SortColumn, FHeader.SortDirection, true);
    InvalidateCache();
  } else {
    while (Node->ChildCount > NewCount) DeleteNode(Node->LastChild);
  }
  if (FUpdateCount == 0) {
    RequestCacheValidation();
    UpdateScrollBars(true);
    Invalidate();
  }
  // Inside a bracket (AddChild's own included) the change waits for its
  // end; left out there, the owner would never hear of the new rows.
  StructureChange(IsRoot(Node) ? nullptr : Node, crChildAdded);
}

void TBaseVellumTree::SetRootNodeCount(uint32_t Value) {
  // The count is only noted while loading, and EndLoading makes the nodes. The state flag, not the
  // number, says that a count is waiting, so a stored 0 is applied too.
  if (FLoading) {
    FPendingRootCount = Value;
    DoStateChange({tsNeedRootCountUpdate});
    return;
  }
  if (Value == FRoot->ChildCount) return;
  BeginUpdate();
  try {
    InterruptValidation();
    SetChildCount(FRoot, Value);
  } catch (...) {
    // EndUpdate has to run on this way out too, or the tree would stay in its update bracket.
    EndUpdate();
    throw;
  }
  EndUpdate();
}

void TBaseVellumTree::SetDefaultNodeHeight(uint32_t Value) {
  if (Value == 0) Value = static_cast<uint32_t>(Scaled(25));
  Value = std::min<uint32_t>(Value, UINT16_MAX);
  if (Value == FDefaultNodeHeight) return;
  // Existing nodes keep their height; the root and nodes made later follow the default. The root's
  // own height and its total move by the same amount, so the difference that VerticalRange builds
  // on stays as it was.
  const int64_t Difference = static_cast<int64_t>(Value) - FDefaultNodeHeight;
  FRoot->TotalHeight = static_cast<uint32_t>(FRoot->TotalHeight + Difference);
  FRoot->NodeHeight = static_cast<uint16_t>(FRoot->NodeHeight + Difference);
  FDefaultNodeHeight = Value;
  InvalidateCache();
  if (FUpdateCount == 0 && HandleAllocated() && !FLoading) {
    UpdateScrollBars(true);
    Invalidate();
  }
}

void TBaseVellumTree::SetDensity(TVellumDensity Value) {
  if (Value == FDensity) return;
  FDensity = Value;
  static constexpr int32_t Heights[] = {18, 24, 30};
  const uint32_t H = static_cast<uint32_t>(Scaled(Heights[Value]));
  BeginUpdate();
  try {
    InterruptValidation();
    // The no-init walk reaches only nodes that exist; those made later take FDefaultNodeHeight,
    // which is set below.
    for (PVellumNode Run = GetFirstNoInit(); Run; Run = GetNextNoInit(Run)) {
      if (Run->NodeHeight == H) continue;
      const int64_t Difference = static_cast<int64_t>(H) - Run->NodeHeight;
      Run->NodeHeight = static_cast<uint16_t>(H);
      if (!IsEffectivelyFiltered(Run)) AdjustTotalHeight(Run, Difference, true);
    }
    const int64_t RootDifference = static_cast<int64_t>(H) - FRoot->NodeHeight;
    FRoot->NodeHeight = static_cast<uint16_t>(H);
    FRoot->TotalHeight = static_cast<uint32_t>(FRoot->TotalHeight + RootDifference);
    FDefaultNodeHeight = H;
    FHeader.SetHeight(static_cast<int32_t>(FHeader.Options.Contains(hoGroupView) ? 2 * H : H));
    InvalidateCache();
  } catch (...) {
    EndUpdate();
    throw;
  }
  EndUpdate();
}

// --- filtering and visibility -------------------------------------------------------

// A node filtered away loses its own row and height; its children keep
// theirs.  Filtering true/false moves exactly that one row.
void TBaseVellumTree::SetEffectiveFilterCounts(PVellumNode Node, bool Filtering) {
  // Take an expanded node of 25 with two leaf children of 25: filtering it lowers its total from
  // 75 to 50. FVisibleCount moves only if the row would be shown without the filter.
  const int64_t Height = Node->NodeHeight;
  AdjustTotalHeight(Node, Filtering ? -Height : Height, true);
  if (GetFullyVisible(Node)) {
    if (Filtering)
      --FVisibleCount;
    else
      ++FVisibleCount;
  }
}

void TBaseVellumTree::SetIsFiltered(PVellumNode Node, bool Value) {
  if (!Node || IsRoot(Node)) return;
  if (!Node->States.Contains(vsInitialized)) InitNode(Node);
  if (Node->States.Contains(vsFiltered) == Value) return;
  InterruptValidation();
  const uint32_t OldCount = FVisibleCount;
  const bool Shown = FOptions->PaintOptions().Contains(toShowFilteredNodes);
  if (Value) {
    Node->States.Include(vsFiltered);
    if (!Shown) SetEffectiveFilterCounts(Node, true);
    ParentHiddenChildrenChanged(Node);
  } else {
    Node->States.Exclude(vsFiltered);
    if (!Shown) SetEffectiveFilterCounts(Node, false);
    // One effectively visible child is enough to clear the flag, so the siblings need no scan
    // here, whereas filtering one away has to look at the rest.
    if (Node->States.Contains(vsVisible) && !IsRoot(Node->Parent)) Node->Parent->States.Exclude(vsAllChildrenHidden);
  }
  InvalidateCache();
  // The interruption above may have stopped a build of an unchanged row
  // list: ask again even when the count stayed.
  if (FUpdateCount == 0) RequestCacheValidation();
  if (OldCount != FVisibleCount && FUpdateCount == 0) {
    UpdateScrollBars(true);
    Invalidate();
  }
}

void TBaseVellumTree::SetVisible(PVellumNode Node, bool Value) {
  if (!Node || IsRoot(Node) || Node->States.Contains(vsVisible) == Value) return;
  InterruptValidation();
  PVellumNode Parent = Node->Parent;
  const bool ChildrenShown = Parent->States.Contains(vsExpanded) && (IsRoot(Parent) || GetFullyVisible(Parent));
  // The count does not depend on Node's own vsVisible, so showing and hiding move the same number:
  // an expanded, unfiltered node with three visible leaf children stands for 4 rows.
  const uint32_t Rows = (IsEffectivelyFiltered(Node) ? 0 : 1) + CountRowsBelow(Node);
  if (Value) {
    Node->States.Include(vsVisible);
    // The change starts at the parent. Node keeps its own TotalHeight while hidden, ready to be
    // added back, and a collapsed parent does not contain it in the first place.
    if (Parent->States.Contains(vsExpanded)) AdjustTotalHeight(Parent, Node->TotalHeight, true);
    if (ChildrenShown) FVisibleCount += Rows;
    if (!IsEffectivelyFiltered(Node) && !IsRoot(Parent)) Parent->States.Exclude(vsAllChildrenHidden);
  } else {
    Node->States.Exclude(vsVisible);
    if (Parent->States.Contains(vsExpanded)) AdjustTotalHeight(Parent, -static_cast<int64_t>(Node->TotalHeight), true);
    if (ChildrenShown) FVisibleCount -= Rows;
    ParentHiddenChildrenChanged(Node);
  }
  if (IsRoot(Parent)) NoteRootVisibility(Node, !Value);
  InvalidateCache();
  if (FUpdateCount == 0) {
    RequestCacheValidation();
    UpdateScrollBars(true);
    Invalidate();
  }
}

// --- hidden-children flag -------------------------------------------------------------

void TBaseVellumTree::DetermineHiddenChildrenFlag(PVellumNode Node) {
  if (!Node || IsRoot(Node)) return;
  if (Node->ChildCount == 0) {
    // With no children made, the flag goes by the announcement: a node that still promises
    // children cannot say they are all hidden.
    Node->States.Set(vsAllChildrenHidden, !Node->States.Contains(vsHasChildren));
    return;
  }
  bool AllHidden = true;
  for (PVellumNode Run = Node->FirstChild; Run; Run = Run->NextSibling)
    if (IsEffectivelyVisible(Run)) {
      AllHidden = false;
      break;
    }
  Node->States.Set(vsAllChildrenHidden, AllHidden);
}

void TBaseVellumTree::DetermineHiddenChildrenFlagAllNodes() {
  for (PVellumNode Run = GetFirstNoInit(); Run; Run = GetNextNoInit(Run)) DetermineHiddenChildrenFlag(Run);
}

// A child of Node's parent stopped being effectively visible.
void TBaseVellumTree::ParentHiddenChildrenChanged(PVellumNode Node) {
  if (IsRoot(Node->Parent)) return;
  // In an update bracket a state flag is raised instead of scanning, so hiding many children of
  // one parent does not scan the siblings again for each of them.
  if (FUpdateCount > 0)
    DoStateChange({tsUpdateHiddenChildrenNeeded});
  else
    DetermineHiddenChildrenFlag(Node->Parent);
}

}  // namespace Vellum
