// Images of the core tree: which image a cell asks for and from which
// list, where state image, normal image and check box are placed and how
// they push the text along, the overlay over the normal image, and the
// disabled look for a disabled node or a disabled window.  The drawing
// itself belongs to the widget; a tree here records what it was asked to
// draw.
#include <gtest/gtest.h>

#include <algorithm>

#include "fake_vellum_host.h"
#include "test_tree.h"
#include "vellum/core/vellum_pixel_canvas.h"
#include "vellum/core/vellum_string_tree.h"

namespace Vellum {
namespace {

using Testing::TFakeVellumHost;

struct TImageDraw {
  TVellumImageList* List;
  int32_t Index, X, Y, Width;
  bool Disabled, Ghosted;
};

// Opaque lists: the core never looks inside them.
TVellumImageList* const ListA = reinterpret_cast<TVellumImageList*>(0x1000);
TVellumImageList* const ListB = reinterpret_cast<TVellumImageList*>(0x2000);
TVellumImageList* const ListC = reinterpret_cast<TVellumImageList*>(0x3000);

class TRecordingTree : public TCustomVellumStringTree {
 public:
  using TCustomVellumStringTree::TCustomVellumStringTree;
  std::vector<TImageDraw> Draws;
  void DrawListImage(TVellumCanvas&, TVellumImageList* List, int32_t Index, int32_t X, int32_t Y, int32_t Width,
                     bool Disabled, bool Ghosted) override {
    Draws.push_back({List, Index, X, Y, Width, Disabled, Ghosted});
  }
};

struct TFixture {
  TFakeVellumHost Host;
  TRecordingTree Tree{&Host};
  TVellumPixelCanvas Canvas{300, 100};
  TFixture() {
    Host.Tree = &Tree;
    Host.Client = {300, 100};
    Tree.SetDefaultNodeHeight(20);
    Tree.SetRootNodeCount(2);
    Tree.OnGetText = [](TBaseVellumTree*, PVellumNode, TColumnIndex, TVSTTextType, std::string& Text) {
      Text = "row";
    };
  }
  void Paint() {
    Tree.Draws.clear();
    Canvas.ClearTextDraws();
    Tree.PaintWindow(Canvas, {0, 0, 300, 100});
  }
  // Left edge of the first row's text.
  int32_t TextLeft() const {
    for (const TVellumTextDraw& D : Canvas.TextDraws())
      if (D.Rect.Top < 20) return D.Rect.Left;
    return -1;
  }
};

TEST(TreeImagesTest, DispatchAsksTheExtendedEventFirstAndDefaultsToNoImage) {
  struct TCase {
    const char* Name;
    bool Plain, Extended;
    int32_t Index;
    TVellumImageList* List;
  };
  const TCase Cases[] = {
      {"no handler", false, false, -1, nullptr},
      {"plain", true, false, 3, nullptr},
      {"extended with its list", false, true, 5, ListC},
      {"extended wins over plain", true, true, 5, ListC},
  };
  for (const TCase& C : Cases) {
    TFixture F;
    if (C.Plain)
      F.Tree.OnGetImageIndex = [](TBaseVellumTree*, PVellumNode, TVellumImageKind, TColumnIndex, bool&,
                                  int32_t& Index) { Index = 3; };
    if (C.Extended)
      F.Tree.OnGetImageIndexEx = [](TBaseVellumTree*, PVellumNode, TVellumImageKind, TColumnIndex, bool&,
                                    int32_t& Index, TVellumImageList*& List) {
        Index = 5;
        List = ListC;
      };
    bool Ghosted = false;
    int32_t Index = 99;
    EXPECT_EQ(F.Tree.DoGetImageIndex(F.Tree.GetFirst(), ikNormal, NoColumn, Ghosted, Index), C.List) << C.Name;
    EXPECT_EQ(Index, C.Index) << C.Name;
  }
}

TEST(TreeImagesTest, StateImageThenNormalImageThenText) {
  struct TCase {
    const char* Name;
    bool Images, States, Checks, RightToLeft;
    // Expected draws, in order: list and x; then the text's left edge.
    std::vector<std::pair<TVellumImageList*, int32_t>> Draws;
  };
  // Margin 4, one indent level of 18: content from 22; each image is 16
  // wide plus 2, as is the check box.
  const TCase Cases[] = {
      {"no lists: nothing", false, false, false, false, {}},
      {"normal image", true, false, false, false, {{ListA, 22}}},
      {"state and normal", true, true, false, false, {{ListB, 22}, {ListA, 40}}},
      {"check box first", true, true, true, false, {{ListB, 40}, {ListA, 58}}},
      // Mirrored: from the right edge 300 - 4 - 18.
      {"right to left", true, true, false, true, {{ListB, 278 - 16}, {ListA, 278 - 34}}},
  };
  for (const TCase& C : Cases) {
    TFixture F;
    F.Host.Rtl = C.RightToLeft;
    if (C.Images) F.Tree.SetImages(ListA);
    if (C.States) F.Tree.SetStateImages(ListB);
    if (C.Checks) {
      TVellumMiscOptions M = F.Tree.TreeOptions().MiscOptions();
      M.Include(toCheckSupport);
      F.Tree.TreeOptions().SetMiscOptions(M);
      F.Tree.SetCheckType(F.Tree.GetFirst(), ctCheckBox);
    }
    F.Tree.OnGetImageIndex = [&](TBaseVellumTree*, PVellumNode Node, TVellumImageKind Kind, TColumnIndex, bool&,
                                 int32_t& Index) {
      if (Node != F.Tree.GetFirst()) return;
      Index = Kind == ikState ? 7 : Kind == ikNormal ? 2 : -1;
    };
    F.Paint();
    ASSERT_EQ(F.Tree.Draws.size(), C.Draws.size()) << C.Name;
    const int32_t Top = F.Tree.GetGlyphAnchor(F.Tree.GetFirst(), 0, 0) - 8;
    for (size_t I = 0; I < C.Draws.size(); ++I) {
      EXPECT_EQ(F.Tree.Draws[I].List, C.Draws[I].first) << C.Name << " " << I;
      EXPECT_EQ(F.Tree.Draws[I].X, C.Draws[I].second) << C.Name << " " << I;
      EXPECT_EQ(F.Tree.Draws[I].Y, Top) << C.Name;
      EXPECT_EQ(F.Tree.Draws[I].Index, F.Tree.Draws[I].List == ListB ? 7 : 2) << C.Name;
      EXPECT_EQ(F.Tree.Draws[I].Width, 16) << C.Name;
    }
    // The text starts after the last image, as the hit tests expect.
    if (!C.RightToLeft) {
      const TRect Text = F.Tree.GetDisplayRect(F.Tree.GetFirst(), NoColumn, true);
      const int32_t After = C.Draws.empty() ? 22 : C.Draws.back().second + 16 + 2;
      EXPECT_EQ(Text.Left, After) << C.Name;
      EXPECT_GE(F.TextLeft(), After) << C.Name;
    }
  }
}

TEST(TreeImagesTest, TheRowsGlyphsLineUpWithTheImageItShows) {
  // A 30-pixel row anchored at 20 % of the room its tallest glyph leaves:
  // images 24 high, state images 16, the expand button 13.
  struct TCase {
    const char* Name;
    bool Image, StateImage;
    int32_t Anchor;
  };
  const TCase Cases[] = {
      {"normal image", true, true, 1 + 12},     // the normal image wins over the state image
      {"state image only", false, true, 3 + 8},  // MulDiv(14, 20, 100) rounds to 3
      {"no image: the button", false, false, 3 + 6},
  };
  for (const TCase& C : Cases) {
    TFixture F;
    F.Tree.SetImages(ListA);
    F.Tree.SetStateImages(ListB);
    F.Tree.SetImagesWidth(24);
    PVellumNode Row = F.Tree.GetFirst();
    F.Tree.SetNodeHeight(Row, 30);
    Row->Align = 20;
    F.Tree.AddChild(Row);
    F.Tree.OnGetImageIndex = [&](TBaseVellumTree*, PVellumNode Node, TVellumImageKind Kind, TColumnIndex, bool&,
                                 int32_t& Index) {
      if (Node != Row) return;
      if (Kind == ikNormal && C.Image) Index = 2;
      if (Kind == ikState && C.StateImage) Index = 7;
    };
    F.Paint();
    // Each image is centred on the anchor.
    for (const TImageDraw& D : F.Tree.Draws)
      EXPECT_EQ(D.Y, C.Anchor - (D.List == ListA ? 12 : 8)) << C.Name;
    EXPECT_EQ(F.Tree.Draws.size(), size_t(C.Image) + size_t(C.StateImage)) << C.Name;
    // The button hangs on the same anchor for the hit test: its top row
    // is anchor - 7 (13 high, 6 above the anchor's pixel and the odd one).
    for (int32_t Y : {C.Anchor - 7, C.Anchor - 8}) {
      THitInfo Hit;
      F.Tree.GetHitTestInfoAt(8, Y, true, Hit);
      EXPECT_EQ(Hit.HitPositions.Contains(hiOnItemButtonExact), Y == C.Anchor - 7) << C.Name << " y " << Y;
    }
  }
}

TEST(TreeImagesTest, OverlayAfterTheNormalImageAndTheDisabledLook) {
  struct TCase {
    const char* Name;
    bool NodeDisabled, WindowDisabled, Ghosted;
  };
  const TCase Cases[] = {{"enabled", false, false, false},
                         {"ghosted", false, false, true},
                         {"disabled node", true, false, false},
                         {"disabled window", false, true, false}};
  for (const TCase& C : Cases) {
    TFixture F;
    F.Tree.SetImages(ListA);
    F.Tree.SetImagesWidth(24);
    F.Host.IsEnabled = !C.WindowDisabled;
    F.Tree.SetDisabled(F.Tree.GetFirst(), C.NodeDisabled);
    F.Tree.OnGetImageIndex = [&](TBaseVellumTree*, PVellumNode Node, TVellumImageKind Kind, TColumnIndex,
                                 bool& Ghosted, int32_t& Index) {
      if (Node != F.Tree.GetFirst()) return;
      if (Kind == ikNormal) Index = 1, Ghosted = C.Ghosted;
      if (Kind == ikOverlay) Index = 4;
    };
    F.Paint();
    ASSERT_EQ(F.Tree.Draws.size(), 2u) << C.Name;
    const TImageDraw& Image = F.Tree.Draws[0];
    const TImageDraw& Overlay = F.Tree.Draws[1];
    EXPECT_EQ(Image.Index, 1);
    EXPECT_EQ(Overlay.Index, 4);
    EXPECT_EQ(Overlay.List, ListA) << "from the image's list";
    EXPECT_EQ(Overlay.X, Image.X);
    EXPECT_EQ(Overlay.Y, Image.Y);
    EXPECT_EQ(Image.Width, 24);
    const bool Disabled = C.NodeDisabled || C.WindowDisabled;
    EXPECT_EQ(Image.Disabled, Disabled) << C.Name;
    EXPECT_EQ(Overlay.Disabled, Disabled) << C.Name;
    EXPECT_EQ(Image.Ghosted, C.Ghosted) << C.Name;
  }
}

TEST(TreeImagesTest, ASelectedNodeAsksForItsSelectedImage) {
  TFixture F;
  F.Tree.SetImages(ListA);
  F.Tree.SetSelected(F.Tree.GetFirst(), true);
  std::vector<TVellumImageKind> Asked;
  F.Tree.OnGetImageIndex = [&](TBaseVellumTree*, PVellumNode Node, TVellumImageKind Kind, TColumnIndex, bool&,
                               int32_t& Index) {
    if (Node != F.Tree.GetFirst()) return;
    Asked.push_back(Kind);
    Index = Kind == ikSelected ? 8 : 1;
  };
  F.Paint();
  ASSERT_FALSE(F.Tree.Draws.empty());
  EXPECT_EQ(F.Tree.Draws[0].Index, 8);
  EXPECT_EQ(std::count(Asked.begin(), Asked.end(), ikNormal), 0);
}

TEST(TreeImagesTest, CheckBoxesOfADisabledWindowLookDisabled) {
  // Unchecked box 9, hot 10, disabled 12; checked 13, disabled 16.
  struct TCase {
    TCheckState State;
    bool WindowEnabled;
    int32_t Expected;
  };
  const TCase Cases[] = {{csUncheckedNormal, true, 9},
                         {csUncheckedNormal, false, 12},
                         {csCheckedNormal, false, 16},
                         {csCheckedPressed, false, 16}};
  for (const TCase& C : Cases) {
    TFixture F;
    PVellumNode Node = F.Tree.GetFirst();
    F.Tree.SetCheckType(Node, ctCheckBox);
    Node->CheckState = C.State;
    F.Host.IsEnabled = C.WindowEnabled;
    EXPECT_EQ(F.Tree.GetCheckImage(Node), C.Expected) << int(C.State) << " " << C.WindowEnabled;
  }
}

}  // namespace
}  // namespace Vellum
