// The graph window's application list; see processes.h.
#include "shell/processes.h"

#include "core/settings/formatter.h"
#include "core/settings/settings.h"
#include "platform/os/system_color.h"
#include "shell/process_icon_cache.h"
#include "shell/readable_ink.h"

namespace Meterix {

using namespace Vellum;

namespace {

const char* const ReceivedMark = "\u25BC";  // ▼
const char* const SentMark = "\u25B2";      // ▲

template <typename T>
int32_t CompareValues(const T& A, const T& B) {
  return A < B ? -1 : B < A ? 1 : 0;
}

}  // namespace

TProcesses::TProcesses(QWidget* Owner, TProcessTrack& Track, const Platform::TDesktopEntryIndex* Entries)
    : TVellumStringTree(Owner), FTrack(Track), FIcons(std::make_unique<TProcessIconCache>(this, Entries)) {
  SetImageList(FIcons.get());
}

TProcesses::~TProcesses() {
  // The tree lets go of the list before the list goes.
  SetImageList(nullptr);
}

void TProcesses::Refresh() {
  BeginUpdate();
  try {
    FRates.Update(FTrack);
    SetRootNodeCount(static_cast<uint32_t>(FRates.Count()));
    // Every node takes the row at its position again: the rows are new.
    ReinitChildren(nullptr, true);
  } catch (...) {
    EndUpdate();
    throw;
  }
  EndUpdate();
}

const TProcessRateItem* TProcesses::GetItem(PVellumNode Node) {
  return Node ? GetNodeObjectAs<const TProcessRateItem>(Node) : nullptr;
}

const TProcessRateItem* TProcesses::GetSelectedItem() { return GetItem(GetFirstSelected()); }

void TProcesses::DoInitNode(PVellumNode Parent, PVellumNode Node, TVellumNodeInitStates& InitStates) {
  TVellumStringTree::DoInitNode(Parent, Node, InitStates);
  const int Row = static_cast<int>(Node->Index);
  SetNodeObject(Node, Row < FRates.Count() ? FRates.Items[static_cast<size_t>(Row)].get() : nullptr);
}

void TProcesses::DoGetText(PVellumNode Node, TColumnIndex Column, TVSTTextType TextType, std::string& Text) {
  const TProcessRateItem* Item = GetItem(Node);
  if (!Item) return;
  // Raw export wants the plain number of bytes per second; everything else
  // reads as on screen.
  const bool Raw = TextType == ttExportRaw;
  switch (Column) {
    case ColApplication:
      Text = Item->Description;
      break;
    case ColDownload:
      Text = Raw ? std::to_string(Item->RateIn) : Formatter().FormatRate(Item->RateIn, ReceivedMark);
      break;
    case ColUpload:
      Text = Raw ? std::to_string(Item->RateOut) : Formatter().FormatRate(Item->RateOut, SentMark);
      break;
    default:
      Text.clear();
  }
}

void TProcesses::DoPaintText(PVellumNode Node, TVellumCanvas* Canvas, TColumnIndex Column, TVSTTextType TextType,
                             TVellumFont& Font) {
  TVellumStringTree::DoPaintText(Node, Canvas, Column, TextType, Font);
  if (!Canvas) return;
  if (ShowsSelection(Node, Column)) {
    // The selection's ground is a palette colour, focused or not; its text
    // takes the palette's partner, never the list's own text colour (white
    // on the light grey of an unfocused selection) nor a rate's colour, and
    // black or white where the palette's pair itself reads poorly.
    const bool Active = SelectionActive();
    const auto Resolved = [](Platform::TColor C) {
      const Platform::TRGB RGB = Platform::ColorToRGB(Platform::ResolveSystemColor(C));
      return QColor(RGB.R, RGB.G, RGB.B);
    };
    const QColor Ground = Resolved(Active ? Colors().FocusedSelectionColor() : Colors().UnfocusedSelectionColor());
    const QColor Ink =
        ReadableInk(Resolved(Active ? Colors().Get(ciSelectionTextColor) : Platform::clBtnText), Ground);
    Canvas->FontColor = Platform::RGBToColor(uint8_t(Ink.red()), uint8_t(Ink.green()), uint8_t(Ink.blue()));
    return;
  }
  if (Column == ColDownload) Canvas->FontColor = Settings().RecvColor;
  else if (Column == ColUpload) Canvas->FontColor = Settings().SendColor;
}

// The painter's own rule for a cell drawn on the selection's ground.
bool TProcesses::ShowsSelection(PVellumNode Node, TColumnIndex Column) const {
  if (!Node || !GetSelected(Node)) return false;
  return Column == FocusedColumn() || TreeOptions().SelectionOptions().Contains(toFullRowSelect);
}

// Focused, the selection has the focused colours; so does a popup list.
bool TProcesses::SelectionActive() const {
  return (Host() && Host()->Focused()) || TreeOptions().PaintOptions().Contains(toPopupMode);
}

TVellumImageList* TProcesses::DoGetImageIndex(PVellumNode Node, TVellumImageKind Kind, TColumnIndex Column,
                                              bool& Ghosted, int32_t& Index) {
  TVellumImageList* List = TVellumStringTree::DoGetImageIndex(Node, Kind, Column, Ghosted, Index);
  if (Column != ColApplication || (Kind != ikNormal && Kind != ikSelected)) return List;
  const TProcessRateItem* Item = GetItem(Node);
  if (!Item) return List;
  // Asked at every paint: the cache may have started over since the last.
  Index = FIcons->GetImageIndex(Item->Path);
  return AsTreeImages(FIcons.get());
}

int32_t TProcesses::DoCompare(PVellumNode Node1, PVellumNode Node2, TColumnIndex Column) {
  const TProcessRateItem* A = GetItem(Node1);
  const TProcessRateItem* B = GetItem(Node2);
  if (!A || !B) return CompareValues(A != nullptr, B != nullptr);
  switch (Column) {
    case ColApplication:
      // Ordinal, character by character: names are not numbered things.
      return CompareValues(A->Description, B->Description);
    case ColDownload:
      return CompareValues(A->RateIn, B->RateIn);
    case ColUpload:
      return CompareValues(A->RateOut, B->RateOut);
    default:
      return 0;
  }
}

}  // namespace Meterix
