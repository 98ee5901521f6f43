/*
 * Draws the speed test's progress into a bitmap and copies that to the widget. paintEvent() passes
 * PaintSpeedGauge() the size in device pixels, the colours of the settings and a source. The
 * source is asked for the phase first, since that decides whether a text and a bar follow the
 * frame. The layout returned records what was drawn.
 */
#include "windows/speed_gauge.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>

#include "core/settings/formatter.h"
#include "core/settings/language.h"
#include "core/settings/settings.h"
#include "services/speed_test.h"

namespace Meterix {

namespace {

QColor ToColor(Platform::TColor Color) { return QColor::fromRgba(Platform::ColorToPixel(Color)); }

}  // namespace

// A null Test reads as 0 in all three, so the window can let go of a replaced test without telling
// the gauge.
uint8_t TSpeedTestGaugeSource::Phase() const { return Test ? Test->Phase.load() : 0; }
uint64_t TSpeedTestGaugeSource::CurrentRate() const { return Test ? Test->CurrentRate.load() : 0; }
uint64_t TSpeedTestGaugeSource::ElapsedSeconds() const { return Test ? Test->ElapsedSeconds() : 0; }

TGaugeLayout PaintSpeedGauge(Platform::TBitmap32& Bitmap, int Width, int Height, const TSpeedGaugeSource& Source,
                             uint32_t AnimationStep, double Scale, const QFont& Font, const TGaugeColors& Colors) {
  TGaugeLayout Layout;
  Bitmap.SetSize(std::max(Width, 1), std::max(Height, 1));
  const int M = int(std::lround(10 * Scale));
  QPainter P(&Bitmap.Image());
  P.setRenderHint(QPainter::Antialiasing);
  P.setPen(ToColor(Colors.TextColor));
  P.setBrush(ToColor(Colors.BackColor));
  P.drawRoundedRect(QRectF(0.5, 0.5, Bitmap.Width() - 1, Bitmap.Height() - 1), M, M);
  const uint8_t Phase = Source.Phase();
  if (Phase == TSpeedTest::PhaseIdle || Phase > TSpeedTest::PhaseDownload) return Layout;
  QFont F = Font;
  // QFontInfo gives the pixel size even of a font set in points, for which QFont::pixelSize() is
  // -1.
  F.setPixelSize(std::max(1, int(std::lround(QFontInfo(Font).pixelSize() * Scale))));
  P.setFont(F);
  const QRect TextRect(M, 0, Bitmap.Width() - 2 * M, Bitmap.Height());
  Platform::TColor Color = Colors.TextColor;
  if (Phase == TSpeedTest::PhasePing) {
    Layout.Text = "\u231B " + Language().Translate("Ping") + std::string(AnimationStep % 4, '.');
  } else {
    const bool Upload = Phase == TSpeedTest::PhaseUpload;
    Color = Upload ? Colors.SendColor : Colors.RecvColor;
    Layout.Text = Formatter().FormatRate(Source.CurrentRate(), Upload ? "\u25B2" : "\u25BC");
  }
  P.setPen(ToColor(Color));
  P.drawText(TextRect, Qt::AlignLeft | Qt::AlignVCenter, QString::fromStdString(Layout.Text));
  if (Phase == TSpeedTest::PhasePing) return Layout;
  const int TextWidth = QFontMetrics(F).horizontalAdvance(QString::fromStdString(Layout.Text));
  // The bar starts at steps of 2 * M, so small changes in the width of the rate leave it in place.
  // With M 10, a text 95 wide gives lround(5.25) = 5 and a start at 110; one 100 wide gives
  // lround(5.5) = 6 and 130.
  const int Left = M + int(std::lround(double(M + TextWidth) / (2 * M))) * 2 * M;
  const int Right = TextRect.right() + 1;
  if (Left >= Right) return Layout;
  const int Inset = int(std::lround(Bitmap.Height() / 2.5));
  Layout.Room = Right - Left;
  Layout.Unit = int(std::lround(Layout.Room / 30.0));
  // With a room of 280 the unit is 9, so 12 seconds give 108 pixels. The cap on the seconds keeps
  // the product within 64 bits, and the bar stops at the room.
  const uint64_t Grown = uint64_t(Layout.Unit) * std::min<uint64_t>(Source.ElapsedSeconds(), UINT32_MAX);
  const int BarWidth = int(std::min<uint64_t>(uint64_t(Layout.Room), Grown));
  Layout.Bar = QRect(Left, Inset, BarWidth, std::max(0, Bitmap.Height() - 2 * Inset));
  if (BarWidth > 0 && Layout.Bar.height() > 0) {
    P.setPen(Qt::NoPen);
    P.setBrush(ToColor(Color));
    P.drawRoundedRect(Layout.Bar, 5, 5);
  }
  return Layout;
}

TSpeedGauge::TSpeedGauge(QWidget* Parent) : QWidget(Parent) {
  setObjectName(QStringLiteral("pbGauge"));
  setFixedHeight(GaugeHeight);
}

void TSpeedGauge::paintEvent(QPaintEvent*) {
  static const TSpeedTestGaugeSource Idle;
  const double Scale = devicePixelRatioF();
  TGaugeColors Colors{Settings().BackColor, Settings().TextColor, Settings().SendColor, Settings().RecvColor};
  // At a ratio of 1.5 the widget, 40 high, gets a bitmap 60 high, which drawImage() fits back into
  // the widget's own rect.
  FLayout = PaintSpeedGauge(FBitmap, int(std::lround(width() * Scale)), int(std::lround(height() * Scale)),
                            Source ? *Source : Idle, AnimationStep, Scale, font(), Colors);
  QPainter P(this);
  P.drawImage(rect(), FBitmap.Image());
}

}  // namespace Meterix
