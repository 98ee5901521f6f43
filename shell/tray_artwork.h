// The tray's SVG artwork by its resource name: "MAIN_ICON",
// "MAIN_ICON_MONO_DARK", "MAIN_ICON_MONO_LIGHT" and "CLOSE" (the error
// badge).  The documents are compiled into the library (resources/).
#pragma once

#include <string>
#include <string_view>

namespace Meterix {

// Raises std::invalid_argument for a name that is not one of the four.
std::string_view TrayArtwork(const std::string& Name);

// The logo's resource name for a logo kind of the GraphIconKind option
// (0 colour, 1 monochrome dark, 2 monochrome light); "" for other kinds.
std::string LogoResourceName(int GraphIconKind);

}  // namespace Meterix
