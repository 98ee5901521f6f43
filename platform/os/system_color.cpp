/*
 * Keeps the process-wide palette resolver in an atomic pointer and converts between packed colour
 * values and separate channels.
 */
#include "platform/os/system_color.h"

#include <atomic>

namespace Meterix::Platform {

namespace {

std::atomic<TSystemColorResolver> Resolver{nullptr};

}  // namespace

void SetSystemColorResolver(TSystemColorResolver R) { Resolver.store(R); }

TColor ResolveSystemColor(TColor Color) {
  if (!(Color & SystemColorFlag)) return Color;
  // Loaded once, so the null test and the call see the same pointer even if another thread
  // replaces it.
  const TSystemColorResolver R = Resolver.load();
  return R ? R(Color) : Color;
}

TColor RGBToColor(const TRGB& RGB) { return RGBToColor(RGB.R, RGB.G, RGB.B); }

TRGB ColorToRGB(TColor Color) {
  return {static_cast<uint8_t>(Color & 0xFF), static_cast<uint8_t>(Color >> 8 & 0xFF),
          static_cast<uint8_t>(Color >> 16 & 0xFF)};
}

}  // namespace Meterix::Platform
