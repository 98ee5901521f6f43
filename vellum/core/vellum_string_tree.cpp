// The text layer of the string tree; see vellum_string_tree.h.
#include "vellum/core/vellum_string_tree.h"

#include <algorithm>
#include <cstring>

#include "platform/os/locale_info.h"
#include "vellum/core/vellum_text_utils.h"

namespace Vellum {


// Gives the tree its texts: they are fetched from OnGetText when needed, then measured, wrapped,
// searched, filtered and shown as hints. The width of a node's main column cell is cached in the
// node itself, in the internal data area reserved here; 0 means not measured, and whatever changes
// the text, font or main column resets it. Selecting rows stores their texts in
// FPreviouslySelected, and AddChild selects a new node whose text is found there. That scroll into
// view waits for DoUpdating when an update bracket is open.
TCustomVellumStringTree::TCustomVellumStringTree(TVellumHost* Host, bool Placed)
    : TBaseVellumTree(Host), FDefaultText(Placed ? "" : UnownedDefaultText) {
  ReplaceTreeOptions(std::make_unique<TStringTreeOptions>(this));
  FWidthCacheOffset = AllocateInternalDataArea(sizeof(uint32_t));
  FEllipsisWidth = TextWidth("...", Font());
}

TCustomVellumStringTree::~TCustomVellumStringTree() {
  // The base destructor clears the tree; nothing may be remembered then.
  FPreviouslySelected.reset();
}

// --- texts -------------------------------------------------------------------------------

void TCustomVellumStringTree::DoGetText(PVellumNode Node, TColumnIndex Column, TVSTTextType TextType,
                                        std::string& Text) {
  if (OnGetText) OnGetText(this, Node, Column, TextType, Text);
}

std::string TCustomVellumStringTree::GetText(PVellumNode Node, TColumnIndex Column) {
  if (!Node || Node == RootNode()) return {};
  // The handler is to see an initialized node. It receives the default text as its starting value,
  // so a cell it leaves alone shows that default.
  if (!Node->States.Contains(vsInitialized)) InitNode(Node);
  std::string Text = FDefaultText;
  DoGetText(Node, Column, ttNormal, Text);
  return Text;
}

std::string TCustomVellumStringTree::GetStaticText(PVellumNode Node, TColumnIndex Column) {
  if (!Node || Node == RootNode()) return {};
  if (!Node->States.Contains(vsInitialized)) InitNode(Node);
  // Static text starts empty: the default text stands in for normal text only.
  std::string Text;
  DoGetText(Node, Column, ttStatic, Text);
  return Text;
}

void TCustomVellumStringTree::SetDefaultText(const std::string& Value) {
  if (Value == FDefaultText) return;
  FDefaultText = Value;
  // Every cell without its own text shows the new one at a new width.
  ClearAllCachedWidths();
  Invalidate();
}

// --- measuring -----------------------------------------------------------------------------

int32_t TCustomVellumStringTree::TextWidth(std::string_view Text, const TVellumFont& Font) const {
  // Measuring goes through the host's window; without a handle, widths and line heights are 0.
  if (Text.empty() || !HandleAllocated()) return 0;
  return Host()->TextExtent(Text, Font).Width;
}

int32_t TCustomVellumStringTree::LineHeight(const TVellumFont& Font) const {
  return HandleAllocated() ? Host()->TextExtent("Ag", Font).Height : 0;
}

uint32_t TCustomVellumStringTree::CachedWidth(PVellumNode Node) const {
  if (!Node) return 0;
  uint32_t Width = 0;
  // The slot is a raw byte offset into the node's memory, so it is copied bytewise and needs
  // neither alignment nor a typed object there.
  std::memcpy(&Width, reinterpret_cast<const uint8_t*>(Node) + FWidthCacheOffset, sizeof Width);
  return Width;
}

void TCustomVellumStringTree::SetCachedWidth(PVellumNode Node, uint32_t Width) {
  std::memcpy(reinterpret_cast<uint8_t*>(Node) + FWidthCacheOffset, &Width, sizeof Width);
}

void TCustomVellumStringTree::ClearAllCachedWidths() {
  for (PVellumNode Run = GetFirstNoInit(); Run; Run = GetNextNoInit(Run)) SetCachedWidth(Run, 0);
}

void TCustomVellumStringTree::DoPaintText(PVellumNode Node, TVellumCanvas* Canvas, TColumnIndex Column,
                                          TVSTTextType TextType, TVellumFont& Font) {
  if (OnPaintText) OnPaintText(this, Canvas, Node, Column, TextType, Font);
}

int32_t TCustomVellumStringTree::DoTextMeasuring(TVellumCanvas* Canvas, PVellumNode Node, TColumnIndex Column,
                                                 const std::string& Text, const TVellumFont& Font) {
  int32_t Width = 0, Height = 0;
  if (Node->States.Contains(vsMultiline)) {
    int32_t Left = 0, Right = 0;
    bool Fixed = false;
    // Multiline text wraps at the column's width, or at the client width when the column has no
    // extent. The result is then the widest line, not the full text.
    const int32_t Available = GetColumnExtent(Column, Left, Right, Fixed) ? Right - Left : ClientWidth();
    const std::vector<std::string> Lines = WrapText(Text, Available, Font);
    for (const std::string& Line : Lines) Width = std::max(Width, TextWidth(Line, Font));
    Height = static_cast<int32_t>(Lines.size()) * LineHeight(Font);
  } else {
    Width = TextWidth(Text, Font);
    Height = LineHeight(Font);
  }
  if (OnMeasureTextWidth) OnMeasureTextWidth(this, Canvas, Node, Column, Text, Width);
  // The height is worked out for this handler; the caller gets the width alone.
  if (OnMeasureTextHeight) OnMeasureTextHeight(this, Canvas, Node, Column, Text, Height);
  return Width;
}

int32_t TCustomVellumStringTree::CalculateTextWidth(TVellumCanvas* Canvas, PVellumNode Node, TColumnIndex Column,
                                                    const std::string& Text) {
  // Both side margins count even for an empty cell, so with a margin of 4 an empty text is 8 wide
  // and a text of 30 is 38.
  int32_t Width = 2 * TextMargin();
  if (!Text.empty()) {
    // The paint handler works on a copy of the tree's font, and the text is measured in whatever
    // font it leaves there.
    TVellumFont CellFont = Font();
    DoPaintText(Node, Canvas, Column, ttNormal, CellFont);
    Width += DoTextMeasuring(Canvas, Node, Column, Text, CellFont);
  }
  return Width;
}

int32_t TCustomVellumStringTree::DoGetNodeWidth(PVellumNode Node, TColumnIndex Column, TVellumCanvas* Canvas) {
  if (!Node || Node == RootNode()) return 0;
  int32_t Left = 0, Right = 0;
  bool Fixed = false;
  // A multiline cell fills its column, so the column's width is the answer and no text is fetched.
  if (Node->States.Contains(vsMultiline) && Column >= 0 && GetColumnExtent(Column, Left, Right, Fixed))
    return Right - Left;
  // A node has one cache slot and it belongs to the main column; other columns are measured at
  // each call. Storing their widths here would corrupt the main column's.
  if (Column != Header().MainColumn) return CalculateTextWidth(Canvas, Node, Column, GetText(Node, Column));
  uint32_t Width = CachedWidth(Node);
  if (Width == 0) {
    // A measuring handler may drive the width below zero; without the clamp it would turn into a
    // huge unsigned value. A result of 0 reads as not measured and is computed again next time.
    Width = static_cast<uint32_t>(std::max(0, CalculateTextWidth(Canvas, Node, Column, GetText(Node, Column))));
    SetCachedWidth(Node, Width);
  }
  return static_cast<int32_t>(Width);
}

int32_t TCustomVellumStringTree::DoGetNodeExtraWidth(PVellumNode Node, TColumnIndex Column, TVellumCanvas* Canvas) {
  if (!Node || Node == RootNode()) return 0;
  // Static text takes room only beside single-line text that is not centred, and only with its
  // option on.
  if (Alignment() == taCenter || Node->States.Contains(vsMultiline) ||
      !StringTreeOptions().StringOptions().Contains(toShowStaticText))
    return 0;
  const std::string Static = GetStaticText(Node, Column);
  if (Static.empty()) return 0;
  TVellumFont StaticFont = Font();
  DoPaintText(Node, Canvas, Column, ttStatic, StaticFont);
  // One margin is added here, since CalculateTextWidth already counts two for the normal text.
  return DoTextMeasuring(Canvas, Node, Column, Static, StaticFont) + TextMargin();
}

std::vector<std::string> TCustomVellumStringTree::WrapText(const std::string& Text, int32_t Width,
                                                           const TVellumFont& Font) const {
  // The text utilities break between words and inside words too wide for
  // a line; the line breaks the text holds are kept here.
  struct TFontMeasurer : TTextMeasurer {
    const TCustomVellumStringTree& Tree;
    const TVellumFont& Font;
    TFontMeasurer(const TCustomVellumStringTree& T, const TVellumFont& F) : Tree(T), Font(F) {}
    TSize TextExtent(std::string_view Line) const override {
      return Tree.HandleAllocated() ? Tree.Host()->TextExtent(Line, Font) : TSize{};
    }
  } Measurer(*this, Font);
  std::vector<std::string> Lines;
  size_t Start = 0;
  for (;;) {
    // Splits at line feeds and drops a carriage return before them. "a\r\nb\n" gives "a", "b" and
    // an empty last line; an empty text gives one empty line, so the result always has at least
    // one.
    const size_t End = Text.find('\n', Start);
    std::string_view Paragraph(Text.data() + Start, (End == std::string::npos ? Text.size() : End) - Start);
    if (!Paragraph.empty() && Paragraph.back() == '\r') Paragraph.remove_suffix(1);
    // An empty paragraph skips the wrapping but still takes a line.
    const std::string Wrapped =
        Paragraph.empty() ? std::string() : WrapString(Measurer, Paragraph, TRect{0, 0, Width, 0}, false, dtSingleLine);
    // WrapString marks its breaks with "\r\n", so its result is cut apart again: in "one\r\ntwo"
    // the break is at 3 and the next piece starts at 5.
    for (size_t From = 0;;) {
      const size_t Break = Wrapped.find("\r\n", From);
      Lines.emplace_back(Wrapped.substr(From, Break == std::string::npos ? std::string::npos : Break - From));
      if (Break == std::string::npos) break;
      From = Break + 2;
    }
    if (End == std::string::npos) break;
    Start = End + 1;
  }
  return Lines;
}

int32_t TCustomVellumStringTree::ComputeNodeHeight(TVellumCanvas* Canvas, PVellumNode Node, TColumnIndex Column,
                                                   const std::string& S) {
  if (!Node || Node == RootNode()) return 0;
  // An empty S stands for the cell's own text.
  const std::string Text = S.empty() ? GetText(Node, Column) : S;
  int32_t Left = 0, Right = 0;
  bool Fixed = false;
  int32_t Width = 0;
  if (GetColumnExtent(Column, Left, Right, Fixed)) {
    TRect Cell{Left, 0, Right, 0};
    TColumnIndex Next = NoColumn;
    // Lets the cell grow over empty right neighbours first, so the text wraps at the width it is
    // painted in. Next is needed for the call but not used.
    AdjustPaintCellRect(Node, Column, Cell, Next);
    Width = static_cast<int32_t>(Cell.Width()) - TextMargin() - Margin();
    if (Column == Header().MainColumn) {
      const auto Paint = TreeOptions().PaintOptions();
      // Indentation takes room in the main column only. With a node level of 2, toShowRoot and an
      // indent of 18, that is 3 * 18 = 54 pixels; toFixedIndent makes it 18 at any depth.
      const uint32_t Levels = Paint.Contains(toFixedIndent)
                                  ? 1
                                  : GetNodeLevel(Node) + (Paint.Contains(toShowRoot) ? 1 : 0);
      Width -= static_cast<int32_t>(Levels * Indent());
    }
  } else {
    Width = ClientWidth();
  }
  TVellumFont CellFont = Font();
  DoPaintText(Node, Canvas, Column, ttNormal, CellFont);
  // Deep indentation can exceed a narrow column, hence the floor of 0. The text is wrapped whether
  // or not the node is marked vsMultiline.
  int32_t Height = static_cast<int32_t>(WrapText(Text, std::max(Width, 0), CellFont).size()) * LineHeight(CellFont);
  // One more pixel row for the grid line.
  if (TreeOptions().PaintOptions().Contains(toShowHorzGridLines)) ++Height;
  return Height;
}

// --- cells -----------------------------------------------------------------------------------

bool TCustomVellumStringTree::ColumnIsEmpty(PVellumNode Node, TColumnIndex Column) {
  // GetText includes the default text, so a non-empty default keeps an untouched cell from being
  // spanned over. For an empty text the base class decides.
  if (!GetText(Node, Column).empty()) return false;
  return TBaseVellumTree::ColumnIsEmpty(Node, Column);
}

void TCustomVellumStringTree::AdjustPaintCellRect(PVellumNode Node, TColumnIndex Column, TRect& CellRect,
                                                  TColumnIndex& NextColumn) {
  const TVellumTreeColumns& Columns = Header().Columns();
  NextColumn = Columns.IsValidColumn(Column) ? Columns.GetNextVisibleColumn(Column) : InvalidColumn;
  // Only a cell that reads left to right runs on into its right neighbours.
  if (!TreeOptions().AutoOptions().Contains(toAutoSpanColumns) || NextColumn < 0 || UseRightToLeftAlignment()) return;
  // NextColumn ends at the first visible column not swallowed, or below zero when none is left.
  // With widths 50, 30 and 40 and only the middle cell empty, cell 0 grows by 30 and NextColumn is
  // 2.
  while (NextColumn >= 0 && ColumnIsEmpty(Node, NextColumn)) {
    CellRect.Right += Columns[NextColumn].Width();
    NextColumn = Columns.GetNextVisibleColumn(NextColumn);
  }
}

// --- selection restored by text ----------------------------------------------------------------

bool TCustomVellumStringTree::RestoringSelection() const {
  // The keys are texts, so without a handler there is nothing to recognise a row by.
  return OnGetText && TreeOptions().SelectionOptions().Contains(toRestoreSelection);
}

std::string TCustomVellumStringTree::RestoreKey(PVellumNode Node) {
  std::string Text;
  // Asks the handler directly, for column 0 whatever the main column is. The default text is left
  // out, otherwise all rows without a text of their own would share it as a key.
  DoGetText(Node, 0, ttNormal, Text);
  return Text;
}

void TCustomVellumStringTree::RememberSelected(const std::vector<PVellumNode>& Added) {
  // The lock is set while AddChild restores a row. Without it the first restored row would look
  // like a fresh selection, one selected and one added, and clear the texts still waiting for
  // their rows.
  if (Added.empty() || !RestoringSelection() || TreeStates().Contains(tsPreviouslySelectedLocked)) return;
  if (!FPreviouslySelected) FPreviouslySelected = std::make_unique<std::set<std::string>>();
  // A selection that starts afresh forgets the old one.
  if (SelectedCount() == Added.size()) FPreviouslySelected->clear();
  for (PVellumNode Node : Added) {
    std::string Key = RestoreKey(Node);
    // A row without a text would bring back every row without one.
    if (!Key.empty()) FPreviouslySelected->insert(std::move(Key));
  }
}

void TCustomVellumStringTree::AddToSelection(PVellumNode Node) {
  // The base class may leave the selection as it was, so only a real change from unselected to
  // selected is remembered.
  const bool Was = GetSelected(Node);
  TBaseVellumTree::AddToSelection(Node);
  if (!Was && GetSelected(Node)) RememberSelected({Node});
}

void TCustomVellumStringTree::AddToSelection(const PVellumNode* Nodes, uint32_t Count, bool ForceInsert) {
  // Collected before the base call, because afterwards new rows cannot be told from those selected
  // earlier. Candidates that did not become selected are dropped again below.
  std::vector<PVellumNode> Candidates;
  if (RestoringSelection())
    for (uint32_t I = 0; I < Count; ++I)
      if (Nodes[I] && !GetSelected(Nodes[I])) Candidates.push_back(Nodes[I]);
  TBaseVellumTree::AddToSelection(Nodes, Count, ForceInsert);
  std::erase_if(Candidates, [this](PVellumNode N) { return !GetSelected(N); });
  RememberSelected(Candidates);
}

void TCustomVellumStringTree::RemoveFromSelection(PVellumNode Node) {
  const bool Was = GetSelected(Node);
  TBaseVellumTree::RemoveFromSelection(Node);
  if (!Was || GetSelected(Node) || !FPreviouslySelected || !RestoringSelection()) return;
  // Rows with equal texts share one key, so deselecting one forgets the text for all of them. When
  // the last row goes, the whole set is cleared, including texts whose rows have not come back.
  if (SelectedCount() > 0)
    FPreviouslySelected->erase(RestoreKey(Node));
  else
    FPreviouslySelected->clear();
}

PVellumNode TCustomVellumStringTree::AddChild(PVellumNode Parent, void* UserData) {
  PVellumNode Node = TBaseVellumTree::AddChild(Parent, UserData);
  if (!Node || !FPreviouslySelected || FPreviouslySelected->empty() || !RestoringSelection()) return Node;
  // OnGetText runs for the new node before AddChild returns, so a handler cannot count on data the
  // caller fills in afterwards; UserData is already passed on.
  if (FPreviouslySelected->count(RestoreKey(Node))) {
    DoStateChange({tsPreviouslySelectedLocked});
    // The lock must come off when selecting throws as well, or later selections would no longer be
    // remembered.
    try {
      AddToSelection(Node);
    } catch (...) {
      DoStateChange({}, {tsPreviouslySelectedLocked});
      throw;
    }
    DoStateChange({}, {tsPreviouslySelectedLocked});
    // A refill selects its rows again one by one; finding the first
    // selected row walks the list, so inside a bracket that is done once,
    // at its end, and after its sort.
    if (UpdateCount() > 0)
      FScrollToRestoredSelection = true;
    else
      ScrollIntoView(GetFirstSelected(), false);
  }
  return Node;
}

void TCustomVellumStringTree::DoUpdating(TVellumUpdateState State) {
  TBaseVellumTree::DoUpdating(State);
  if (State != usEnd || !FScrollToRestoredSelection) return;
  // Cleared before the scroll, so an update bracket ending inside it does not scroll a second
  // time.
  FScrollToRestoredSelection = false;
  ScrollIntoView(GetFirstSelected(), false);
}

std::vector<std::string> TCustomVellumStringTree::PreviouslySelectedTexts() const {
  // Empty until a selection has first been remembered; after that the texts come sorted and
  // without duplicates, as the set holds them.
  if (!FPreviouslySelected) return {};
  return {FPreviouslySelected->begin(), FPreviouslySelected->end()};
}

// --- invalidation --------------------------------------------------------------------------------

void TCustomVellumStringTree::InvalidateNode(PVellumNode Node) {
  if (Node && Node != RootNode()) {
    // Both measurements may rest on the old content, so the width is dropped and the height is
    // marked as not measured.
    SetCachedWidth(Node, 0);
    Node->States.Exclude(vsHeightMeasured);
  }
  TBaseVellumTree::InvalidateNode(Node);
}

void TCustomVellumStringTree::ReinitNode(PVellumNode Node, bool Recursive) {
  if (Node && Node != RootNode()) SetCachedWidth(Node, 0);
  TBaseVellumTree::ReinitNode(Node, Recursive);
}

void TCustomVellumStringTree::MainColumnChanged() {
  // The cached widths belong to the column that was the main one until now.
  ClearAllCachedWidths();
  TBaseVellumTree::MainColumnChanged();
}

void TCustomVellumStringTree::FontChanged() {
  TBaseVellumTree::FontChanged();
  // The ellipsis width is a stored measurement too and has to follow the font along with the node
  // widths.
  FEllipsisWidth = TextWidth("...", Font());
  ClearAllCachedWidths();
}

// --- search and hints ------------------------------------------------------------------------------

int32_t TCustomVellumStringTree::DoIncrementalSearch(PVellumNode Node, const std::string& Text) {
  // With a handler the base class does the comparison. Otherwise 0 means a match: the focused
  // column's text must begin with Text, case included, so "Ap" finds "Apple" but not "apple".
  if (OnIncrementalSearch) return TBaseVellumTree::DoIncrementalSearch(Node, Text);
  return GetText(Node, FocusedColumn()).starts_with(Text) ? 0 : 1;
}

std::string TCustomVellumStringTree::DoGetNodeHint(PVellumNode Node, TColumnIndex Column) {
  // A node hint starts from the control's own hint, which the handler may replace. The tooltip
  // below starts empty instead, and without a handler shows the cell's text.
  std::string Result = Hint();
  if (OnGetHint) OnGetHint(this, Node, Column, Result);
  return Result;
}

std::string TCustomVellumStringTree::DoGetNodeTooltip(PVellumNode Node, TColumnIndex Column) {
  if (!OnGetHint) return GetText(Node, Column);
  std::string Result;
  OnGetHint(this, Node, Column, Result);
  return Result;
}

// --- filter ------------------------------------------------------------------------------------------

void TCustomVellumStringTree::FilterByText(const std::string& Text) {
  BeginUpdate();
  try {
    if (Text.empty()) {
      // An empty filter shows every filtered node again, including those hidden by other means
      // than this method.
      for (PVellumNode Run = GetFirstNoInit(); Run; Run = GetNextNoInit(Run))
        if (Run->States.Contains(vsFiltered)) SetIsFiltered(Run, false);
    } else {
      const std::string Folded = Meterix::Platform::UnicodeLower(Text);
      // A tree without header columns is still searched, in column 0.
      const TColumnIndex Columns = std::max<TColumnIndex>(Header().ColumnCount(), 1);
      std::string Cell;
      for (PVellumNode Run = GetFirst(); Run; Run = GetNext(Run)) {
        bool Match = false;
        for (TColumnIndex C = 0; C < Columns && !Match; ++C) {
          // The handler may leave the string untouched; without the clear, the previous cell's
          // text would be matched again. The default text is not searched.
          Cell.clear();
          DoGetText(Run, C, ttNormal, Cell);
          Match = Meterix::Platform::UnicodeLower(Cell).find(Folded) != std::string::npos;
        }
        // Filtering by "app" hides "Fruit" first; its child "Apple" then matches, and the climb to
        // the root shows "Fruit" again. A sibling "Pear" stays hidden.
        if (Match) {
          // Parents come first: one hidden for its own text shows again
          // for a matching descendant.
          for (PVellumNode Up = Run; Up && Up != RootNode(); Up = Up->Parent)
            if (Up->States.Contains(vsFiltered)) SetIsFiltered(Up, false);
        } else if (!Run->States.Contains(vsFiltered)) {
          SetIsFiltered(Run, true);
        }
      }
    }
  } catch (...) {
    // Handlers run inside the loop and may throw; the bracket must be closed on that path too, or
    // the tree would stay in its update state.
    EndUpdate();
    throw;
  }
  EndUpdate();
}

// --- the published form ------------------------------------------------------------------------------

void TCustomVellumStringTree::DoNodeDblClick(const THitInfo& HitInfo) {
  // Double clicks beside the item or on its checkbox end here and do not reach the base class.
  if (HitInfo.HitNode && HitInfo.HitPositions.Contains(hiOnItem) && !HitInfo.HitPositions.Contains(hiOnItemCheckbox))
    TBaseVellumTree::DoNodeDblClick(HitInfo);
}

}  // namespace Vellum
