// Each role of the palette the program was designed on maps to the Qt
// palette role that plays the same part: window and text backgrounds,
// button faces and their 3-D edges, selection, tool tips.  Grey text is the
// disabled text colour, inactive captions the inactive group's colours.
#include "platform/ui/palette_colors.h"

#include <QGuiApplication>
#include <QPalette>

namespace Meterix::Platform {

namespace {

struct TRoleMapping {
  QPalette::ColorGroup Group;
  QPalette::ColorRole Role;
};

bool MapRole(uint32_t Index, TRoleMapping& Out) {
  using P = QPalette;
  switch (Index) {
    case 0: Out = {P::Active, P::Button}; return true;            // scroll bar
    case 1: Out = {P::Active, P::Window}; return true;            // desktop background
    case 2: Out = {P::Active, P::Highlight}; return true;         // active caption
    case 3: Out = {P::Inactive, P::Window}; return true;          // inactive caption
    case 4: Out = {P::Active, P::Window}; return true;            // menu
    case 5: Out = {P::Active, P::Base}; return true;              // window
    case 6: Out = {P::Active, P::WindowText}; return true;        // window frame
    case 7: Out = {P::Active, P::WindowText}; return true;        // menu text
    case 8: Out = {P::Active, P::Text}; return true;              // window text
    case 9: Out = {P::Active, P::HighlightedText}; return true;   // caption text
    case 10: Out = {P::Active, P::Window}; return true;           // active border
    case 11: Out = {P::Inactive, P::Window}; return true;         // inactive border
    case 12: Out = {P::Active, P::Dark}; return true;             // application workspace
    case 13: Out = {P::Active, P::Highlight}; return true;        // highlight
    case 14: Out = {P::Active, P::HighlightedText}; return true;  // highlight text
    case 15: Out = {P::Active, P::Button}; return true;           // button face
    case 16: Out = {P::Active, P::Dark}; return true;             // button shadow
    case 17: Out = {P::Disabled, P::Text}; return true;           // grey text
    case 18: Out = {P::Active, P::ButtonText}; return true;       // button text
    case 19: Out = {P::Inactive, P::WindowText}; return true;     // inactive caption text
    case 20: Out = {P::Active, P::Light}; return true;            // button highlight
    case 21: Out = {P::Active, P::Shadow}; return true;           // 3-D dark shadow
    case 22: Out = {P::Active, P::Midlight}; return true;         // 3-D light
    case 23: Out = {P::Active, P::ToolTipText}; return true;      // info text
    case 24: Out = {P::Active, P::ToolTipBase}; return true;      // info background
    case 26: Out = {P::Active, P::Link}; return true;             // hot light
    case 27: Out = {P::Active, P::Highlight}; return true;        // gradient active caption
    case 28: Out = {P::Inactive, P::Window}; return true;         // gradient inactive caption
    case 29: Out = {P::Active, P::Highlight}; return true;        // menu highlight
    case 30: Out = {P::Active, P::Window}; return true;           // menu bar
    default: return false;
  }
}

}  // namespace

TColor PaletteColor(TColor Color) {
  if (!(Color & SystemColorFlag) || !qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return Color;
  TRoleMapping Mapping{};
  if (!MapRole(Color & 0xFF, Mapping)) return Color;
  const QColor C = QGuiApplication::palette().color(Mapping.Group, Mapping.Role);
  return RGBToColor(uint8_t(C.red()), uint8_t(C.green()), uint8_t(C.blue()));
}

void InstallPaletteColorResolver() { SetSystemColorResolver(&PaletteColor); }

}  // namespace Meterix::Platform
