// Column-by-column antialiased fills; see span_filler.h for why.
#include "platform/graphics/span_filler.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>
#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace Meterix::Platform {

namespace {

// x / 255 rounded, for two values at once, one in each 16-bit half;
// exact for every x up to 255 * 255 + 254: the sums stay below 65536, so
// no carry crosses from one half into the other.
inline uint32_t Div255Pair(uint32_t X) {
  X += 0x00800080;
  return ((X + ((X >> 8) & 0x00FF00FF)) >> 8) & 0x00FF00FF;
}

// The opaque colour Source blended over a premultiplied pixel at Alpha.
// The channels go two by two (alpha with green, red with blue): half the
// multiplies of one channel at a time, with the same rounding.
inline TPixel32 BlendOver(TPixel32 Destination, TPixel32 Source, uint32_t Alpha) {
  const uint32_t Keep = 255 - Alpha;
  const uint32_t SourceAG = ((Source | 0xFF000000u) >> 8) & 0x00FF00FF;
  const uint32_t AG = Div255Pair(SourceAG * Alpha + ((Destination >> 8) & 0x00FF00FF) * Keep);
  const uint32_t RB = Div255Pair((Source & 0x00FF00FF) * Alpha + (Destination & 0x00FF00FF) * Keep);
  return AG << 8 | RB;
}

inline int ClampAlpha(int Alpha) { return std::clamp(Alpha, 0, 255); }

// Floor and ceiling of a value in int range: a conversion truncates
// towards zero, one step fixes the other side.  Without SSE4.1 the
// library's rounding is a long sequence, and an edge takes several per
// row it crosses.
inline int FloorInt(double V) {
  const int I = int(V);
  return I - (V < double(I));
}
inline int CeilInt(double V) {
  const int I = int(V);
  return I + (V > double(I));
}

// The antiderivative of the share of a row that lies below an edge at
// depth U into the row (U <= 0: the edge is above the row, all of it is
// covered; U >= 1: the edge is below it, none is).
inline double EdgeIntegral(double U) {
  if (U <= 0) return U;
  if (U >= 1) return 0.5;
  return U - U * U / 2;
}

// The mean share of a row covered beneath an edge that runs straight from
// depth Ua to depth Ub across the column piece.
inline double EdgeCoverage(double Ua, double Ub) {
  const double D = Ub - Ua;
  if (std::fabs(D) < 1e-9) return std::clamp(1 - Ua, 0.0, 1.0);
  return (EdgeIntegral(Ub) - EdgeIntegral(Ua)) / D;
}

// EdgeIntegral without its branches, to the last bit: a U clamped to
// 0..1 gives U - U * U / 2, or 0 and 0.5 at the ends, and the part of U
// below 0 is added back (an exact 0 elsewhere).
inline double EdgeIntegralFlat(double U) {
  const double V = std::min(std::max(U, 0.0), 1.0);
  return (V - V * V / 2) + std::min(U, 0.0);
}

// A fill's points may go the quick way only while every coordinate stays
// far inside int range and keeps enough fraction bits that the depth of an
// edge into a row is worked out exactly alike from either end (see
// FillUnder).  NaN fails the test too.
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
  for (const TPointF& P : FPoints)
    Quick &= std::fabs(P.X) < QuickCoordinateLimit && std::fabs(P.Y) < QuickCoordinateLimit;
  struct TQuickPiece {
    double Width, Ya, Yb;
    float WholeCover;
    bool Flat;
    // Rows LoFloor..HiCeil - 1 take the edge's share; the rows beyond
    // them on the baseline's side are covered whole.
    int LoFloor, HiCeil;
  };
  const int BaseClip = std::min(Base, H), BaseLow = std::max(Base, 0);
  auto QuickColumn = [&](int C, size_t First) {
    TQuickPiece Pieces[2];
    int Count = 0;
    bool Below = false;
    float RunCover = 0;
    for (size_t I = First; I + 1 < N && FPoints[I].X < C + 1; ++I) {
      const TPointF P = FPoints[I], Q = FPoints[I + 1];
      const double X0 = std::max(P.X, double(C)), X1 = std::min(Q.X, double(C + 1));
      if (X1 <= X0 || Q.X <= P.X) continue;
      if (Count == 2) return false;
      // Written as the general way writes it, to the same last bit.
      const double Ya = P.Y + (Q.Y - P.Y) * (X0 - P.X) / (Q.X - P.X);
      const double Yb = P.Y + (Q.Y - P.Y) * (X1 - P.X) / (Q.X - P.X);
      const double Lo = std::min(Ya, Yb), Hi = std::max(Ya, Yb);
      // Through the baseline, on the other side from the first piece, or
      // reaching out of the picture's rows, where the general way clips.
      const bool PieceBelow = Hi > Base;
      if ((Lo < Base && PieceBelow) || (Count == 1 && PieceBelow != Below) || !(Lo >= 0 && Hi <= H)) return false;
      Below = PieceBelow;
      // An edge so nearly flat that its depth across a row may come out
      // below the general way's flatness limit in one row and above it
      // in the next is left to the general way.
      const double Rise = Hi - Lo;
      if (Rise != 0 && Rise < 1e-8) return false;
      TQuickPiece& Piece = Pieces[Count++];
      Piece.Width = X1 - X0;
      Piece.Ya = Ya;
      Piece.Yb = Yb;
      Piece.WholeCover = float(Piece.Width);
      Piece.Flat = Rise == 0;
      Piece.LoFloor = int(Lo);  // Lo >= 0
      Piece.HiCeil = CeilInt(Hi);
      RunCover += Piece.WholeCover;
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
    // Each row's share is the pieces' terms summed in their order, as the
    // general way adds them up.  A lone piece's rows here are all edge
    // rows, and its term added to nothing is the term itself.
    TPixel32* Pixel = Bits + ptrdiff_t(RowLo) * Stride + C;
    double RowTop = RowLo;
    auto EdgeTerm = [&](const TQuickPiece& Piece, double Top) {
      const double Ua = Below ? (Top + 1) - Piece.Ya : Piece.Ya - Top;
      const double Ub = Below ? (Top + 1) - Piece.Yb : Piece.Yb - Top;
      const double Share = Piece.Flat ? std::clamp(1 - Ua, 0.0, 1.0)
                                      : (EdgeIntegralFlat(Ub) - EdgeIntegralFlat(Ua)) / (Ub - Ua);
      return float(Piece.Width * Share);
    };
    if (Count == 1) {
      for (int R = RowLo; R < RowEnd; ++R, Pixel += Stride, RowTop += 1) {
        const float Cover = EdgeTerm(Pieces[0], RowTop);
        const uint32_t Effective = Cover >= 1.0f ? uint32_t(A) : uint32_t(Cover * float(A) + 0.5f);
        if (Effective != 0) *Pixel = BlendOver(*Pixel, Source, Effective);
      }
      RowEnd = RowLo;
    }
    for (int R = RowLo; R < RowEnd; ++R, Pixel += Stride, RowTop += 1) {
      float Cover = 0;
      for (int K = 0; K < Count; ++K) {
        const TQuickPiece& Piece = Pieces[K];
        if (R < Piece.LoFloor) {
          if (Below) Cover += Piece.WholeCover;
        } else if (R >= Piece.HiCeil) {
          if (!Below) Cover += Piece.WholeCover;
        } else {
          Cover += EdgeTerm(Piece, RowTop);
        }
      }
      const uint32_t Effective = Cover >= 1.0f ? uint32_t(A) : uint32_t(Cover * float(A) + 0.5f);
      if (Effective != 0) *Pixel = BlendOver(*Pixel, Source, Effective);
    }
    if (RunTop < RunEnd) {
      const uint32_t Effective = RunCover >= 1.0f ? uint32_t(A) : uint32_t(RunCover * float(A) + 0.5f);
      if (Effective != 0) Run = {RunTop, RunEnd, Effective};
    }
    return true;
  };

  size_t Segment = 0;
  for (int C = C1; C < C2; ++C) {
    while (Segment + 2 < FPoints.size() && FPoints[Segment + 1].X <= C) ++Segment;
    if (Quick && QuickColumn(C, Segment)) continue;
    // The edge pieces inside this column, each lying wholly on one side
    // of the baseline.
    FPieces.clear();
    for (size_t I = Segment; I + 1 < FPoints.size() && FPoints[I].X < C + 1; ++I) {
      const TPointF P = FPoints[I], Q = FPoints[I + 1];
      const double X0 = std::max(P.X, double(C)), X1 = std::min(Q.X, double(C + 1));
      if (X1 <= X0 || Q.X <= P.X) continue;
      auto YAt = [&](double X) { return P.Y + (Q.Y - P.Y) * (X - P.X) / (Q.X - P.X); };
      const double Ya = YAt(X0), Yb = YAt(X1);
      if ((Ya < Base && Yb > Base) || (Ya > Base && Yb < Base)) {
        // The edge crosses the baseline inside the column: each side is
        // filled towards the baseline on its own.
        const double XCross = X0 + (X1 - X0) * (Base - Ya) / (Yb - Ya);
        FPieces.push_back({XCross - X0, Ya, double(Base)});
        FPieces.push_back({X1 - XCross, double(Base), Yb});
      } else {
        FPieces.push_back({X1 - X0, Ya, Yb});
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
        for (int R = EdgeFirst; R < EdgeEnd; ++R) FCoverage[size_t(R)] += float(Width * EdgeCoverage(Ya - R, Yb - R));
        if (EdgeFirst < EdgeEnd) Touch(EdgeFirst, EdgeEnd - 1);
        AddWhole(std::max(EdgeEnd, std::max(int(std::ceil(Hi)), 0)), std::min(Base, H), Width);
      } else {
        // Below the baseline: the same, mirrored.
        AddWhole(std::max(Base, 0), std::min(int(std::floor(Lo)), H), Width);
        const int EdgeFirst = std::max(std::max(int(std::floor(Lo)), Base), 0);
        const int EdgeEnd = std::min(int(std::ceil(Hi)), H);
        for (int R = EdgeFirst; R < EdgeEnd; ++R)
          FCoverage[size_t(R)] += float(Width * EdgeCoverage(R + 1 - Ya, R + 1 - Yb));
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

namespace {

// The rows of a block of eight columns that every run covers, and the
// rows that any run covers; empty when no run is in the block.
struct TBlockRows {
  int Top, End, WholeTop, WholeEnd;
};

template <typename TRunType>
TBlockRows BlockRows(const TRunType* Runs) {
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

}  // namespace

[[gnu::target("avx2")]] int TSpanFiller::BlendRunBlocksAvx2(TPixel32* Bits, ptrdiff_t Stride, const TRun* AllRuns,
                                                            int Count, TPixel32 Source) {
  const __m256i SourceWide =
      _mm256_unpacklo_epi8(_mm256_set1_epi32(int(Source | 0xFF000000u)), _mm256_setzero_si256());
  const __m256i Half = _mm256_set1_epi16(128);
  const __m256i Full = _mm256_set1_epi16(255);
  int First = 0;
  for (; First + 8 <= Count; First += 8) {
    const TRun* Runs = AllRuns + First;
    const TBlockRows B = BlockRows(Runs);
    if (B.Top >= B.End) continue;
    short A[8];
    for (int K = 0; K < 8; ++K) A[K] = short(Runs[K].Alpha);
    const __m256i AlphaLo = _mm256_set_epi16(A[5], A[5], A[5], A[5], A[4], A[4], A[4], A[4], A[1], A[1], A[1], A[1],
                                             A[0], A[0], A[0], A[0]);
    const __m256i AlphaHi = _mm256_set_epi16(A[7], A[7], A[7], A[7], A[6], A[6], A[6], A[6], A[3], A[3], A[3], A[3],
                                             A[2], A[2], A[2], A[2]);
    const __m256i KeepLo = _mm256_sub_epi16(Full, AlphaLo), KeepHi = _mm256_sub_epi16(Full, AlphaHi);
    const __m256i AddLo = _mm256_add_epi16(_mm256_mullo_epi16(SourceWide, AlphaLo), Half);
    const __m256i AddHi = _mm256_add_epi16(_mm256_mullo_epi16(SourceWide, AlphaHi), Half);
    const __m256i TopBefore = _mm256_set_epi32(Runs[7].Top - 1, Runs[6].Top - 1, Runs[5].Top - 1, Runs[4].Top - 1,
                                               Runs[3].Top - 1, Runs[2].Top - 1, Runs[1].Top - 1, Runs[0].Top - 1);
    const __m256i End = _mm256_set_epi32(Runs[7].End, Runs[6].End, Runs[5].End, Runs[4].End, Runs[3].End,
                                         Runs[2].End, Runs[1].End, Runs[0].End);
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

template <bool ClipRows, bool Transposed, bool Marks>
void TSpanFiller::AddOutline(bool Split) {
  // Each stretch is a run of edges from one point to the next; the edges
  // go in the order they were traced, so each cell sums the same values
  // in the same order however the loop is arranged.
  // The cover's layout in locals: the cells are written through
  // pointers the compiler must assume may alias the members.
  const TCells C{FArea.data(),
                 FRowFirst.data(),
                 FRowEnd.data(),
                 Marks ? FTouched.data() : nullptr,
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
  // Repeated points make no direction; a single point is a round dot.
  FPoints.clear();
  for (const TPointF& P : Points)
    if (FPoints.empty() || P.X != FPoints.back().X || P.Y != FPoints.back().Y) FPoints.push_back(P);
  StrokePoints(Width, Color, Alpha);
}

void TSpanFiller::StrokeLine(TPointF From, TPointF To, double Width, TColor Color, int Alpha) {
  FPoints.clear();
  FPoints.push_back(From);
  if (To.X != From.X || To.Y != From.Y) FPoints.push_back(To);
  StrokePoints(Width, Color, Alpha);
}

void TSpanFiller::StrokePoints(double Width, TColor Color, int Alpha) {
  TBitmap32& T = *FTarget;
  const int W = T.Width(), H = T.Height();
  if (FPoints.empty() || W == 0 || H == 0 || Width <= 0 || ClampAlpha(Alpha) == 0) return;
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
  if (FArea.size() < AreaCells) FArea.assign(AreaCells, 0.0f);
  const size_t MostRows = size_t(std::max(W, H));
  if (FRowFirst.size() < MostRows) {
    FRowFirst.assign(MostRows, std::numeric_limits<int>::max());
    FRowEnd.assign(MostRows, 0);
  }
  FBlocksPerRow = FAreaWidth / BlockCells + 1;
  // A single segment spans a few cells per row, and a short row is
  // walked only over its span: marking would cost more than it skips.
  FMarkBlocks = FPoints.size() > 2 && Cells > 4 * BlockCells;
  const size_t Blocks = std::max(size_t((W + 2) / BlockCells + 1) * size_t(H), size_t((H + 2) / BlockCells + 1) * size_t(W));
  if (FTouched.size() < Blocks) FTouched.assign(Blocks, 0);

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
  // Only edges scanned column by column are cut at the borders; rows
  // scanned as rows are clamped whole.
  const bool Split = FTransposed && (MinX < 0 || MaxX > double(Cells));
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
    const int First = FRowFirst[size_t(Y)], Last = FRowEnd[size_t(Y)];
    if (First >= Last) continue;
    FRowFirst[size_t(Y)] = std::numeric_limits<int>::max();
    FRowEnd[size_t(Y)] = 0;
    float* Line = FArea.data() + size_t(Y) * size_t(FAreaWidth);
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
      uint8_t* Touched = FTouched.data() + size_t(Y) * size_t(FBlocksPerRow);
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
