// Antialiased drawing of the rate charts straight on a bitmap's scan lines.
//
// A chart window repaints every second, and Qt's antialiased path fill
// costs from several to a few hundred milliseconds for one hour of samples
// (it rasterises a general polygon with thousands of vertices).  The
// shapes of a chart are far simpler than a general polygon: the area
// under a polyline whose x only runs one way, a thick polyline over it,
// and one-pixel grid lines.  Each is filled here column by column:
//
//   - the area under a polyline takes, per column, the exact share of
//     each pixel below the top edge (the edge is a straight piece inside
//     a column, so the share has a closed form) and fills the rest of
//     the column whole;
//   - the thick stroke with round joins and caps is traced as one closed
//     outline (offset sides, arcs on the outer side of each bend, through
//     the vertex on the inner side) whose signed area is accumulated cell
//     by cell and resolved by the nonzero rule, as a painter fills a
//     stroke: the clear-down touches only the rows the outline crossed;
//   - grid lines are spans blended at one opacity.
//
// Coordinates are continuous: pixel (X, Y) is the unit square from (X, Y)
// to (X + 1, Y + 1), as Qt's painter sees it, so a shape given to both
// covers the same pixels.  Colours are blended over the premultiplied
// pixels at Alpha (0-255) times the coverage; everything is clipped.
//
// The filler keeps its scratch rows between calls, so a repaint of the
// same size allocates nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/graphics/bitmap32.h"

namespace Meterix::Platform {

struct TPointF {
  double X = 0;
  double Y = 0;
};

class TSpanFiller {
 public:
  explicit TSpanFiller(TBitmap32& Target) : FTarget(&Target) {}
  void SetTarget(TBitmap32& Target) { FTarget = &Target; }

  // Pixel columns X1..X2 of row Y, both ends included, blended at Alpha.
  void BlendHorizLine(int X1, int X2, int Y, TColor Color, int Alpha);
  // Pixel rows Y1..Y2 of column X, both ends included, blended at Alpha.
  void BlendVertLine(int X, int Y1, int Y2, TColor Color, int Alpha);
  // Every other pixel of columns X1..X2 of row Y, from X1 on, as a dotted
  // pen of width one draws it.
  void BlendDottedHorizLine(int X1, int X2, int Y, TColor Color, int Alpha);
  // Columns X1..X2 - 1 of rows Y1..Y2 - 1 blended at Alpha, the bitmap's
  // rectangle convention; an empty or inverted rectangle draws nothing.
  void BlendRect(int X1, int Y1, int X2, int Y2, TColor Color, int Alpha);
  // One pixel blended at Alpha times Coverage (0-1).
  void BlendPixel(int X, int Y, TColor Color, double Coverage, int Alpha);

  // The polygon from (first X, BaseY) through the points to (last X,
  // BaseY), filled.  The points' X must run one way (either way); the
  // area lies between the polyline and the baseline whichever is higher,
  // so a polyline below the baseline fills up to it.
  void FillUnder(const std::vector<TPointF>& Points, double BaseY, TColor Color, int Alpha);
  // A polyline of the given width with round joins and round caps; where
  // segments overlap, each pixel is blended once.  Points that are not
  // finite are left out.
  void StrokePolyline(const std::vector<TPointF>& Points, double Width, TColor Color, int Alpha);
  // The same for one segment (a line with two round caps), without the
  // caller building a list for it.
  void StrokeLine(TPointF From, TPointF To, double Width, TColor Color, int Alpha);

  // How the runs of a fill (the rows under every edge piece of a column,
  // all at one alpha) are blended: several columns at once in the widest
  // registers the processor has, or in a chosen width.  The edge pixels of
  // the common columns go eight at a time where the widest is AVX2, else
  // one at a time.  Every way gives the same pixels, which tests check
  // against one column at a time.
  enum class TRunBlend : uint8_t { Widest, OneColumn, Sse2, Avx2 };
  void SetRunBlend(TRunBlend Blend) { FRunBlend = Blend; }
  static bool RunBlendAvailable(TRunBlend Blend);

  // How the columns of a fill are worked out: the common column (one or
  // two edge pieces, none through the baseline) straight into its pixels
  // and the rest through per-row sums, or every column through the sums.
  // Both give the same pixels, which tests check.
  enum class TAreaColumns : uint8_t { Quick, Summed };
  void SetAreaColumns(TAreaColumns Columns) { FAreaColumns = Columns; }

