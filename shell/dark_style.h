// The drawing of the dark look: Qt's Fusion style does the layout and the
// plain controls with the dark palette, and this proxy takes over where the
// dark look decides for itself: check and radio glyphs, group boxes, header
// sections, menus, tool buttons, tabs, progress grooves, the status bar and
// its size grip, and the two halves of a spin box.
//
// A month calendar and everything inside it keep the light look: the style
// gives it the light palette when it is polished and leaves its drawing to
// Fusion.
//
// Glyphs come in five sizes (16 to 32 device pixels); a box uses the
// largest that fits, so the same control is crisp at every scale factor.
#pragma once

#include <QImage>
#include <QPalette>
#include <QProxyStyle>

namespace Meterix {

class TDarkStyle : public QProxyStyle {
  Q_OBJECT

 public:
  // LightPalette is what calendars keep.
  explicit TDarkStyle(const QPalette& LightPalette);

  // The light palette with every role set, so that a widget given it keeps
  // it whole instead of resolving roles against the dark application.
  const QPalette& LightPalette() const { return FLightPalette; }

  enum class TGlyph { CheckOn, CheckOff, RadioOn, RadioOff };
  // The artwork of one glyph at Size device pixels (16, 20, 24, 28, 32),
  // grey for a disabled control.
  static QImage GlyphImage(TGlyph Glyph, int Size, bool Grey);
  // The glyph size for a box of Width x Height device pixels.
  static int GlyphSize(int Width, int Height);

  void polish(QWidget* Widget) override;
  void polish(QPalette& Palette) override;
  void drawPrimitive(PrimitiveElement Element, const QStyleOption* Option, QPainter* Painter,
                     const QWidget* Widget = nullptr) const override;
  void drawControl(ControlElement Element, const QStyleOption* Option, QPainter* Painter,
                   const QWidget* Widget = nullptr) const override;
  void drawComplexControl(ComplexControl Control, const QStyleOptionComplex* Option, QPainter* Painter,
                          const QWidget* Widget = nullptr) const override;
  QSize sizeFromContents(ContentsType Type, const QStyleOption* Option, const QSize& Size,
                         const QWidget* Widget = nullptr) const override;

 private:
  void DrawGlyph(bool Radio, const QStyleOption* Option, QPainter* Painter) const;
  void DrawMenuItem(const QStyleOption* Option, QPainter* Painter, const QWidget* Widget) const;
  void DrawHeaderSection(const QStyleOption* Option, QPainter* Painter, bool ItemPart) const;
  void DrawTab(const QStyleOption* Option, QPainter* Painter) const;
  void DrawToolButtonPanel(const QStyleOption* Option, QPainter* Painter) const;
  void DrawSpinBoxHalf(const QRect& Half, bool Up, bool Enabled, QPainter* Painter) const;

  QPalette FLightPalette;
};

}  // namespace Meterix
