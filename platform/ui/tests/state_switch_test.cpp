// The segmented switch on the offscreen platform: segment geometry, the
// index rules, clicks (only on another segment), the action link, and the
// colours a paint puts into each segment.
#include "platform/ui/state_switch.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QMouseEvent>

namespace Meterix::Platform {
namespace {

TEST(StateSwitch, SegmentsSplitTheInsideAndTheLastTakesTheRest) {
  struct TCase {
    int Width, Border, Count;
    std::vector<std::pair<int, int>> Spans;  // left, width
  };
  // One pixel and both borders come off the width, and the division rounds down. In the first case
  // 100 - 1 - 4 = 95 is left from x = 3; 95 / 3 gives 31 each for two segments, and the last takes
  // 95 - 62 = 33.
  const TCase Cases[] = {
      {100, 2, 3, {{3, 31}, {34, 31}, {65, 33}}},
      {100, 0, 2, {{1, 49}, {50, 50}}},
      {100, 2, 1, {{3, 95}}},
      {6, 2, 3, {}},  // no room: nothing
      {100, 2, 0, {}},
  };
  for (const auto& C : Cases) {
    const std::vector<QRect> R = TStateSwitch::SegmentRects(C.Width, 30, C.Border, C.Count);
    // An assertion that stops the test, because the loop below indexes Spans by the size of R.
    ASSERT_EQ(R.size(), C.Spans.size()) << C.Width << "/" << C.Count;
    for (size_t I = 0; I < R.size(); ++I) {
      EXPECT_EQ(R[I].left(), C.Spans[I].first) << I;
      EXPECT_EQ(R[I].width(), C.Spans[I].second) << I;
      EXPECT_EQ(R[I].top(), 1 + C.Border);
      EXPECT_EQ(R[I].height(), 30 - 1 - 2 * C.Border);
    }
  }
}

TEST(StateSwitch, ItemIndexOutsideTheItemsIsRefusedAndKept) {
  TStateSwitch S;
  // The new value is compared with the current one before the range is looked at, so 0 passes on
  // an empty switch while 1 throws.
  EXPECT_NO_THROW(S.SetItemIndex(0)) << "the current value, even without items";
  EXPECT_THROW(S.SetItemIndex(1), std::out_of_range);
  S.SetItems({"Average Speed", "Maximum Speed"});
  int Clicks = 0;
  S.OnClick = [&] { ++Clicks; };
  S.SetItemIndex(1);
  EXPECT_EQ(S.ItemIndex(), 1);
  for (int Bad : {-1, 2}) {
    // Caught by hand rather than with EXPECT_THROW so that the message can be checked too.
    try {
      S.SetItemIndex(Bad);
      ADD_FAILURE() << Bad << " was accepted";
    } catch (const std::out_of_range& E) {
      EXPECT_STREQ(E.what(), "Invalid item index");
    }
    // A refused index must leave the last good one in place, not clamp to the nearest item.
    EXPECT_EQ(S.ItemIndex(), 1);
  }
  EXPECT_EQ(Clicks, 0) << "setting the index is not a click";
}

// Sends only the press, with no release after it, so the tests below expect the switch to act on
// the press itself.
void Click(QWidget& W, QPoint At, Qt::MouseButton Button = Qt::LeftButton) {
  QMouseEvent E(QEvent::MouseButtonPress, At, W.mapToGlobal(At), Button, Button, Qt::NoModifier);
  QApplication::sendEvent(&W, &E);
}

TEST(StateSwitch, ClicksSelectAnotherSegmentAndDriveTheAction) {
  TStateSwitch S;
  S.resize(100, 30);
  S.SetItems({"Off", "On"});
  QAction A;
  A.setCheckable(true);
  S.SetAction(&A);
  int Clicks = 0;
  S.OnClick = [&] { ++Clicks; };
  S.show();
  S.grab();  // a paint stores the segments the clicks are tested against
  // The link works both ways: here the action moves the switch, and in the steps below a click
  // moves the action. The first step still expects 0 clicks, so changes that come from the action
  // must not call OnClick.
  A.setChecked(true);
  EXPECT_EQ(S.ItemIndex(), 1);
  A.setChecked(false);
  EXPECT_EQ(S.ItemIndex(), 0);

  struct TStep {
    QPoint At;
    Qt::MouseButton Button;
    bool Enabled;
    int Index, Clicks;
    bool Checked;
  };
  // The rows share one switch, and each gives the state after its press, so their order matters.
  // Rows two to four press the same point, and only the left button on an enabled switch selects
  // it.
  const TStep Steps[] = {
      {{20, 15}, Qt::LeftButton, true, 0, 0, false},   // the selected segment
      {{80, 15}, Qt::RightButton, true, 0, 0, false},  // not the left button
      {{80, 15}, Qt::LeftButton, false, 0, 0, false},  // disabled
      {{80, 15}, Qt::LeftButton, true, 1, 1, true},
      {{20, 15}, Qt::LeftButton, true, 0, 2, false},
      {{99, 29}, Qt::LeftButton, true, 0, 2, false},   // on the frame, outside every segment
  };
  for (const auto& St : Steps) {
    // Set again for each step, so the disabled row does not carry over into the next one.
    S.setEnabled(St.Enabled);
    Click(S, St.At, St.Button);
    EXPECT_EQ(S.ItemIndex(), St.Index) << St.At.x();
    EXPECT_EQ(Clicks, St.Clicks) << St.At.x();
    EXPECT_EQ(A.isChecked(), St.Checked) << St.At.x();
  }
}

TEST(StateSwitch, PaintFillsTheSelectedSegmentWithTheHighlight) {
  TStateSwitch S;
  S.resize(100, 30);
  S.SetItems({"A", "B", "C"});
  // Selects the last segment, so a paint that ignored the index and highlighted the first one
  // would fail.
  S.SetItemIndex(2);
  const QPalette& P = S.palette();
  struct TCase {
    bool Enabled;
    QColor Selected, Other;
  };
  // The colour groups are named outright, so the expected colours do not depend on whether the
  // switch is enabled when they are looked up.
  const TCase Cases[] = {
      {true, P.color(QPalette::Active, QPalette::Highlight), P.color(QPalette::Active, QPalette::Window)},
      {false, P.color(QPalette::Disabled, QPalette::Dark), P.color(QPalette::Disabled, QPalette::Button)}};
  for (const auto& C : Cases) {
    S.setEnabled(C.Enabled);
    // grab renders the widget into a pixmap, so it needs no show; it comes after setEnabled so
    // that each round paints the state it checks.
    const QImage Img = S.grab().toImage();
    // Just inside each segment's left edge, away from the centred text.
    EXPECT_EQ(QColor(Img.pixel(67, 6)), C.Selected) << C.Enabled;
    // The sample points 5, 36 and 67 lie two pixels inside the left edges 3, 34 and 65 of the
    // geometry case with width 100, border 2 and three segments.
    EXPECT_EQ(QColor(Img.pixel(5, 6)), C.Other) << C.Enabled;
    EXPECT_EQ(QColor(Img.pixel(36, 6)), C.Other) << C.Enabled;
  }
}

}  // namespace
}  // namespace Meterix::Platform
