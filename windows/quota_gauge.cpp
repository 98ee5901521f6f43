/*
 * Turns the quota and its use into a picture of one or two rings. TQuotaInfo::Refresh collects
 * amounts, texts, the elapsed share and the colours into a TGaugeData and marks the cached bitmap
 * stale. The next paint has DrawGauge render the bitmap, and later paints at the same size just
 * copy it. RingTexts chooses the words and DrawRing places them, while GetBudgetState decides both
 * the badge text and the colour, so the two agree as long as they are given the same amounts.
 */
#include "windows/quota_gauge.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>

#include "core/formats/date_time.h"
#include "core/settings/formatter.h"
#include "core/settings/language.h"
#include "core/settings/quota.h"
#include "core/settings/settings.h"
#include "core/settings/text_format.h"

namespace Meterix {

using Platform::RGBToColor;

namespace {

constexpr double Pi = 3.14159265358979323846;

std::string Tr(const std::string& Text) { return Language().Translate(Text); }

QString ToQt(const std::string& Text) { return QString::fromUtf8(Text.data(), qsizetype(Text.size())); }

QColor ToQColor(TColor Color, int Alpha = 255) {
  const Platform::TRGB C = Platform::ColorToRGB(Platform::ResolveSystemColor(Color));
  return QColor(C.R, C.G, C.B, Alpha);
}

// The palette's font at a character height in logical pixels.
QFont GaugeFont(const TGaugePalette& Palette, double Height, bool Bold) {
  QFont Font = QApplication::font();
  if (!Palette.FontName.empty()) Font.setFamily(ToQt(Palette.FontName));
  // Qt does not accept a pixel size of 0 or less, hence the floor of 1.
  Font.setPixelSize(std::max(1, int(std::lround(Height))));
  Font.setBold(Bold);
  return Font;
}

// Text centred horizontally on X with its top at Top; answers its height.
double CentredText(QPainter& P, const QString& Text, double X, double Top) {
  const QFontMetricsF M(P.font());
  // drawText takes the baseline, not the top, so the ascent is added to Top.
  P.drawText(QPointF(X - M.horizontalAdvance(Text) / 2, Top + M.ascent()), Text);
  return M.height();
}

// DrawGauge fills this by position, so a change in the order of the fields must be made there too.
// Ratio may exceed 1, and State is a TBudgetState value.
struct TRing {
  QRectF Rect;
  std::string Caption, UsedText, AllowanceLine, StateText;
  double Ratio;
  int State;
  bool Badge = true;
};

void DrawRing(QPainter& P, const TRing& G, double Elapsed, const TGaugePalette& Pal) {
  // The radius is the smaller of what the width and the height allow, with room kept for the texts
  // below the ring, but at least 40. A rectangle of 300 by 400 gives 134 by its width and 137.8 by
  // its height, so R is 134 and the stroke T about 21.4.
  const double R = std::max(40.0, std::min(G.Rect.width() / 2 - 16, (G.Rect.height() - 6 - (11 + 34 + 10 + 11)) / 2.38));
  const double T = std::max(0.16 * R, 6.0);
  const double Cx = G.Rect.center().x(), Cy = G.Rect.top() + 6 + 0.7 * T + R;
  const QRectF Circle(Cx - R, Cy - R, 2 * R, 2 * R);
  const TColor StateColors[] = {Pal.Under, Pal.On, Pal.Over};
  const TColor StateColor = StateColors[std::clamp(G.State, 0, 2)];

  P.setBrush(Qt::NoBrush);
  P.setPen(QPen(ToQColor(Pal.Track), T, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  P.drawEllipse(Circle);
  // Use beyond the allowance draws one full circle and no more. A share of 0.001 or less draws no
  // arc, because the round caps would show as a dot on an empty ring.
  const double Fill = std::min(1.0, G.Ratio);
  if (Fill > 0.001) {
    P.setPen(QPen(ToQColor(StateColor), T, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    // From the top, clockwise: Qt counts angles counter-clockwise.
    P.drawArc(Circle, 90 * 16, -int(std::lround(Fill * 360 * 16)));
  }
  // The y axis points down, so a growing angle runs clockwise like the arc, and taking off a
  // quarter turn puts 0 at the top. With Elapsed at 0.25, A is 0, the rightmost point. The line
  // reaches 0.7 T to either side of the ring's middle, so it sticks out past the stroke, which
  // covers 0.5 T.
  const double A = Elapsed * 2 * Pi - Pi / 2;
  P.setPen(QPen(ToQColor(Pal.Text), std::max(2.5, 0.045 * R), Qt::SolidLine, Qt::RoundCap));
  P.drawLine(QPointF(Cx + (R - 0.7 * T) * std::cos(A), Cy + (R - 0.7 * T) * std::sin(A)),
             QPointF(Cx + (R + 0.7 * T) * std::cos(A), Cy + (R + 0.7 * T) * std::sin(A)));

  P.setFont(GaugeFont(Pal, 0.3 * R, true));
  P.setPen(ToQColor(Pal.Text));
  {
    const QFontMetricsF M(P.font());
    CentredText(P, ToQt(G.UsedText), Cx, Cy - 0.06 * R - M.height() / 2);
  }
  P.setFont(GaugeFont(Pal, std::max(11.0, 0.14 * R), false));
  P.setPen(ToQColor(Pal.SecondaryText));
  CentredText(P, ToQt(G.AllowanceLine), Cx, Cy + 0.12 * R);
  const double H = std::max(11.0, 0.12 * R);
  const double CaptionTop = Cy + R + 14;
  P.setFont(GaugeFont(Pal, H, true));
  CentredText(P, ToQt(G.Caption), Cx, CaptionTop);

  if (!G.Badge) return;
  const double BadgeTop = CaptionTop + H + 16;
  P.setFont(GaugeFont(Pal, std::max(10.0, 0.085 * R), true));
  const QFontMetricsF M(P.font());
  const QString State = ToQt(G.StateText);
  // The padding of 5 returns in the text's top below; change both together. A corner radius of
  // half the height makes the ends round.
  const double BW = M.horizontalAdvance(State) + 2 * 12, BH = M.height() + 2 * 5;
  P.setPen(Qt::NoPen);
  P.setBrush(ToQColor(StateColor, Pal.BadgeAlpha));
  P.drawRoundedRect(QRectF(Cx - BW / 2, BadgeTop, BW, BH), BH / 2, BH / 2);
  P.setBrush(Qt::NoBrush);
  P.setPen(ToQColor(StateColor));
  CentredText(P, State, Cx, BadgeTop + 5);
}

}  // namespace

TGaugePalette TGaugePalette::Light() {
  return {RGBToColor(255, 255, 255), RGBToColor(209, 213, 219), RGBToColor(31, 41, 55), RGBToColor(107, 113, 128),
          RGBToColor(229, 231, 235), RGBToColor(16, 185, 129),  RGBToColor(245, 158, 11), RGBToColor(239, 68, 68),
          38, {}};
}

TGaugePalette TGaugePalette::Dark() {
  return {RGBToColor(17, 24, 39),   RGBToColor(75, 85, 99),   RGBToColor(243, 243, 244), RGBToColor(156, 163, 175),
          RGBToColor(55, 65, 81),   RGBToColor(52, 211, 153), RGBToColor(251, 191, 36),  RGBToColor(248, 113, 113),
          60, {}};
}

// Compares the used share with the elapsed share. Halfway through the period with an allowance of
// 100, a use of 40 gives 0.8 and is under, 50 gives 1.0 and is on, 60 gives 1.2 and is over. The
// two early answers keep a zero allowance and a barely started period out of the divisions.
int TQuotaGauge::GetBudgetState(uint64_t Used, uint64_t Allowance, double Elapsed) {
  if (Allowance == 0) return bsUnder;
  if (Elapsed <= 0.001) return bsOn;
  const double R = (double(Used) / double(Allowance)) / Elapsed;
  if (R < 0.85) return bsUnder;
  return R <= 1.05 ? bsOn : bsOver;
}

// Units are powers of 1024, tested from the largest down, so 1610612736 bytes come out as 1.5 GB.
// Below 1024 the count is exact; the last line is left with the KB range.
std::string TQuotaGauge::FormatSize(uint64_t Bytes) {
  const double B = double(Bytes);
  if (Bytes >= 1ULL << 40) return FormatFixed(B / double(1ULL << 40), 2, false) + " TB";
  if (Bytes >= 1ULL << 30) return FormatFixed(B / double(1ULL << 30), 1, false) + " GB";
  if (Bytes >= 1ULL << 20) return FormatFixed(B / double(1ULL << 20), 1, false) + " MB";
  if (Bytes < 1024) return std::to_string(Bytes) + " B";
  return FormatFixed(B / 1024, 0, false) + " KB";
}

std::vector<TGaugeRingTexts> TQuotaGauge::RingTexts(const TGaugeData& Data) {
  auto Or = [](const std::string& Text, const std::string& Default) { return Text.empty() ? Default : Text; };
  // Indexed by GetBudgetState, so the order must follow TBudgetState.
  const std::string StateTexts[] = {Or(Data.UnderText, "Under budget"), Or(Data.OnText, "On budget"),
                                    Or(Data.OverText, "Over budget")};
  auto Ring = [&](const std::string& Caption, const std::string& Used, uint64_t UsedBytes, const std::string& Allowance,
                  uint64_t AllowanceBytes) {
    TGaugeRingTexts T;
    T.Caption = Caption;
    T.Used = Or(Used, FormatSize(UsedBytes));
    // Badge stays empty on this path, which DrawGauge reads as a ring without a badge.
    if (AllowanceBytes == 0) {
      T.AllowanceLine = Or(Data.NoQuotaText, "No quota set");
    } else {
      T.AllowanceLine = FormatText(Data.OfText, {Or(Allowance, FormatSize(AllowanceBytes))});
      T.Badge = StateTexts[GetBudgetState(UsedBytes, AllowanceBytes, Data.Elapsed)];
    }
    return T;
  };
  if (!Data.OnOffPeak) return {Ring(Or(Data.UsedCaption, "Used"), Data.UsedText, Data.Used, Data.AllowanceText, Data.Allowance)};
  return {Ring(Or(Data.PeakCaption, "Peak Usage"), Data.UsedText, Data.Used, Data.AllowanceText, Data.Allowance),
          Ring(Or(Data.OffPeakCaption, "Off-Peak Usage"), Data.UsedOffPeakText, Data.UsedOffPeak,
               Data.AllowanceOffPeakText, Data.AllowanceOffPeak)};
}

void TQuotaGauge::DrawGauge(Platform::TBitmap32& Bitmap, const TGaugeData& Data, double Scale) {
  if (Bitmap.Empty()) return;
  if (Scale <= 0) Scale = 1;
  const TGaugePalette& Pal = Data.Palette;
  auto Ratio = [](uint64_t Used, uint64_t Allowance) { return Allowance == 0 ? 0.0 : double(Used) / double(Allowance); };

  Bitmap.Fill(Platform::ColorToPixel(Pal.Background));
  // Lengths below are logical; the painter scales them to device pixels.
  const double W = Bitmap.Width() / Scale, H = Bitmap.Height() / Scale;
  const QRectF Area(15, 15, W - 30, H - 30);
  // Text height of the period line, a whole number from 11 to 18: an area 330 high gives 15. Its
  // strip of A + 8 is taken from the rings even when there is no period text.
  const double A = std::round(std::max(11.0, std::min(Area.height() / 22, 18.0)));
  const QRectF Rings(Area.left(), Area.top(), Area.width(), Area.height() - (A + 8));

  QPainter P(&Bitmap.Image());
  P.setRenderHint(QPainter::Antialiasing);
  P.setRenderHint(QPainter::TextAntialiasing);
  P.scale(Scale, Scale);
  const std::vector<TGaugeRingTexts> Texts = RingTexts(Data);
  const auto Draw = [&](const QRectF& Rect, const TGaugeRingTexts& T, uint64_t Used, uint64_t Allowance) {
    DrawRing(P,
             {Rect, T.Caption, T.Used, T.AllowanceLine, T.Badge, Ratio(Used, Allowance),
              GetBudgetState(Used, Allowance, Data.Elapsed), !T.Badge.empty()},
             Data.Elapsed, Pal);
  };
  // RingTexts answers a second entry only under this same flag, so Texts[1] must not be read
  // outside this branch.
  if (Data.OnOffPeak) {
    const double Half = Rings.width() / 2;
    Draw(QRectF(Rings.left(), Rings.top(), Half, Rings.height()), Texts[0], Data.Used, Data.Allowance);
    Draw(QRectF(Rings.left() + Half, Rings.top(), Half, Rings.height()), Texts[1], Data.UsedOffPeak,
         Data.AllowanceOffPeak);
  } else {
    Draw(Rings, Texts[0], Data.Used, Data.Allowance);
  }
  if (!Data.PeriodText.empty()) {
    const QString Text = ToQt(Data.PeriodText);
    double Height = A;
    P.setFont(GaugeFont(Pal, Height, false));
    const double TextWidth = QFontMetricsF(P.font()).horizontalAdvance(Text);
    if (TextWidth > Area.width()) {
      // Shrinks a long line in proportion: with A at 16, a text 800 wide in an area of 600 gets
      // 12, though never less than 9. Its top is still computed from A.
      Height = std::max(9.0, A * Area.width() / TextWidth);
      P.setFont(GaugeFont(Pal, Height, false));
    }
    P.setPen(ToQColor(Pal.SecondaryText));
    CentredText(P, Text, Area.center().x(), Area.bottom() - A);
  }
  // The painter must let go of the image before FrameRect changes the bitmap directly. The frame
  // is counted in device pixels, so a Scale of 2 draws two nested frames.
  P.end();
  if (Pal.Border != Platform::clNone) {
    const int Width = std::max(1, int(std::lround(Scale)));
    for (int I = 0; I < Width; ++I)
      Bitmap.FrameRect(I, I, Bitmap.Width() - I, Bitmap.Height() - I, Pal.Border);
  }
}

// From day 100 to day 130, at 110.5, the period has 30 days, 19 + 2 = 21 are left, and Elapsed is
// 9 / 30 = 0.3. The floors of 1 keep the division valid and Elapsed above 0. A period that starts
// and ends on the same day has Elapsed 1.
TQuotaDays QuotaDays(double FirstDay, double LastDay, double Now) {
  TQuotaDays D;
  D.PeriodDays = std::max(1, int(std::trunc(LastDay - FirstDay)));
  D.DaysLeft = std::floor(Now) < LastDay ? int(std::trunc(LastDay - Now)) + 2 : 1;
  const int ElapsedDays = std::max(1, D.PeriodDays - D.DaysLeft);
  D.Elapsed = double(ElapsedDays) / D.PeriodDays;
  return D;
}

// Tells Qt not to clear the background first; paintEvent must therefore cover the whole widget.
TQuotaInfo::TQuotaInfo(QWidget* Parent) : QWidget(Parent) { setAttribute(Qt::WA_OpaquePaintEvent); }

// Everything is gathered in a local D and moved into FData last, so an error raised on the way
// leaves the previous data and picture whole.
void TQuotaInfo::Refresh() {
  const TQuota& Q = Quota();
  TGaugeData D;
  Q.GetAllowance(D.Allowance, D.AllowanceOffPeak);
  Q.GetUsage(D.Used, D.UsedOffPeak);
  TDateTime First = Today(), Last = Today();
  Q.GetPeriod(First, Last);
  const TQuotaDays Days = QuotaDays(First, Last, Meterix::Now());
  D.OnOffPeak = Q.Hours == 1;
  D.Elapsed = Days.Elapsed;
  D.UsedCaption = Tr("Used");
  D.PeakCaption = Tr("Peak Usage");
  D.OffPeakCaption = Tr("Off-Peak Usage");
  // "of %s" out of the translated "%s of %s".
  const std::string Of = Tr("%s of %s");
  // Drops everything up to and including the first %s and trims the spaces: "%s of %s" leaves " of
  // %s", then "of %s". A translation without a placeholder falls back to the English form.
  const size_t At = Of.find("%s");
  if (At == std::string::npos) {
    D.OfText = "of %s";
  } else {
    const std::string Rest = Of.substr(At + 2);
    const size_t B = Rest.find_first_not_of(' '), E = Rest.find_last_not_of(' ');
    D.OfText = B == std::string::npos ? std::string() : Rest.substr(B, E - B + 1);
  }
  const TFormatter& F = Formatter();
  D.UsedText = F.FormatBytes(D.Used);
  D.AllowanceText = F.FormatBytes(D.Allowance);
  D.UsedOffPeakText = F.FormatBytes(D.UsedOffPeak);
  D.AllowanceOffPeakText = F.FormatBytes(D.AllowanceOffPeak);
  D.UnderText = Tr("Under budget");
  D.OnText = Tr("On budget");
  D.OverText = Tr("Over budget");
  D.NoQuotaText = Tr("No quota set");
  D.PeriodText = Q.GetPeriodText();
  // Kinds 1 and 2 are "Per Week" and "Per Month" in the set-up dialog's list; the other kinds show
  // their period without days left.
  if (Q.Kind == 1 || Q.Kind == 2)
    D.PeriodText = FormatText(Tr("%s (%d days left)"), {D.PeriodText, int64_t{Days.DaysLeft}});
  D.Palette = Settings().DarkMode ? TGaugePalette::Dark() : TGaugePalette::Light();
  const QString Family = font().family();
  if (!Family.isEmpty()) D.Palette.FontName = Family.toStdString();
  FData = std::move(D);
  FDrawn = false;
  update();
}

void TQuotaInfo::paintEvent(QPaintEvent*) {
  double Scale = devicePixelRatioF();
  if (Scale <= 0) Scale = 1;
  const int W = int(std::lround(width() * Scale)), H = int(std::lround(height() * Scale));
  if (W <= 0 || H <= 0) return;
  // The bitmap is in device pixels: a width of 700 at a ratio of 1.5 needs 1050. A resize or a
  // move to a screen of another ratio changes that size and so renders again, even with FDrawn
  // set.
  if (!FDrawn || FBitmap.Width() != W || FBitmap.Height() != H) {
    FBitmap.SetSizeForOverwrite(W, H);
    TQuotaGauge::DrawGauge(FBitmap, FData, Scale);
    FDrawn = true;
  }
  QPainter Painter(this);
  // Source mode replaces the widget's pixels instead of blending over them, which suits a widget
  // whose background was not cleared.
  Painter.setCompositionMode(QPainter::CompositionMode_Source);
  Painter.drawImage(rect(), FBitmap.Image());
}

}  // namespace Meterix
