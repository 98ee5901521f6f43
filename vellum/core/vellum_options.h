// The option sets of a tree.  Every list window runs on the defaults, so the
// defaults below are the behaviour of the program; a writer does nothing
// when the set is unchanged, and otherwise brings the tree in line (counts,
// selection, repaint), never while the tree is being loaded.
#pragma once

#include <cstdint>

#include "vellum/core/vellum_set.h"

namespace Vellum {

// Groups a tree's switches into typed sets, gives each set a default value, and keeps the current
// values in an options object tied to one tree. Reading returns a copy of a set, and a change goes
// back whole through the matching writer, which has the owner pointer at hand to reach the tree.
// The base class carries the sets shared by every tree, and the string variant adds one more
// together with its own Assign.
class TBaseVellumTree;

// Values count up from 0 in order, so toShowFilteredNodes is 19. Twenty options are more than
// sixteen bits can hold, which is why this set sits on uint32_t while the others use narrower
// words. Inserting an option in the middle renumbers those after it.
enum TVellumPaintOption : uint8_t {
  toHideFocusRect,
  toHideSelection,
  toHotTrack,
  toPopupMode,
  toShowButtons,
  toShowDropmark,
  toShowHorzGridLines,
  toShowRoot,
  toShowRootTreeLines,
  toShowTreeLines,
  toShowVertGridLines,
  toThemeAware,
  toUseBlendedImages,
  toGhostedIfUnfocused,
  toFullVertGridLines,
  toAlwaysHideSelection,
  toUseBlendedSelection,
  toChildrenAbove,
  toFixedIndent,
  toShowFilteredNodes,
};
using TVellumPaintOptions = TVellumSet<TVellumPaintOption, uint32_t>;

enum TVellumAnimationOption : uint8_t { toAnimatedToggle, toAdvancedAnimatedToggle };
using TVellumAnimationOptions = TVellumSet<TVellumAnimationOption, uint8_t>;

// Twelve options in a 16-bit set leave room for four more before the storage type has to be
// widened.
enum TVellumAutoOption : uint8_t {
  toAutoDropExpand,
  toAutoExpand,
  toAutoScroll,
  toAutoScrollOnExpand,
  toAutoSort,
  toAutoSpanColumns,
  toAutoTristateTracking,
  toAutoHideButtons,
  toAutoDeleteMovedNodes,
  toAutoChangeScale,
  toAutoFreeOnCollapse,
  toAutoBidiColumnOrdering,
};
using TVellumAutoOptions = TVellumSet<TVellumAutoOption, uint16_t>;

enum TVellumSelectionOption : uint8_t {
  toDisableDrawSelection,
  toExtendedFocus,
  toFullRowSelect,
  toLevelSelectConstraint,
  toMiddleClickSelect,
  toMultiSelect,
  toRightClickSelect,
  toSiblingSelectConstraint,
  toCenterScrollIntoView,
  toSimpleDrawSelection,
  toAlwaysSelectNode,
  toRestoreSelection,
};
using TVellumSelectionOptions = TVellumSet<TVellumSelectionOption, uint16_t>;

enum TVellumMiscOption : uint8_t {
  toCheckSupport,
  toFullRepaintOnResize,
  toGridExtensions,
  toToggleOnDblClick,
  toReadOnly,
  toVariableNodeHeight,
  toFullRowDrag,
  toNodeHeightResize,
  toNodeHeightDblClickResize,
  toReverseFullExpandHotKey,
};
using TVellumMiscOptions = TVellumSet<TVellumMiscOption, uint16_t>;

enum TVellumStringOption : uint8_t { toShowStaticText, toAutoAcceptEditChange };
using TVellumStringOptions = TVellumSet<TVellumStringOption, uint8_t>;

// These constants are the starting values of the fields below. Being constexpr they are ready
// before any tree is constructed, whatever the order of static initialisation.
inline constexpr TVellumPaintOptions DefaultPaintOptions{toHideFocusRect, toShowButtons,   toShowDropmark,
                                                         toShowRoot,      toShowTreeLines, toThemeAware,
                                                         toUseBlendedImages};
inline constexpr TVellumAnimationOptions DefaultAnimationOptions{};
inline constexpr TVellumAutoOptions DefaultAutoOptions{toAutoDropExpand,       toAutoScrollOnExpand,
                                                       toAutoSort,             toAutoTristateTracking,
                                                       toAutoDeleteMovedNodes, toAutoChangeScale};
// toMultiSelect is not included, so a tree that needs it has to add it to this set.
inline constexpr TVellumSelectionOptions DefaultSelectionOptions{toFullRowSelect, toRightClickSelect,
                                                                 toSimpleDrawSelection};
inline constexpr TVellumMiscOptions DefaultMiscOptions{toFullRepaintOnResize, toToggleOnDblClick};
inline constexpr TVellumStringOptions DefaultStringOptions{toAutoAcceptEditChange};

// The five sets every tree has.  The writers live beside the tree code they
// drive (tree_options.cpp).
class TCustomVellumTreeOptions {
 public:
  // Only stores the pointer and calls nothing on the tree, so a tree that is still under
  // construction can create its options. The sets start from their field initialisers, without
  // running a writer.
  explicit TCustomVellumTreeOptions(TBaseVellumTree* Owner) : FOwner(Owner) {}
  virtual ~TCustomVellumTreeOptions() = default;

