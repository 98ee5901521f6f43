// The ranked usage chart; see usage_rank_chart.h.
#include "windows/usage_rank_chart.h"

#include <algorithm>
#include <cmath>

#include "core/settings/language.h"

namespace Meterix {

// Starts with no points; the ranked list is built later, when the chart is drawn.
TUsageRankChart::TUsageRankChart(QWidget* Parent) : TUsageChartBase(Parent) {}

TUsageRankChart::~TUsageRankChart() = default;

void TUsageRankChart::AddPoint(uint64_t Received, uint64_t Sent, const std::string& Label) {
  // The top list points into FPoints, which may move now.
  FTop.clear();
  FOthers.reset();
  FPoints.push_back(TUsageDataPoint{Label, Received, Sent});
}

void TUsageRankChart::Clear() {
  FTop.clear();
  FOthers.reset();
  FPoints.clear();
  FHitRects.clear();
  SetHotIndex(-1);
  update();
}

// Sorts pointers to the points by total, largest first, and folds the items past the tenth into
// one entry. With 12 points, those at indexes 10 and 11 are summed into Others and the list ends
// with 11 entries; with ten or fewer there is no Others bar.
void TUsageRankChart::BuildTopList() {
  FTop.clear();
  FOthers.reset();
  for (const TUsageDataPoint& P : FPoints) FTop.push_back(&P);
  // Equal totals keep the order they were added in, so a repaint never
  // swaps two bars.
  std::stable_sort(FTop.begin(), FTop.end(),
                   [](const TUsageDataPoint* A, const TUsageDataPoint* B) { return A->Total() > B->Total(); });
  if (FTop.size() <= MaxItems) return;
  TUsageDataPoint Others{Language().Translate("Others"), 0, 0};
  for (size_t I = MaxItems; I < FTop.size(); ++I) {
    Others.Received = SaturatingAdd(Others.Received, FTop[I]->Received);
    Others.Sent = SaturatingAdd(Others.Sent, FTop[I]->Sent);
  }
  FTop.resize(MaxItems);
  // The sum is stored in the member before its address is taken: the list holds pointers, and one
  // to the local would dangle once this method returns.
  FOthers = Others;
  FTop.push_back(&*FOthers);
}

const TUsageDataPoint* TUsageRankChart::GetHotPoint() const {
  // The hot index can outlast the list it was set for, since adding a point empties the list but
  // leaves the index; an index past the end gives no point.
  const int I = HotIndex();
  return I >= 0 && size_t(I) < FTop.size() ? FTop[size_t(I)] : nullptr;
}

uint64_t TUsageRankChart::GetTotal() const {
  uint64_t Sum = 0;
  // Others stands in the list for the folded items, so the sum covers them once.
  for (const TUsageDataPoint* P : FTop) Sum = SaturatingAdd(Sum, P->Total());
  return Sum;
}

int TUsageRankChart::HitTest(int X, int Y) const {
  for (size_t I = 0; I < FHitRects.size(); ++I)
    if (FHitRects[I].contains(X, Y)) return int(I);
  return -1;
}

void TUsageRankChart::Draw() {
  FHitRects.clear();
  // Adding a point empties the list; the sort is done here, once, however many points came in
  // before the repaint.
  if (FTop.empty() && !FPoints.empty()) BuildTopList();
  if (FTop.empty()) return;
  const int W = FBitmap.Width(), H = FBitmap.Height();
  const int P = Px(8), A = Px(10);
  // Every row should show: the font steps down from the design's size, to
  // no less than a small but readable one, until the rows fit one line
  // of it each with a little air; the rows then share the room up to the
  // design's 1.7 lines.  Below that, only the rows that fit whole show.
  const int Rows = int(FTop.size()), Room = H - 2 * P;
  const int Air = Px(3), Smallest = std::min(DesignFontPixels(), Px(MinFontPixels));
  for (int Pixels = DesignFontPixels(); Pixels > Smallest; --Pixels) {
    if (Rows * (CharHeight() + Air) <= Room) break;
    SetFontPixels(Pixels - 1);
  }
  const int CharH = CharHeight();
  // With a character height of 20, air of 3, 11 rows and a room of 300, the share is 27: above the
  // minimum of 23 and below the 34 that 1.7 lines take, so rows are 27 high.
  FRowHeight = std::max(CharH + Air, std::min(int(std::lround(CharH * 1.7)), Rows > 0 ? Room / Rows : 0));
  const int BarH = int(std::lround(FRowHeight * 0.55));
  const int NameW = std::min(int(std::lround(W * 0.3)), Px(220));
  int ValueW = 0;
  for (const TUsageDataPoint* E : FTop) ValueW = std::max(ValueW, TextWidth(FormatValue(E->Total())));
  const int BarLeft = A + P + NameW;
  const int BarArea = std::max(0, W - P - ValueW - A - BarLeft);
  const uint64_t Largest = FTop.front()->Total();
  if (BarArea == 0 || Largest == 0) return;
  const int Edge = std::max(1, Px(1));
  struct TText {
    int Y;
    const TUsageDataPoint* Entry;
  };
  // Labels and values are gathered while the bars are filled and drawn after the last bar, for
  // just the rows that fitted.
  std::vector<TText> Texts;
  for (size_t I = 0; I < FTop.size(); ++I) {
    const int Y = P + int(I) * FRowHeight;
    if (Y + FRowHeight > H - P / 2) break;
    const TUsageDataPoint& E = *FTop[I];
    FHitRects.push_back(QRect(0, Y, W, FRowHeight));
    Texts.push_back({Y, &E});
    const int Length = int(std::lround(double(BarArea) * (double(E.Total()) / double(Largest))));
    const int BarTop = Y + (FRowHeight - BarH) / 2;
    // Told by address, not by label, so an application that happens to be named Others keeps its
    // two-coloured bar.
    const bool IsOthers = FOthers && &E == &*FOthers;
    if (IsOthers) {
      FFiller.BlendRect(BarLeft, BarTop, BarLeft + Length, BarTop + BarH, TextColor, 50);
      if (Length > 0) FFiller.BlendRect(BarLeft + Length - Edge, BarTop, BarLeft + Length, BarTop + BarH, TextColor, 200);
    } else if (E.Total() != 0) {
      // The bar is split in the ratio of its bytes: a length of 75 with 200 received of 300 gives
      // 50 for received, and sent takes the other 25.
      const int Recv = int(std::lround(double(Length) * (double(E.Received) / double(E.Total()))));
      FFiller.BlendRect(BarLeft, BarTop, BarLeft + Recv, BarTop + BarH, RecvColor, 50);
      if (Recv > 0) FFiller.BlendRect(BarLeft + Recv - Edge, BarTop, BarLeft + Recv, BarTop + BarH, RecvColor, 200);
      FFiller.BlendRect(BarLeft + Recv, BarTop, BarLeft + Length, BarTop + BarH, SendColor, 50);
      if (Length > Recv)
        FFiller.BlendRect(BarLeft + Length - Edge, BarTop, BarLeft + Length, BarTop + BarH, SendColor, 200);
    }
  }
  for (const TText& T : Texts) {
    DrawTextIn(A, T.Y, A + NameW, T.Y + FRowHeight, T.Entry->Label, TextColor, Qt::AlignLeft | Qt::AlignVCenter);
    DrawTextIn(W - A - ValueW, T.Y, W - A, T.Y + FRowHeight, FormatValue(T.Entry->Total()), TextColor,
               Qt::AlignRight | Qt::AlignVCenter);
  }
  EndTexts();
  DrawHoverBox();
}

}  // namespace Meterix
