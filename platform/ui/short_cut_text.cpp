/*
 * Builds a shortcut's text from its 16-bit word: KeyName names the low byte, and ShortCutToText
 * puts the modifiers in front.
 */
#include "platform/ui/short_cut_text.h"

#include <map>

namespace Meterix::Platform {

namespace {

std::string KeyName(unsigned Key) {
  if ((Key >= '0' && Key <= '9') || (Key >= 'A' && Key <= 'Z')) return std::string(1, static_cast<char>(Key));
  // Appended rather than concatenated: GCC 12 at -O3 takes the prefix copy
  // in operator+ for an overlapping memcpy and stops an optimised build.
  std::string Name;
  // Subtracting 0x6F makes 0x70 F1 and 0x87 F24.
  if (Key >= 0x70 && Key <= 0x87) return Name.append("F").append(std::to_string(Key - 0x6F));
  if (Key >= 0x60 && Key <= 0x69) return Name.append("Num ").append(std::to_string(Key - 0x60));
  // Built on the first call that gets this far and only read afterwards.
  static const std::map<unsigned, const char*> Names = {
      {0x08, "BkSp"},  {0x09, "Tab"},    {0x0D, "Enter"}, {0x13, "Pause"},  {0x1B, "Esc"},   {0x20, "Space"},
      {0x21, "PgUp"},  {0x22, "PgDn"},   {0x23, "End"},   {0x24, "Home"},   {0x25, "Left"},  {0x26, "Up"},
      {0x27, "Right"}, {0x28, "Down"},   {0x2C, "Print"}, {0x2D, "Ins"},    {0x2E, "Del"},   {0x6A, "Num *"},
      {0x6B, "Num +"}, {0x6D, "Num -"},  {0x6E, "Num ."}, {0x6F, "Num /"},  {0xBA, ";"},     {0xBB, "="},
      {0xBC, ","},     {0xBD, "-"},      {0xBE, "."},     {0xBF, "/"},      {0xC0, "`"},     {0xDB, "["},
      {0xDC, "\\"},    {0xDD, "]"},      {0xDE, "'"}};
  auto Found = Names.find(Key);
  return Found == Names.end() ? std::string() : Found->second;
}

}  // namespace

std::string ShortCutToText(uint16_t ShortCut) {
  const std::string Key = KeyName(ShortCut & 0xFF);
  // A key without a name drops the modifiers too, so 0x4000 alone gives an empty text, not
  // "Ctrl+".
  if (Key.empty()) return {};
  std::string T;
  // The order of these tests is the order in the text, whatever the bits' values: 0xC047 gives
  // "Ctrl+Alt+G".
  if (ShortCut & 0x4000) T += "Ctrl+";
  if (ShortCut & 0x8000) T += "Alt+";
  if (ShortCut & 0x2000) T += "Shift+";
  if (ShortCut & 0x1000) T += "Meta+";
  return T + Key;
}

}  // namespace Meterix::Platform
