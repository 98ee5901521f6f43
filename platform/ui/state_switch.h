// A segmented switch: a row of text segments of which exactly one is
// selected (the speed test's "Average Speed" / "Maximum Speed").  An action
// can drive it as an on/off switch: checking the action selects segment 1,
// unchecking it segment 0, and a click on the switch triggers the action.
//
// The segments' rectangles are those of the last paint, so a click is
// tested against what the user saw.
#pragma once

#include <QColor>
#include <QPointer>
#include <QRect>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <stdexcept>
#include <vector>

class QAction;

namespace Meterix::Platform {

class TStateSwitch : public QWidget {
 public:
  explicit TStateSwitch(QWidget* Parent = nullptr);

  int ItemIndex() const { return FItemIndex; }
  // Raises std::out_of_range "Invalid item index" outside the items (the
  // index is kept); the current value is accepted even with no items.
  // Does not fire OnClick.
  void SetItemIndex(int Value);
  const QStringList& Items() const { return FItems; }
  void SetItems(const QStringList& Items);
  QColor BorderColor() const { return FBorderColor; }
  void SetBorderColor(const QColor& Value);
  int BorderWidth() const { return FBorderWidth; }
  void SetBorderWidth(int Value);
  // Segment I of a client rectangle Width x Height; the last one takes the
  // remainder.  Empty when the segments would have no width.
  static std::vector<QRect> SegmentRects(int Width, int Height, int BorderWidth, int Count);
  const std::vector<QRect>& ItemRects() const { return FItemRects; }

  // Links an action: its checked state selects the segment, a click
  // triggers it.
  void SetAction(QAction* Action);
  std::function<void()> OnClick;

 protected:
  void paintEvent(QPaintEvent* Event) override;
  void mousePressEvent(QMouseEvent* Event) override;

 private:
  QColor FBorderColor;
  int FBorderWidth = 2;
  int FItemIndex = 0;
  QStringList FItems;
  std::vector<QRect> FItemRects;
  QPointer<QAction> FAction;
};

}  // namespace Meterix::Platform
