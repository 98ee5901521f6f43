// The usage charts' common part; see usage_chart_base.h.
#include "windows/usage_chart_base.h"

#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "core/settings/language.h"
#include "core/settings/settings.h"
#include "platform/graphics/bitmap_on_device.h"
#include "platform/os/readable_color.h"

namespace Meterix {

using Platform::TColor;

namespace {

// Sizes before scaling: at a ratio of 1.25 the 19 becomes 23.75, rounded to 24 device pixels.
constexpr int FontPixels = 19;
constexpr int HoverFontPixels = 23;

QColor ToQColor(TColor Color) {
  const Platform::TRGB C = Platform::ColorToRGB(Platform::ResolveSystemColor(Color));
  return QColor(C.R, C.G, C.B);
}

std::string Tr(const std::string& Text) { return Language().Translate(Text); }

}  // namespace

uint64_t TUsageDataPoint::Total() const { return SaturatingAdd(Received, Sent); }

TUsageChartBase::TUsageChartBase(QWidget* Parent) : QWidget(Parent) {
  // Qt need not clear the background first, since each paint covers the widget with the whole
  // bitmap.
  setAttribute(Qt::WA_OpaquePaintEvent);
  // Without tracking, Qt sends moves only while a button is held, and hovering would find no
  // point.
  setMouseTracking(true);
}

TUsageChartBase::~TUsageChartBase() = default;

void TUsageChartBase::ApplySettings(const TSettings& S) {
  BackColor = S.BackColor;
  // The scheme's text colour may not read on its background (white on
  // the grey one): the readable shade of the same hue, as the report's
  // other texts take.
  TextColor = Platform::ReadableShade(S.TextColor, S.BackColor);
  RecvColor = S.RecvColor;
  SendColor = S.SendColor;
  DisplayOrder = S.DisplayOrder;
  update();
}

int TUsageChartBase::HitTest(int, int) const { return -1; }

std::string TUsageChartBase::FormatValue(uint64_t Value) const {
  if (ValueFormat) return ValueFormat(*this, Value);
  return std::to_string(Value);
}

int TUsageChartBase::Px(double N) const { return int(std::lround(N * FScale)); }

// Looks the current font up in a list of at most two and drops the older entry for a third. The
// reference holds only until the next call with another font, which may move the entries.
TUsageChartBase::TMeasures& TUsageChartBase::Measures() {
  for (TMeasures& M : FMeasures)
    if (M.Font == FFont) return M;
  // Two fonts are in use (the chart's and the hover box's); a third one
  // means the control's font changed, and the old measures go.
  if (FMeasures.size() >= 2) FMeasures.erase(FMeasures.begin());
  // A height of -1 means not measured yet; CharHeight fills it in on first use.
  FMeasures.push_back(TMeasures{FFont, -1, {}});
  return FMeasures.back();
}

int TUsageChartBase::DesignFontPixels() const { return Px(FontPixels); }

// Starts from the widget's own font each time, so a changed family is picked up by the next
// render. QFont refuses sizes below 1. A painter already open must be told too, or it would go on
// drawing in the old size.
void TUsageChartBase::SetFontPixels(int Pixels) {
  FFont = font();
  FFont.setPixelSize(std::max(1, Pixels));
  if (FPainter) FPainter->setFont(FFont);
}

int TUsageChartBase::CharHeight() {
  TMeasures& M = Measures();
  if (M.Height < 0) M.Height = QFontMetrics(FFont).height();
  return M.Height;
}

// Widths are kept by the text itself within the current font's entry. When more than 4096 have
// gathered, all are dropped before the new one is stored, so changing labels can't make the map
// grow without end.
int TUsageChartBase::TextWidth(const std::string& Text) {
  TMeasures& M = Measures();
  auto It = M.Widths.find(Text);
  if (It != M.Widths.end()) return It->second;
  const int W = QFontMetrics(FFont).horizontalAdvance(QString::fromStdString(Text));
  // A chart of many points measures each label once; a size change
  // measures them afresh only when the font changed.
  if (M.Widths.size() > 4096) M.Widths.clear();
  M.Widths.emplace(Text, W);
  return W;
}

// Opened by the first text and shared by those that follow, until EndTexts. Whoever calls the
// filler after a text must call EndTexts first.
QPainter& TUsageChartBase::Painter() {
  if (!FPainter) {
    FPainter = new QPainter(&FBitmap.Image());
    FPainter->setFont(FFont);
  }
  return *FPainter;
}

void TUsageChartBase::EndTexts() {
  delete FPainter;
  FPainter = nullptr;
}

void TUsageChartBase::DrawText(int X, int Y, const std::string& Text, TColor Color) {
  QPainter& P = Painter();
  P.setPen(ToQColor(Color));
  const int H = CharHeight();
  const QRect Box(X, Y, std::max(0, FBitmap.Width() - X), H);
  P.drawText(Box, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, QString::fromStdString(Text));
  if (!FInHoverBox) FDrawnTexts.push_back({Box, Text, Text, FFont.pixelSize()});
}

void TUsageChartBase::DrawTextIn(int X1, int Y1, int X2, int Y2, const std::string& Text, TColor Color, int Flags) {
  QPainter& P = Painter();
  P.setPen(ToQColor(Color));
  // QRect built from two points includes both corners, hence the -1: X1 = 10 and X2 = 30 give a
  // width of 20.
  const QRect R(QPoint(X1, Y1), QPoint(X2 - 1, Y2 - 1));
  // A long name stays in its column instead of running over the bars,
  // and shows that it goes on.
  QString Shown = QString::fromStdString(Text);
  if (TextWidth(Text) > R.width()) Shown = QFontMetrics(FFont).elidedText(Shown, Qt::ElideRight, std::max(0, R.width()));
  P.setClipRect(R);
  P.drawText(R, Flags | Qt::TextSingleLine, Shown);
  P.setClipping(false);
  FDrawnTexts.push_back({R, Text, Shown.toStdString(), FFont.pixelSize()});
}

// Moving within the same point costs no repaint.
void TUsageChartBase::SetHotIndex(int Index) {
  if (Index == FHotIndex) return;
  FHotIndex = Index;
  update();
}

// The order matters: the scale comes first because Px uses it, and the filler gets its target
// after the resize, which may change the pixel memory. EndTexts closes the painter before anyone
// reads the finished bitmap.
void TUsageChartBase::Render() {
  FDrawnTexts.clear();
  FScale = devicePixelRatioF();
  const int W = int(std::lround(width() * FScale)), H = int(std::lround(height() * FScale));
  // An empty widget leaves an empty bitmap, which paintEvent checks before drawing.
  if (width() <= 0 || height() <= 0 || W <= 0 || H <= 0) {
    FBitmap = Platform::TBitmap32();
    return;
  }
  FBitmap.SetSizeForOverwrite(W, H);
  FBitmap.Fill(Platform::ColorToPixel(Platform::ResolveSystemColor(BackColor)));
  FFiller.SetTarget(FBitmap);
  SetFontPixels(Px(FontPixels));
  Draw();
  EndTexts();
}

// Subclasses call this at the end of Draw. The painter is closed before the box is filled and
// again after its lines, and the chart's font is put back while no painter is open, so the next
// text opens one with the right font.
void TUsageChartBase::DrawHoverBox() {
  const TUsageDataPoint* Point = GetHotPoint();
  if (!Point) return;
  EndTexts();
  const QFont Saved = FFont;
  FInHoverBox = true;
  SetFontPixels(Px(HoverFontPixels));
  const int LineHeight = CharHeight();
  const std::string Recv = ReceivedCaption.empty() ? Tr("Received") : ReceivedCaption;
  const std::string Sent = SentCaption.empty() ? Tr("Sent") : SentCaption;
  std::vector<std::string> Lines{Point->Label};
  if (FSeries == 1) {
    Lines.push_back(Recv + ": " + FormatValue(Point->Received));
  } else if (FSeries == 2) {
    Lines.push_back(Sent + ": " + FormatValue(Point->Sent));
  } else {
    Lines.push_back(Recv + ": " + FormatValue(Point->Received));
    Lines.push_back(Sent + ": " + FormatValue(Point->Sent));
    const uint64_t All = GetTotal();
    // A point of 300 received and 100 sent out of 1600 shows 25.0%; a total of 0 gives 0.0 instead
    // of a division by zero.
    const double Share = All == 0 ? 0.0 : double(Point->Total()) / double(All) * 100.0;
    char Percent[32];
    snprintf(Percent, sizeof Percent, "%.1f", Share);
    Lines.push_back(Tr("Total") + ": " + FormatValue(Point->Total()) + "  (" + Percent + "%)");
  }
  const int Margin = Px(8);
  int Widest = 0;
  for (const std::string& L : Lines) Widest = std::max(Widest, TextWidth(L));
  const int BoxW = Widest + 2 * Margin, BoxH = int(Lines.size()) * LineHeight + 2 * Margin;
  const int W = FBitmap.Width(), H = FBitmap.Height();
  int X = int(std::lround(FMouse.x() * FScale)) + Px(10), Y = int(std::lround(FMouse.y() * FScale)) + Px(10);
  // A box that would cross the edge moves back inside: at scale 1, width 800, box 200 and X = 650
  // give 590. One too large for the chart starts at 0 and is cut off at the far side.
  if (X + BoxW > W) X = std::max(0, W - BoxW - Px(10));
  if (Y + BoxH > H) Y = std::max(0, H - BoxH - Px(10));
  FFiller.BlendRect(X, Y, X + BoxW, Y + BoxH, 0, 200);
  for (size_t I = 0; I < Lines.size(); ++I)
    DrawText(X + Margin, Y + Margin + int(I) * LineHeight, Lines[I], 0xFFFFFF);
  EndTexts();
  FFont = Saved;
  FInHoverBox = false;
}

void TUsageChartBase::paintEvent(QPaintEvent*) {
  Render();
  if (FBitmap.Empty()) return;
  QPainter P(this);
  P.setCompositionMode(QPainter::CompositionMode_Source);
  Platform::DrawOnDevice(P, FBitmap, QPointF(0, 0), FScale);
}

// The position is kept in widget pixels, and DrawHoverBox scales it again for itself. As only a
// new index repaints, the box stays put while the mouse moves within one point.
void TUsageChartBase::mouseMoveEvent(QMouseEvent* Event) {
  FMouse = Event->position().toPoint();
  const double S = devicePixelRatioF();
  const int Index = HitTest(int(std::lround(FMouse.x() * S)), int(std::lround(FMouse.y() * S)));
  SetHotIndex(Index);
  QWidget::mouseMoveEvent(Event);
}

void TUsageChartBase::leaveEvent(QEvent* Event) {
  FHotIndex = -1;
  update();
  QWidget::leaveEvent(Event);
}

}  // namespace Meterix
