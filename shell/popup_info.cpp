/*
 * Lays out and paints the popup's title and lines. Refresh pulls the line contents from the
 * callbacks and schedules a repaint; paintEvent has Draw build the whole picture at device
 * resolution and copies it to the widget. sizeHint and Draw both take their fonts from MakeFont,
 * so the measured rows and the painted rows must be kept in step.
 */
#include "shell/popup_info.h"

#include <QApplication>
#include <QFontInfo>
#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>
#include <cmath>
#include <cstdlib>

#include "core/system/display_metrics.h"
#include "core/settings/settings.h"

namespace Meterix {

namespace {

// A size designed at 96 dpi on the screen's density, halves away from zero.
int Scaled(int Value) { return int(std::lround(double(Value) * DisplayMetrics().ScreenDpi() / 96.0)); }

QString ToQt(const std::string& Text) { return QString::fromUtf8(Text.data(), qsizetype(Text.size())); }

QColor ToQColor(TColor Color) {
  const TRGB C = ColorToRGB(ResolveSystemColor(Color));
  return QColor(C.R, C.G, C.B);
}

}  // namespace

TPopupInfo::TPopupInfo(QWidget* Parent) : QWidget(Parent) {
  // Every pixel is ours: Qt need not clear the background first.
  setAttribute(Qt::WA_OpaquePaintEvent);
}

void TPopupInfo::AddLines(int Count) {
  for (int I = 0; I < Count; ++I) Lines.emplace_back();
  // The preferred height depends on the number of lines, so layouts must ask for it again.
  updateGeometry();
}

void TPopupInfo::Refresh() {
  if (!OnGetLine) return;
  // Held until the loop is over, since the lines get only a bare pointer; that pointer is null
  // without OnGetData.
  std::shared_ptr<void> Data;
  if (OnGetData) Data = OnGetData();
  for (size_t I = 0; I < Lines.size(); ++I) {
    TLineInfo& Line = Lines[I];
    // Reset first, so a provider that leaves a field alone does not show the previous refresh's
    // value.
    Line.Text.clear();
    Line.Separator = false;
    Line.Color.reset();
    OnGetLine(*this, Data.get(), int(I), Line);
  }
  update();
}

QFont TPopupInfo::MakeFont(bool Bold, qreal Scale) const {
  QFont Font = QApplication::font();
  if (!FontName.empty() && FontName != "default") Font.setFamily(ToQt(FontName));
  // QFontInfo gives the pixel size even for a font set in points, where QFont itself answers -1. A
  // FontHeight of -12 at scale 1.5 becomes 18 pixels.
  const int Pixels = FontHeight != 0 ? std::abs(FontHeight) : QFontInfo(QApplication::font()).pixelSize();
  Font.setPixelSize(std::max(1, int(std::lround(Pixels * Scale))));
  Font.setBold(Bold);
  return Font;
}

QSize TPopupInfo::sizeHint() const {
  const QFontMetrics Title(MakeFont(true));
  const QFontMetrics Line(MakeFont(false));
  // The last 20 of each dimension is the frame's margin on the far side;
  // it is not scaled, just as the margin drawn inside is not.
  const int Width = std::max(Scaled(20) + Title.horizontalAdvance(ToQt(Caption)) + 20, Scaled(200));
  // One title row, the line rows and both margins: a 20 pixel title and three 16 pixel lines give
  // 20 + 48 + 20 = 88.
  const int Height = Title.height() + int(Lines.size()) * Line.height() + 20;
  return QSize(Width, Height);
}

void TPopupInfo::Draw(qreal Scale) {
  const TSettings& S = Settings();
  const TColor Text = S.TextColor;
  // From logical to device pixels: a width of 200 at scale 1.5 gives 300.
  const int W = int(std::lround(width() * Scale)), H = int(std::lround(height() * Scale));
  FBitmap.SetSize(W, H);
  if (FBitmap.Empty()) return;
  if (S.EnableGradient) {
    FBitmap.VertGradient(0, 0, W, H, S.GradientColor, S.BackColor);
    FBitmap.FrameRect(0, 0, W, H, Text);
  } else {
    FBitmap.Rectangle(0, 0, W, H, Text, S.BackColor);
  }
  const int Left = 10, Right = W - 10;
  int Top = 10;
  QPainter Painter(&FBitmap.Image());
  Painter.setFont(MakeFont(true, Scale));
  Painter.setPen(ToQColor(Text));
  // drawText takes the baseline, so the ascent is added to the row's top.
  Painter.drawText(Left, Top + Painter.fontMetrics().ascent(), ToQt(Caption));
  Top += Painter.fontMetrics().height();
  Painter.setFont(MakeFont(false, Scale));
  const int LineHeight = Painter.fontMetrics().height();
  std::vector<int> Separators;
  for (size_t I = 0; I < Lines.size(); ++I) {
    const TLineInfo& Line = Lines[I];
    if (Line.Color && !Line.Text.empty()) {
      Painter.setPen(ToQColor(*Line.Color));
      Painter.drawText(Left, Top + Painter.fontMetrics().ascent(), ToQt(Line.Text));
    }
    // Advanced for undrawn lines too, so an empty line leaves a gap and the height agrees with
    // sizeHint.
    Top += LineHeight;
    if (Line.Separator && I + 1 < Lines.size()) Separators.push_back(Top);
  }
  // The separators are span fills of the picture, drawn once the painter
  // has let go of it.
  Painter.end();
  for (int Y : Separators) FBitmap.HorizLine(Left, Right - 1, Y, Text);
}

void TPopupInfo::paintEvent(QPaintEvent*) {
  const qreal Scale = devicePixelRatioF();
  Draw(Scale);
  if (FBitmap.Empty()) return;
  QPainter Painter(this);
  // Source replaces the pixels beneath instead of blending with them.
  Painter.setCompositionMode(QPainter::CompositionMode_Source);
  Painter.drawImage(rect(), FBitmap.Image());
}

void TPopupInfo::mouseReleaseEvent(QMouseEvent* Event) {
  QWidget::mouseReleaseEvent(Event);
  // The release may come after dragging off the popup; letting go outside does not close it.
  if (Event->button() == Qt::LeftButton && rect().contains(Event->position().toPoint())) window()->close();
}

}  // namespace Meterix
