// Column-by-column antialiased fills and lines; see span_filler.h for why.
// The thick stroke is in span_filler_stroke.cpp.
#include "platform/graphics/span_filler.h"

#include <algorithm>
#include <cmath>
#include <utility>
#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

#include "platform/graphics/span_pixels.h"

namespace Meterix::Platform {

using namespace SpanPixels;

namespace {

// An edge piece of a fill inside one column, seen from the side the fill
// lies on.  For the area under a polyline (the fill on the edge's lower
// side on screen) Lo and Hi are the edge's least and greatest y; for a
// fill above the edge (below the baseline) the picture is mirrored, y to
// -y, so that both fills lie on the greater side of their edge.
//
// AreaTo(T) is the area of the piece's column strip (Width wide) that lies
// between the edge and the level T on the fill's side: 0 while the edge
// is wholly past T, a triangle K * (T - Lo)^2 while T cuts the edge, and
// then that triangle plus Width times the rest.  A row's share is the
// difference at its two sides, so a row costs one evaluation at its far
// side, the near side's carried from the row before, and no division: K,
// half the run per unit of rise, is the segment's and taken once.
struct TEdgeArea {
  double Lo, Hi, Rise, K, Width;
};

inline TEdgeArea EdgeArea(double Ya, double Yb, double K, double Width, bool Mirrored) {
  const double Lo = std::min(Ya, Yb), Hi = std::max(Ya, Yb);
  return Mirrored ? TEdgeArea{-Hi, -Lo, Hi - Lo, K, Width} : TEdgeArea{Lo, Hi, Hi - Lo, K, Width};
}

inline double AreaTo(const TEdgeArea& E, double T) {
  const double U = std::min(std::max(T - E.Lo, 0.0), E.Rise);
  return E.K * U * U + E.Width * std::max(T - E.Hi, 0.0);
}

// The share of row R (the unit from R to R + 1 on screen) on the fill's
// side of the edge.  Mirrored, the row's near side is -R - 1.
inline double RowShare(const TEdgeArea& E, int R, bool Mirrored) {
  const double Near = Mirrored ? -double(R) - 1 : double(R);
  return AreaTo(E, Near + 1) - AreaTo(E, Near);
}

// A fill's points may go the quick way only while every coordinate stays
// far inside int range, so the rows of an edge come from plain
// conversions.  NaN fails the test too.
constexpr double QuickCoordinateLimit = 1 << 20;

}  // namespace

void TSpanFiller::BlendPixel(int X, int Y, TColor Color, double Coverage, int Alpha) {
  TBitmap32& T = *FTarget;
  if (X < 0 || Y < 0 || X >= T.Width() || Y >= T.Height()) return;
  const uint32_t A = uint32_t(std::lround(std::clamp(Coverage, 0.0, 1.0) * ClampAlpha(Alpha)));
  if (A == 0) return;
  TPixel32* P = reinterpret_cast<TPixel32*>(T.Image().scanLine(Y)) + X;
  *P = BlendOver(*P, ColorToPixel(Color), A);
}

void TSpanFiller::BlendHorizLine(int X1, int X2, int Y, TColor Color, int Alpha) {
  TBitmap32& T = *FTarget;
  if (X1 > X2) std::swap(X1, X2);
  X1 = std::max(X1, 0);
  X2 = std::min(X2, T.Width() - 1);
  const uint32_t A = uint32_t(ClampAlpha(Alpha));
  if (Y < 0 || Y >= T.Height() || X1 > X2 || A == 0) return;
  const TPixel32 Source = ColorToPixel(Color);
  TPixel32* Line = reinterpret_cast<TPixel32*>(T.Image().scanLine(Y));
  for (int X = X1; X <= X2; ++X) Line[X] = BlendOver(Line[X], Source, A);
}

void TSpanFiller::BlendDottedHorizLine(int X1, int X2, int Y, TColor Color, int Alpha) {
  TBitmap32& T = *FTarget;
  if (X1 > X2) std::swap(X1, X2);
  // The dots keep their phase from X1 when the start is clipped, so a
  // line cut by the picture's edge shows the same dots as a whole one.
  const int First = X1 < 0 ? X1 + ((-X1 + 1) / 2) * 2 : X1;
  X2 = std::min(X2, T.Width() - 1);
  const uint32_t A = uint32_t(ClampAlpha(Alpha));
  if (Y < 0 || Y >= T.Height() || First > X2 || A == 0) return;
  const TPixel32 Source = ColorToPixel(Color);
  TPixel32* Line = reinterpret_cast<TPixel32*>(T.Image().scanLine(Y));
  for (int X = First; X <= X2; X += 2) Line[X] = BlendOver(Line[X], Source, A);
}

void TSpanFiller::BlendRect(int X1, int Y1, int X2, int Y2, TColor Color, int Alpha) {
  TBitmap32& T = *FTarget;
  X1 = std::max(X1, 0);
  Y1 = std::max(Y1, 0);
  X2 = std::min(X2, T.Width());
  Y2 = std::min(Y2, T.Height());
  const uint32_t A = uint32_t(ClampAlpha(Alpha));
  if (X1 >= X2 || Y1 >= Y2 || A == 0) return;
  const TPixel32 Source = ColorToPixel(Color);
  const ptrdiff_t Stride = T.Image().bytesPerLine() / ptrdiff_t(sizeof(TPixel32));
  TPixel32* Row = reinterpret_cast<TPixel32*>(T.Image().bits()) + Y1 * Stride;
  for (int Y = Y1; Y < Y2; ++Y, Row += Stride)
    for (int X = X1; X < X2; ++X) Row[X] = BlendOver(Row[X], Source, A);
}

void TSpanFiller::BlendVertLine(int X, int Y1, int Y2, TColor Color, int Alpha) {
  TBitmap32& T = *FTarget;
  if (Y1 > Y2) std::swap(Y1, Y2);
  Y1 = std::max(Y1, 0);
  Y2 = std::min(Y2, T.Height() - 1);
  const uint32_t A = uint32_t(ClampAlpha(Alpha));
  if (X < 0 || X >= T.Width() || Y1 > Y2 || A == 0) return;
  const TPixel32 Source = ColorToPixel(Color);
  const ptrdiff_t Stride = T.Image().bytesPerLine() / ptrdiff_t(sizeof(TPixel32));
  TPixel32* P = reinterpret_cast<TPixel32*>(T.Image().bits()) + Y1 * Stride + X;
  for (int Y = Y1; Y <= Y2; ++Y, P += Stride) *P = BlendOver(*P, Source, A);
}

void TSpanFiller::FillUnder(const std::vector<TPointF>& Points, double BaseY, TColor Color, int Alpha) {
  TBitmap32& T = *FTarget;
  const int W = T.Width(), H = T.Height();
  if (Points.size() < 2 || W == 0 || H == 0 || ClampAlpha(Alpha) == 0) return;
  FPoints.assign(Points.begin(), Points.end());
  if (FPoints.front().X > FPoints.back().X) std::reverse(FPoints.begin(), FPoints.end());
  FCoverage.assign(size_t(H), 0.0f);
  const int Base = int(std::lround(BaseY));
  const TPixel32 Source = ColorToPixel(Color);
  const double A = ClampAlpha(Alpha);

  const ptrdiff_t Stride = T.Image().bytesPerLine() / ptrdiff_t(sizeof(TPixel32));
  TPixel32* const Bits = reinterpret_cast<TPixel32*>(T.Image().bits());
  const double XMin = FPoints.front().X, XMax = FPoints.back().X;
  const int C1 = std::max(int(std::floor(XMin)), 0);
  const int C2 = std::min(int(std::ceil(XMax)), W);
  if (C1 >= C2) return;
  FRuns.resize(size_t(C2 - C1));
  // Most of a column lies wholly under every edge piece in it and so
  // takes one alpha: only the rows round the edges go through the per-row
  // coverage here, column by column, and the runs are kept and blended
  // afterwards across the columns (BlendRuns), where the work is wide.
  // Each pixel is still blended once, at the alpha the per-row sum would
  // have given it.
  //
  // A chart's points stand a pixel or more apart, so nearly every column
  // holds one or two edge pieces on one side of the baseline.  Such a
  // column is worked out row by row straight into the pixels (QuickColumn)
  // instead of through the per-row sums: each row's share is the same sum
  // of the same terms in the same order, so every pixel comes out as the
  // general way below makes it, which tests check.  The other columns
  // (points closer than a pixel, an edge through the baseline) go the
  // general way.
  const size_t N = FPoints.size();
  bool Quick = FAreaColumns == TAreaColumns::Quick && H < QuickCoordinateLimit &&
               std::fabs(BaseY) < QuickCoordinateLimit;
  // The quick columns' edge pixels are kept as offsets into the picture.
  Quick &= ptrdiff_t(H) * Stride < ptrdiff_t(INT32_MAX);
  size_t EdgeCount = 0;
  // Each segment's slope and K, once: a segment lends a piece to every
  // column it crosses, and both ways of working out a column take the
  // same values, so they give the same pixels.  A slope too steep for a
  // double (points a hair apart in x, only far outside the quick way's
  // coordinates) leaves K at 0 and its y to the division.
  FSlopes.resize(N - 1);
  // The points and slopes through plain pointers: the columns write
  // through float and int pointers, which could otherwise be taken to
  // move a vector's storage and have it reloaded at every step.
  const TPointF* const Pts = FPoints.data();
  const TSegmentSlope* const Slopes = FSlopes.data();
  for (size_t I = 0; I + 1 < N; ++I) {
    const TPointF P = Pts[I], Q = Pts[I + 1];
    Quick &= std::fabs(P.X) < QuickCoordinateLimit && std::fabs(P.Y) < QuickCoordinateLimit;
    const double Run = Q.X - P.X;
    const double Slope = Run > 0 ? (Q.Y - P.Y) / Run : 0;
    const double K = 0.5 / std::fabs(Slope);
    FSlopes[I] = {Slope, K < HUGE_VAL ? K : 0};
  }
  Quick &= std::fabs(Pts[N - 1].X) < QuickCoordinateLimit && std::fabs(Pts[N - 1].Y) < QuickCoordinateLimit;
  struct TQuickPiece {
    TEdgeArea Area;
    float WholeCover;
    // Rows LoFloor..HiCeil - 1 take the edge's share; the rows beyond
    // them on the baseline's side are covered whole.
    int LoFloor, HiCeil;
  };
  const int BaseClip = std::min(Base, H), BaseLow = std::max(Base, 0);
  // A piece's shares of its edge rows, into the column's covers from row
  // RowLo on (set, or added to what the piece before left).  Inside its
  // edge rows the area up to a row's side is 0 at the first side, the
  // triangle at the sides between and the triangle plus the rest at the
  // last, so no clamps are needed; the values are those AreaTo gives, to
  // the last bit (the clamps it takes there change nothing, and the terms
  // it adds there are exact zeros), so the general way's sums agree.
  // With Offsets, the rows' pixels are written there too (the first row's
  // pixel is Pixel, each next one Step on).
  auto PieceShares = [](const TQuickPiece& Piece, bool Below, int RowLo, float* Covers, bool Add, int32_t* Offsets,
                        int32_t Pixel, int32_t Step) {
    const TEdgeArea& E = Piece.Area;
    const int Rows = Piece.HiCeil - Piece.LoFloor;
    if (Rows == 0) return;  // flat on a row's side
    float* Out = Covers + (Below ? Piece.HiCeil - 1 - RowLo : Piece.LoFloor - RowLo);
    const ptrdiff_t Dir = Below ? -1 : 1;
    double Side = Below ? -double(Piece.HiCeil) : double(Piece.LoFloor);
    if (Offsets)
      for (int K = 0; K < Rows; ++K, Pixel += Step) Offsets[K] = Pixel;
    double Before = 0;
    for (int J = 1; J < Rows; ++J, Out += Dir) {
      Side += 1;
      const double U = Side - E.Lo;
      const double After = E.K * U * U;
      *Out = Add ? *Out + float(After - Before) : float(After - Before);
      Before = After;
    }
    const double After = E.K * E.Rise * E.Rise + E.Width * ((Side + 1) - E.Hi);
    *Out = Add ? *Out + float(After - Before) : float(After - Before);
  };
  const double BaseD = Base, HeightD = H;
  auto QuickColumn = [&](int C, size_t First) {
    TQuickPiece Pieces[2];
    int Count = 0;
    bool Below = false;
    float RunCover = 0;
    const double Left = C, Right = C + 1;
    // The piece of segment I from X0 to X1; false when it sends the column
    // the general way.
    auto AddPiece = [&](size_t I, double X0, double X1) {
      if (Count == 2) return false;
      const TPointF P = Pts[I];
      // Written as the general way writes it, to the same last bit.
      const double Slope = Slopes[I].Slope;
      const double Ya = P.Y + Slope * (X0 - P.X), Yb = P.Y + Slope * (X1 - P.X);
      const double Lo = Ya < Yb ? Ya : Yb, Hi = Ya < Yb ? Yb : Ya;
      // Through the baseline, on the other side from the first piece, or
      // reaching out of the picture's rows, where the general way clips.
      const bool PieceBelow = Hi > BaseD;
      if ((Lo < BaseD && PieceBelow) || (Count == 1 && PieceBelow != Below) || !(Lo >= 0 && Hi <= HeightD))
        return false;
      Below = PieceBelow;
      TQuickPiece& Piece = Pieces[Count++];
      Piece.Area = EdgeArea(Ya, Yb, Slopes[I].K, X1 - X0, Below);
      Piece.WholeCover = float(X1 - X0);
      Piece.LoFloor = int(Lo);  // Lo >= 0
      Piece.HiCeil = CeilInt(Hi);
      RunCover += Piece.WholeCover;
      return true;
    };
    // A chart's column: the segment from the left side runs out past the
    // right side, or ends inside the column where the next one runs out.
    // These are the pieces the walk below finds, without its steps.
    const TPointF* const Here = Pts + First;
    const double QX = Here[1].X;
    if (Here[0].X <= Left && QX >= Right) {
      if (!AddPiece(First, Left, Right)) return false;
    } else if (Here[0].X <= Left && QX > Left && First + 2 < N && Here[2].X >= Right) {
      if (!AddPiece(First, Left, QX) || !AddPiece(First + 1, QX, Right)) return false;
    } else {
      for (size_t I = First; I + 1 < N && Pts[I].X < Right; ++I) {
        // A segment that does not run right (Q.X <= P.X) ends up here too.
        const double X0 = std::max(Pts[I].X, Left), X1 = std::min(Pts[I + 1].X, Right);
        if (X1 > X0 && !AddPiece(I, X0, X1)) return false;
      }
    }
    TRun& Run = FRuns[size_t(C - C1)];
    Run = {H, 0, 0};
    if (Count == 0) return true;
    // Inside the picture the general way's bounds come down to these: the
    // rows from the highest edge row to the lowest take a share each, and
    // the rows between them and the baseline are the run.
    int RowLo = Pieces[0].LoFloor, RowEnd = Pieces[0].HiCeil;
    if (Count == 2) {
      RowLo = std::min(RowLo, Pieces[1].LoFloor);
      RowEnd = std::max(RowEnd, Pieces[1].HiCeil);
    }
    const int RunTop = Below ? BaseLow : RowEnd, RunEnd = Below ? RowLo : BaseClip;
    if (RunTop < RunEnd) {
      const uint32_t Effective = RunCover >= 1.0f ? uint32_t(A) : uint32_t(RunCover * float(A) + 0.5f);
      if (Effective != 0) Run = {RunTop, RunEnd, Effective};
    }
    const int Rows = RowEnd - RowLo;
    if (Rows == 0) return true;
    // The edge pixels are blended together after the columns
    // (BlendEdgePixels), several at once; here each gets its place and
    // its share, the pieces' terms summed in their order as the general
    // way adds them up.
    if (EdgeCount + size_t(Rows) > FEdgeOffsets.size()) {
      FEdgeOffsets.resize(2 * FEdgeOffsets.size() + size_t(H));
      FEdgeCovers.resize(FEdgeOffsets.size());
    }
    int32_t* const Offsets = FEdgeOffsets.data() + EdgeCount;
    float* const Covers = FEdgeCovers.data() + EdgeCount;
    EdgeCount += size_t(Rows);
    const int32_t Pixel = int32_t(ptrdiff_t(RowLo) * Stride + C), PixelStep = int32_t(Stride);
    if (Count == 1) {
      // A lone piece's rows here are all edge rows.
      PieceShares(Pieces[0], Below, RowLo, Covers, false, Offsets, Pixel, PixelStep);
      return true;
    }
    // Each piece covers the rows beyond its edge rows on the baseline's
    // side whole; before them, on the other side, it adds nothing.
    for (int K = 0; K < Rows; ++K) {
      const int R = RowLo + K;
      Covers[K] = (Below ? R < Pieces[0].LoFloor : R >= Pieces[0].HiCeil) ? Pieces[0].WholeCover : 0.0f;
      Offsets[K] = Pixel + K * PixelStep;
    }
    PieceShares(Pieces[0], Below, RowLo, Covers, false, nullptr, 0, 0);
    const int WholeFirst = Below ? RowLo : Pieces[1].HiCeil, WholeEnd = Below ? Pieces[1].LoFloor : RowEnd;
    for (int R = WholeFirst; R < WholeEnd; ++R) Covers[R - RowLo] += Pieces[1].WholeCover;
    PieceShares(Pieces[1], Below, RowLo, Covers, true, nullptr, 0, 0);
    return true;
  };

  size_t Segment = 0;
  for (int C = C1; C < C2; ++C) {
    while (Segment + 2 < N && Pts[Segment + 1].X <= C) ++Segment;
    if (Quick && QuickColumn(C, Segment)) continue;
    // The edge pieces inside this column, each lying wholly on one side
    // of the baseline.
    FPieces.clear();
    for (size_t I = Segment; I + 1 < FPoints.size() && FPoints[I].X < C + 1; ++I) {
      const TPointF P = FPoints[I], Q = FPoints[I + 1];
      const double X0 = std::max(P.X, double(C)), X1 = std::min(Q.X, double(C + 1));
      if (X1 <= X0 || Q.X <= P.X) continue;
      const double Slope = FSlopes[I].Slope, K = FSlopes[I].K;
      auto YAt = [&](double X) {
        return std::isfinite(Slope) ? P.Y + Slope * (X - P.X) : P.Y + (Q.Y - P.Y) * (X - P.X) / (Q.X - P.X);
      };
      const double Ya = YAt(X0), Yb = YAt(X1);
      if ((Ya < Base && Yb > Base) || (Ya > Base && Yb < Base)) {
        // The edge crosses the baseline inside the column: each side is
        // filled towards the baseline on its own.
        const double XCross = X0 + (X1 - X0) * (Base - Ya) / (Yb - Ya);
        FPieces.push_back({XCross - X0, Ya, double(Base), K});
        FPieces.push_back({X1 - XCross, double(Base), Yb, K});
      } else {
        FPieces.push_back({X1 - X0, Ya, Yb, K});
      }
    }
    // The rows every piece covers whole, and their summed share.
    int RunTop = 0, RunEnd = H;
    float RunCover = 0;
    bool AnyPiece = false;
    for (const TPiece& Piece : FPieces) {
      if (Piece.Width <= 0) continue;
      AnyPiece = true;
      const double Lo = std::min(Piece.Ya, Piece.Yb), Hi = std::max(Piece.Ya, Piece.Yb);
      if (Hi <= Base) {
        RunTop = std::max(RunTop, std::max(int(std::ceil(Hi)), 0));
        RunEnd = std::min(RunEnd, std::min(Base, H));
      } else {
        RunTop = std::max(RunTop, std::max(Base, 0));
        RunEnd = std::min(RunEnd, std::min(int(std::floor(Lo)), H));
      }
      RunCover += float(Piece.Width);
    }
    if (!AnyPiece || RunTop >= RunEnd) RunTop = RunEnd = 0;

    int RowLo = H, RowHi = -1;  // rows touched in this column
    auto Touch = [&](int R1, int R2) {
      RowLo = std::min(RowLo, R1);
      RowHi = std::max(RowHi, R2);
    };
    // Whole rows outside the common run take their share row by row.
    auto AddWhole = [&](int First, int End, double Width) {
      if (First >= End) return;
      Touch(First, End - 1);
      for (int R = First; R < std::min(End, RunTop); ++R) FCoverage[size_t(R)] += float(Width);
      for (int R = std::max(First, RunEnd); R < End; ++R) FCoverage[size_t(R)] += float(Width);
    };
    for (const TPiece& Piece : FPieces) {
      const double Width = Piece.Width, Ya = Piece.Ya, Yb = Piece.Yb;
      if (Width <= 0) continue;
      const double Lo = std::min(Ya, Yb), Hi = std::max(Ya, Yb);
      if (Hi <= Base) {
        // Above the baseline: the edge rows get their share, the rows
        // under the edge down to the baseline are whole.
        const int EdgeFirst = std::max(int(std::floor(Lo)), 0);
        const int EdgeEnd = std::min(int(std::ceil(Hi)), std::min(Base, H));
        const TEdgeArea E = EdgeArea(Ya, Yb, Piece.K, Width, false);
        for (int R = EdgeFirst; R < EdgeEnd; ++R) FCoverage[size_t(R)] += float(RowShare(E, R, false));
        if (EdgeFirst < EdgeEnd) Touch(EdgeFirst, EdgeEnd - 1);
        AddWhole(std::max(EdgeEnd, std::max(int(std::ceil(Hi)), 0)), std::min(Base, H), Width);
      } else {
        // Below the baseline: the same, mirrored.
        AddWhole(std::max(Base, 0), std::min(int(std::floor(Lo)), H), Width);
        const int EdgeFirst = std::max(std::max(int(std::floor(Lo)), Base), 0);
        const int EdgeEnd = std::min(int(std::ceil(Hi)), H);
        const TEdgeArea E = EdgeArea(Ya, Yb, Piece.K, Width, true);
        for (int R = EdgeFirst; R < EdgeEnd; ++R) FCoverage[size_t(R)] += float(RowShare(E, R, true));
        if (EdgeFirst < EdgeEnd) Touch(EdgeFirst, EdgeEnd - 1);
      }
    }
    auto Resolve = [&](int First, int Last) {
      for (int R = First; R <= Last; ++R) {
        const float Cover = FCoverage[size_t(R)];
        FCoverage[size_t(R)] = 0;
        const uint32_t Effective = Cover >= 1.0f ? uint32_t(A) : uint32_t(Cover * float(A) + 0.5f);
        if (Effective == 0) continue;
        TPixel32* P = Bits + R * Stride + C;
        *P = BlendOver(*P, Source, Effective);
      }
    };
    TRun& Run = FRuns[size_t(C - C1)];
    Run = {H, 0, 0};
    if (RunTop < RunEnd) {
      Resolve(RowLo, std::min(RowHi, RunTop - 1));
      Resolve(std::max(RowLo, RunEnd), RowHi);
      const uint32_t Effective = RunCover >= 1.0f ? uint32_t(A) : uint32_t(RunCover * float(A) + 0.5f);
      if (Effective != 0) Run = {RunTop, RunEnd, Effective};
    } else {
      Resolve(RowLo, RowHi);
    }
  }
  BlendEdgePixels(Bits, EdgeCount, Source, uint32_t(A));
  BlendRuns(C1, C2 - C1, Source);
}

bool TSpanFiller::RunBlendAvailable(TRunBlend Blend) {
  switch (Blend) {
    case TRunBlend::OneColumn:
    case TRunBlend::Widest:
      return true;
    case TRunBlend::Sse2:
#ifdef __SSE2__
      return true;
#else
      return false;
#endif
    case TRunBlend::Avx2:
#if defined(__x86_64__) || defined(__i386__)
      return __builtin_cpu_supports("avx2");
#else
      return false;
#endif
  }
  return false;
}

void TSpanFiller::BlendRuns(int C1, int Count, TPixel32 Source) {
  TBitmap32& T = *FTarget;
  const ptrdiff_t Stride = T.Image().bytesPerLine() / ptrdiff_t(sizeof(TPixel32));
  TPixel32* const Bits = reinterpret_cast<TPixel32*>(T.Image().bits()) + C1;
  // Whole blocks of eight columns go wide; the columns left over, one at a
  // time down each.
  static const bool HasAvx2 = RunBlendAvailable(TRunBlend::Avx2);
  int First = 0;
  const TRunBlend Blend = FRunBlend == TRunBlend::Widest ? (HasAvx2 ? TRunBlend::Avx2 : TRunBlend::Sse2) : FRunBlend;
#if defined(__x86_64__) || defined(__i386__)
  if (Blend == TRunBlend::Avx2 && HasAvx2) First = BlendRunBlocksAvx2(Bits, Stride, FRuns.data(), Count, Source);
#endif
#ifdef __SSE2__
  if (Blend == TRunBlend::Sse2 || (Blend == TRunBlend::Avx2 && !HasAvx2))
    First = BlendRunBlocksSse2(Bits, Stride, FRuns.data(), Count, Source);
#endif
  for (int C = First; C < Count; ++C) {
    const TRun& Run = FRuns[size_t(C)];
    TPixel32* P = Bits + ptrdiff_t(Run.Top) * Stride + C;
    for (int R = Run.Top; R < Run.End; ++R, P += Stride) *P = BlendOver(*P, Source, Run.Alpha);
  }
}

void TSpanFiller::BlendEdgePixels(TPixel32* Bits, size_t Count, TPixel32 Source, uint32_t Alpha) {
  const int32_t* const Offsets = FEdgeOffsets.data();
  const float* const Covers = FEdgeCovers.data();
  static const bool HasAvx2 = RunBlendAvailable(TRunBlend::Avx2);
  size_t First = 0;
#if defined(__x86_64__) || defined(__i386__)
  if (HasAvx2 && (FRunBlend == TRunBlend::Widest || FRunBlend == TRunBlend::Avx2))
    First = BlendEdgePixelsAvx2(Bits, Offsets, Covers, Count, Source, Alpha);
#endif
  const float AlphaF = float(Alpha);
  for (size_t K = First; K < Count; ++K) {
    const float Cover = Covers[K];
    const uint32_t Effective = Cover >= 1.0f ? Alpha : uint32_t(Cover * AlphaF + 0.5f);
    if (Effective == 0) continue;
    TPixel32& P = Bits[Offsets[K]];
    P = BlendOver(P, Source, Effective);
  }
}

namespace {

// The rows of a block of eight columns that every run covers, and the
// rows that any run covers; empty when no run is in the block.
struct TBlockRows {
  int Top, End, WholeTop, WholeEnd;
};

template <typename TRunType>
[[gnu::always_inline]] inline TBlockRows BlockRows(const TRunType* Runs) {
  TBlockRows B{Runs[0].Top, Runs[0].End, Runs[0].Top, Runs[0].End};
  for (int K = 1; K < 8; ++K) {
    B.Top = std::min(B.Top, Runs[K].Top);
    B.End = std::max(B.End, Runs[K].End);
    B.WholeTop = std::max(B.WholeTop, Runs[K].Top);
    B.WholeEnd = std::min(B.WholeEnd, Runs[K].End);
  }
  if (B.WholeTop >= B.WholeEnd) B.WholeTop = B.WholeEnd = B.End;
  return B;
}

}  // namespace

// Both wide blends widen each pixel to 16 bits a channel: Destination *
// (255 - Alpha) + Source * Alpha + 128 stays below 65536, so the division
// by 255 with rounding is the same shift-and-add as in BlendOver, lane by
// lane, and every pixel comes out as the one-at-a-time blend makes it.
// A block of eight columns is walked down its rows with its per-column
// factors in registers; the rows where some of its columns lie outside
// their run keep those pixels by a mask, the rows inside every run need
// none.
#ifdef __SSE2__
int TSpanFiller::BlendRunBlocksSse2(TPixel32* Bits, ptrdiff_t Stride, const TRun* AllRuns, int Count,
                                    TPixel32 Source) {
  const __m128i Zero = _mm_setzero_si128();
  const __m128i SourceWide = _mm_unpacklo_epi8(_mm_set1_epi32(int(Source | 0xFF000000u)), Zero);
  const __m128i Half = _mm_set1_epi16(128);
  int First = 0;
  for (; First + 8 <= Count; First += 8) {
    const TRun* Runs = AllRuns + First;
    const TBlockRows B = BlockRows(Runs);
    if (B.Top >= B.End) continue;
    // Per pair of columns: the destination's and the source's factors.
    __m128i Keep[4], Add[4];
    for (int K = 0; K < 4; ++K) {
      const short A0 = short(Runs[2 * K].Alpha), A1 = short(Runs[2 * K + 1].Alpha);
      const __m128i Alpha = _mm_set_epi16(A1, A1, A1, A1, A0, A0, A0, A0);
      Keep[K] = _mm_sub_epi16(_mm_set1_epi16(255), Alpha);
      Add[K] = _mm_add_epi16(_mm_mullo_epi16(SourceWide, Alpha), Half);
    }
    auto Blend = [&](__m128i Destination, int Pair) {
      __m128i Lo = _mm_unpacklo_epi8(Destination, Zero), Hi = _mm_unpackhi_epi8(Destination, Zero);
      Lo = _mm_add_epi16(_mm_mullo_epi16(Lo, Keep[Pair]), Add[Pair]);
      Hi = _mm_add_epi16(_mm_mullo_epi16(Hi, Keep[Pair + 1]), Add[Pair + 1]);
      Lo = _mm_srli_epi16(_mm_add_epi16(Lo, _mm_srli_epi16(Lo, 8)), 8);
      Hi = _mm_srli_epi16(_mm_add_epi16(Hi, _mm_srli_epi16(Hi, 8)), 8);
      return _mm_packus_epi16(Lo, Hi);
    };
    const __m128i TopBefore0 = _mm_set_epi32(Runs[3].Top - 1, Runs[2].Top - 1, Runs[1].Top - 1, Runs[0].Top - 1);
    const __m128i TopBefore1 = _mm_set_epi32(Runs[7].Top - 1, Runs[6].Top - 1, Runs[5].Top - 1, Runs[4].Top - 1);
    const __m128i End0 = _mm_set_epi32(Runs[3].End, Runs[2].End, Runs[1].End, Runs[0].End);
    const __m128i End1 = _mm_set_epi32(Runs[7].End, Runs[6].End, Runs[5].End, Runs[4].End);
    auto MaskedRows = [&](int From, int To) {
      TPixel32* Row = Bits + ptrdiff_t(From) * Stride + First;
      for (int Y = From; Y < To; ++Y, Row += Stride) {
        const __m128i Yv = _mm_set1_epi32(Y);
        __m128i* P = reinterpret_cast<__m128i*>(Row);
        const __m128i D0 = _mm_loadu_si128(P), D1 = _mm_loadu_si128(P + 1);
        const __m128i In0 = _mm_and_si128(_mm_cmpgt_epi32(Yv, TopBefore0), _mm_cmpgt_epi32(End0, Yv));
        const __m128i In1 = _mm_and_si128(_mm_cmpgt_epi32(Yv, TopBefore1), _mm_cmpgt_epi32(End1, Yv));
        _mm_storeu_si128(P, _mm_or_si128(_mm_and_si128(In0, Blend(D0, 0)), _mm_andnot_si128(In0, D0)));
        _mm_storeu_si128(P + 1, _mm_or_si128(_mm_and_si128(In1, Blend(D1, 2)), _mm_andnot_si128(In1, D1)));
      }
    };
    MaskedRows(B.Top, B.WholeTop);
    TPixel32* Row = Bits + ptrdiff_t(B.WholeTop) * Stride + First;
    for (int Y = B.WholeTop; Y < B.WholeEnd; ++Y, Row += Stride) {
      __m128i* P = reinterpret_cast<__m128i*>(Row);
      _mm_storeu_si128(P, Blend(_mm_loadu_si128(P), 0));
      _mm_storeu_si128(P + 1, Blend(_mm_loadu_si128(P + 1), 2));
    }
    MaskedRows(B.WholeEnd, B.End);
  }
  return First;
}
#endif

#if defined(__x86_64__) || defined(__i386__)
// Eight pixels in one register.  The byte-to-word unpacks work within
// each 128-bit half, so the low words hold columns 0, 1 and 4, 5 and the
// high words 2, 3 and 6, 7; the pack puts them back in order.
namespace {

[[gnu::target("avx2"), gnu::always_inline]] inline __m256i BlendEightAvx2(__m256i Destination, __m256i KeepLo,
                                                                           __m256i KeepHi, __m256i AddLo,
                                                                           __m256i AddHi) {
  const __m256i Zero = _mm256_setzero_si256();
  __m256i Lo = _mm256_unpacklo_epi8(Destination, Zero), Hi = _mm256_unpackhi_epi8(Destination, Zero);
  Lo = _mm256_add_epi16(_mm256_mullo_epi16(Lo, KeepLo), AddLo);
  Hi = _mm256_add_epi16(_mm256_mullo_epi16(Hi, KeepHi), AddHi);
  Lo = _mm256_srli_epi16(_mm256_add_epi16(Lo, _mm256_srli_epi16(Lo, 8)), 8);
  Hi = _mm256_srli_epi16(_mm256_add_epi16(Hi, _mm256_srli_epi16(Hi, 8)), 8);
  return _mm256_packus_epi16(Lo, Hi);
}

// The least and the greatest of eight lanes.
[[gnu::target("avx2"), gnu::always_inline]] inline int LeastOfEight(__m256i V) {
  __m128i M = _mm_min_epi32(_mm256_castsi256_si128(V), _mm256_extracti128_si256(V, 1));
  M = _mm_min_epi32(M, _mm_shuffle_epi32(M, 0x4E));
  return _mm_cvtsi128_si32(_mm_min_epi32(M, _mm_shuffle_epi32(M, 0xB1)));
}

[[gnu::target("avx2"), gnu::always_inline]] inline int GreatestOfEight(__m256i V) {
  __m128i M = _mm_max_epi32(_mm256_castsi256_si128(V), _mm256_extracti128_si256(V, 1));
  M = _mm_max_epi32(M, _mm_shuffle_epi32(M, 0x4E));
  return _mm_cvtsi128_si32(_mm_max_epi32(M, _mm_shuffle_epi32(M, 0xB1)));
}

}  // namespace

// Eight edge pixels at a time: gathered by their offsets, each at the
// alpha its share gives (the same float steps as one at a time; a share of
// 0 gives alpha 0, which leaves a pixel as it was), blended and written
// back one by one, since no two of a fill's edge pixels are the same.
[[gnu::target("avx2")]] size_t TSpanFiller::BlendEdgePixelsAvx2(TPixel32* Bits, const int32_t* Offsets,
                                                                const float* Covers, size_t Count, TPixel32 Source,
                                                                uint32_t Alpha) {
  const __m256i SourceWide =
      _mm256_unpacklo_epi8(_mm256_set1_epi32(int(Source | 0xFF000000u)), _mm256_setzero_si256());
  const __m256i Half = _mm256_set1_epi16(128);
  const __m256i Full = _mm256_set1_epi16(255);
  const __m256 AlphaF = _mm256_set1_ps(float(Alpha)), HalfF = _mm256_set1_ps(0.5f), One = _mm256_set1_ps(1.0f);
  const __m256i AlphaWhole = _mm256_set1_epi32(int(Alpha));
  int* const Base = reinterpret_cast<int*>(Bits);
  size_t First = 0;
  for (; First + 8 <= Count; First += 8) {
    const __m256i Offset = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(Offsets + First));
    const __m256 Cover = _mm256_loadu_ps(Covers + First);
    const __m256i Part = _mm256_cvttps_epi32(_mm256_add_ps(_mm256_mul_ps(Cover, AlphaF), HalfF));
    const __m256i Effective =
        _mm256_blendv_epi8(Part, AlphaWhole, _mm256_castps_si256(_mm256_cmp_ps(Cover, One, _CMP_GE_OQ)));
    // Each pixel's alpha in all four of its channels' words, in the order
    // the byte-to-word unpacks leave the pixels.
    const __m256i Doubled = _mm256_or_si256(Effective, _mm256_slli_epi32(Effective, 16));
    const __m256i AlphaLo = _mm256_unpacklo_epi32(Doubled, Doubled), AlphaHi = _mm256_unpackhi_epi32(Doubled, Doubled);
    const __m256i KeepLo = _mm256_sub_epi16(Full, AlphaLo), KeepHi = _mm256_sub_epi16(Full, AlphaHi);
    const __m256i AddLo = _mm256_add_epi16(_mm256_mullo_epi16(SourceWide, AlphaLo), Half);
    const __m256i AddHi = _mm256_add_epi16(_mm256_mullo_epi16(SourceWide, AlphaHi), Half);
    const __m256i Destination = _mm256_i32gather_epi32(Base, Offset, 4);
    alignas(32) uint32_t Out[8];
    _mm256_store_si256(reinterpret_cast<__m256i*>(Out),
                       BlendEightAvx2(Destination, KeepLo, KeepHi, AddLo, AddHi));
    for (int K = 0; K < 8; ++K) Bits[Offsets[First + size_t(K)]] = Out[K];
  }
  return First;
}

