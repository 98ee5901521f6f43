// Whether the desktop asks applications for a dark appearance.
//
// The sources are asked in a fixed order, and the first that has an
// opinion decides:
//  1. a GTK_THEME variant of ":dark" in the environment, an explicit choice
//     for this session;
//  2. the desktop portal's colour scheme (dark or light; "no preference"
//     goes on), which the GUI reads over D-Bus and keeps current as the
//     desktop changes it;
//  3. the desktop's colour-scheme setting through gsettings ('prefer-dark'
//     or 'prefer-light'; 'default' goes on);
//  4. the luminance of the GUI's palette.
// Without a GUI the portal and the palette are silent, and when nothing
// has an opinion the answer is light.
//
// The portal and the palette live above this layer: the GUI installs a
// provider for both, as it installs its display metrics.
#pragma once

namespace Meterix::Platform {

enum class TSchemeAnswer { NoOpinion, Dark, Light };

class TDesktopThemeProvider {
 public:
  virtual ~TDesktopThemeProvider() = default;
  // The portal's colour-scheme value as last read or announced.
  virtual TSchemeAnswer PortalScheme() const = 0;
  // The desktop palette's window colour, judged by its luminance.
  virtual TSchemeAnswer PaletteScheme() const = 0;
};

// Borrowed: the provider must outlive its use; nullptr removes it.  Safe
// while other threads ask.
void SetDesktopThemeProvider(const TDesktopThemeProvider* Provider);

// The portal's color-scheme number: 1 dark, 2 light, anything else none.
TSchemeAnswer PortalSchemeAnswer(unsigned Value);
// Dark when round(0.114 B + 0.587 G + 0.299 R) is below 128.
bool IsDarkColor(unsigned R, unsigned G, unsigned B);

bool DesktopPrefersDarkTheme();

}  // namespace Meterix::Platform
