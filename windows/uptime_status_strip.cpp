/*
 * Turns the connection monitor's state into two lines of text and a picture, and paints both. Each
 * paint takes a new snapshot of the monitor, the clock and the colours, draws it into a bitmap of
 * device pixels and copies that to the widget. The text and drawing functions take the state, time
 * and colours from the snapshot they are given, so a made-up state can be drawn as well as the
 * real one.
 */
#include "windows/uptime_status_strip.h"

#include <QPainter>
#include <cmath>
#include <string_view>

#include "core/settings/formatter.h"
#include "core/settings/language.h"
#include "core/settings/settings.h"
#include "platform/graphics/svg_renderer.h"
#include "platform/os/readable_color.h"
#include "traffic/uptime.h"

namespace Meterix {

namespace Artwork {
std::string_view UptimeOnlineSvg();
std::string_view UptimeOfflineSvg();
}  // namespace Artwork

namespace {

std::string Tr(const char* Text) { return Language().Translate(Text); }

QColor ToColor(Platform::TColor Color) { return QColor::fromRgba(Platform::ColorToPixel(Color)); }

}  // namespace

std::pair<std::string, std::string> UptimeStatusLines(const TUptimeStatus& Status) {
  if (!Status.Enabled) return {};
  const bool Up = Status.State == TUptimeMonitor::StateUp;
  // A state that is neither up nor down gives two empty lines, which the painter takes as the sign
  // to stop after the picture.
  if (!Up && Status.State != TUptimeMonitor::StateDown) return {};
  std::string Upper = Up ? Tr("Online") + ": " + Tr("Ping") + " " + std::to_string(uint32_t(Status.LastPing)) + Tr("ms")
                         : Tr("Offline");
  // Whole seconds; a clock that went back shows no time rather than less.
  const double Seconds = std::floor((Status.Now - Status.Since) * 86400.0 + 1e-6);
  // Times count in days, hence the 86400; the 1e-6 keeps a difference of 59.9999999 seconds from
  // showing as 59. The limits come before the cast because a double outside int32_t's range has no
  // defined result.
  const int32_t Whole = Seconds <= 0 ? 0 : Seconds >= INT32_MAX ? INT32_MAX : int32_t(Seconds);
  std::string Lower = Tr(Up ? "Uptime" : "Downtime") + ": " + Formatter().FormatDuration(Whole);
  return {std::move(Upper), std::move(Lower)};
}

void PaintUptimeStatus(Platform::TBitmap32& Bitmap, int Width, int Height, const TUptimeStatus& Status, double Scale,
                       const QFont& Font) {
  Bitmap.SetSize(std::max(Width, 1), std::max(Height, 1));
  Bitmap.Fill(Platform::ColorToPixel(Status.BackColor));
  if (!Status.Enabled) return;
  const int Margin = int(std::lround(10 * Scale));
  QPainter P(&Bitmap.Image());
  // At scale 1 a strip 66 high gives a margin of 10 and a square of 46 at (10, 10); the text then
  // starts at x = 66, one strip height in.
  const QRect Square(Margin, Margin, Height - 2 * Margin, Height - 2 * Margin);
  if (Square.width() > 0)
    Platform::SVGRenderer().Draw(
        P, Status.State == TUptimeMonitor::StateDown ? Artwork::UptimeOfflineSvg() : Artwork::UptimeOnlineSvg(), Square,
        1.0, false);
  const auto [Upper, Lower] = UptimeStatusLines(Status);
  if (Upper.empty()) return;
  const QRect Text(Height, Margin, Width - Height - Margin, Height - 2 * Margin);
  if (Text.width() <= 0 || Text.height() <= 0) return;
  QFont F = Font;
  // QFontInfo gives the pixel size even for a font set in points, where QFont::pixelSize() is -1.
  F.setPixelSize(std::max(1, int(std::lround(QFontInfo(Font).pixelSize() * Scale))));
  P.setFont(F);
  // The graph's colours: the text takes the readable shade of its colour
  // on the background, as the report's other texts do.
  P.setPen(ToColor(Platform::ReadableShade(Status.TextColor, Status.BackColor)));
  // With an odd height the lower line gets the spare pixel: 45 splits into 22 and 23.
  const int Half = Text.height() / 2;
  P.drawText(QRect(Text.left(), Text.top(), Text.width(), Half), Qt::AlignLeft | Qt::AlignVCenter,
             QString::fromStdString(Upper));
  P.drawText(QRect(Text.left(), Text.top() + Half, Text.width(), Text.height() - Half), Qt::AlignLeft | Qt::AlignVCenter,
             QString::fromStdString(Lower));
}

TUptimeStatus CurrentUptimeStatus() {
  TUptimeStatus S;
  S.Enabled = Uptime().Enabled();
  // Without a monitor the state stays 0, so no lines are drawn.
  if (const TUptimeMonitor* M = Uptime().Monitor()) {
    S.State = M->State();
    S.LastPing = M->LastPing();
    S.Since = M->Since();
  }
  S.Now = Now();
  S.BackColor = Settings().BackColor;
  S.TextColor = Settings().TextColor;
  return S;
}

TUptimeStatusStrip::TUptimeStatusStrip(QWidget* Parent) : QWidget(Parent) {
  setObjectName(QStringLiteral("pbStatus"));
  setFixedHeight(StripHeight);
}

void TUptimeStatusStrip::paintEvent(QPaintEvent*) {
  const double Scale = devicePixelRatioF();
  PaintUptimeStatus(FBitmap, int(std::lround(width() * Scale)), int(std::lround(height() * Scale)),
                    CurrentUptimeStatus(), Scale, font());
  QPainter P(this);
  P.drawImage(rect(), FBitmap.Image());
}

}  // namespace Meterix
