// Copying one tree's settings onto another (Assign): what a designer means
// by "make this tree look and behave like that one".  Nodes are not copied,
// only their number at the root; a tree that is read-only takes nothing.
// The window's own settings (reading direction, border, enabled state,
// focus by Tab, size limits, visibility) belong to the widget, which adds
// them through AssignWindow.
#include "vellum/core/vellum_tree.h"

namespace Vellum {

void TVellumHeader::Assign(const TVellumHeader& Source) {
  // Columns first: the main, sort and auto-size columns name them.
  Columns().Clear();
  for (TColumnIndex I = 0; I < Source.Columns().Count(); ++I) Columns().Add().Assign(Source.Columns()[I]);
  SetStyle(Source.Style());
  SetBackground(Source.Background());
  SetMinHeight(Source.MinHeight());
  SetMaxHeight(Source.MaxHeight());
  SetDefaultHeight(Source.DefaultHeight());
  SetHeight(Source.GetHeight());
  if (Source.ParentFont()) SetParentFont(true);
  else SetFont(Source.Font());
  FontColor = Source.FontColor;
  SetImages(Source.Images());
  SetImagesWidth(Source.ImagesWidth());
  SetMainColumn(Source.GetMainColumn());
  SetAutoSizeIndex(Source.AutoSizeIndex());
  SetSortColumn(Source.GetSortColumn());
  SetSortDirection(Source.GetSortDirection());
  SetOptions(Source.GetOptions());
}

void TBaseVellumTree::Assign(const TBaseVellumTree& Source) {
  if (&Source == this || FOptions->MiscOptions().Contains(toReadOnly)) return;
  BeginUpdate();
  try {
    SetAutoScrollDelay(Source.AutoScrollDelay());
    SetAutoScrollInterval(Source.AutoScrollInterval());
    SetChangeDelay(Source.ChangeDelay());
    SetCheckImageKind(Source.CheckImageKind());
    SetColor(Source.Color());
    SetColors(Source.FColors);
    SetDefaultPasteMode(Source.DefaultPasteMode());
    SetDragMode(Source.DragMode());
    SetFont(Source.Font());
    SetHintMode(Source.HintMode());
    SetHotCursor(Source.HotCursor());
    SetImages(Source.Images());
    SetStateImages(Source.StateImages());
    SetImagesWidth(Source.ImagesWidth());
    SetStateImagesWidth(Source.StateImagesWidth());
    SetIndent(Source.Indent());
    SetMargin(Source.Margin());
    SetNodeAlignment(Source.NodeAlignment());
    SetTreeOptions(*Source.FOptions);
    SetPopupMenu(Source.PopupMenu());
    SetScrollBarOptions(Source.FScrollBarOptions);
    SetShowHint(Source.ShowHint());
    SetSelectionCurveRadius(Source.SelectionCurveRadius());
    SetSelectionBlendFactor(Source.SelectionBlendFactor());
    SetEmptyListMessage(Source.EmptyListMessage());
    FHeader.Assign(Source.FHeader);
    // Height and data size first: the root's children are made with them.
    SetDefaultNodeHeight(Source.DefaultNodeHeight());
    SetNodeDataSize(Source.NodeDataSize());
    SetRootNodeCount(Source.RootNodeCount());
    AssignWindow(Source);
  } catch (...) {
    EndUpdate();
    throw;
  }
  EndUpdate();
}

}  // namespace Vellum
