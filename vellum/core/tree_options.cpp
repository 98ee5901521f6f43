// Option writers, the colour set, the scroll-bar settings and the tree's
// plain properties.  A writer does nothing for an unchanged value; a change
// that moves counts (showing filtered nodes) keeps them right even while the
// tree is loading, and every repaint waits until loading has finished.
#include "vellum/core/vellum_tree.h"

namespace Vellum {

using namespace Meterix::Platform;

// --- option sets ---------------------------------------------------------------

void TCustomVellumTreeOptions::SetPaintOptions(TVellumPaintOptions Value) {
  // This stands before the equality test so that the completed set is compared. Turning
  // toFixedIndent on with {toFixedIndent} stores {toFixedIndent, toShowRoot}; turning it off again
  // leaves toShowRoot as the caller passed it.
  if (FPaintOptions.Contains(toFixedIndent) != Value.Contains(toFixedIndent) && Value.Contains(toFixedIndent))
    Value.Include(toShowRoot);
  if (Value == FPaintOptions) return;
  const TVellumPaintOptions Old = FPaintOptions;
  TBaseVellumTree& Tree = *FOwner;
  // The cache worker walks by these two options: it has to be off the tree
  // before they change under it.
  if ((Old - Value + (Value - Old)).Intersects({toShowFilteredNodes, toChildrenAbove})) Tree.InterruptValidation();
  FPaintOptions = Value;
  // Has to stay above the early return below, which would skip the count changes for a tree
  // without a window. The new set is already stored here.
  if (Old.Contains(toShowFilteredNodes) != Value.Contains(toShowFilteredNodes))
    Tree.ApplyShowFilteredNodes(Value.Contains(toShowFilteredNodes));
  if (!Tree.HandleAllocated() || Tree.IsLoading()) return;
  // DoStateChange takes the states to enter first and those to leave second.
  // PaintSelectionRectangle reads tsUseThemes to choose the blended band, so the state must follow
  // the option.
  if (Old.Contains(toThemeAware) != Value.Contains(toThemeAware)) {
    if (Value.Contains(toThemeAware))
      Tree.DoStateChange({tsUseThemes});
    else
      Tree.DoStateChange({}, {tsUseThemes});
    Tree.Host()->InvalidateFrame();
  }
  // The option changes the order in which rows stand, so cached row positions no longer hold.
  if (Old.Contains(toChildrenAbove) != Value.Contains(toChildrenAbove)) Tree.InvalidateCache();
  Tree.Invalidate();
}

void TCustomVellumTreeOptions::SetAnimationOptions(TVellumAnimationOptions Value) { FAnimationOptions = Value; }

void TCustomVellumTreeOptions::SetAutoOptions(TVellumAutoOptions Value) {
  if (Value == FAutoOptions) return;
  // Worked out before the store; afterwards both sides would be equal and the repaint would never
  // come.
  const bool Span = FAutoOptions.Contains(toAutoSpanColumns) != Value.Contains(toAutoSpanColumns);
  FAutoOptions = Value;
  if (Span) FOwner->Invalidate();
}

void TCustomVellumTreeOptions::SetSelectionOptions(TVellumSelectionOptions Value) {
  if (Value == FSelectionOptions) return;
  const TVellumSelectionOptions Old = FSelectionOptions;
  FSelectionOptions = Value;
  TBaseVellumTree& Tree = *FOwner;
  // Flipping toMultiSelect either way drops the selection, but the two constraints do so only when
  // switched on: lifting one cannot make the present selection invalid. ClearSelection already
  // runs under the new options.
  if (Old.Contains(toMultiSelect) != Value.Contains(toMultiSelect) ||
      (!Old.Contains(toLevelSelectConstraint) && Value.Contains(toLevelSelectConstraint)) ||
      (!Old.Contains(toSiblingSelectConstraint) && Value.Contains(toSiblingSelectConstraint)))
    Tree.ClearSelection();
  if (Old.Contains(toExtendedFocus) && !Value.Contains(toExtendedFocus) && Tree.FFocusedColumn > 0 &&
      Tree.HandleAllocated()) {
    Tree.FFocusedColumn = Tree.FHeader.MainColumn;
    Tree.Invalidate();
  }
  // Also covers a tree without a window, which the branch above leaves out. With column 3 focused
  // and main column 0, dropping toExtendedFocus ends at column 0 in both cases; only the branch
  // above repaints.
  if (!Value.Contains(toExtendedFocus)) Tree.FFocusedColumn = Tree.FHeader.MainColumn;
}

void TCustomVellumTreeOptions::SetMiscOptions(TVellumMiscOptions Value) {
  if (Value == FMiscOptions) return;
  const TVellumMiscOptions Old = FMiscOptions;
  FMiscOptions = Value;
  TBaseVellumTree& Tree = *FOwner;
  // The options are stored by now, so a loading or windowless tree keeps them and skips only the
  // effects on the window.
  if (Tree.IsLoading() || !Tree.HandleAllocated()) return;
  if (Old.Contains(toCheckSupport) != Value.Contains(toCheckSupport)) Tree.Invalidate();
  if (Old.Contains(toFullRepaintOnResize) != Value.Contains(toFullRepaintOnResize)) Tree.Host()->RecreateWindow();
}

// Goes through the setters rather than copying fields, so each changed set brings its own side
// effects, such as new filter counts or a cleared selection.
void TCustomVellumTreeOptions::Assign(const TCustomVellumTreeOptions& Source) {
  SetPaintOptions(Source.PaintOptions());
  SetAnimationOptions(Source.AnimationOptions());
  SetAutoOptions(Source.AutoOptions());
  SetSelectionOptions(Source.SelectionOptions());
  SetMiscOptions(Source.MiscOptions());
}

void TCustomStringTreeOptions::SetStringOptions(TVellumStringOptions Value) {
  if (Value == FStringOptions) return;
  const bool Static = FStringOptions.Contains(toShowStaticText) != Value.Contains(toShowStaticText);
  FStringOptions = Value;
  if (Static) Owner()->Invalidate();
}

void TCustomStringTreeOptions::Assign(const TCustomVellumTreeOptions& Source) {
  TCustomVellumTreeOptions::Assign(Source);
  // A source without string options fails the cast, and this object's own string options then stay
  // as they are.
  if (auto* Strings = dynamic_cast<const TCustomStringTreeOptions*>(&Source)) SetStringOptions(Strings->StringOptions());
}

// Showing filtered nodes gives each of them its own row and height back;
// hiding them takes exactly that away again.
void TBaseVellumTree::ApplyShowFilteredNodes(bool Show) {
  // Each BeginUpdate needs its EndUpdate, on the exception path too, or the tree would be left in
  // its update state.
  BeginUpdate();
  try {
    InterruptValidation();
    for (PVellumNode Run = GetFirstNoInit(); Run; Run = GetNextNoInit(Run)) {
      if (!Run->States.Contains(vsFiltered)) continue;
      // The argument is inverted: Show = true passes false, meaning that the filter no longer
      // counts for this node.
      SetEffectiveFilterCounts(Run, !Show);
    }
    DoStateChange({tsUpdateHiddenChildrenNeeded});
    InvalidateCache();
  } catch (...) {
    EndUpdate();
    throw;
  }
  EndUpdate();
}

// --- colours --------------------------------------------------------------------

TColor TVellumColors::DefaultColor(TVellumColorIndex Index) {
  // Entries are matched to TVellumColorIndex by position alone, so a new index needs its colour at
  // the same place. Too many entries fail to compile; too few are silently filled with zero. Index
  // is not range-checked.
  static constexpr TColor Defaults[VellumColorCount] = {
      clGrayText,  clHighlight, clHighlight, clHighlight, clGrayText,      clGrayText, clBtnFace,
      clBtnFace,   clWindowText, clHighlight, clBtnFace,  clHighlight,     clHighlight, clHighlight,
      clGrayText,  clHighlightText, clBtnFace, clNone,    clNone};
  return Defaults[Index];
}

TVellumColors::TVellumColors(TBaseVellumTree* Owner) : FOwner(Owner) {
  // Fills the array directly, since Set would call into the owner.
  for (size_t I = 0; I < VellumColorCount; ++I) FColors[I] = DefaultColor(static_cast<TVellumColorIndex>(I));
}

void TVellumColors::Set(TVellumColorIndex Index, TColor Value) {
  if (FColors[Index] == Value) return;
  FColors[Index] = Value;
  if (FOwner->IsLoading() || !FOwner->HandleAllocated()) return;
  // The border belongs to the window's frame, not to its client area, so it needs a different
  // repaint.
  if (Index == ciBorderColor)
    FOwner->Host()->InvalidateFrame();
  else
    FOwner->Host()->InvalidateAll();
}

// Copies the colours only: the owner stays, and nothing is repainted here. SetColors adds the
// repaint.
void TVellumColors::Assign(const TVellumColors& Source) { FColors = Source.FColors; }

// These three colours have no entry in FColors. They are read from the tree on each call, so
// Assign does not carry them over.
TColor TVellumColors::BackgroundColor() const { return FOwner->Color(); }
TColor TVellumColors::HeaderFontColor() const { return FOwner->Header().FontColor; }
TColor TVellumColors::NodeFontColor() const { return FOwner->FontColor(); }

void TBaseVellumTree::SetColors(const TVellumColors& Value) {
  FColors.Assign(Value);
  if (FUpdateCount == 0) Invalidate();
}

// --- scroll-bar settings ------------------------------------------------------------

void TScrollBarOptions::RecreateOwnerWindow() {
  // Both setters store their value before calling this, so the window is made anew with the
  // setting in place.
  if (FOwner->HandleAllocated() && !FOwner->IsLoading()) FOwner->Host()->RecreateWindow();
}

void TScrollBarOptions::SetAlwaysVisible(bool Value) {
  if (Value == FAlwaysVisible) return;
  FAlwaysVisible = Value;
  RecreateOwnerWindow();
}

void TScrollBarOptions::SetScrollBars(TScrollStyle Value) {
  if (Value == FScrollBars) return;
  FScrollBars = Value;
  RecreateOwnerWindow();
}

// Two settings go through setters and may each recreate the window; the other three are plain
// copies without any repaint.
void TScrollBarOptions::Assign(const TScrollBarOptions& Source) {
  SetAlwaysVisible(Source.FAlwaysVisible);
  FHorizontalIncrement = Source.FHorizontalIncrement;
  SetScrollBars(Source.FScrollBars);
  FScrollBarStyle = Source.FScrollBarStyle;
  FVerticalIncrement = Source.FVerticalIncrement;
}

// --- plain properties ----------------------------------------------------------------

void TBaseVellumTree::SetColor(TColor Value) {
  if (Value == FColor) return;
  FColor = Value;
  TVellumTreeColumns& Columns = FHeader.Columns();
  // FColor must be stored before the columns are told, so that a column using its parent's colour
  // finds the new one.
  for (TColumnIndex I = 0; I < Columns.Count(); ++I) Columns[I].ParentColorChanged();
  Invalidate();
}

void TBaseVellumTree::SetFontColor(TColor Value) {
  if (Value == FFontColor) return;
  FFontColor = Value;
  Invalidate();
}

void TBaseVellumTree::SetAlignment(TAlignment Value) {
  if (Value == FAlignment) return;
  FAlignment = Value;
  Invalidate();
}

// The duration drives toAnimatedToggle: 0 switches it off, 200 switches it on. The other animation
// options are read back and kept.
void TBaseVellumTree::SetAnimationDuration(uint32_t Value) {
  FAnimationDuration = Value;
  TVellumAnimationOptions Animation = FOptions->AnimationOptions();
  Animation.Set(toAnimatedToggle, Value != 0);
  FOptions->SetAnimationOptions(Animation);
}

void TBaseVellumTree::SetBottomSpace(uint32_t Value) {
  if (Value == FBottomSpace) return;
  FBottomSpace = Value;
  UpdateVerticalScrollBar(true);
}

void TBaseVellumTree::SetButtonStyle(TVellumButtonStyle Value) {
  if (Value == FButtonStyle) return;
  // PaintWindow hands the style to the renderer on each paint, so storing it and repainting is
  // enough.
  FButtonStyle = Value;
  Invalidate();
}

void TBaseVellumTree::SetCheckImageKind(TCheckImageKind Value) {
  if (Value == FCheckImageKind) return;
  FCheckImageKind = Value;
  if (FUpdateCount == 0) Invalidate();
}

void TBaseVellumTree::SetEmptyListMessage(const std::string& Value) {
  if (Value == FEmptyListMessage) return;
  FEmptyListMessage = Value;
  // PaintTree shows the text only while the root has no children.
  Invalidate();
}

void TBaseVellumTree::SetImagesWidth(int32_t Value) {
  if (Value == FImagesWidth) return;
  FImagesWidth = Value;
  Invalidate();
}

void TBaseVellumTree::SetStateImagesWidth(int32_t Value) {
  if (Value == FStateImagesWidth) return;
  // Zero or less makes the painting code fall back to Scaled(16); 24 is used as it stands.
  FStateImagesWidth = Value;
  Invalidate();
}

void TBaseVellumTree::SetIncrementalSearch(TVellumIncrementalSearch Value) {
  if (Value == FIncrementalSearch) return;
  FIncrementalSearch = Value;
  // Switching search off ends the pending timer and forgets the typed text and the last hit, so no
  // node pointer is kept for a search that is over. Changing between other modes keeps all three.
  if (Value == isNone) {
    StopTimer(SearchTimer);
    FSearchBuffer.clear();
    FRemembered.LastSearchHit = nullptr;
  }
}

void TBaseVellumTree::SetIndent(uint32_t Value) {
  if (Value == FIndent) return;
  FIndent = Value;
  // The indent moves row content sideways, hence the scroll bars: at level 2 with toShowRoot there
  // are three levels, so going from 18 to 20 shifts content from 54 to 60.
  if (HandleAllocated() && !FLoading && FUpdateCount == 0) {
    UpdateScrollBars(true);
    Invalidate();
  }
}

void TBaseVellumTree::SetLineMode(TVellumLineMode Value) {
  if (Value == FLineMode) return;
  FLineMode = Value;
  // PaintTreeLines reads the mode while painting: lmBands draws only for expanded nodes and
  // ignores the computed line images.
  Invalidate();
}

void TBaseVellumTree::SetMargin(int32_t Value) {
  if (Value == FMargin) return;
  FMargin = Value;
  Invalidate();
}

void TBaseVellumTree::SetTextMargin(int32_t Value) {
  if (Value == FTextMargin) return;
  FTextMargin = Value;
  Invalidate();
}

void TBaseVellumTree::SetNodeAlignment(TVellumNodeAlignment Value) {
  if (Value == FNodeAlignment) return;
  FNodeAlignment = Value;
  Invalidate();
}

void TBaseVellumTree::SetSelectionCurveRadius(uint32_t Value) {
  if (Value == FSelectionCurveRadius) return;
  // Serves as both corner radii of the selection in EraseNodeBackground and PrepareCell; a blended
  // selection does not use it.
  FSelectionCurveRadius = Value;
  Invalidate();
}

}  // namespace Vellum
