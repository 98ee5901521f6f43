// The Qt canvas; see vellum_qt_canvas.h.  Shapes follow the pixel rules of
// the Qt-free canvas (half-open rectangles, one-pixel frames inside them,
// dots by coordinate parity), so both paint the tree alike.
#include "vellum/qt/vellum_qt_canvas.h"

#include <QFontMetricsF>
#include <algorithm>
#include <cmath>

#include "vellum/core/vellum_text_utils.h"
#include "vellum/qt/vellum_shared_artwork.h"

namespace Vellum {

using namespace Meterix::Platform;

// Draws shapes, text, glyphs and copied areas into one picture that has FScale device pixels per
// logical pixel. Drawing methods get the painter from Painter(), which opens it when needed and
// applies FClip afresh, while Image and Pixels close it before giving out the picture; the next
// drawing call reopens it. Dot skips that step, so its callers must have called Painter() first.
// Colours reach Qt through ToQColor, which resolves system colours before splitting them into red,
// green and blue.
QColor ToQColor(TColor Color) {
  const TRGB C = ColorToRGB(ResolveSystemColor(Color));
  return QColor(C.R, C.G, C.B);
}

TVellumQtCanvas::TVellumQtCanvas(int32_t Width, int32_t Height, double Scale)
    : FWidth(std::max(Width, 0)), FHeight(std::max(Height, 0)), FScale(Scale > 0 ? Scale : 1.0) {
  // Rounded up so that a fractional last column or row still has a pixel: 13 wide at 1.5 is 19.5,
  // stored as 20.
  FBitmap.SetSize(int(std::ceil(FWidth * FScale)), int(std::ceil(FHeight * FScale)));
  // With the ratio set on the image, the painter takes logical coordinates and does the scaling
  // itself.
  FBitmap.Image().setDevicePixelRatio(FScale);
  ResetClip();
}

TVellumQtCanvas::~TVellumQtCanvas() {
  // A painter must end while the image it paints on still exists.
  if (FPainter.isActive()) FPainter.end();
}

QPainter& TVellumQtCanvas::Painter() {
  if (!FPainter.isActive() && !FBitmap.Empty()) FPainter.begin(&FBitmap.Image());
  // ClipTo and ResetClip change only FClip, so the clip is handed to Qt here on each call.
  // Antialiasing and composition mode are reset as well, so one drawing's settings don't leak into
  // the next; pen, brush and font are left as the last user set them.
  FPainter.setClipRect(QRect(FClip.Left, FClip.Top, int(FClip.Width()), int(FClip.Height())));
  FPainter.setRenderHint(QPainter::Antialiasing, false);
  FPainter.setCompositionMode(QPainter::CompositionMode_SourceOver);
  return FPainter;
}

const QImage& TVellumQtCanvas::Image() {
  if (FPainter.isActive()) FPainter.end();
  return FBitmap.Image();
}

// The memory is in device pixels, so at a scale above 1 it has more rows and columns than Height
// and Width say. Null for an empty picture.
uint32_t* TVellumQtCanvas::Pixels() {
  if (FPainter.isActive()) FPainter.end();
  if (FBitmap.Empty()) return nullptr;
  return reinterpret_cast<uint32_t*>(FBitmap.Image().bits());
}

// Counted in 32-bit pixels, not bytes; CopyFrom multiplies by 4 to get bytes back.
int32_t TVellumQtCanvas::Stride() const { return FBitmap.Empty() ? 0 : int32_t(FBitmap.Image().bytesPerLine() / 4); }

// Intersects, so the clip can only shrink until ResetClip. When nothing is left the far edge is
// held at the near one: a clip of 0..100 cut with 120..150 becomes 120..120, width 0 rather than
// negative.
void TVellumQtCanvas::ClipTo(const TRect& R) {
  FClip.Left = std::max(FClip.Left, R.Left);
  FClip.Top = std::max(FClip.Top, R.Top);
  FClip.Right = std::max(FClip.Left, std::min(FClip.Right, R.Right));
  FClip.Bottom = std::max(FClip.Top, std::min(FClip.Bottom, R.Bottom));
}

void TVellumQtCanvas::FillRect(const TRect& R) {
  if (Brush.Style == bsClearBrush || R.Width() <= 0 || R.Height() <= 0) return;
  Painter().fillRect(QRect(R.Left, R.Top, int(R.Width()), int(R.Height())), ToQColor(Brush.Color));
}

void TVellumQtCanvas::Rectangle(const TRect& R) { RoundRect(R, 0, 0); }

void TVellumQtCanvas::RoundRect(const TRect& R, int32_t RadiusX, int32_t RadiusY) {
  if (R.Width() <= 0 || R.Height() <= 0) return;
  QPainter& P = Painter();
  if (RadiusX <= 0 || RadiusY <= 0) {
    const QRect Q(R.Left, R.Top, int(R.Width()), int(R.Height()));
    if (Pen.Style != psClear) {
      P.fillRect(Q, ToQColor(Pen.Color));
      if (Brush.Style != bsClearBrush && R.Width() > 2 && R.Height() > 2)
        P.fillRect(Q.adjusted(1, 1, -1, -1), ToQColor(Brush.Color));
    } else if (Brush.Style != bsClearBrush) {
      P.fillRect(Q, ToQColor(Brush.Color));
    }
    return;
  }
  P.setRenderHint(QPainter::Antialiasing, true);
  P.setPen(Pen.Style == psClear ? QPen(Qt::NoPen) : QPen(ToQColor(Pen.Color), 1));
  P.setBrush(Brush.Style == bsClearBrush ? QBrush(Qt::NoBrush) : QBrush(ToQColor(Brush.Color)));
  // The half-pixel inset centres the one-pixel outline inside R: for 10..20 the path runs from
  // 10.5 to 19.5 and its stroke covers exactly 10..20.
  P.drawRoundedRect(QRectF(R.Left + 0.5, R.Top + 0.5, R.Width() - 1.0, R.Height() - 1.0), RadiusX, RadiusY);
}

void TVellumQtCanvas::Polygon(const TPoint* Points, size_t Count) {
  // The pixels the Qt-free canvas covers, each a whole logical pixel: a
  // hairline outline would be one device pixel wide and, at a fractional
  // ratio, leave the shape short of its last pixel.
  QPainter& P = Painter();
  // Resolved once here, because the callbacks below run for each span and each outline pixel.
  const QColor BrushColor = ToQColor(Brush.Color), PenColor = ToQColor(Pen.Color);
  // A callback left empty stands for a clear brush or a clear pen.
  std::function<void(int32_t, int32_t, int32_t)> Span;
  std::function<void(int32_t, int32_t)> Outline;
  if (Brush.Style != bsClearBrush)
    Span = [&](int32_t X1, int32_t X2, int32_t Y) {
      // Spans are half-open: X2 is the first pixel not filled, and an empty span draws nothing.
      if (X2 > X1) P.fillRect(QRect(X1, Y, X2 - X1, 1), BrushColor);
    };
  if (Pen.Style != psClear) Outline = [&](int32_t X, int32_t Y) { P.fillRect(QRect(X, Y, 1, 1), PenColor); };
  RasterizePolygon(Points, Count, Span, Outline);
}

void TVellumQtCanvas::Line(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2) {
  if (Pen.Style == psClear || (X1 == X2 && Y1 == Y2)) return;
  if (Pen.Style == psDot) {
    // The dotted helpers include both ends, so the end point is taken off first. From 2 to 6
    // passes 2 and 5; from 6 to 2 passes 6 and 3, which the helper swaps.
    if (Y1 == Y2) DottedHorzLine(X1, X2 - (X2 > X1 ? 1 : -1), Y1, Pen.Color);
    else if (X1 == X2) DottedVertLine(X1, Y1, Y2 - (Y2 > Y1 ? 1 : -1), Pen.Color);
    return;
  }
  QPainter& P = Painter();
  // Width 0 is Qt's cosmetic pen, one device pixel wide at whatever scale.
  P.setPen(QPen(ToQColor(Pen.Color), 0));
  // The end point is not part of the line.
  const int DX = X2 > X1 ? -1 : X2 < X1 ? 1 : 0, DY = Y2 > Y1 ? -1 : Y2 < Y1 ? 1 : 0;
  // Qt draws both end points, hence the step back: (0,0) to (5,0) is drawn up to (4,0).
  P.drawLine(X1, Y1, X2 + DX, Y2 + DY);
}

// Uses FPainter as it stands, which spares the setup per pixel and keeps a composition mode set by
// the caller; Painter() would reset it.
void TVellumQtCanvas::Dot(int32_t X, int32_t Y, const QColor& Color) { FPainter.fillRect(QRect(X, Y, 1, 1), Color); }

void TVellumQtCanvas::DottedHorzLine(int32_t X1, int32_t X2, int32_t Y, TColor Color) {
  if (X1 > X2) std::swap(X1, X2);
  const QColor C = ToQColor(Color);
  // Called for its effect: it opens and clips the painter that Dot draws with.
  Painter();
  for (int32_t X = X1; X <= X2; ++X)
    if (((int64_t(X) - FBrushOrigin.X + int64_t(Y) - FBrushOrigin.Y) & 1) == 0) Dot(X, Y, C);
}

void TVellumQtCanvas::DottedVertLine(int32_t X, int32_t Y1, int32_t Y2, TColor Color) {
  if (Y1 > Y2) std::swap(Y1, Y2);
  const QColor C = ToQColor(Color);
  Painter();
  for (int32_t Y = Y1; Y <= Y2; ++Y)
    if (((int64_t(X) - FBrushOrigin.X + int64_t(Y) - FBrushOrigin.Y) & 1) == 0) Dot(X, Y, C);
}

void TVellumQtCanvas::DrawFocusRect(const TRect& R) {
  if (R.Width() <= 0 || R.Height() <= 0) return;
  QPainter& P = Painter();
  // White by difference inverts what is beneath, so a second frame removes it.
  P.setCompositionMode(QPainter::CompositionMode_Difference);
  // Parity is counted from FBrushOrigin, as in the dotted lines, so a frame drawn again at the
  // same place hits the same pixels and cancels out.
  auto Invert = [&](int32_t X, int32_t Y) {
    if (((int64_t(X) - FBrushOrigin.X + int64_t(Y) - FBrushOrigin.Y) & 1) == 0) Dot(X, Y, Qt::white);
  };
  // Each pixel must be inverted just once, or it would turn back. The bottom row is skipped when
  // it is also the top one, and the side loop leaves out the corners already done here.
  for (int32_t X = R.Left; X < R.Right; ++X) {
    Invert(X, R.Top);
    if (R.Bottom - 1 > R.Top) Invert(X, R.Bottom - 1);
  }
  for (int32_t Y = R.Top + 1; Y < R.Bottom - 1; ++Y) {
    Invert(R.Left, Y);
    if (R.Right - 1 > R.Left) Invert(R.Right - 1, Y);
  }
  P.setCompositionMode(QPainter::CompositionMode_SourceOver);
}

QFont ToQFont(const TVellumFont& Font) {
  QFont F;
  if (!Font.Name.empty()) F.setFamily(QString::fromStdString(Font.Name));
  // A pixel size rather than a point size keeps text independent of the screen's DPI; zero and
  // negative heights both become 12.
  F.setPixelSize(Font.Height > 0 ? Font.Height : 12);
  F.setBold(Font.Bold);
  F.setItalic(Font.Italic);
  return F;
}

TSize TVellumQtCanvas::TextExtent(std::string_view Utf8) {
  // Measured with the same font DrawText sets, without opening the painter. Both sizes round up so
  // the text is not cut by a fraction of a pixel.
  const QFontMetricsF M(ToQFont(Font));
  const QString S = QString::fromUtf8(Utf8.data(), qsizetype(Utf8.size()));
  return {int(std::ceil(M.horizontalAdvance(S))), int(std::ceil(M.height()))};
}

namespace {

// Lets ShortenString measure through the canvas and so with its current Font. It holds a reference
// only, so it must not outlive the canvas.
class TQtMeasurer : public TTextMeasurer {
 public:
  explicit TQtMeasurer(TVellumCanvas& Canvas) : FCanvas(Canvas) {}
  TSize TextExtent(std::string_view Text) const override { return FCanvas.TextExtent(Text); }

