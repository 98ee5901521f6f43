/*
 * Two lookups that chain: a logo kind gives a resource name, and a resource name gives its SVG
 * text.
 */
#include "shell/tray_artwork.h"

#include <stdexcept>

namespace Meterix::Artwork {
std::string_view MainIconSvg();
std::string_view MainIconMonoDarkSvg();
std::string_view MainIconMonoLightSvg();
std::string_view CloseSvg();
}  // namespace Meterix::Artwork

namespace Meterix {

std::string_view TrayArtwork(const std::string& Name) {
  if (Name == "MAIN_ICON") return Artwork::MainIconSvg();
  if (Name == "MAIN_ICON_MONO_DARK") return Artwork::MainIconMonoDarkSvg();
  if (Name == "MAIN_ICON_MONO_LIGHT") return Artwork::MainIconMonoLightSvg();
  if (Name == "CLOSE") return Artwork::CloseSvg();
  throw std::invalid_argument("Unknown picture: " + Name);
}

std::string LogoResourceName(int GraphIconKind) {
  switch (GraphIconKind) {
    case 0:
      return "MAIN_ICON";
    case 1:
      return "MAIN_ICON_MONO_DARK";
    case 2:
      return "MAIN_ICON_MONO_LIGHT";
    default:
      // Graph kinds 3 to 5 end here. Test for the empty name before calling TrayArtwork, which
      // throws on it; DrawLogo does so.
      return "";
  }
}

}  // namespace Meterix
