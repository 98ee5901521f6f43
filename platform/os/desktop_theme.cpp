/*
 * Settles dark or light by asking one source after another, where NoOpinion passes the question
 * on. DesktopPrefersDarkTheme runs the chain and starts a gsettings process only if the
 * environment and the portal left it open. The installed provider is the only shared state, held
 * in an atomic pointer.
 */
#include "platform/os/desktop_theme.h"

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/os/process_spawn.h"

namespace Meterix::Platform {

namespace {

// gsettings reads a local database and answers at once; a wedged session
// bus must not hold up start-up for long.
constexpr int GSettingsTimeoutMs = 2000;

std::atomic<const TDesktopThemeProvider*> Provider{nullptr};

bool EndsWith(std::string_view Text, std::string_view Tail) {
  return Text.size() >= Tail.size() && Text.substr(Text.size() - Tail.size()) == Tail;
}

TSchemeAnswer GSettingsScheme() {
  std::string Out;
  if (!RunCaptured({"gsettings", "get", "org.gnome.desktop.interface", "color-scheme"}, Out, GSettingsTimeoutMs))
    return TSchemeAnswer::NoOpinion;
  // The answer is a quoted GVariant string, e.g. 'prefer-dark'.
  while (!Out.empty() && (Out.back() == '\n' || Out.back() == ' ')) Out.pop_back();
  // The single quotes are part of the printed answer and so of the comparison.
  if (Out == "'prefer-dark'") return TSchemeAnswer::Dark;
  if (Out == "'prefer-light'") return TSchemeAnswer::Light;
  return TSchemeAnswer::NoOpinion;
}

}  // namespace

void SetDesktopThemeProvider(const TDesktopThemeProvider* P) { Provider.store(P); }

TSchemeAnswer PortalSchemeAnswer(unsigned Value) {
  return Value == 1 ? TSchemeAnswer::Dark : Value == 2 ? TSchemeAnswer::Light : TSchemeAnswer::NoOpinion;
}

// The weights add up to 1, so grey 127 is dark and grey 128 is not. Pure green at 255 gives 150,
// light; pure red gives 76, dark.
bool IsDarkColor(unsigned R, unsigned G, unsigned B) { return std::lround(0.114 * B + 0.587 * G + 0.299 * R) < 128; }

bool DesktopPrefersDarkTheme() {
  if (const char* Theme = getenv("GTK_THEME"); Theme && EndsWith(Theme, ":dark")) return true;
  // Loaded once, so that a provider removed meanwhile cannot turn the pointer null between the
  // test and the calls.
  const TDesktopThemeProvider* P = Provider.load();
  if (P)
    if (const TSchemeAnswer A = P->PortalScheme(); A != TSchemeAnswer::NoOpinion) return A == TSchemeAnswer::Dark;
  if (const TSchemeAnswer A = GSettingsScheme(); A != TSchemeAnswer::NoOpinion) return A == TSchemeAnswer::Dark;
  return P && P->PaletteScheme() == TSchemeAnswer::Dark;
}

}  // namespace Meterix::Platform
