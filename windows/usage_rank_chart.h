// The largest items of a report (applications, computers) as horizontal
// bars, received and sent side by side in each, the ten largest and one
// "Others" bar for the rest.
#pragma once

#include <QRect>
#include <optional>
#include <vector>

#include "windows/usage_chart_base.h"

namespace Meterix {

class TUsageRankChart : public TUsageChartBase {
  Q_OBJECT

 public:
  explicit TUsageRankChart(QWidget* Parent = nullptr);
  ~TUsageRankChart() override;

  static constexpr size_t MaxItems = 10;
  // The smallest font the rows step down to, in pixels at scale 1.
  static constexpr int MinFontPixels = 11;

  void AddPoint(uint64_t Received, uint64_t Sent, const std::string& Label) override;
  void Clear() override;
  size_t PointCount() const override { return FPoints.size(); }
  const TUsageDataPoint* GetHotPoint() const override;
  uint64_t GetTotal() const override;
  int HitTest(int X, int Y) const override;

  // The bars of the last render, largest first, "Others" last.
  const std::vector<const TUsageDataPoint*>& TopList() const { return FTop; }
  int RowHeight() const { return FRowHeight; }

 protected:
  void Draw() override;

 private:
  void BuildTopList();

  std::vector<TUsageDataPoint> FPoints;
  std::vector<const TUsageDataPoint*> FTop;
  std::optional<TUsageDataPoint> FOthers;
  int FRowHeight = 0;
  std::vector<QRect> FHitRects;
};

}  // namespace Meterix
