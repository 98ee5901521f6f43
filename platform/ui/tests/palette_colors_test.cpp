// System colours resolve against the application's palette, follow a
// palette change without being stored again, and leave plain colours and
// the "no colour" marker alone.
#include <gtest/gtest.h>

#include <QApplication>
#include <QPalette>

#include "platform/ui/palette_colors.h"

namespace Meterix::Platform {
namespace {

TColor Of(const QColor& C) { return RGBToColor(uint8_t(C.red()), uint8_t(C.green()), uint8_t(C.blue())); }

TEST(PaletteColorsTest, RolesResolveAgainstTheApplicationPalette) {
  const QPalette Saved = QApplication::palette();
  QPalette P = Saved;
  P.setColor(QPalette::Active, QPalette::Base, QColor(1, 2, 3));
  P.setColor(QPalette::Active, QPalette::Text, QColor(4, 5, 6));
  P.setColor(QPalette::Active, QPalette::Highlight, QColor(7, 8, 9));
  P.setColor(QPalette::Active, QPalette::HighlightedText, QColor(10, 11, 12));
  P.setColor(QPalette::Active, QPalette::Button, QColor(13, 14, 15));
  P.setColor(QPalette::Disabled, QPalette::Text, QColor(16, 17, 18));
  P.setColor(QPalette::Active, QPalette::ToolTipBase, QColor(19, 20, 21));
  QApplication::setPalette(P);
  InstallPaletteColorResolver();
  struct TCase {
    TColor System, Expected;
  };
  const TCase Cases[] = {
      {clWindow, RGBToColor(1, 2, 3)},        {clWindowText, RGBToColor(4, 5, 6)},
      {clHighlight, RGBToColor(7, 8, 9)},     {clHighlightText, RGBToColor(10, 11, 12)},
      {clBtnFace, RGBToColor(13, 14, 15)},    {clGrayText, RGBToColor(16, 17, 18)},
      {clInfoBk, RGBToColor(19, 20, 21)},     {clBtnShadow, Of(P.color(QPalette::Active, QPalette::Dark))},
      {RGBToColor(9, 9, 9), RGBToColor(9, 9, 9)}, {clNone, clNone},
      // A role the palette has nothing for passes as it is.
      {SystemColorFlag | 25, SystemColorFlag | 25},
  };
  for (const TCase& C : Cases) EXPECT_EQ(ResolveSystemColor(C.System), C.Expected) << std::hex << C.System;
  // A theme change shows at once.
  P.setColor(QPalette::Active, QPalette::Base, QColor(30, 31, 32));
  QApplication::setPalette(P);
  EXPECT_EQ(ResolveSystemColor(clWindow), RGBToColor(30, 31, 32));
  QApplication::setPalette(Saved);
}

}  // namespace
}  // namespace Meterix::Platform
