// Key codes the tree's keyboard handling speaks.  They are the classic
// virtual-key numbers, so that a key table written once reads the same in
// every layer; the widget maps its window system's keys onto them.  The
// * + - / keys arrive as VK_MULTIPLY, VK_ADD, VK_SUBTRACT and VK_DIVIDE from
// the numeric pad and the main keyboard alike (they expand and collapse);
// only while an incremental search runs are they typed into the search.
#pragma once

#include <cstdint>

namespace Vellum {

enum TVellumKey : uint16_t {
  VK_BACK = 8,
  VK_TAB = 9,
  VK_RETURN = 13,
  VK_SHIFT = 16,
  VK_CONTROL = 17,
  VK_MENU = 18,  // Alt
  VK_ESCAPE = 27,
  VK_SPACE = 32,
  VK_PRIOR = 33,  // Page Up
  VK_NEXT = 34,   // Page Down
  VK_END = 35,
  VK_HOME = 36,
  VK_LEFT = 37,
  VK_UP = 38,
  VK_RIGHT = 39,
  VK_DOWN = 40,
  VK_DELETE = 46,
  VK_A = 65,
  VK_APPS = 93,  // the context-menu key
  VK_MULTIPLY = 106,
  VK_ADD = 107,
  VK_SUBTRACT = 109,
  VK_DIVIDE = 111,
  VK_F1 = 112,
};

}  // namespace Vellum
