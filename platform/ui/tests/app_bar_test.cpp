// Where a docked band goes and which strut reserves it, on monitor layouts
// written out by hand: other docks on the same edge, docks of another
// monitor, legacy-sized ranges, and monitors whose edge is not the root
// window's edge.  The X side (types, properties, re-docking) is exercised
// against a real window manager by the graph window's X11 test.
#include "platform/ui/app_bar.h"

#include <gtest/gtest.h>

namespace Meterix::Platform {
namespace {

TStrut Bottom(uint32_t Size, uint32_t From, uint32_t To) {
  TStrut S{};
  S[3] = Size;
  S[10] = From;
  S[11] = To;
  return S;
}

TStrut Top(uint32_t Size, uint32_t From, uint32_t To) {
  TStrut S{};
  S[2] = Size;
  S[8] = From;
  S[9] = To;
  return S;
}

TEST(AppBar, QueryPositionStaysInsideOtherDocksOfItsEdge) {
  const QRect Left(0, 0, 1920, 1080), Right(1920, 0, 1280, 1024);
  const QSize Root(3200, 1080);
  struct TCase {
    const char* Name;
    TAppBarEdge Edge;
    QRect Monitor;
    std::vector<TStrut> Others;
    QRect Expected;
  };
  const TCase Cases[] = {
      {"bottom, nothing else", TAppBarEdge::Bottom, Left, {}, QRect(0, 1020, 1920, 60)},
      {"top, nothing else", TAppBarEdge::Top, Left, {}, QRect(0, 0, 1920, 60)},
      {"bottom above a 30 px panel", TAppBarEdge::Bottom, Left, {Bottom(30, 0, 1919)}, QRect(0, 990, 1920, 60)},
      {"top below a 30 px panel", TAppBarEdge::Top, Left, {Top(30, 0, 1919)}, QRect(0, 30, 1920, 60)},
      {"the taller of two panels wins", TAppBarEdge::Bottom, Left, {Bottom(30, 0, 999), Bottom(45, 1000, 1919)},
       QRect(0, 975, 1920, 60)},
      {"a panel on the top edge does not move a bottom bar", TAppBarEdge::Bottom, Left, {Top(30, 0, 1919)},
       QRect(0, 1020, 1920, 60)},
      {"a panel of the other monitor is ignored", TAppBarEdge::Bottom, Left, {Bottom(100, 1920, 3199)},
       QRect(0, 1020, 1920, 60)},
      {"one pixel of overlap counts", TAppBarEdge::Bottom, Left, {Bottom(30, 1919, 3199)}, QRect(0, 990, 1920, 60)},
      // The right monitor ends 56 pixels above the root's bottom: a strut of
      // 86 from the root's edge is a 30-pixel panel on it.
      {"short monitor above its panel", TAppBarEdge::Bottom, Right, {Bottom(86, 1920, 3199)},
       QRect(1920, 934, 1280, 60)},
      {"a strut deeper than the monitor keeps the band on it", TAppBarEdge::Top, Left, {Top(1070, 0, 1919)},
       QRect(0, 1020, 1920, 60)},
  };
  for (const auto& C : Cases) EXPECT_EQ(AppBarQueryPos(C.Edge, C.Monitor, 60, Root, C.Others), C.Expected) << C.Name;
}

TEST(AppBar, StrutReservesTheBandFromTheRootEdgeOrNotAtAll) {
  const QSize Root(3200, 1080);
  struct TCase {
    const char* Name;
    TAppBarEdge Edge;
    QRect Bar, Monitor;
    TStrut Expected;
  };
  const TCase Cases[] = {
      {"bottom of the root", TAppBarEdge::Bottom, QRect(0, 990, 1920, 60), QRect(0, 0, 1920, 1080),
       Bottom(90, 0, 1919)},
      {"top of the root, below a panel", TAppBarEdge::Top, QRect(1920, 30, 1280, 60), QRect(1920, 0, 1280, 1024),
       Top(90, 1920, 3199)},
      {"a monitor ending above the root's bottom", TAppBarEdge::Bottom, QRect(1920, 964, 1280, 60),
       QRect(1920, 0, 1280, 1024), TStrut{}},
      {"a monitor starting below the root's top", TAppBarEdge::Top, QRect(0, 1080, 1920, 60),
       QRect(0, 1080, 1920, 1080), TStrut{}},
  };
  for (const auto& C : Cases) EXPECT_EQ(AppBarStrut(C.Edge, C.Bar, C.Monitor, Root), C.Expected) << C.Name;
}

}  // namespace
}  // namespace Meterix::Platform
