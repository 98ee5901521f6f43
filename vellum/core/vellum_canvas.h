// The surface the tree paints on.  The paint logic (rows, cells, lines,
// selection, header) is written once against this interface; the widget
// supplies a canvas over a QPainter and a 32-bit row image, the tests a
// pixel canvas of their own kind (vellum_pixel_canvas.h) whose every pixel
// can be checked without a window system.
//
// The canvas keeps the drawing state the paint steps hand to each other:
// font and font colour, pen, brush and the brush origin that aligns dotted
// patterns between separately painted rows.  Rectangles are half open: a
// rectangle (L, T, R, B) covers columns L .. R - 1 and rows T .. B - 1.
// Colours are TColor values (red in the low byte); system colours are
// resolved when drawn, so a theme change needs no reassignment.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>

#include "platform/os/system_color.h"
#include "vellum/core/vellum_artwork.h"
#include "vellum/core/vellum_geometry.h"
#include "vellum/core/vellum_host.h"

namespace Vellum {

using Meterix::Platform::TColor;

enum TVellumPenStyle : uint8_t { psSolid, psDot, psClear };
enum TVellumBrushStyle : uint8_t { bsSolidBrush, bsClearBrush };

// Text drawing formats.
enum TVellumDrawTextFlag : uint32_t {
  DT_LEFT = 0x0,
  DT_CENTER = 0x1,
  DT_RIGHT = 0x2,
  DT_VCENTER = 0x4,
  DT_BOTTOM = 0x8,
  DT_WORDBREAK = 0x10,
  DT_SINGLELINE = 0x20,
  DT_NOCLIP = 0x100,
  DT_CALCRECT = 0x400,
  DT_NOPREFIX = 0x800,
  DT_END_ELLIPSIS = 0x8000,
  DT_RTLREADING = 0x20000,
};

// Edges of a raised or sunken frame and the sides they are drawn on.
enum TVellumEdgeFlag : uint32_t {
  BDR_RAISEDOUTER = 0x1,
  BDR_SUNKENOUTER = 0x2,
  BDR_RAISEDINNER = 0x4,
  BDR_SUNKENINNER = 0x8,
  BDR_OUTER = 0x3,
  BDR_INNER = 0xC,
  EDGE_RAISED = BDR_RAISEDOUTER | BDR_RAISEDINNER,
  EDGE_SUNKEN = BDR_SUNKENOUTER | BDR_SUNKENINNER,
  EDGE_ETCHED = BDR_SUNKENOUTER | BDR_RAISEDINNER,
  EDGE_BUMP = BDR_RAISEDOUTER | BDR_SUNKENINNER,
  BF_LEFT = 0x1,
  BF_TOP = 0x2,
  BF_RIGHT = 0x4,
  BF_BOTTOM = 0x8,
  BF_RECT = 0xF,
  BF_MIDDLE = 0x800,
  BF_SOFT = 0x1000,
  BF_ADJUST = 0x2000,
  BF_FLAT = 0x4000,
  BF_MONO = 0x8000,
};

// How a glyph picture is put into its rectangle: stretched over it, or at
// the picture's own device pixel size centred in it, or against its left
// or right edge (centred vertically in the last three).
enum TVellumGlyphPlacement : uint8_t { gpStretch, gpCentre, gpLeft, gpRight };

struct TVellumPen {
  TColor Color = 0;
  TVellumPenStyle Style = psSolid;
  int32_t Width = 1;
};

struct TVellumBrush {
  TColor Color = 0xFFFFFF;
  TVellumBrushStyle Style = bsSolidBrush;
};

class TVellumCanvas {
 public:
  virtual ~TVellumCanvas() = default;

  TVellumFont Font;
  TColor FontColor = 0;
  TVellumPen Pen;
  TVellumBrush Brush;

  // Dotted lines and focus rectangles set a pixel where the sum of its
  // coordinates relative to this origin is even, so two canvases whose
  // origins differ by their offset continue each other's dots.
  void SetBrushOrigin(int32_t X, int32_t Y) { FBrushOrigin = {X, Y}; }
  TPoint BrushOrigin() const { return FBrushOrigin; }

  virtual int32_t Width() const = 0;
  virtual int32_t Height() const = 0;

