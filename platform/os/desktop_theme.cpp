#include "platform/os/desktop_theme.h"

#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/os/process_spawn.h"

namespace Meterix::Platform {

namespace {

// gsettings reads a local database and answers at once; a wedged session
// bus must not hold up start-up for long.
constexpr int GSettingsTimeoutMs = 2000;

bool EndsWith(std::string_view Text, std::string_view Tail) {
  return Text.size() >= Tail.size() && Text.substr(Text.size() - Tail.size()) == Tail;
}

}  // namespace

bool DesktopPrefersDarkTheme() {
  if (const char* Theme = getenv("GTK_THEME"); Theme && EndsWith(Theme, ":dark")) return true;
  std::string Out;
  if (!RunCaptured({"gsettings", "get", "org.gnome.desktop.interface", "color-scheme"}, Out, GSettingsTimeoutMs))
    return false;
  // The answer is a quoted GVariant string, e.g. 'prefer-dark'.
  while (!Out.empty() && (Out.back() == '\n' || Out.back() == ' ')) Out.pop_back();
  return Out == "'prefer-dark'";
}

}  // namespace Meterix::Platform