[[gnu::target("avx2")]] int TSpanFiller::BlendRunBlocksAvx2(TPixel32* Bits, ptrdiff_t Stride, const TRun* AllRuns,
                                                            int Count, TPixel32 Source) {
  const __m256i SourceWide =
      _mm256_unpacklo_epi8(_mm256_set1_epi32(int(Source | 0xFF000000u)), _mm256_setzero_si256());
  const __m256i Half = _mm256_set1_epi16(128);
  const __m256i Full = _mm256_set1_epi16(255);
  // A block's tops, ends and alphas are each taken in one gather, and its
  // bounds as the least and greatest across the lanes, not field by field.
  static_assert(sizeof(TRun) == 3 * sizeof(int));
  const __m256i Fields = _mm256_setr_epi32(0, 3, 6, 9, 12, 15, 18, 21);
  const __m256i OneRow = _mm256_set1_epi32(1);
  int First = 0;
  for (; First + 8 <= Count; First += 8) {
    const int* Runs = reinterpret_cast<const int*>(AllRuns + First);
    const __m256i Top = _mm256_i32gather_epi32(Runs, Fields, 4);
    const __m256i End = _mm256_i32gather_epi32(Runs + 1, Fields, 4);
    TBlockRows B{LeastOfEight(Top), GreatestOfEight(End), GreatestOfEight(Top), LeastOfEight(End)};
    if (B.Top >= B.End) continue;
    if (B.WholeTop >= B.WholeEnd) B.WholeTop = B.WholeEnd = B.End;
    // Each column's alpha in all four of its channels' words, in the order
    // the byte-to-word unpacks leave the pixels.
    const __m256i Alpha = _mm256_i32gather_epi32(Runs + 2, Fields, 4);
    const __m256i Doubled = _mm256_or_si256(Alpha, _mm256_slli_epi32(Alpha, 16));
    const __m256i AlphaLo = _mm256_unpacklo_epi32(Doubled, Doubled), AlphaHi = _mm256_unpackhi_epi32(Doubled, Doubled);
    const __m256i KeepLo = _mm256_sub_epi16(Full, AlphaLo), KeepHi = _mm256_sub_epi16(Full, AlphaHi);
    const __m256i AddLo = _mm256_add_epi16(_mm256_mullo_epi16(SourceWide, AlphaLo), Half);
    const __m256i AddHi = _mm256_add_epi16(_mm256_mullo_epi16(SourceWide, AlphaHi), Half);
    const __m256i TopBefore = _mm256_sub_epi32(Top, OneRow);
    for (const auto& [From, To] : {std::pair{B.Top, B.WholeTop}, std::pair{B.WholeEnd, B.End}}) {
      TPixel32* Row = Bits + ptrdiff_t(From) * Stride + First;
      for (int Y = From; Y < To; ++Y, Row += Stride) {
        const __m256i Yv = _mm256_set1_epi32(Y);
        __m256i* P = reinterpret_cast<__m256i*>(Row);
        const __m256i D = _mm256_loadu_si256(P);
        const __m256i In = _mm256_and_si256(_mm256_cmpgt_epi32(Yv, TopBefore), _mm256_cmpgt_epi32(End, Yv));
        _mm256_storeu_si256(P, _mm256_blendv_epi8(D, BlendEightAvx2(D, KeepLo, KeepHi, AddLo, AddHi), In));
      }
    }
    TPixel32* Row = Bits + ptrdiff_t(B.WholeTop) * Stride + First;
    for (int Y = B.WholeTop; Y < B.WholeEnd; ++Y, Row += Stride) {
      __m256i* P = reinterpret_cast<__m256i*>(Row);
      _mm256_storeu_si256(P, BlendEightAvx2(_mm256_loadu_si256(P), KeepLo, KeepHi, AddLo, AddHi));
    }
  }
  return First;
}
#endif

}  // namespace Meterix::Platform
