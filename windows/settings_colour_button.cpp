/*
 * Shows a colour as a framed swatch on a push button and lets a click choose another through
 * PickColor. SetColor redraws silently; only Pick emits ColorChanged, after the new colour is in
 * place.
 */
#include "windows/settings_colour_button.h"

#include <QPainter>
#include <QPixmap>

#include "platform/ui/dialogs.h"

namespace Meterix {

std::function<bool(Platform::TColor&)> TColourButton::PickColor = Platform::ExecuteColorDialog;

TColourButton::TColourButton(QWidget* Parent) : QPushButton(Parent) {
  connect(this, &QPushButton::clicked, this, &TColourButton::Pick);
  DrawSwatch();
}

void TColourButton::SetColor(Platform::TColor Color) {
  FColor = Color;
  DrawSwatch();
}

void TColourButton::Pick() {
  Platform::TColor Chosen = FColor;
  if (!PickColor(Chosen) || Chosen == FColor) return;
  SetColor(Chosen);
  emit ColorChanged();
}

void TColourButton::DrawSwatch() {
  const Platform::TRGB C = Platform::ColorToRGB(Platform::ResolveSystemColor(FColor));
  QPixmap Swatch(28, 14);
  Swatch.fill(QColor(C.R, C.G, C.B));
  QPainter Frame(&Swatch);
  Frame.setPen(palette().color(QPalette::WindowText));
  // The one-pixel outline of a 27 by 13 rectangle covers 28 by 14 pixels, the swatch's very edge.
  Frame.drawRect(0, 0, Swatch.width() - 1, Swatch.height() - 1);
  Frame.end();
  setIcon(QIcon(Swatch));
  setIconSize(Swatch.size());
}

}  // namespace Meterix
