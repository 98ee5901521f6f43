// Finding the panel from a screen and its work area, and the popup's place
// against each edge, on a 1000 x 800 screen at (100, 50) (a second monitor).
#include "shell/panel_placement.h"

#include <gtest/gtest.h>

namespace Meterix {
namespace {

const QRect Screen(100, 50, 1000, 800);  // columns 100..1099, rows 50..849
const QSize Popup(200, 120);

TEST(PanelPlacement, ThePanelIsTheBandOutsideTheWorkAreaNearestThePointer) {
  const struct {
    const char* Name;
    QRect WorkArea;
    QPoint Pointer;
    TPanelEdge Edge;
    QRect Rect;
  } Cases[] = {
      {"bottom panel", QRect(100, 50, 1000, 760), QPoint(500, 830), TPanelEdge::Bottom, QRect(100, 810, 1000, 40)},
      {"top panel", QRect(100, 80, 1000, 770), QPoint(500, 60), TPanelEdge::Top, QRect(100, 50, 1000, 30)},
      {"left panel", QRect(148, 50, 952, 800), QPoint(110, 400), TPanelEdge::Left, QRect(100, 50, 48, 800)},
      {"right panel", QRect(100, 50, 950, 800), QPoint(1090, 400), TPanelEdge::Right, QRect(1050, 50, 50, 800)},
      // Two panels: the one the pointer is on (or nearest to) wins.
      {"top and bottom, pointer low", QRect(100, 80, 1000, 730), QPoint(500, 700), TPanelEdge::Bottom,
       QRect(100, 810, 1000, 40)},
      {"top and bottom, pointer high", QRect(100, 80, 1000, 730), QPoint(500, 200), TPanelEdge::Top,
       QRect(100, 50, 1000, 30)},
      {"left and bottom, pointer in the corner of the left one", QRect(148, 50, 952, 760), QPoint(120, 500),
       TPanelEdge::Left, QRect(100, 50, 48, 800)},
      {"no panel", Screen, QPoint(500, 400), TPanelEdge::None, QRect()},
  };
  for (const auto& C : Cases) {
    const TPanel P = FindPanel(Screen, C.WorkArea, C.Pointer);
    EXPECT_EQ(P.Edge, C.Edge) << C.Name;
    EXPECT_EQ(P.Rect, C.Rect) << C.Name;
  }
}

// A panel known from the panel list: its edge is the screen side it lies
// against, whether or not it reserves space (the work area is not asked).
TEST(PanelPlacement, AListedPanelLiesAgainstTheSideItsCentreIsNearest) {
  const struct {
    const char* Name;
    QRect Panel;
    TPanelEdge Edge;
  } Cases[] = {
      {"full-width bottom", QRect(100, 820, 1000, 30), TPanelEdge::Bottom},
      {"short top panel at the left end", QRect(100, 50, 200, 24), TPanelEdge::Top},
      {"left column", QRect(100, 50, 40, 800), TPanelEdge::Left},
      {"right column, shorter", QRect(1060, 300, 40, 300), TPanelEdge::Right},
      {"square panel counts as horizontal", QRect(1000, 750, 100, 100), TPanelEdge::Bottom},
      {"empty rectangle", QRect(), TPanelEdge::None},
  };
  for (const auto& C : Cases) {
    const TPanel P = PanelAt(C.Panel, Screen);
    EXPECT_EQ(P.Edge, C.Edge) << C.Name;
    if (C.Edge != TPanelEdge::None) {
      EXPECT_EQ(P.Rect, C.Panel) << C.Name;
    }
  }
}

TEST(PanelPlacement, ThePopupSitsAgainstThePanelCentredOnThePointerAndKeptAlongIt) {
  const TPanel Bottom{TPanelEdge::Bottom, QRect(100, 810, 1000, 40)};
  const TPanel Top{TPanelEdge::Top, QRect(100, 50, 1000, 30)};
  const TPanel Left{TPanelEdge::Left, QRect(100, 50, 48, 800)};
  const TPanel Right{TPanelEdge::Right, QRect(1050, 50, 50, 800)};
  const struct {
    const char* Name;
    TPanel Panel;
    QPoint Pointer;
    QPoint Expected;
  } Cases[] = {
      {"bottom, centred", Bottom, QPoint(600, 830), QPoint(500, 690)},
      // The pointer near the screen's left edge: the popup's left edge stays
      // at the panel's left.
      {"bottom, near the left edge", Bottom, QPoint(120, 830), QPoint(100, 690)},
      {"bottom, near the right edge", Bottom, QPoint(1095, 830), QPoint(900, 690)},
      {"top", Top, QPoint(600, 60), QPoint(500, 80)},
      {"top, near the right edge", Top, QPoint(1099, 60), QPoint(900, 80)},
      {"left, centred", Left, QPoint(120, 400), QPoint(148, 340)},
      {"left, near the top", Left, QPoint(120, 60), QPoint(148, 50)},
      {"left, near the bottom", Left, QPoint(120, 845), QPoint(148, 730)},
      {"right", Right, QPoint(1070, 400), QPoint(850, 340)},
      {"right, near the top", Right, QPoint(1070, 55), QPoint(850, 50)},
  };
  for (const auto& C : Cases)
    EXPECT_EQ(PopupPosition(C.Panel, C.Pointer, Popup, Screen), C.Expected) << C.Name;
  // An odd width: the half is rounded down.
  EXPECT_EQ(PopupPosition(Bottom, QPoint(600, 830), QSize(201, 120), Screen), QPoint(500, 690));
  // A popup wider than a short panel starts at the panel's start.
  const TPanel Short{TPanelEdge::Bottom, QRect(100, 810, 150, 40)};
  EXPECT_EQ(PopupPosition(Short, QPoint(200, 830), Popup, Screen), QPoint(100, 690));
}

TEST(PanelPlacement, WithoutAPanelTheCornerIsAtThePointerKeptInTheWorkArea) {
  const TPanel None;
  EXPECT_EQ(PopupPosition(None, QPoint(400, 300), Popup, Screen), QPoint(400, 300));
  EXPECT_EQ(PopupPosition(None, QPoint(1090, 840), Popup, Screen), QPoint(900, 730));
  EXPECT_EQ(PopupPosition(None, QPoint(20, 10), Popup, Screen), QPoint(100, 50));
}

}  // namespace
}  // namespace Meterix
