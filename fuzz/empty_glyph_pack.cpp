// The fuzz build has no Qt program to draw the glyph artwork, so the
// tree's core is linked with an empty pack: every picture lookup answers
// "none", the canvases the fuzzers use draw their own fallbacks, and the
// artwork's size rules are the real ones.
#include <string_view>

namespace Vellum {

std::string_view GlyphPack() { return {}; }

}  // namespace Vellum