 private:
  TBitmap32* FTarget;
  // The stroke of the points in FPoints (none draws nothing).
  void StrokePoints(double Width, TColor Color, int Alpha);
  // Leaves out of FPoints the points that are not finite, and a point
  // that then repeats the one before.
  [[gnu::noinline]] void DropPointsNotFinite();
  // Adds the outline's edges to the winding cover, with x and y swapped
  // when Transposed: ClipRows when some point lies above or below the
  // rows, Split when an edge may cross the left or right border, Marks
  // when the blocks edges write to are marked.
  template <bool ClipRows, bool Transposed, bool Marks>
  void AddOutline(bool Split);
  // Where the winding cover's cells are, for the edge loop.
  struct TCells {
    float* Area;
    int* RowFirst;
    int* RowEnd;
    uint8_t* Touched;  // null when blocks are not marked
    ptrdiff_t Width, BlocksPerRow;
    int Height;
    double Border;  // the last cell's right side
  };
  // An edge that crosses the left or right border, cut there.
  static void AddSplitEdge(TCells C, TPointF From, TPointF To);
  // An edge that lies inside the borders or wholly outside one of them,
  // in the cells' coordinates: y picks the row of cells.
  // Marks as for the outline: C.Touched is set with it, null without.
  // ThreeRows takes an edge across three rows without the walk (worth
  // its test only where such edges are common).
  template <bool Clip, bool Marks, bool ThreeRows>
  [[gnu::always_inline]] static inline void AddCellEdgeInside(const TCells& C, TPointF From, TPointF To);
  // One row's piece of an edge: D of the row's height (signed), running
  // from X0 to X1 (in either order, both within the row's cells), added to
  // the row's cells and its span; its blocks marked when Touched is set.
  template <bool Marks>
  static void AddRowPiece(float* Line, int* RowFirst, int* RowEnd, uint8_t* Touched, double D, double X0, double X1);
  // Writes the points along an arc round Centre that starts in the unit
  // direction From and turns by Sweep (radians) from Out on, and returns
  // the end.  The points are the start direction rotated, so an arc costs
  // one sine and cosine, not one per step.
  TPointF* AddArc(TPointF* Out, TPointF Centre, TPointF From, double Sweep) const;
  // The same for a half turn, with the steps taken from the table of the
  // current radius.
  TPointF* AddHalfTurn(TPointF* Out, TPointF Centre, TPointF From) const;
  // Sets the chord length and the half-turn table for a radius; a chart
  // strokes every series at one width, so this is worked out once.
  void PrepareArcs(double Radius);

  // The arc steps for FArcRadius: the largest angle a chord may span, and
  // the cosine and sine of each step of a half turn.
  struct TTurn {
    double Cos, Sin;
  };
  double FArcRadius = -1;
  double FArcMaxStep = 0, FArcMaxStepCos = 1;
  std::vector<TTurn> FHalfTurn;

  // Per-row coverage of the column being filled.
  std::vector<float> FCoverage;
  // Each column's run of rows that every edge piece covers whole, blended
  // at one alpha; an empty run has Top >= End.
  struct TRun {
    int Top, End;
    uint32_t Alpha;
  };
  std::vector<TRun> FRuns;
  // Blends the runs of Count columns from column C1.
  void BlendRuns(int C1, int Count, TPixel32 Source);
  // The whole blocks of eight columns of Count; return the columns done.
  static int BlendRunBlocksSse2(TPixel32* Bits, ptrdiff_t Stride, const TRun* Runs, int Count, TPixel32 Source);
  static int BlendRunBlocksAvx2(TPixel32* Bits, ptrdiff_t Stride, const TRun* Runs, int Count, TPixel32 Source);
  // The edge pixels of a fill's quick columns, Count of them in
  // FEdgeOffsets (from the picture's first pixel) and FEdgeCovers (their
  // shares), blended at Alpha times the share: in registers as wide as the
  // runs' when those are the widest, else one at a time.
  void BlendEdgePixels(TPixel32* Bits, size_t Count, TPixel32 Source, uint32_t Alpha);
  static size_t BlendEdgePixelsAvx2(TPixel32* Bits, const int32_t* Offsets, const float* Covers, size_t Count,
                                    TPixel32 Source, uint32_t Alpha);
  std::vector<int32_t> FEdgeOffsets;
  std::vector<float> FEdgeCovers;
  TRunBlend FRunBlend = TRunBlend::Widest;
  TAreaColumns FAreaColumns = TAreaColumns::Quick;
  // A fill's edge pieces in the column being filled.
  // K is half the segment's run per unit of rise (0 when flat).
  struct TPiece {
    double Width, Ya, Yb, K;
  };
  std::vector<TPiece> FPieces;
  // Each segment of the fill's points: its slope and K.
  struct TSegmentSlope {
    double Slope, K;
  };
  std::vector<TSegmentSlope> FSlopes;
  // The working copy of the points: by rising X for a fill, as given for
  // a stroke.
  std::vector<TPointF> FPoints;
  // The stroke's outline, point by point in the order it is traced, in
  // the picture's coordinates: FOutlineEnd points, in stretches that start
  // at each of FOutlineStarts.  Sized for the most points a stroke can
  // have, so the tracing writes without a check per point.
  std::vector<TPointF> FOutline;
  std::vector<size_t> FOutlineStarts;
  size_t FOutlineEnd = 0;
  // Each segment's unit direction, shared by the two sides.
  std::vector<TPointF> FDirections;
  // The stroke's winding cover, cell by cell, rows of FAreaWidth: rows of
  // pixels, or columns when FTransposed; only cells RowFirst..RowEnd - 1
  // of each row are non-zero while a stroke is drawn, none after it.
  //
  // Left all clear by every stroke, the cover is shared by the fillers of
  // a thread (one per chart: the graph window's, the taskbar widget's,
  // the previews', a chart made for one paint) instead of each clearing
  // and keeping a picture's worth of its own: only one of them strokes at
  // a time.  It grows to the largest picture stroked on the thread.
  struct TCover {
    std::vector<float> Area;
    // The span of cells written in each row: a chart's outline touches a
    // few cells of each row, so the resolve walks only those.  An
    // untouched row has First > End; reset as the row is resolved.
    std::vector<int> RowFirst, RowEnd;
    // Which blocks of BlockCells cells in each row an edge wrote to, so
    // the resolve skips the untouched stretches inside a long row's span;
    // cleared with the cells.  Short rows need no blocks: their span is
    // all there is to skip.
    std::vector<uint8_t> Touched;
  };
  static TCover& ThreadCover();
  // The thread's cover, while a stroke is drawn.
  TCover* FCover = nullptr;
  bool FTransposed = false;
  int FAreaWidth = 0, FAreaHeight = 0;
  static constexpr int BlockCells = 16;
  int FBlocksPerRow = 0;
  bool FMarkBlocks = false;
};

}  // namespace Meterix::Platform
