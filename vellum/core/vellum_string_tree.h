// TCustomVellumStringTree: the tree whose cells are texts the owner hands
// out on demand (OnGetText); the widget every list window places
// (vellum/qt) is one.  This file holds the text layer without drawing: texts and
// static texts, measuring with a per-node width cache, multi-line heights,
// merging of empty cells, restoring a selection by text, the incremental
// search match, hint texts and the text filter.
//
// The width cache: 4 bytes of each node's internal area hold the measured
// width of its main-column cell, 0 meaning "not measured".  It is cleared
// for one node by InvalidateNode and ReinitNode, and for all nodes when the
// font or the main column changes - the only things the width depends on
// besides the text, which the owner announces through those two calls.
//
// The filter folds case per code point (UnicodeLower), so a Latin capital
// with a two-byte encoding matches its small letter, and no byte of a
// multi-byte sequence is ever changed on its own.
#pragma once

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "vellum/core/vellum_tree.h"

namespace Vellum {

enum TVSTTextType : uint8_t { ttNormal, ttStatic };

using TVSTGetTextEvent = std::function<void(TBaseVellumTree* Sender, PVellumNode Node, TColumnIndex Column,
                                            TVSTTextType TextType, std::string& CellText)>;
// Raised before a text is measured or drawn: the handler may change the
// font it is measured and drawn in.
using TVSTPaintTextEvent = std::function<void(TBaseVellumTree* Sender, TVellumCanvas* TargetCanvas,
                                              PVellumNode Node, TColumnIndex Column, TVSTTextType TextType,
                                              TVellumFont& Font)>;
using TVSTMeasureTextEvent = std::function<void(TBaseVellumTree* Sender, TVellumCanvas* TargetCanvas,
                                                PVellumNode Node, TColumnIndex Column, const std::string& CellText,
                                                int32_t& Extent)>;
// May shorten a text itself (Done = true) instead of the built-in "...".
using TVSTShortenStringEvent =
    std::function<void(TBaseVellumTree* Sender, TVellumCanvas* TargetCanvas, PVellumNode Node, TColumnIndex Column,
                       const std::string& S, int32_t TextSpace, std::string& Result, bool& Done)>;
// May draw a cell's text itself (DefaultDraw = false).
using TVSTDrawTextEvent =
    std::function<void(TBaseVellumTree* Sender, TVellumCanvas* TargetCanvas, PVellumNode Node, TColumnIndex Column,
                       const std::string& CellText, const TRect& CellRect, bool& DefaultDraw)>;
using TVSTGetHintEvent =
    std::function<void(TBaseVellumTree* Sender, PVellumNode Node, TColumnIndex Column, std::string& HintText)>;

// The default text of a tree made without an owner; a tree placed on a
// window starts with none.
inline constexpr const char* UnownedDefaultText = "Node";

class TCustomVellumStringTree : public TBaseVellumTree {
 public:
  // Placed: the tree sits on a window made at run time (it has an owner).
  explicit TCustomVellumStringTree(TVellumHost* Host = nullptr, bool Placed = false);
  ~TCustomVellumStringTree() override;

  // --- texts -----------------------------------------------------------------
  std::string GetText(PVellumNode Node, TColumnIndex Column);
  std::string GetStaticText(PVellumNode Node, TColumnIndex Column);
  const std::string& DefaultText() const { return FDefaultText; }
  void SetDefaultText(const std::string& Value);
  TCustomStringTreeOptions& StringTreeOptions() { return static_cast<TCustomStringTreeOptions&>(TreeOptions()); }

  // --- measuring ---------------------------------------------------------------
  // The width "..." takes in the tree's font.
  int32_t EllipsisWidth() const { return FEllipsisWidth; }
  // The cached main-column width of a node, 0 when not measured.
  uint32_t CachedWidth(PVellumNode Node) const;
  // Height of a multi-line cell: the text (the cell's own when S is empty)
  // laid out with word breaks in the cell's width.
  virtual int32_t ComputeNodeHeight(TVellumCanvas* Canvas, PVellumNode Node, TColumnIndex Column,
                                    const std::string& S = {});
  // The text cell's rectangle widened over the empty cells to its right
  // (toAutoSpanColumns); NextColumn is the first column not merged.
  void AdjustPaintCellRect(PVellumNode Node, TColumnIndex Column, TRect& CellRect, TColumnIndex& NextColumn) override;