  // Clipping: drawing outside the clip rectangle leaves pixels unchanged.
  // ClipTo narrows the current clip; ResetClip lifts it to the whole canvas.
  virtual void ClipTo(const TRect& R) = 0;
  virtual void ResetClip() = 0;
  virtual TRect ClipRect() const = 0;

  // In the brush (nothing with a clear brush).
  virtual void FillRect(const TRect& R) = 0;
  // A pen frame (one pixel wide, inside R) around a brush fill.
  virtual void Rectangle(const TRect& R) = 0;
  // As Rectangle with quarter-ellipse corners of the given radii; radius 0
  // is a plain rectangle.
  virtual void RoundRect(const TRect& R, int32_t RadiusX, int32_t RadiusY) = 0;
  // A closed polygon filled in the brush and outlined in the pen.
  virtual void Polygon(const TPoint* Points, size_t Count) = 0;
  // A pen line from (X1, Y1) up to, not including, (X2, Y2); horizontal and
  // vertical lines are what the tree draws.
  virtual void Line(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2) = 0;
  // The dotted pieces of tree and grid lines, both ends included, in Color.
  virtual void DottedHorzLine(int32_t X1, int32_t X2, int32_t Y, TColor Color) = 0;
  virtual void DottedVertLine(int32_t X, int32_t Y1, int32_t Y2, TColor Color) = 0;
  // A dotted frame, pixels set to the inverse of what is beneath, so drawing
  // it twice removes it.
  virtual void DrawFocusRect(const TRect& R) = 0;
  // Raised and sunken frames in the system's button colours, drawn with
  // FillRect; with BF_ADJUST, R shrinks by what was drawn.
  virtual void DrawEdge(TRect& R, uint32_t Edge, uint32_t Flags);

  // Text in the canvas font and font colour; with DT_CALCRECT nothing is
  // drawn and R's size becomes what the text needs.
  virtual void DrawText(std::string_view Utf8, TRect& R, uint32_t Flags) = 0;
  virtual TSize TextExtent(std::string_view Utf8) = 0;

  // The embedded artwork picture of Kind and Theme stored at Size pixels,
  // placed into R, mirrored left to right when Mirror is set (right-to-left
  // rows show the mirror image of left-to-right ones).  Answers false,
  // drawing nothing, when there is no such picture or the canvas cannot
  // show pictures (the core's own canvases cannot decode them).
  virtual bool DrawGlyph(TIconType Kind, TThemeMode Theme, int32_t Size, const TRect& R,
                         TVellumGlyphPlacement Placement, bool Mirror = false) {
    (void)Kind, (void)Theme, (void)Size, (void)R, (void)Placement, (void)Mirror;
    return false;
  }

  // Copies SourceRect of Source with its top-left corner at (X, Y) of this
  // canvas, replacing what is there.
  virtual void CopyFrom(int32_t X, int32_t Y, TVellumCanvas& Source, const TRect& SourceRect) = 0;

  // A blank canvas of the same kind (same font engine, same pixel scale)
  // for painting off screen: the row buffers.
  virtual std::unique_ptr<TVellumCanvas> CreateBuffer(int32_t Width, int32_t Height) = 0;

  // Device pixels per canvas pixel: pixel memory is that much larger than
  // the canvas's coordinates, and blending scales its rectangles by it.
  virtual double PixelScale() const { return 1.0; }

  // Direct pixel access: premultiplied 0xAARRGGBB words, rows top-down,
  // Stride words apart.  A canvas without pixel memory answers nullptr and
  // the blending routines skip it.
  virtual uint32_t* Pixels() { return nullptr; }
  virtual int32_t Stride() const { return 0; }

 protected:
  TPoint FBrushOrigin;
};

// The opaque pixel of a colour (system colours resolved).
uint32_t ColorToPixel(TColor Color);

// Which pixels a closed polygon covers, the same on every canvas: its
// even-odd interior sampled at pixel centres, handed out as spans
// [X1, X2) of row Y, then its outline, every pixel of each edge with both
// ends (so corners close), handed out one by one.
void RasterizePolygon(const TPoint* Points, size_t Count,
                      const std::function<void(int32_t X1, int32_t X2, int32_t Y)>& Span,
                      const std::function<void(int32_t X, int32_t Y)>& Outline);

}  // namespace Vellum
