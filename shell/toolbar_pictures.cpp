/*
 * Turns one SVG document into a QIcon of six pixmaps, pairing off and on with normal, active and
 * disabled. For each pairing ToolbarPicture has the toolbar's style paint an empty button off
 * screen, samples the colour in its middle, picks an ink for that ground and renders the document
 * in it. The pixmaps are fixed once drawn, so a changed palette, style or pixel ratio shows only
 * after another call.
 */
#include "shell/toolbar_pictures.h"

#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QStyle>
#include <QStyleOptionToolButton>
#include <QToolBar>
#include <cmath>
#include <string>

#include "platform/graphics/svg_renderer.h"
#include "shell/readable_ink.h"

namespace Meterix {

namespace {

constexpr int Side = 16;

// What the style paints for a tool button in this state over the toolbar's
// colour, read in the middle of a button-sized square.
QColor ButtonGround(const QToolBar& Bar, const QPalette& Palette, bool Checked, bool Enabled, bool Hot) {
  const int Size = Side + 8;
  QImage Image(Size, Size, QImage::Format_ARGB32_Premultiplied);
  Image.fill(Palette.color(QPalette::Window));
  QStyleOptionToolButton Option;
  // Must come first: initFrom copies the bar's own palette, rectangle and state, which the lines
  // below replace.
  Option.initFrom(&Bar);
  Option.palette = Palette;
  Option.rect = Image.rect();
  Option.state = QStyle::State_AutoRaise | (Checked ? QStyle::State_On : QStyle::State_Off);
  if (Enabled)
    Option.state |= QStyle::State_Enabled;
  else
    Option.state &= ~QStyle::State_Enabled;
  Option.state &= ~(QStyle::State_MouseOver | QStyle::State_Raised | QStyle::State_Sunken | QStyle::State_HasFocus);
  // A raised button is one under the pointer.
  if (Hot) Option.state |= QStyle::State_MouseOver | QStyle::State_Raised;
  Option.subControls = QStyle::SC_ToolButton;
  Option.activeSubControls = QStyle::SC_None;
  Option.features = QStyleOptionToolButton::None;
  Option.toolButtonStyle = Qt::ToolButtonIconOnly;
  Option.iconSize = QSize(Side, Side);
  QPainter Painter(&Image);
  Bar.style()->drawComplexControl(QStyle::CC_ToolButton, &Option, &Painter);
  Painter.end();
  // The window colour was filled in beforehand, so a style that paints nothing for this state
  // yields that colour.
  return QColor::fromRgb(Image.pixel(Size / 2, Size / 2));
}

QPixmap Drawn(std::string_view Document, const QColor& Ink, qreal Ratio) {
  std::string Inked(Document);
  const std::string Name = Ink.name(QColor::HexRgb).toStdString();
  // The search resumes where it replaced; the new text, such as #1a2b3c, cannot match again, so
  // the loop ends.
  for (size_t At = Inked.find("currentColor"); At != std::string::npos; At = Inked.find("currentColor", At))
    Inked.replace(At, 12, Name);
  const int Pixels = static_cast<int>(std::lround(Side * Ratio));
  QImage Picture(Pixels, Pixels, QImage::Format_ARGB32_Premultiplied);
  // With the ratio set the painter works in logical units: at 1.5 the image has 24 pixels a side,
  // yet the rectangle stays 16 x 16.
  Picture.setDevicePixelRatio(Ratio);
  // A new QImage holds undefined pixels until filled.
  Picture.fill(Qt::transparent);
  QPainter Canvas(&Picture);
  Platform::SVGRenderer().Draw(Canvas, Inked, QRect(0, 0, Side, Side), Ratio, false);
  Canvas.end();
  return QPixmap::fromImage(Picture);
}

}  // namespace

QIcon ToolbarPicture(std::string_view Document, const QToolBar& Bar, const QPalette& P, qreal Ratio) {
  QIcon Icon;
  for (const bool Checked : {false, true}) {
    const QIcon::State State = Checked ? QIcon::On : QIcon::Off;
    // The plain button stands on the window's colour, a checked one on the
    // button's.
    const QColor Text = P.color(QPalette::Active, Checked ? QPalette::ButtonText : QPalette::WindowText);
    const QColor Ground = ButtonGround(Bar, P, Checked, true, false);
    Icon.addPixmap(Drawn(Document, ReadableInk(Text, Ground), Ratio), QIcon::Normal, State);
    const QColor HotGround = ButtonGround(Bar, P, Checked, true, true);
    Icon.addPixmap(Drawn(Document, ReadableInk(Text, HotGround), Ratio), QIcon::Active, State);
    const QColor OffGround = ButtonGround(Bar, P, Checked, false, false);
    // The ink is made readable on the disabled ground first, and DisabledInk then works from that
    // result.
    Icon.addPixmap(Drawn(Document, DisabledInk(ReadableInk(Text, OffGround), OffGround), Ratio), QIcon::Disabled,
                   State);
  }
  return Icon;
}

}  // namespace Meterix
