// The area charts' layer of background and series, kept from one paint to
// the next and moved along as seconds arrive; see histogram.h.
//
// A paint a second of a wide chart would otherwise stroke and fill an
// hour of samples to show one new one.  A point's pixels depend only on
// its neighbours within a step and on the options in TLayerKey, so once
// the kept pixels are moved by the steps of the new seconds, only the
// columns around a point that is not its moved self need drawing: the new
// seconds, the oldest end and any sample whose height changed (a smoothed
// mean near the hour's end, a history swapped for another).  Those columns
// are drawn with every point that reaches them and stroked past them, so
// they come out as a paint of the whole plot draws them, but for the
// rounding of the stroke's sums of cover, which depends a hair on where
// the outline lies and where its rows start: a rare pixel can be one
// level off, as the same shape drawn whole at another place can be.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

#include "shell/histogram.h"

namespace Meterix {

using Platform::TBitmap32;
using Platform::TColor;
using Platform::TPointF;

namespace {

// How far from a point its pixels can reach: the segments to its
// neighbours (a step each way), the stroke's half width round them and a
// pixel of antialiasing, with room to spare.
int PointReach(int Step) { return 2 * Step + 2; }

Platform::TPixel32* PixelRow(TBitmap32& B, int Y) {
  return reinterpret_cast<Platform::TPixel32*>(B.Image().scanLine(Y));
}

}  // namespace

THistogram::TLayerKey THistogram::LayerKey() const {
  TLayerKey K;
  K.Width = FTarget->Width();
  K.Height = FTarget->Height();
  K.Step = FStep;
  K.Left = FArea.Left;
  K.Top = FArea.Top;
  K.Right = FArea.Right;
  K.Bottom = FArea.Bottom;
  K.UnitsPerPixel = FArea.UnitsPerPixel;
  K.Decades = FArea.Decades;
  K.LogHeight = FArea.LogHeight;
  K.Type = LineType;
  K.LeftToRight = LeftToRight;
  K.FillBackground = FFillBackground;
  K.Gradient = EnableGradient;
  K.DisplayOrder = DisplayOrder;
  K.GridAlpha = FGridAlpha;
  // Resolved, so a change of the desktop's colours draws afresh.
  K.Recv = Platform::ColorToPixel(RecvColor);
  K.Send = Platform::ColorToPixel(SendColor);
  K.Text = Platform::ColorToPixel(TextColor);
  K.Back = Platform::ColorToPixel(BackColor);
  K.GradientTop = Platform::ColorToPixel(GradientColor);
  K.ScrollOffset = FScrollOffset;
  return K;
}

void THistogram::BuildAreaPoints(int Index, const TRateHistory& H, const TPlotArea& Area, int BaseY, int Direction,
                                 TColor Color) {
  TAreaSeries& S = FSeries[Index];
  S.BaseY = BaseY;
  S.Color = Color;
  S.Points.clear();
  const int Step = FStep;
  const int KMax = (FArea.Right - FArea.Left) / Step + 2;
  SampleHeights(H, Area, FScrollOffset, KMax + 1);
  for (int K = 0; K <= KMax && FScrollOffset + K <= TRateHistory::Capacity - 1; ++K) {
    int X = LeftToRight ? FArea.Left + 1 + Step * K : FArea.Right - 1 - Step * K;
    bool Edge = false;
    if (LeftToRight && X >= FArea.Right - 1) {
      X = FArea.Right - 1;
      Edge = true;
    } else if (!LeftToRight && X <= FArea.Left + 1) {
      X = FArea.Left + 1;
      Edge = true;
    }
    S.Points.push_back({X + 0.5, double(BaseY + Direction * FHeights[size_t(K)])});
    if (Edge) break;
  }
}

void THistogram::BuildAreaSeries() {
  if (LineType == TLineType::Area) {
    BuildAreaPoints(0, FHistoryIn, FArea, FArea.Bottom, -1, RecvColor);
    BuildAreaPoints(1, FHistoryOut, FArea, FArea.Bottom, -1, SendColor);
    return;
  }
  // Mirrored: each half scaled as the whole height at twice the units.
  const int Mid = (FArea.Top + FArea.Bottom) / 2;
  TPlotArea Upper = FArea, Lower = FArea;
  Upper.Bottom = Mid;
  Lower.Top = Mid;
  Lower.Bottom = Mid;
  Upper.UnitsPerPixel = Lower.UnitsPerPixel = FArea.UnitsPerPixel * 2;
  Upper.LogHeight = Lower.LogHeight = FArea.LogHeight / 2;
  const bool RecvUp = DisplayOrder == 0;
  BuildAreaPoints(0, RecvUp ? FHistoryIn : FHistoryOut, Upper, Mid, -1, RecvUp ? RecvColor : SendColor);
  // The lower half is clamped to its own rows, which may be fewer.
  Lower.Top = FArea.Top + std::max(Mid - FArea.Top - (FArea.Bottom - Mid - 1), 0);
  BuildAreaPoints(1, RecvUp ? FHistoryOut : FHistoryIn, Lower, Mid + 1, 1, RecvUp ? SendColor : RecvColor);
}

void THistogram::DrawAreaColumns(TBitmap32& Target, int X1, int From, int To) {
  FFiller.SetTarget(Target);
  DrawBackground(Target, X1 == 0 && Target.Width() == FTarget->Width());
  const int Reach = PointReach(FStep);
  const double Low = From - Reach, High = To + Reach;
  for (const TAreaSeries& S : FSeries) {
    const std::vector<TPointF>& P = S.Points;
    if (P.size() < 2) continue;
    // The points within reach of the columns and one more each side, so
    // the ends of the part drawn (a cap, the fill's side) lie well
    // outside them.  Points are at most a step apart, so any segment
    // over the columns has a point within reach.
    size_t First = P.size(), Last = 0;
    for (size_t I = 0; I < P.size(); ++I)
      if (P[I].X >= Low && P[I].X <= High) {
        First = std::min(First, I);
        Last = I;
      }
    if (First > Last) continue;
    First = First > 0 ? First - 1 : 0;
    Last = std::min(Last + 1, P.size() - 1);
    FPoints.assign(P.begin() + ptrdiff_t(First), P.begin() + ptrdiff_t(Last) + 1);
    if (X1 != 0)
      for (TPointF& Point : FPoints) Point.X -= X1;
    if (FPoints.size() < 2) continue;
    FFiller.FillUnder(FPoints, S.BaseY, S.Color, 50);
    FFiller.StrokePolyline(FPoints, FStep, S.Color, 200);
  }
  if (LineType == TLineType::Mirrored) {
    const int Mid = (FArea.Top + FArea.Bottom) / 2;
    FFiller.BlendHorizLine(FArea.Left - X1, FArea.Right - X1, Mid, TextColor, std::min(2 * int(FGridAlpha), 255));
  }
}

bool THistogram::MoveLayer(std::vector<std::pair<int, int>>& Dirty) {
  if (!FLayerValid || !(FLayerKey == LayerKey())) return false;
  const int W = FLayer.Width();
  const uint32_t NewSeconds = FHistoryIn.TotalPushes - FLayerPushes;
  const int64_t Distance = int64_t(NewSeconds) * FStep;
  if (Distance >= W) return false;
  // Where the kept pixels go: away from the newest end.
  const int Move = int(LeftToRight ? Distance : -Distance);
  const int Reach = PointReach(FStep);
  Dirty.clear();
  auto Around = [&](double X) {
    const int C = int(std::floor(X));
    Dirty.emplace_back(C - Reach, C + Reach + 1);
  };
  for (int S = 0; S < 2; ++S) {
    const std::vector<TPointF>& New = FSeries[S].Points;
    const std::vector<TPointF>& Old = FLayerSeries[S].Points;
    // A series too short to draw has no kept pixels to move.
    if (New.size() < 2 || Old.size() < 2) return false;
    auto Same = [&](size_t K, size_t J) { return Old[J].X + Move == New[K].X && Old[J].Y == New[K].Y; };
    for (size_t K = 0; K < New.size(); ++K)
      if (K < NewSeconds || K - NewSeconds >= Old.size() || !Same(K, K - NewSeconds)) Around(New[K].X);
    for (size_t J = 0; J < Old.size(); ++J)
      if (J + NewSeconds >= New.size() || !Same(J + NewSeconds, J)) Around(Old[J].X + Move);
  }
  // The plot's ends, where the mirrored base line stops, and the columns
  // the move leaves empty.
  const int Moved = std::abs(Move);
  Dirty.emplace_back(FArea.Left - Moved - Reach, FArea.Left + Moved + Reach + 1);
  Dirty.emplace_back(FArea.Right - Moved - Reach, FArea.Right + Moved + Reach + 1);
  if (Move < 0) Dirty.emplace_back(W + Move, W);
  if (Move > 0) Dirty.emplace_back(0, Move);
  for (auto& [A, B] : Dirty) {
    A = std::clamp(A, 0, W);
    B = std::clamp(B, 0, W);
  }
  std::sort(Dirty.begin(), Dirty.end());
  // Ranges a few columns apart go as one: each range costs a set-up.
  constexpr int Gap = 8;
  size_t Kept = 0;
  int Columns = 0;
  for (const auto& [A, B] : Dirty) {
    if (A >= B) continue;
    if (Kept > 0 && A <= Dirty[Kept - 1].second + Gap)
      Dirty[Kept - 1].second = std::max(Dirty[Kept - 1].second, B);
    else
      Dirty[Kept++] = {A, B};
  }
  Dirty.resize(Kept);
  for (const auto& [A, B] : Dirty) Columns += B - A;
  // Past half the plot a paint of the whole costs no more.
  if (2 * Columns > W) return false;
  // The kept pixels stay where they are: the layer's columns are a ring,
  // and only where its first column lies moves.
  FLayerOrigin = ((FLayerOrigin - Move) % W + W) % W;
  return true;
}

void THistogram::DrawAreas() {
  TBitmap32& Plot = *FTarget;
  BuildAreaSeries();
  FLayer.SetSizeForOverwrite(Plot.Width(), Plot.Height());
  // A background picture is stretched over the whole plot: no column of
  // it stands for itself, so such a plot is always drawn whole.
  const bool Picture = FFillBackground && EnableBackImage && !FBackImage.Empty();
  if (!Picture && MoveLayer(FDirty)) {
    // The columns are drawn with room round them that holds all of the
    // points drawn and their stroke, so no edge of theirs meets a side
    // of the scratch that the whole plot does not have.
    const int Room = PointReach(FStep) + 2 * FStep + 2;
    for (const auto& [A, B] : FDirty) {
      const int S1 = std::max(A - Room, 0), S2 = std::min(B + Room, FLayer.Width());
      FScratch.SetSizeForOverwrite(S2 - S1, FLayer.Height());
      DrawAreaColumns(FScratch, S1, A, B);
      // Columns A..B - 1 of the plot, in the ring from its first column on.
      const int W = FLayer.Width(), Start = (A + FLayerOrigin) % W;
      const int Before = std::min(B - A, W - Start), After = B - A - Before;
      for (int Y = 0; Y < FLayer.Height(); ++Y) {
        const Platform::TPixel32* From = PixelRow(FScratch, Y) + (A - S1);
        Platform::TPixel32* To = PixelRow(FLayer, Y);
        std::copy_n(From, Before, To + Start);
        std::copy_n(From + Before, After, To);
      }
      FRedrawnColumns += B - A;
    }
  } else {
    FLayerOrigin = 0;
    DrawAreaColumns(FLayer, 0, 0, FLayer.Width());
    FRedrawnColumns = FLayer.Width();
  }
  FLayerValid = !Picture;
  FLayerKey = LayerKey();
  FLayerPushes = FHistoryIn.TotalPushes;
  for (int S = 0; S < 2; ++S) std::swap(FLayerSeries[S], FSeries[S]);
  // Both are the plot's size and format, so their rows lie alike: the
  // layer's ring is unrolled into the plot as it is copied.
  if (FLayerOrigin == 0) {
    std::memcpy(Plot.Image().bits(), FLayer.Image().constBits(), size_t(FLayer.Image().sizeInBytes()));
  } else {
    const int W = FLayer.Width(), Tail = W - FLayerOrigin;
    for (int Y = 0; Y < FLayer.Height(); ++Y) {
      const Platform::TPixel32* From = PixelRow(FLayer, Y);
      Platform::TPixel32* To = PixelRow(Plot, Y);
      std::copy_n(From + FLayerOrigin, Tail, To);
      std::copy_n(From, FLayerOrigin, To + Tail);
    }
  }
  FFiller.SetTarget(Plot);
}

}  // namespace Meterix
