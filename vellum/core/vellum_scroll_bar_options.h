// Scroll-bar settings of a tree.  The bar style and visibility need a new
// window to take effect, so their writers re-create it; the increments are
// read at each scroll.
#pragma once

#include <cstdint>

namespace Vellum {

class TBaseVellumTree;

enum TScrollStyle : uint8_t { ssNone, ssHorizontal, ssVertical, ssBoth, ssAutoHorizontal, ssAutoVertical, ssAutoBoth };
enum TVellumScrollBarStyle : uint8_t { sbmRegular, sbm3D };
using TVellumScrollIncrement = uint16_t;

class TScrollBarOptions {
 public:
  explicit TScrollBarOptions(TBaseVellumTree* Owner) : FOwner(Owner) {}

  TBaseVellumTree* Owner() const { return FOwner; }

  bool AlwaysVisible() const { return FAlwaysVisible; }
  TVellumScrollIncrement HorizontalIncrement() const { return FHorizontalIncrement; }
  TScrollStyle ScrollBars() const { return FScrollBars; }
  TVellumScrollBarStyle ScrollBarStyle() const { return FScrollBarStyle; }
  TVellumScrollIncrement VerticalIncrement() const { return FVerticalIncrement; }

  void SetAlwaysVisible(bool Value);
  void SetHorizontalIncrement(TVellumScrollIncrement Value) { FHorizontalIncrement = Value; }
  void SetScrollBars(TScrollStyle Value);
  void SetScrollBarStyle(TVellumScrollBarStyle Value) { FScrollBarStyle = Value; }
  void SetVerticalIncrement(TVellumScrollIncrement Value) { FVerticalIncrement = Value; }

  void Assign(const TScrollBarOptions& Source);

 private:
  void RecreateOwnerWindow();

  TBaseVellumTree* FOwner;
  bool FAlwaysVisible = false;
  TVellumScrollIncrement FHorizontalIncrement = 20;
  TScrollStyle FScrollBars = ssBoth;
  TVellumScrollBarStyle FScrollBarStyle = sbmRegular;
  TVellumScrollIncrement FVerticalIncrement = 20;
};

}  // namespace Vellum
