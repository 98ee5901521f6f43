// The frame of the Computers tab; see computer_usage_frame.h.
#include "windows/computer_usage_frame.h"

#include "windows/usage_rank_chart.h"

namespace Meterix {

using namespace Vellum;

TfmComputerUsageFrame::TfmComputerUsageFrame(QWidget* Parent) : TfmUsageFrame(Parent) {}

TfmComputerUsageFrame::~TfmComputerUsageFrame() = default;

TUsageChartBase* TfmComputerUsageFrame::CreateChart() { return new TUsageRankChart(&BottomPanel()); }

// By name; the Total row counts as larger than every computer, so it ends
// last in ascending order and first in descending.
int TfmComputerUsageFrame::CompareRows(PVellumNode Node1, PVellumNode Node2, TColumnIndex Column) {
  if (Column != ColCaption) return TfmUsageFrame::CompareRows(Node1, Node2, Column);
  const TTreeUsageItem* A = ItemOf(Node1);
  const TTreeUsageItem* B = ItemOf(Node2);
  if (!A || !B) return 0;
  if (A->IsTotal) return 1;
  if (B->IsTotal) return -1;
  return CompareCaptions(A->ToString(), B->ToString());
}

}  // namespace Meterix
