#include "platform/ui/x11_key_map.h"

#define XK_MISCELLANY
#define XK_LATIN1
#include <X11/XF86keysym.h>
#include <X11/keysymdef.h>

namespace Meterix::Platform {

namespace {

struct TKeyPair {
  uint16_t VirtualKey;
  uint32_t KeySym;
};

// Keys outside the three contiguous runs (letters, digits, F-keys, keypad
// digits), which are computed below.
constexpr TKeyPair NamedKeys[] = {
    {0x08, XK_BackSpace},
    {0x09, XK_Tab},
    {0x0C, XK_Clear},
    {0x0D, XK_Return},
    {0x13, XK_Pause},
    {0x1B, XK_Escape},
    {0x20, XK_space},
    {0x21, XK_Prior},
    {0x22, XK_Next},
    {0x23, XK_End},
    {0x24, XK_Home},
    {0x25, XK_Left},
    {0x26, XK_Up},
    {0x27, XK_Right},
    {0x28, XK_Down},
    {0x29, XK_Select},
    {0x2A, XK_Print},  // the old print key and the snapshot key are one key here
    {0x2B, XK_Execute},
    {0x2C, XK_Print},
    {0x2D, XK_Insert},
    {0x2E, XK_Delete},
    {0x2F, XK_Help},
    {0x5D, XK_Menu},
    {0x6A, XK_KP_Multiply},
    {0x6B, XK_KP_Add},
    {0x6C, XK_KP_Separator},
    {0x6D, XK_KP_Subtract},
    {0x6E, XK_KP_Decimal},
    {0x6F, XK_KP_Divide},
    {0xA6, XF86XK_Back},
    {0xA7, XF86XK_Forward},
    {0xA8, XF86XK_Refresh},
    {0xA9, XF86XK_Stop},
    {0xAA, XF86XK_Search},
    {0xAB, XF86XK_Favorites},
    {0xAC, XF86XK_HomePage},
    {0xAD, XF86XK_AudioMute},
    {0xAE, XF86XK_AudioLowerVolume},
    {0xAF, XF86XK_AudioRaiseVolume},
    {0xB0, XF86XK_AudioNext},
    {0xB1, XF86XK_AudioPrev},
    {0xB2, XF86XK_AudioStop},
    {0xB3, XF86XK_AudioPlay},
    {0xB4, XF86XK_Mail},
    {0xB5, XF86XK_AudioMedia},
    {0xB6, XF86XK_MyComputer},
    {0xB7, XF86XK_Calculator},
    {0xBA, XK_semicolon},
    {0xBB, XK_equal},
    {0xBC, XK_comma},
    {0xBD, XK_minus},
    {0xBE, XK_period},
    {0xBF, XK_slash},
    {0xC0, XK_grave},
    {0xDB, XK_bracketleft},
    {0xDC, XK_backslash},
    {0xDD, XK_bracketright},
    {0xDE, XK_apostrophe},
    {0xE2, XK_less},  // the extra key beside left Shift on 102-key boards
};

}  // namespace

uint32_t VirtualKeyToKeySym(uint16_t VirtualKey) {
  // X keeps one keysym per key for the grab: the lower-case letter.
  if (VirtualKey >= 'A' && VirtualKey <= 'Z') return XK_a + (VirtualKey - 'A');
  if (VirtualKey >= '0' && VirtualKey <= '9') return XK_0 + (VirtualKey - '0');
  if (VirtualKey >= 0x70 && VirtualKey <= 0x87) return XK_F1 + (VirtualKey - 0x70);
  if (VirtualKey >= 0x60 && VirtualKey <= 0x69) return XK_KP_0 + (VirtualKey - 0x60);
  for (const TKeyPair& P : NamedKeys)
    if (P.VirtualKey == VirtualKey) return P.KeySym;
  return 0;
}

}  // namespace Meterix::Platform