  TBaseVellumTree* Owner() const { return FOwner; }

  // Returned by value: changing the result leaves the tree as it was.
  TVellumPaintOptions PaintOptions() const { return FPaintOptions; }
  TVellumAnimationOptions AnimationOptions() const { return FAnimationOptions; }
  TVellumAutoOptions AutoOptions() const { return FAutoOptions; }
  TVellumSelectionOptions SelectionOptions() const { return FSelectionOptions; }
  TVellumMiscOptions MiscOptions() const { return FMiscOptions; }

  // Value replaces the whole set. Passing just toHotTrack would drop toShowButtons and the other
  // defaults, so to add one option pass PaintOptions() + TVellumPaintOptions{toHotTrack}.
  void SetPaintOptions(TVellumPaintOptions Value);
  void SetAnimationOptions(TVellumAnimationOptions Value);
  void SetAutoOptions(TVellumAutoOptions Value);
  void SetSelectionOptions(TVellumSelectionOptions Value);
  void SetMiscOptions(TVellumMiscOptions Value);

  // Copies the five sets through their writers.
  virtual void Assign(const TCustomVellumTreeOptions& Source);

 private:
  // Not owned: the destructor leaves the tree alone. Plain copy assignment would take over this
  // pointer too and bypass the writers, so use Assign to carry settings from one tree to another.
  TBaseVellumTree* FOwner;
  TVellumPaintOptions FPaintOptions = DefaultPaintOptions;
  TVellumAnimationOptions FAnimationOptions = DefaultAnimationOptions;
  TVellumAutoOptions FAutoOptions = DefaultAutoOptions;
  TVellumSelectionOptions FSelectionOptions = DefaultSelectionOptions;
  TVellumMiscOptions FMiscOptions = DefaultMiscOptions;

  // Lets the tree reach the fields directly, without the writers and their effects. Friendship is
  // not inherited, so FStringOptions below stays out of its reach.
  friend class TBaseVellumTree;
};

// The text tree's options add the string set.
class TCustomStringTreeOptions : public TCustomVellumTreeOptions {
 public:
  using TCustomVellumTreeOptions::TCustomVellumTreeOptions;

  TVellumStringOptions StringOptions() const { return FStringOptions; }
  void SetStringOptions(TVellumStringOptions Value);
  // Source keeps the base type, as an override must, so it may be an object that has no string
  // set.
  void Assign(const TCustomVellumTreeOptions& Source) override;

 private:
  TVellumStringOptions FStringOptions = DefaultStringOptions;
};

class TStringTreeOptions : public TCustomStringTreeOptions {
 public:
  using TCustomStringTreeOptions::TCustomStringTreeOptions;
};

}  // namespace Vellum
