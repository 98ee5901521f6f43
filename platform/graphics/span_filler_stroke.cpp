// The thick polyline stroke of TSpanFiller: its outline traced with round
// joins and caps, accumulated cell by cell and resolved by the nonzero
// rule; see span_filler.h for why.
#include "platform/graphics/span_filler.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <utility>

#include "platform/graphics/span_pixels.h"

namespace Meterix::Platform {

using namespace SpanPixels;

template <bool ClipRows, bool Transposed, bool Marks>
void TSpanFiller::AddOutline(bool Split) {
  // Each stretch is a run of edges from one point to the next; the edges
  // go in the order they were traced, so each cell sums the same values
  // in the same order however the loop is arranged.
  // The cover's layout in locals: the cells are written through
  // pointers the compiler must assume may alias the members.
  const TCells C{FCover->Area.data(),
                 FCover->RowFirst.data(),
                 FCover->RowEnd.data(),
                 Marks ? FCover->Touched.data() : nullptr,
                 ptrdiff_t(FAreaWidth),
                 ptrdiff_t(FBlocksPerRow),
                 FAreaHeight,
                 double(FAreaWidth - 2)};
  const double Border = C.Border;
  const TPointF* const Points = FOutline.data();
  for (size_t S = 0; S < FOutlineStarts.size(); ++S) {
    const size_t First = FOutlineStarts[S];
    const size_t End = S + 1 < FOutlineStarts.size() ? FOutlineStarts[S + 1] : FOutlineEnd;
    for (size_t I = First + 1; I < End; ++I) {
      const TPointF From = Transposed ? TPointF{Points[I - 1].Y, Points[I - 1].X} : Points[I - 1];
      const TPointF To = Transposed ? TPointF{Points[I].Y, Points[I].X} : Points[I];
      // Outside the picture on the left or right an edge still winds the
      // cells to its right, so that part of it runs along the border.  An
      // edge that crosses a border is cut there first: moved whole, its
      // piece in the row it crosses in would lean from the border instead
      // of running along it and then away.
      if (Split && (std::min(From.X, To.X) < 0 || std::max(From.X, To.X) > Border) &&
          ((From.X < 0) != (To.X < 0) || (From.X > Border) != (To.X > Border)))
        AddSplitEdge(C, From, To);
      else
        AddCellEdgeInside<ClipRows, Marks, Transposed>(C, From, To);
    }
  }
}

void TSpanFiller::AddSplitEdge(TCells C, TPointF From, TPointF To) {
  // The points where the edge crosses the borders, in the order walked.
  const double Border = C.Border;
  auto AddEdge = [&](TPointF A, TPointF B) {
    C.Touched ? AddCellEdgeInside<true, true, false>(C, A, B) : AddCellEdgeInside<true, false, false>(C, A, B);
  };
  double Cuts[2];
  int Count = 0;
  for (const double B : {0.0, Border})
    if ((From.X < B && To.X > B) || (From.X > B && To.X < B)) Cuts[Count++] = (B - From.X) / (To.X - From.X);
  if (Count == 2 && Cuts[0] > Cuts[1]) std::swap(Cuts[0], Cuts[1]);
  TPointF Pen = From;
  for (int K = 0; K < Count; ++K) {
    const TPointF Cut{From.X + (To.X - From.X) * Cuts[K], From.Y + (To.Y - From.Y) * Cuts[K]};
    AddEdge(Pen, {std::clamp(Cut.X, 0.0, Border), Cut.Y});
    Pen = {std::clamp(Cut.X, 0.0, Border), Cut.Y};
  }
  AddEdge(Pen, To);
}

// Every edge piece goes through here, so a cell sums the same values
// whichever way the edge reached it.
template <bool Marks>
[[gnu::always_inline]] inline void TSpanFiller::AddRowPiece(float* Line, int* RowFirst, int* RowEnd,
                                                            uint8_t* Touched, double D, double X0, double X1) {
  if (X0 > X1) std::swap(X0, X1);
  // Both are in 0..W here, where a conversion is the floor.
  const int X0i = int(X0);
  const double X0Floor = double(X0i);
  const int X1i = CeilInt(X1);
  const double X1Ceil = double(X1i);
  // The cells written are X0i up to X1i, and at least two.
  const int LastCell = std::max(X1i, X0i + 1);
  *RowFirst = std::min(*RowFirst, X0i);
  *RowEnd = std::max(*RowEnd, LastCell + 1);
  if constexpr (Marks) {
    // Cells are never left of 0 here, so the blocks come by a shift.  A
    // row piece shorter than a block spans at most two blocks: its ends'.
    const unsigned First = unsigned(X0i) / BlockCells, Last = unsigned(LastCell) / BlockCells;
    Touched[First] = 1;
    Touched[Last] = 1;
    for (unsigned B = First + 1; B < Last; ++B) Touched[B] = 1;
  }
  if (X1i <= X0i + 1) {
    const double Mid = 0.5 * (X0 + X1) - X0Floor;
    Line[X0i] += float(D - D * Mid);
    Line[X0i + 1] += float(D * Mid);
  } else {
    const double S = 1 / (X1 - X0);
    const double X0f = X0 - X0Floor;
    const double A0 = 0.5 * S * (1 - X0f) * (1 - X0f);
    const double X1f = X1 - X1Ceil + 1;
    const double Am = 0.5 * S * X1f * X1f;
    Line[X0i] += float(D * A0);
    if (X1i == X0i + 2) {
      Line[X0i + 1] += float(D * (1 - A0 - Am));
    } else {
      const double A1 = S * (1.5 - X0f);
      Line[X0i + 1] += float(D * (A1 - A0));
      for (int X = X0i + 2; X < X1i - 1; ++X) Line[X] += float(D * S);
      const double A2 = A1 + (X1i - X0i - 3) * S;
      Line[X1i - 1] += float(D * (1 - A2 - Am));
    }
    Line[X1i] += float(D * Am);
  }
}

template <bool Clip, bool Marks, bool ThreeRows>
[[gnu::always_inline]] inline void TSpanFiller::AddCellEdgeInside(const TCells& C, TPointF From, TPointF To) {
  // Signed area of the edge, cell by cell, as a nonzero-winding
  // rasteriser keeps it: each row the edge crosses adds its height (with
  // the edge's direction as sign) split between the cells it passes, and
  // the running sum along a row is the winding cover of each pixel.
  // Without Clip every point lies in the rows 0..FAreaHeight, so the row
  // bounds need no clamps.
  if (From.Y == To.Y) return;
  double Dir = 1;
  if (From.Y > To.Y) {
    std::swap(From, To);
    Dir = -1;
  }
  const int H = C.Height;
  int Row1, Row2;
  if constexpr (Clip) {
    if (To.Y <= 0 || From.Y >= H) return;
    // Above 0 a conversion is the floor; the ceiling of at most H is at
    // most H.
    Row1 = From.Y <= 0 ? 0 : int(From.Y);
    Row2 = CeilInt(std::min(To.Y, double(H)));
  } else {
    Row1 = int(From.Y);
    Row2 = CeilInt(To.Y);
  }
  const double W = C.Border;
  const double DxDy = (To.X - From.X) / (To.Y - From.Y);
  // An edge outside the picture on the left or right lies wholly there
  // and runs along the border.
  auto XAt = [&](double Y) { return std::clamp(From.X + (Y - From.Y) * DxDy, 0.0, W); };
  const double Top1 = std::max(double(Row1), From.Y);
  float* Line = C.Area + Row1 * C.Width;
  uint8_t* Touched = Marks ? C.Touched + Row1 * C.BlocksPerRow : nullptr;
  // A thin stroke's joins and caps lie within one row, and a thin side
  // within two when a chart is scanned column by column: those need no
  // walk from row to row.  A row's bottom is the next row's top, so each
  // x is worked out once.
  if (Row2 == Row1 + 1) {
    const double Bottom = std::min(double(Row1 + 1), To.Y);
    AddRowPiece<Marks>(Line, C.RowFirst + Row1, C.RowEnd + Row1, Touched, (Bottom - Top1) * Dir, XAt(Top1),
                       XAt(Bottom));
    return;
  }
  if (Row2 == Row1 + 2) {
    // The edge starts above the row border and ends below it.
    const double Middle = double(Row1 + 1);
    const double XMiddle = XAt(Middle);
    AddRowPiece<Marks>(Line, C.RowFirst + Row1, C.RowEnd + Row1, Touched, (Middle - Top1) * Dir, XAt(Top1), XMiddle);
    const double Bottom = std::min(double(Row1 + 2), To.Y);
    AddRowPiece<Marks>(Line + C.Width, C.RowFirst + Row1 + 1, C.RowEnd + Row1 + 1, Marks ? Touched + C.BlocksPerRow : nullptr,
                (Bottom - Middle) * Dir, XMiddle, XAt(Bottom));
    return;
  }
  if (ThreeRows && Row2 == Row1 + 3) {
    // A side two cells long (a chart scanned column by column and drawn
    // at two pixels a sample) crosses three rows, the middle one whole.
    const double Middle1 = double(Row1 + 1), Middle2 = double(Row1 + 2);
    const double X1 = XAt(Middle1), X2 = XAt(Middle2);
    AddRowPiece<Marks>(Line, C.RowFirst + Row1, C.RowEnd + Row1, Touched, (Middle1 - Top1) * Dir, XAt(Top1), X1);
    AddRowPiece<Marks>(Line + C.Width, C.RowFirst + Row1 + 1, C.RowEnd + Row1 + 1,
                       Marks ? Touched + C.BlocksPerRow : nullptr, (Middle2 - Middle1) * Dir, X1, X2);
    const double Bottom = std::min(double(Row1 + 3), To.Y);
    AddRowPiece<Marks>(Line + 2 * C.Width, C.RowFirst + Row1 + 2, C.RowEnd + Row1 + 2,
                       Marks ? Touched + 2 * C.BlocksPerRow : nullptr, (Bottom - Middle2) * Dir, X2, XAt(Bottom));
    return;
  }
  double XTop = XAt(Top1);
  int* RowFirst = C.RowFirst + Row1;
  int* RowEnd = C.RowEnd + Row1;
  for (int Row = Row1; Row < Row2; ++Row, Line += C.Width, ++RowFirst, ++RowEnd) {
    const double Top = std::max(double(Row), From.Y), Bottom = std::min(double(Row + 1), To.Y);
    const double X0 = XTop;
    XTop = XAt(Bottom);
    AddRowPiece<Marks>(Line, RowFirst, RowEnd, Touched, (Bottom - Top) * Dir, X0, XTop);
    if constexpr (Marks) Touched += C.BlocksPerRow;
  }
}

void TSpanFiller::PrepareArcs(double Radius) {
  if (Radius == FArcRadius) return;
  FArcRadius = Radius;
  // Steps short enough that a chord strays less than a twenty-fifth of a
  // pixel from the circle.  The painter flattens its round joins and caps
  // about that coarsely: against its pictures these chords agree better
  // than a fiftieth of a pixel did, and a thin stroke has fewer edges.
  FArcMaxStep = 2 * std::acos(std::max(1 - 0.04 / std::max(Radius, 0.04), -1.0));
  FArcMaxStepCos = std::cos(FArcMaxStep);
  const int Steps = std::max(1, int(std::ceil(M_PI / FArcMaxStep)));
  FHalfTurn.resize(size_t(Steps));
  for (int K = 1; K <= Steps; ++K) {
    const double Angle = M_PI * K / Steps;
    FHalfTurn[size_t(K - 1)] = {std::cos(Angle), std::sin(Angle)};
  }
}

TPointF* TSpanFiller::AddArc(TPointF* Out, TPointF Centre, TPointF From, double Sweep) const {
  const double Radius = FArcRadius;
  const int Steps = std::max(1, int(std::ceil(std::fabs(Sweep) / FArcMaxStep)));
  const double Step = Sweep / Steps;
  const double C = std::cos(Step), S = std::sin(Step);
  TPointF U = From;
  for (int K = 1; K <= Steps; ++K) {
    U = {U.X * C - U.Y * S, U.Y * C + U.X * S};
    *Out++ = {Centre.X + Radius * U.X, Centre.Y + Radius * U.Y};
  }
  return Out;
}

TPointF* TSpanFiller::AddHalfTurn(TPointF* Out, TPointF Centre, TPointF From) const {
  const double Radius = FArcRadius;
  for (const TTurn& T : FHalfTurn)
    *Out++ = {Centre.X + Radius * (From.X * T.Cos - From.Y * T.Sin),
              Centre.Y + Radius * (From.Y * T.Cos + From.X * T.Sin)};
  return Out;
}

namespace {

// A number that grows with a direction's heading (its angle counted
// anticlockwise from the positive x axis with y up, in [0, 2 pi)), in
// [0, 4): enough to order two headings without an arc tangent.
inline double HeadingOrder(TPointF T) {
  const double X = T.X, Y = -T.Y;
  if (Y >= 0) return X >= 0 ? Y / (X + Y) : 1 - X / (Y - X);
  return X < 0 ? 2 - Y / (-X - Y) : 3 + X / (X - Y);
}

}  // namespace

void TSpanFiller::StrokePolyline(const std::vector<TPointF>& Points, double Width, TColor Color, int Alpha) {
  // Repeated points make no direction; a single point is a round dot.  A
  // point that is not a finite number has no place to draw and is left
  // out: the sum of the coordinates carries any such point into it, so a
  // stroke of finite points pays one addition a point for the test.
  FPoints.clear();
  double Sum = 0;
  for (const TPointF& P : Points) {
    Sum += P.X + P.Y;
    if (FPoints.empty() || P.X != FPoints.back().X || P.Y != FPoints.back().Y) FPoints.push_back(P);
  }
  if (!std::isfinite(Sum)) DropPointsNotFinite();
  StrokePoints(Width, Color, Alpha);
}

void TSpanFiller::StrokeLine(TPointF From, TPointF To, double Width, TColor Color, int Alpha) {
  FPoints.clear();
  FPoints.push_back(From);
  if (To.X != From.X || To.Y != From.Y) FPoints.push_back(To);
  if (!std::isfinite(From.X + From.Y + To.X + To.Y)) DropPointsNotFinite();
  StrokePoints(Width, Color, Alpha);
}

void TSpanFiller::DropPointsNotFinite() {
  size_t Kept = 0;
  for (const TPointF& P : FPoints)
    if (std::isfinite(P.X) && std::isfinite(P.Y) &&
        (Kept == 0 || P.X != FPoints[Kept - 1].X || P.Y != FPoints[Kept - 1].Y))
      FPoints[Kept++] = P;
  FPoints.resize(Kept);
}

TSpanFiller::TCover& TSpanFiller::ThreadCover() {
  thread_local TCover Cover;
  return Cover;
}

void TSpanFiller::StrokePoints(double Width, TColor Color, int Alpha) {
  TBitmap32& T = *FTarget;
  const int W = T.Width(), H = T.Height();
  if (FPoints.empty() || W == 0 || H == 0 || Width <= 0 || ClampAlpha(Alpha) == 0) return;
  FCover = &ThreadCover();
  const double Radius = Width / 2;
  PrepareArcs(Radius);

  // An edge costs a set-up for every row it crosses.  A busy chart's
  // segments climb and fall many rows within a few columns, so when the
  // polyline travels further up and down than across, its outline is
  // scanned column by column instead: the same cover, with x and y
  // swapped in the cells.
  double Across = 0, UpDown = 0;
  for (size_t I = 1; I < FPoints.size(); ++I) {
    Across += std::fabs(FPoints[I].X - FPoints[I - 1].X);
    UpDown += std::fabs(FPoints[I].Y - FPoints[I - 1].Y);
  }
  FTransposed = UpDown > Across;
  const int Rows = FTransposed ? W : H, Cells = FTransposed ? H : W;
  FAreaWidth = Cells + 2;
  FAreaHeight = Rows;
  // Cells are cleared as they are resolved, so the buffers only grow; they
  // hold a picture's cells either way round.
  const size_t AreaCells = std::max(size_t(W + 2) * size_t(H), size_t(H + 2) * size_t(W));
  if (FCover->Area.size() < AreaCells) FCover->Area.assign(AreaCells, 0.0f);
  const size_t MostRows = size_t(std::max(W, H));
  if (FCover->RowFirst.size() < MostRows) {
    FCover->RowFirst.assign(MostRows, std::numeric_limits<int>::max());
    FCover->RowEnd.assign(MostRows, 0);
  }
  FBlocksPerRow = FAreaWidth / BlockCells + 1;
  // A single segment spans a few cells per row, and a short row is
  // walked only over its span: marking would cost more than it skips.
  FMarkBlocks = FPoints.size() > 2 && Cells > 4 * BlockCells;
  const size_t Blocks = std::max(size_t((W + 2) / BlockCells + 1) * size_t(H), size_t((H + 2) / BlockCells + 1) * size_t(W));
  if (FCover->Touched.size() < Blocks) FCover->Touched.assign(Blocks, 0);

  // The outline, traced once round: one side forward with round outer
  // joins, a round cap, the other side back, a round cap.  On the inner
  // side of a bend the outline runs through the vertex, so the pieces
  // there overlap and wind twice, which the nonzero rule fills once.  The
  // points are gathered first and the edges added in one loop after.
  const size_t N = FPoints.size();
  // At most: per bend and side the side's end, and the vertex and the
  // next start or an arc of up to a full turn and the next start; two
  // caps, two starts and the closing point.
  const size_t MostArc = size_t(std::ceil(2 * M_PI / FArcMaxStep)) + 1;
  const size_t MostPoints = 2 * N * (3 + MostArc) + 2 * FHalfTurn.size() + 4;
  if (FOutline.size() < MostPoints) FOutline.resize(MostPoints);
  TPointF* const Outline = FOutline.data();
  TPointF* Out = Outline;
  FOutlineStarts.clear();
  if (N == 1) {
    const TPointF C = FPoints[0];
    FOutlineStarts.push_back(0);
    *Out++ = {C.X + Radius, C.Y};
    Out = AddArc(Out, C, {1, 0}, 2 * M_PI);
  } else {
    FDirections.resize(N - 1);
    for (size_t I = 0; I + 1 < N; ++I) {
      const double Dx = FPoints[I + 1].X - FPoints[I].X, Dy = FPoints[I + 1].Y - FPoints[I].Y;
      const double L = std::sqrt(Dx * Dx + Dy * Dy);
      FDirections[I] = {Dx / L, Dy / L};
    }
    // The side on the left of the travel direction (on screen, y down).
    auto LeftOf = [](TPointF T) { return TPointF{T.Y, -T.X}; };
    auto Offset = [&](TPointF P, TPointF Nrm) { return TPointF{P.X + Radius * Nrm.X, P.Y + Radius * Nrm.Y}; };
    // One side, walked forward (Sign +1) or back (-1), always on the
    // left of the way it is walked, so the outline runs the way a
    // painter's stroker traces it.
    auto Side = [&](double Sign) __attribute__((always_inline)) {
      const size_t Segments = N - 1;
      size_t I = Sign > 0 ? 0 : Segments - 1;
      TPointF D = FDirections[I];
      for (size_t K = 0; K < Segments; ++K) {
        const TPointF Ta{Sign * D.X, Sign * D.Y};
        const TPointF U = LeftOf(Ta);
        const TPointF End = Sign > 0 ? FPoints[I + 1] : FPoints[I];
        *Out++ = Offset(End, U);
        if (K + 1 == Segments) break;
        I = Sign > 0 ? I + 1 : I - 1;  // the next segment walked
        D = FDirections[I];
        const TPointF Tb{Sign * D.X, Sign * D.Y};
        const TPointF V = LeftOf(Tb);
        const TPointF Start = Offset(End, V);
        const double Cross = Ta.X * Tb.Y - Ta.Y * Tb.X;
        // Turning left makes this the inner side of the bend.
        if (Cross < -1e-12) {
          *Out++ = End;
          *Out++ = Start;
        } else {
          const double Dot = Ta.X * Tb.X + Ta.Y * Tb.Y;
          // Qt's stroker measures a join's turn as the plain difference of
          // the two travel headings in [0, 360) degrees, so when they lie
          // on both sides of the positive x axis its arc runs the long
          // way round the vertex before the line to the next side.  The
          // extra turn stays inside the stroke (it is the vertex's own
          // disc) and only adds winding there; the outline pixels it
          // crosses come out as dark as in a painter's stroke, which the
          // chart is checked against.  The headings are only compared:
          // the short way from one to the other passes that axis when it
          // turns the heading down yet ends higher, or up yet ends lower.
          bool LongWay = false;
          if (Cross != 0) {
            const double Ha = HeadingOrder(Ta), Hb = HeadingOrder(Tb);
            const bool HeadingTurnsDown = Cross > 0;  // y runs down on screen
            LongWay = HeadingTurnsDown ? Hb > Ha : Hb < Ha;
          }
          // Most bends of a chart are slight: an arc of one chord ends
          // where the next side starts, so it is that one edge, without
          // working out the angle.
          if (LongWay || Dot < FArcMaxStepCos) {
            // The turn from one side's normal to the next, in (-pi, pi].
            double Sweep = std::atan2(Cross, Dot);
            // A segment that runs straight back (a chart with more points
            // than columns does that in every column) turns by half a
            // circle either way; the cross product is then a zero whose
            // sign depends on the walk's direction, and the half circle
            // must bulge forward, past the vertex, on both sides alike.
            if (Cross == 0) Sweep = M_PI;
            if (LongWay) Sweep = (Sweep < 0 ? -1 : 1) * (2 * M_PI - std::fabs(Sweep));
            Out = AddArc(Out, End, U, Sweep);
          }
          *Out++ = Start;
        }
      }
    };
    const TPointF D0 = FDirections[0], DLast = FDirections[N - 2];
    const TPointF Origin = Offset(FPoints[0], LeftOf(D0));
    FOutlineStarts.push_back(0);
    *Out++ = Origin;
    Side(1);
    // A cap: half a turn round the end point from the side just walked,
    // bulging forward.  The other side starts where it should lie, not
    // where the turn's last chord ended.
    Out = AddHalfTurn(Out, FPoints[N - 1], LeftOf(DLast));
    FOutlineStarts.push_back(size_t(Out - Outline));
    *Out++ = Offset(FPoints[N - 1], LeftOf(TPointF{-DLast.X, -DLast.Y}));
    Side(-1);
    Out = AddHalfTurn(Out, FPoints[0], LeftOf(TPointF{-D0.X, -D0.Y}));
    *Out++ = Origin;
  }
  FOutlineEnd = size_t(Out - Outline);

  // The outline lies within the radius of the points (a hair more for the
  // rounding of its offsets and arc steps); that box gives the rows to
  // resolve, and tells whether any edge needs clipping: a chart's stroke
  // nearly always lies inside.  A box a little too large only costs an
  // empty row or a needless check.
  double MinX = FPoints[0].X, MaxX = MinX, MinY = FPoints[0].Y, MaxY = MinY;
  for (const TPointF& P : FPoints) {
    MinX = std::min(MinX, P.X);
    MaxX = std::max(MaxX, P.X);
    MinY = std::min(MinY, P.Y);
    MaxY = std::max(MaxY, P.Y);
  }
  const double Reach = Radius * (1 + 1e-9) + 1e-9;
  MinX -= Reach;
  MaxX += Reach;
  MinY -= Reach;
  MaxY += Reach;
  if (FTransposed) {
    std::swap(MinX, MinY);
    std::swap(MaxX, MaxY);
  }
  if (MaxY <= 0 || MinY >= Rows) return;
  // Edges that cross the left or right border of the cells are cut there,
  // whichever way the outline is scanned, so a stroke that runs past a
  // side of the picture covers the same pixels scanned either way.
  const bool Split = MinX < 0 || MaxX > double(Cells);
  const bool ClipRows = MinY < 0 || MaxY > double(Rows);
  // Whether blocks are marked is settled per outline, so the edge loop
  // that marks none carries no test for it.
  if (FMarkBlocks) {
    if (FTransposed)
      ClipRows ? AddOutline<true, true, true>(Split) : AddOutline<false, true, true>(Split);
    else
      ClipRows ? AddOutline<true, false, true>(Split) : AddOutline<false, false, true>(Split);
  } else {
    if (FTransposed)
      ClipRows ? AddOutline<true, true, false>(Split) : AddOutline<false, true, false>(Split);
    else
      ClipRows ? AddOutline<true, false, false>(Split) : AddOutline<false, false, false>(Split);
  }

  // Resolve the winding cover into pixels and clear the cells used.  Left
  // of a row's first written cell and right of its last the cover is 0:
  // the outline is closed.
  const TPixel32 Source = ColorToPixel(Color);
  const double A = ClampAlpha(Alpha);
  const ptrdiff_t Stride = T.Image().bytesPerLine() / ptrdiff_t(sizeof(TPixel32));
  TPixel32* const Bits = reinterpret_cast<TPixel32*>(T.Image().bits());
  // A row of cells is a row of pixels, or a column when swapped.
  const ptrdiff_t RowStep = FTransposed ? 1 : Stride, CellStep = FTransposed ? Stride : 1;
  const int Top = std::max(FloorInt(MinY), 0), Bottom = std::min(CeilInt(MaxY), Rows);
  for (int Y = Top; Y < Bottom; ++Y) {
    const int First = FCover->RowFirst[size_t(Y)], Last = FCover->RowEnd[size_t(Y)];
    if (First >= Last) continue;
    FCover->RowFirst[size_t(Y)] = std::numeric_limits<int>::max();
    FCover->RowEnd[size_t(Y)] = 0;
    float* Line = FCover->Area.data() + size_t(Y) * size_t(FAreaWidth);
    TPixel32* Row = Bits + Y * RowStep;
    float Sum = 0;
    const int End = std::min(Last, Cells);
    auto ResolveCells = [&](int From, int To) {
      for (int X = From; X < To; ++X) {
        Sum += Line[X];
        Line[X] = 0;
        // Most cells of a row lie outside the stroke or wholly inside it.
        const float Cover = std::fabs(Sum);
        if (Cover < 1.0f / 512) continue;
        const uint32_t Effective = Cover >= 1.0f ? uint32_t(A) : uint32_t(Cover * float(A) + 0.5f);
        if (Effective != 0) {
          TPixel32& P = Row[X * CellStep];
          P = BlendOver(P, Source, Effective);
        }
      }
    };
    if (!FMarkBlocks) {
      ResolveCells(First, End);
    } else {
      uint8_t* Touched = FCover->Touched.data() + size_t(Y) * size_t(FBlocksPerRow);
      for (int X = First; X < End;) {
        const int Block = X / BlockCells;
        const int BlockEnd = std::min((Block + 1) * BlockCells, End);
        const bool Written = Touched[Block] != 0;
        Touched[Block] = 0;
        // A block no edge touched leaves the cover as it was: when that is
        // nothing, the whole block is skipped (the case of most of a row).
        if (Written || std::fabs(Sum) >= 1.0f / 512) ResolveCells(X, BlockEnd);
        X = BlockEnd;
      }
      // The cells right of the picture still wind, so their blocks are
      // marked too.
      for (int B = std::max(First, End) / BlockCells; B <= (Last - 1) / BlockCells; ++B) Touched[B] = 0;
    }
    for (int X = std::max(First, End); X < Last; ++X) Line[X] = 0;
  }
}

}  // namespace Meterix::Platform
