/*
 * Fills a fixed table of named colour schemes once and serves lookups from it. Each scheme goes
 * into a map for Find and its name into a list that keeps the table's order.
 */
#include "core/settings/color_scheme.h"

namespace Meterix {

TColorSchemes::TColorSchemes() {
  // Colour values as 0xBBGGRR.
  const struct {
    const char* Name;
    TColor Recv, Send, Back, Text;
  } BuiltIn[] = {
      {"Citrus", 0x00A5FF, 0x32CD9A, 0x808080, 0xFFFFFF},   {"Springtime", 0x39CEA6, 0xE5B01A, 0xF8FFFE, 0x888C8B},
      {"Retro", 0x907801, 0x225DE9, 0xD7E5E7, 0x414040},    {"Frost", 0xDEAB00, 0x6A1081, 0xFFFFFF, 0xAAAAAA},
      {"Cranberry", 0x336666, 0x4100C2, 0xFFFFFF, 0x77BBBB}, {"Ocean", 0xC4BE19, 0x7BD4CB, 0x6C403F, 0xAABBCC},
      {"Sunset", 0x006FFF, 0x00F6FF, 0x000000, 0xAAAAAA},
  };
  for (const auto& S : BuiltIn) {
    FSchemes.emplace(S.Name, TColorScheme::Create(S.Recv, S.Send, S.Back, S.Text));
    FNames.emplace_back(S.Name);
  }
}

const TColorScheme* TColorSchemes::Find(const std::string& Name) const {
  auto It = FSchemes.find(Name);
  return It == FSchemes.end() ? nullptr : &It->second;
}

const TColorSchemes& ColorSchemes() {
  // Built on the first call and shared from then on, so pointers from Find stay valid until
  // program exit.
  static const TColorSchemes Schemes;
  return Schemes;
}

}  // namespace Meterix