  // --- filter, hints -------------------------------------------------------------
  // Filters every node by whether one of its cells contains Text, ignoring
  // case; an empty Text shows every node again.
  void FilterByText(const std::string& Text);
  std::string DoGetNodeHint(PVellumNode Node, TColumnIndex Column) override;
  std::string DoGetNodeTooltip(PVellumNode Node, TColumnIndex Column) override;

  // --- overrides of the base tree -------------------------------------------------
  PVellumNode AddChild(PVellumNode Parent, void* UserData = nullptr) override;
  void AddToSelection(PVellumNode Node) override;
  void AddToSelection(const PVellumNode* Nodes, uint32_t Count, bool ForceInsert = false) override;
  void RemoveFromSelection(PVellumNode Node) override;
  bool ColumnIsEmpty(PVellumNode Node, TColumnIndex Column) override;
  int32_t DoIncrementalSearch(PVellumNode Node, const std::string& Text) override;
  void InvalidateNode(PVellumNode Node) override;
  void ReinitNode(PVellumNode Node, bool Recursive) override;
  void MainColumnChanged() override;
  // A double click counts on a row's item only, never on its check box.
  void DoNodeDblClick(const THitInfo& HitInfo) override;
  // The texts remembered for restoring the selection, in order.
  std::vector<std::string> PreviouslySelectedTexts() const;

  // --- events ----------------------------------------------------------------------
  TVSTGetTextEvent OnGetText;
  TVSTPaintTextEvent OnPaintText;
  TVSTMeasureTextEvent OnMeasureTextWidth;
  TVSTMeasureTextEvent OnMeasureTextHeight;
  TVSTGetHintEvent OnGetHint;
  TVSTShortenStringEvent OnShortenString;
  TVSTDrawTextEvent OnDrawText;

  // --- dispatchers ------------------------------------------------------------------
  virtual void DoGetText(PVellumNode Node, TColumnIndex Column, TVSTTextType TextType, std::string& Text);
  virtual void DoPaintText(PVellumNode Node, TVellumCanvas* Canvas, TColumnIndex Column, TVSTTextType TextType,
                           TVellumFont& Font);
  virtual int32_t DoTextMeasuring(TVellumCanvas* Canvas, PVellumNode Node, TColumnIndex Column,
                                  const std::string& Text, const TVellumFont& Font);
  int32_t CalculateTextWidth(TVellumCanvas* Canvas, PVellumNode Node, TColumnIndex Column, const std::string& Text);
  virtual std::string DoShortenString(TVellumCanvas& Canvas, PVellumNode Node, TColumnIndex Column,
                                      const std::string& S, int32_t Width, int32_t EllipsisWidth = 0);
  virtual void DoTextDrawing(TVellumPaintInfo& PaintInfo, const std::string& Text, TRect CellRect,
                             uint32_t DrawFormat);
  // The cell's text and static text (tree_paint_text.cpp).
  void DoPaintNode(TVellumPaintInfo& PaintInfo) override;

 protected:
  int32_t DoGetNodeWidth(PVellumNode Node, TColumnIndex Column, TVellumCanvas* Canvas = nullptr) override;
  int32_t DoGetNodeExtraWidth(PVellumNode Node, TColumnIndex Column, TVellumCanvas* Canvas = nullptr) override;
  void FontChanged() override;
  void DoUpdating(TVellumUpdateState State) override;

  // The lines a text breaks into within Width pixels in Font: at line
  // breaks, between words, and inside a word too wide for a line.
  std::vector<std::string> WrapText(const std::string& Text, int32_t Width, const TVellumFont& Font) const;
  int32_t TextWidth(std::string_view Text, const TVellumFont& Font) const;
  int32_t LineHeight(const TVellumFont& Font) const;

 private:
  void PrepareTextProperties(TVellumPaintInfo& PaintInfo);
  void PaintNormalText(TVellumPaintInfo& PaintInfo, const std::string& Text);
  void PaintStaticText(TVellumPaintInfo& PaintInfo, const std::string& Text);
  void SetCachedWidth(PVellumNode Node, uint32_t Width);
  void ClearAllCachedWidths();
  bool RestoringSelection() const;
  std::string RestoreKey(PVellumNode Node);
  void RememberSelected(const std::vector<PVellumNode>& Added);

  std::string FDefaultText;
  int32_t FEllipsisWidth = 0;
  uint32_t FWidthCacheOffset = 0;
  std::unique_ptr<std::set<std::string>> FPreviouslySelected;
  // A row selected again inside an update bracket: the first selected row
  // is scrolled into view once, at the bracket's end.
  bool FScrollToRestoredSelection = false;
};


}  // namespace Vellum
