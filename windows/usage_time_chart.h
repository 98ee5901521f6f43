// The usage of a report's periods over time: one bar per period, or
// lines once the bars would be narrower than 14 pixels, in one of four
// modes (received and sent stacked, mirrored round a middle line, or
// one direction), over a value grid labelled in the kilo base.
#pragma once

#include <QRect>
#include <functional>
#include <memory>
#include <vector>

#include "windows/usage_chart_base.h"

class QMenu;

namespace Meterix {

// One series as the lines draw it: the area between the points and the
// base filled, the points stroked, in the series' colour.
struct TUsageSeries {
  std::vector<Platform::TPointF> Points;
  double Base = 0;
  Platform::TColor Color = 0;
};

enum class TUsageChartMode : uint8_t { Stacked = 0, Mirrored = 1, Received = 2, Sent = 3 };

class TUsageTimeChart : public TUsageChartBase {
  Q_OBJECT

 public:
  explicit TUsageTimeChart(QWidget* Parent = nullptr);
  ~TUsageTimeChart() override;

  void AddPoint(uint64_t Received, uint64_t Sent, const std::string& Label) override;
  void Clear() override;
  size_t PointCount() const override { return FPoints.size(); }
  const TUsageDataPoint* GetHotPoint() const override;
  uint64_t GetTotal() const override;
  int HitTest(int X, int Y) const override;

  TUsageChartMode Mode() const { return FMode; }
  // Stores the mode, repaints and tells OnModeChange; nothing when unchanged.
  void SetMode(TUsageChartMode Mode);
  void ReversePoints();
  const std::vector<TUsageDataPoint>& Points() const { return FPoints; }

  std::function<void(TUsageTimeChart&)> OnModeChange;
  // The downtime window's ping chart has no modes to choose.
  bool ShowModeIcon = true;

  // What the last render laid out, in device pixels.
  QRect ModeIconRect() const { return FModeIconRect; }
  QRect PlotRect() const { return QRect(QPoint(FLeft, FTop), QPoint(FRight - 1, FBottom - 1)); }
  bool UseLines() const { return FUseLines; }
  // The value of the top grid line (of each half when mirrored).
  uint64_t Range() const { return FRange; }
  int LabelEvery() const { return FLabelEvery; }
  QMenu& ModeMenu() { return *FModeMenu; }
  // The series of the last render's layout as lines, in drawing order,
  // whether it drew lines or bars; and the width lines are stroked at.
  std::vector<TUsageSeries> LineSeries() const;
  double LineWidth() const { return std::max(1, Px(1)); }

 protected:
  void Draw() override;
  void mouseReleaseEvent(QMouseEvent* Event) override;

 private:
  // The space between the base line and the labels under it.
  int LabelGap() const { return Px(4); }
  bool ComputeScale();
  void DrawGrid();
  void DrawBars();
  void DrawLines();
  // The labels under the plot; CentreOf gives point I's x, Slot the
  // distance between two points.
  void DrawLabels(double Slot, const std::function<int(int)>& CentreOf);
  void DrawModeIcon();
  uint64_t ValueOf(const TUsageDataPoint& P) const;
  // A value's height in pixels, never past Limit.
  int HeightOf(uint64_t Value, int Limit) const;
  bool ReceivedFirst() const { return DisplayOrder == 0; }

  std::vector<TUsageDataPoint> FPoints;
  TUsageChartMode FMode = TUsageChartMode::Stacked;
  std::unique_ptr<QMenu> FModeMenu;
  QRect FModeIconRect;
  int FLeft = 0, FTop = 0, FRight = 0, FBottom = 0;
  int FCharHeight = 0, FLabelWidth = 0;
  uint64_t FStep = 0, FStepCount = 0, FRange = 0;
  double FBytesPerPixel = 0;
  bool FUseLines = false;
  int FLabelEvery = 0;
  struct THitRect {
    int X1, X2;
  };
  std::vector<THitRect> FHitRects;
  // The mode icon as last rendered, with the picture and size it shows.
  QImage FIcon;
  bool FIconStacked = false;
};

}  // namespace Meterix
