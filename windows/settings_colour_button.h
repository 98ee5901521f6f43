// A settings colour button: its caption beside a swatch of the colour; a
// click (or Space) opens the colour dialog, and a confirmed pick changes
// the colour and says so.
//
// GUI thread only.
#pragma once

#include <QPushButton>

#include "platform/os/system_color.h"

namespace Meterix {

class TColourButton : public QPushButton {
  Q_OBJECT

 public:
  explicit TColourButton(QWidget* Parent = nullptr);
  Platform::TColor Color() const { return FColor; }
  // Shows Color; sends no signal.
  void SetColor(Platform::TColor Color);
  // The colour dialog's seam: the tests answer it.
  static std::function<bool(Platform::TColor&)> PickColor;

 signals:
  void ColorChanged();

 private:
  void Pick();
  void DrawSwatch();
  Platform::TColor FColor = 0;
};

}  // namespace Meterix