 private:
  TVellumCanvas& FCanvas;
};

}  // namespace

void TVellumQtCanvas::DrawText(std::string_view Utf8, TRect& R, uint32_t Flags) {
  int QtFlags = 0;
  // Centre wins over right, and left is the fallback; the vertical flags below follow the same
  // pattern.
  if (Flags & DT_CENTER) QtFlags |= Qt::AlignHCenter;
  else if (Flags & DT_RIGHT) QtFlags |= Qt::AlignRight;
  else QtFlags |= Qt::AlignLeft;
  if (Flags & DT_VCENTER) QtFlags |= Qt::AlignVCenter;
  else if (Flags & DT_BOTTOM) QtFlags |= Qt::AlignBottom;
  else QtFlags |= Qt::AlignTop;
  if (Flags & DT_SINGLELINE) QtFlags |= Qt::TextSingleLine;
  if (Flags & DT_WORDBREAK) QtFlags |= Qt::TextWordWrap;
  if (Flags & DT_NOCLIP) QtFlags |= Qt::TextDontClip;
  // A copy, because the ellipsis step may replace the text. That step comes before measuring, so
  // DT_CALCRECT together with DT_END_ELLIPSIS reports the size of the shortened text.
  std::string Text(Utf8);
  // Shortening is ours, never the toolkit's eliding.
  if ((Flags & DT_END_ELLIPSIS) && TextExtent(Text).Width > R.Width())
    Text = ShortenString(TQtMeasurer(*this), Text, int(R.Width()));
  const QString S = QString::fromStdString(Text);
  QPainter& P = Painter();
  P.setFont(ToQFont(Font));
  P.setLayoutDirection((Flags & DT_RTLREADING) ? Qt::RightToLeft : Qt::LeftToRight);
  const QRect Box(R.Left, R.Top, int(R.Width()), int(R.Height()));
  // Measures only: R keeps its top left corner, gets the needed width and height, and nothing is
  // drawn. With word wrap R's width is the limit on input; otherwise the box is practically
  // unbounded.
  if (Flags & DT_CALCRECT) {
    const QRect Need = P.boundingRect(QRect(R.Left, R.Top, (Flags & DT_WORDBREAK) ? int(R.Width()) : 100000, 100000),
                                      QtFlags & ~(Qt::AlignHCenter | Qt::AlignRight | Qt::AlignVCenter | Qt::AlignBottom),
                                      S);
    R.Right = R.Left + Need.width();
    R.Bottom = R.Top + Need.height();
    return;
  }
  P.setPen(ToQColor(FontColor));
  P.drawText(Box, QtFlags, S);
}

// False means only that there is no such picture; a stretch into an empty rectangle draws nothing
// and still answers true.
bool TVellumQtCanvas::DrawGlyph(TIconType Kind, TThemeMode Theme, int32_t Size, const TRect& R,
                                TVellumGlyphPlacement Placement, bool Mirror) {
  const QImage* Cached = SharedIconCache().GetIcon(Kind, Theme, Size);
  if (!Cached) return false;
  // QImage shares its data until written, so this copy is cheap, and the changes below leave the
  // cached picture alone.
  QImage Picture = *Cached;
  // The picture is resampled (when at all) to whole device pixels first and
  // then mirrored, so a right-to-left row shows exactly the mirror image of
  // the left-to-right one.  Stretching by less than a device pixel (a
  // 19-pixel picture over the 19.5 device pixels of a 13-pixel button at
  // 1.5) would only blur it: such a picture keeps its own size, centred.
  const auto DeviceEdge = [this](double Logical) { return std::lround(Logical * FScale); };
  const bool Centred = Placement == gpCentre;
  if (Placement == gpStretch) {
    // Edges are rounded, not sizes, so neighbours meet: at 1.5, 0..13 covers device pixels 0 to 20
    // and 13..26 covers 20 to 39.
    const long Left = DeviceEdge(R.Left), Top = DeviceEdge(R.Top);
    const long Width = DeviceEdge(R.Right) - Left, Height = DeviceEdge(R.Bottom) - Top;
    if (Width <= 0 || Height <= 0) return true;
    const bool Near = std::abs(R.Width() * FScale - Picture.width()) < 1.0 &&
                      std::abs(R.Height() * FScale - Picture.height()) < 1.0;
    if (!Near) {
      if (Picture.width() != Width || Picture.height() != Height)
        Picture = Picture.scaled(int(Width), int(Height), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
      if (Mirror) Picture = Picture.mirrored(true, false);
      Picture.setDevicePixelRatio(FScale);
      QPainter& P = Painter();
      // Dividing the whole device position by FScale gives the logical point that the painter
      // scales back onto that same pixel.
      P.drawImage(QPointF(Left / FScale, Top / FScale), Picture);
      return true;
    }
    Placement = gpCentre;
  }
  if (Mirror) Picture = Picture.mirrored(true, false);
  const double W = Picture.width() / FScale, H = Picture.height() / FScale;
  double X = Placement == gpLeft ? R.Left : Placement == gpRight ? R.Right - W : R.Left + (R.Width() - W) / 2;
  double Y = R.Top + (R.Height() - H) / 2;
  // With R from 0 to 13 at 1.5 and a 17-pixel picture, X is 0.83 and DeviceX 1, leaving 2 of the
  // 20 device pixels free on the right. Mirrored and centred, it becomes 20 - 1 - 17 = 2.
  long DeviceX = DeviceEdge(X);
  // A centred picture that cannot be centred exactly leans one way; its
  // mirror image leans the other, so it keeps the same device distance
  // from R's right edge as the unmirrored one keeps from R's left edge.
  if (Mirror && Centred)
    DeviceX = DeviceEdge(R.Right) - (DeviceX - DeviceEdge(R.Left)) - Picture.width();
  Picture.setDevicePixelRatio(FScale);
  QPainter& P = Painter();
  P.drawImage(QPointF(DeviceX / FScale, DeviceEdge(Y) / FScale), Picture);
  return true;
}

void TVellumQtCanvas::CopyFrom(int32_t X, int32_t Y, TVellumCanvas& Source, const TRect& SourceRect) {
  const QRect To(X, Y, int(SourceRect.Width()), int(SourceRect.Height()));
  if (auto* Qt = dynamic_cast<TVellumQtCanvas*>(&Source)) {
    const double S = Qt->PixelScale();
    // Closes the source's painter, so all its drawing is in the picture before it is read.
    const QImage& From = Qt->Image();
    QPainter& P = Painter();
    // Source mode replaces the target pixels, alpha included, instead of blending over what was
    // there.
    P.setCompositionMode(QPainter::CompositionMode_Source);
    // Whole device pixels on both sides: rows meet without a seam.
    const QRectF Src(std::lround(SourceRect.Left * S), std::lround(SourceRect.Top * S),
                     std::lround(SourceRect.Right * S) - std::lround(SourceRect.Left * S),
                     std::lround(SourceRect.Bottom * S) - std::lround(SourceRect.Top * S));
    // The far edges use left plus width because QRect::right() is one less than that.
    const QRectF Dst(std::lround(To.left() * FScale) / FScale, std::lround(To.top() * FScale) / FScale,
                     (std::lround((To.left() + To.width()) * FScale) - std::lround(To.left() * FScale)) / FScale,
                     (std::lround((To.top() + To.height()) * FScale) - std::lround(To.top() * FScale)) / FScale);
    P.drawImage(Dst, From, Src);
    P.setCompositionMode(QPainter::CompositionMode_SourceOver);
    return;
  }
  uint32_t* Bits = Source.Pixels();
  if (!Bits) return;
  // Wraps the source's memory without copying, so Bits must stay valid until drawImage returns.
  // Width and Height serve as pixel counts here, which takes one stored pixel per logical pixel.
  const QImage Wrapped(reinterpret_cast<const uchar*>(Bits), Source.Width(), Source.Height(), Source.Stride() * 4,
                       QImage::Format_ARGB32_Premultiplied);
  QPainter& P = Painter();
  P.setCompositionMode(QPainter::CompositionMode_Source);
  P.drawImage(To, Wrapped, QRect(SourceRect.Left, SourceRect.Top, int(SourceRect.Width()), int(SourceRect.Height())));
  P.setCompositionMode(QPainter::CompositionMode_SourceOver);
}

std::unique_ptr<TVellumCanvas> TVellumQtCanvas::CreateBuffer(int32_t Width, int32_t Height) {
  // The same scale lets CopyFrom bring the buffer back pixel for pixel. Of the drawing settings
  // only Font is carried over; the caller sets pen, brush and text colour.
  auto Buffer = std::make_unique<TVellumQtCanvas>(Width, Height, FScale);
  Buffer->Font = Font;
  return Buffer;
}

}  // namespace Vellum
