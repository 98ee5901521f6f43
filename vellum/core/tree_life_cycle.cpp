// The tree as a window: created, destroyed, moved to another resolution,
// scaled with its form, and told that components it refers to are gone.
//
// The resolution the layout was last adjusted for is remembered; whenever
// the font's pixels per inch differ from it (first show, another screen, a
// new font) the layout is adjusted by new / old.  A size equal to its
// default at the current resolution counts as not set: it already follows
// the resolution and is left alone, so adjusting twice for the same change
// cannot scale it twice.
#include <algorithm>
#include <cmath>

#include "vellum/core/vellum_tree.h"

namespace Vellum {

void TBaseVellumTree::WindowCreated() {
  DoStateChange({tsWindowCreating});
  const bool Themes = FOptions->PaintOptions().Contains(toThemeAware);
  DoStateChange(Themes ? TVellumTreeStates{tsUseThemes} : TVellumTreeStates{},
                Themes ? TVellumTreeStates{} : TVellumTreeStates{tsUseThemes});
  DoStateChange({}, {tsWindowCreating});
  ApplyResolution();
  if (FOptions->AutoOptions().Contains(toAutoChangeScale) && FHost) {
    // A row is never lower than the font's text.
    const int32_t TextHeight = FHost->TextExtent("Tg", FFont).Height;
    if (TextHeight > static_cast<int32_t>(FDefaultNodeHeight)) SetDefaultNodeHeight(static_cast<uint32_t>(TextHeight));
  }
  FHeader.RecalculateHeader();
  if (FHeader.GetOptions().Contains(hoAutoResize)) FHeader.AdjustAutoSize(InvalidColumn);
  UpdateScrollBars(true);
}

void TBaseVellumTree::WindowDestroyed() {
  InterruptValidation();
  StopTimer(ChangeTimer);
  StopTimer(StructureChangeTimer);
}

void TBaseVellumTree::ApplyResolution() {
  const int32_t Ppi = FontPixelsPerInch();
  if (Ppi == FAppliedPpi) return;
  const double Proportion = static_cast<double>(Ppi) / FAppliedPpi;
  // The defaults compared against are those of the new resolution.
  FAppliedPpi = Ppi;
  DoAutoAdjustLayout(Proportion, Proportion);
}

void TBaseVellumTree::DoAutoAdjustLayout(double XProportion, double YProportion) {
  auto ByX = [XProportion](int64_t V) { return static_cast<int32_t>(std::nearbyint(static_cast<double>(V) * XProportion)); };
  auto ByY = [YProportion](int64_t V) { return static_cast<int32_t>(std::nearbyint(static_cast<double>(V) * YProportion)); };
  BeginUpdate();
  try {
    if (FDefaultNodeHeight != static_cast<uint32_t>(Scaled(25))) {
      const uint32_t Old = FDefaultNodeHeight;
      SetDefaultNodeHeight(static_cast<uint32_t>(std::max(1, ByY(Old))));
    }
    // Every row follows, its totals with it.
    const uint32_t DefaultHeight = static_cast<uint32_t>(Scaled(25));
    for (PVellumNode Run = GetFirstNoInit(); Run; Run = GetNextNoInit(Run))
      if (Run->NodeHeight != DefaultHeight)
        SetNodeHeight(Run, static_cast<uint32_t>(std::max(1, ByY(Run->NodeHeight))));
    if (FIndent != static_cast<uint32_t>(Scaled(18))) SetIndent(static_cast<uint32_t>(std::max(0, ByY(FIndent))));
    if (FMargin != Scaled(4)) SetMargin(ByX(FMargin));
    if (FTextMargin != Scaled(4)) SetTextMargin(ByX(FTextMargin));
    if (FSelectionCurveRadius != 0) SetSelectionCurveRadius(static_cast<uint32_t>(std::max(0, ByX(FSelectionCurveRadius))));
    if (FDragHeight != Scaled(350)) FDragHeight = ByY(FDragHeight);
    if (FDragWidth != Scaled(200)) FDragWidth = ByX(FDragWidth);
    FButtonSize = Scaled(13);
    if (FButtonSize % 2 == 0) --FButtonSize;
    FHeader.AdjustForResolution(XProportion, YProportion);
  } catch (...) {
    EndUpdate();
    throw;
  }
  EndUpdate();
}

void TBaseVellumTree::ChangeScale(int32_t Multiplier, int32_t Divisor) {
  if (Multiplier == Divisor || Divisor == 0 || !FOptions->AutoOptions().Contains(toAutoChangeScale)) return;
  SetDefaultNodeHeight(static_cast<uint32_t>(
      std::max<int64_t>(1, static_cast<int64_t>(FDefaultNodeHeight) * Multiplier / Divisor)));
  FHeader.ChangeScale(Multiplier, Divisor);
}

void TBaseVellumTree::SetImages(TVellumImageList* Value) {
  if (Value == FImages) return;
  FImages = Value;
  if (!FDestroying) Invalidate();
}

void TBaseVellumTree::SetStateImages(TVellumImageList* Value) {
  if (Value == FStateImages) return;
  FStateImages = Value;
  if (!FDestroying) Invalidate();
}

void TBaseVellumTree::ComponentFreed(const void* Component) {
  if (!Component) return;
  if (Component == FImages) SetImages(nullptr);
  if (Component == FStateImages) SetStateImages(nullptr);
  if (Component == FHeader.Images()) FHeader.SetImages(nullptr);
  if (Component == FPopupMenu) FPopupMenu = nullptr;
}

}  // namespace Vellum
