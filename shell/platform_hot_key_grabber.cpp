/*
 * Turns one wanted key with its modifiers into passive grabs on the X root window and reports its
 * presses. RegisterKey drops the old grabs, looks up the key codes and lock modifiers in the
 * current keyboard map, and grabs each combination; nativeEventFilter then matches incoming
 * presses against what was recorded. FKeyCodes, FModifiers and FLockMask describe the grabs held,
 * and Release needs them unchanged to undo those grabs. An empty FKeyCodes means that nothing is
 * held. The connection belongs to Qt, so it is never closed here.
 */
#include "shell/platform_hot_key_grabber.h"

#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

#include <QGuiApplication>
#include <cstdlib>
#include <memory>
#include <string>

#include "platform/ui/display_session.h"
#include "platform/ui/run_guarded.h"
#include "platform/ui/x11_key_map.h"

#define XK_MISCELLANY
#include <X11/keysymdef.h>

namespace Meterix {

namespace {

// xcb hands out replies and errors allocated with malloc, so they must go back through free, not
// delete.
struct TFree {
  void operator()(void* P) const { std::free(P); }
};
template <typename T>
using TXcbReply = std::unique_ptr<T, TFree>;

// The modifier state bits that say which modifiers are down (Shift, Lock,
// Control, Mod1..Mod5); the rest are pointer buttons.
constexpr uint16_t ModifierBits = 0xFF;

uint16_t ModifierFlags(TShiftState Shift) {
  // Meta is left out on purpose: desktops keep the Super combinations to
  // themselves.
  uint16_t Flags = 0;
  if (Shift.Contains(TShiftState::Shift)) Flags |= XCB_MOD_MASK_SHIFT;
  if (Shift.Contains(TShiftState::Ctrl)) Flags |= XCB_MOD_MASK_CONTROL;
  if (Shift.Contains(TShiftState::Alt)) Flags |= XCB_MOD_MASK_1;
  return Flags;
}

// One key symbol can sit on several physical keys, so there may be several codes. The list from
// xcb ends with XCB_NO_SYMBOL; the result is empty when the symbol is on no key or the table
// cannot be allocated.
std::vector<uint8_t> KeyCodesOf(xcb_connection_t* Connection, uint32_t KeySym) {
  std::vector<uint8_t> Codes;
  xcb_key_symbols_t* Symbols = xcb_key_symbols_alloc(Connection);
  if (!Symbols) return Codes;
  if (xcb_keycode_t* List = xcb_key_symbols_get_keycode(Symbols, KeySym)) {
    for (xcb_keycode_t* C = List; *C != XCB_NO_SYMBOL; ++C) Codes.push_back(*C);
    std::free(List);
  }
  xcb_key_symbols_free(Symbols);
  return Codes;
}

// Caps Lock is always the Lock modifier; Num Lock and Scroll Lock sit on
// whichever ModN the keyboard map puts them.
uint16_t LockModifiers(xcb_connection_t* Connection) {
  uint16_t Mask = XCB_MOD_MASK_LOCK;
  TXcbReply<xcb_get_modifier_mapping_reply_t> Map(
      xcb_get_modifier_mapping_reply(Connection, xcb_get_modifier_mapping(Connection), nullptr));
  // Without the map only Caps Lock is allowed for.
  if (!Map) return Mask;
  const xcb_keycode_t* Codes = xcb_get_modifier_mapping_keycodes(Map.get());
  const int PerModifier = Map->keycodes_per_modifier;
  for (uint32_t LockSym : {uint32_t(XK_Num_Lock), uint32_t(XK_Scroll_Lock)}) {
    const std::vector<uint8_t> LockCodes = KeyCodesOf(Connection, LockSym);
    for (int Modifier = 0; Modifier < 8; ++Modifier)
      for (int I = 0; I < PerModifier; ++I) {
        // The map is 8 rows, one per modifier, of PerModifier codes each, with 0 in unused slots.
        // With 4 per row, Num Lock in the first slot of Mod2 (row 4) is at index 16 and sets bit 1
        // << 4 = 16; with Caps Lock (2) the mask becomes 18.
        const xcb_keycode_t Code = Codes[Modifier * PerModifier + I];
        for (uint8_t L : LockCodes)
          if (Code != 0 && Code == L) Mask |= uint16_t(1u << Modifier);
      }
  }
  return Mask;
}

// Every subset of Mask, the empty one included.
std::vector<uint16_t> Subsets(uint16_t Mask) {
  std::vector<uint16_t> All;
  // Subtracting 1 and masking steps down to the next smaller subset: 18 gives 18, 16, 2, 0. The
  // test for 0 comes after the push, so the empty subset is included and S never wraps below zero.
  for (uint16_t S = Mask;; S = (S - 1) & Mask) {
    All.push_back(S);
    if (S == 0) break;
  }
  return All;
}

// The screen number comes from DISPLAY, so ":0.1" picks screen 1. If that screen does not exist
// the first root is used, and 0 if there are no screens.
uint32_t RootWindow(xcb_connection_t* Connection) {
  int Screen = 0;
  if (const char* Display = std::getenv("DISPLAY")) {
    char* Host = nullptr;
    int Number = 0;
    if (!xcb_parse_display(Display, &Host, &Number, &Screen)) Screen = 0;
    std::free(Host);
  }
  xcb_screen_iterator_t It = xcb_setup_roots_iterator(xcb_get_setup(Connection));
  xcb_window_t First = It.rem ? It.data->root : 0;
  for (int I = 0; It.rem; xcb_screen_next(&It), ++I)
    if (I == Screen) return It.data->root;
  return First;
}

class TPlatformFactory : public THotKeyGrabberFactory {
 public:
  std::unique_ptr<THotKeyGrabber> Create() override { return std::make_unique<TPlatformHotKeyGrabber>(); }
  bool Supported() override { return TPlatformHotKeyGrabber::Supported(); }
};

}  // namespace

bool TPlatformHotKeyGrabber::Supported() {
  if (!qGuiApp || Platform::DisplaySession() != Platform::TDisplaySession::X11) return false;
  auto* X11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
  return X11 && X11->connection();
}

TPlatformHotKeyGrabber::TPlatformHotKeyGrabber() {
  // FConnection stays null here, which RegisterKey and the destructor take as the sign that no
  // filter was installed.
  if (!Supported()) return;
  FConnection = qGuiApp->nativeInterface<QNativeInterface::QX11Application>()->connection();
  FRoot = RootWindow(FConnection);
  qGuiApp->installNativeEventFilter(this);
}

TPlatformHotKeyGrabber::~TPlatformHotKeyGrabber() {
  // Once the application is gone its connection is closed, and the server
  // dropped our grabs with it.
  if (!FConnection || !qGuiApp) return;
  Release();
  qGuiApp->removeNativeEventFilter(this);
}

void TPlatformHotKeyGrabber::Release() {
  if (FKeyCodes.empty()) return;
  // An ungrab must name the same code and modifiers as the grab. The recorded lock mask is used,
  // not a fresh one, because the keyboard map may have changed since.
  for (uint8_t Code : FKeyCodes)
    for (uint16_t Locks : Subsets(FLockMask)) xcb_ungrab_key(FConnection, Code, FRoot, FModifiers | Locks);
  // Nothing waits for a reply here, so without the flush the requests could stay in the output
  // buffer.
  xcb_flush(FConnection);
  FKeyCodes.clear();
}

void TPlatformHotKeyGrabber::RegisterKey() {
  if (!FConnection) {
    if (KeyWanted()) throw EHotKeyError("Global hotkeys are not supported on this desktop.");
    return;
  }
  // The old key goes first, so a failure further down leaves no key held rather than the previous
  // one.
  Release();
  if (!KeyWanted()) return;

  const uint32_t KeySym = Platform::VirtualKeyToKeySym(Key());
  const std::vector<uint8_t> Codes = KeySym ? KeyCodesOf(FConnection, KeySym) : std::vector<uint8_t>();
  if (Codes.empty()) throw EHotKeyError("This key cannot be used as a hotkey on this keyboard.");
  const uint16_t Modifiers = ModifierFlags(Shift());
  // A modifier the hotkey itself asks for must not count as a lock, or the filter would strip it
  // from the state and never match.
  const uint16_t LockMask = LockModifiers(FConnection) & ~Modifiers;

  // All grabs are sent before the first check, so the replies are not awaited one by one. One key
  // code with lock mask 18 makes four grabs.
  std::vector<xcb_void_cookie_t> Cookies;
  for (uint8_t Code : Codes)
    for (uint16_t Locks : Subsets(LockMask))
      Cookies.push_back(xcb_grab_key_checked(FConnection, 0, FRoot, Modifiers | Locks, Code, XCB_GRAB_MODE_ASYNC,
                                             XCB_GRAB_MODE_ASYNC));
  bool Taken = false;
  int OtherError = 0;
  for (xcb_void_cookie_t Cookie : Cookies) {
    TXcbReply<xcb_generic_error_t> Error(xcb_request_check(FConnection, Cookie));
    if (!Error) continue;
    if (Error->error_code == XCB_ACCESS) Taken = true;
    else OtherError = Error->error_code;
  }
  // Recorded before the outcome is judged, because Release works from these fields.
  FKeyCodes = Codes;
  FModifiers = Modifiers;
  FLockMask = LockMask;
  if (!Taken && !OtherError) return;

  // Some combinations may have been granted: give them back, so that the
  // grabber holds all of the key or none of it.
  Release();
  if (Taken) {
    DoAlreadyRegistered();
    return;
  }
  throw EHotKeyError("The window system refused the hotkey (X error " + std::to_string(OtherError) + ").");
}

bool TPlatformHotKeyGrabber::nativeEventFilter(const QByteArray& EventType, void* Message, qintptr*) {
  if (FKeyCodes.empty() || EventType != "xcb_generic_event_t") return false;
  auto* Event = static_cast<xcb_generic_event_t*>(Message);
  // The top bit only marks events sent by another client; the other seven hold the type.
  if ((Event->response_type & 0x7F) != XCB_KEY_PRESS) return false;
  auto* Press = reinterpret_cast<xcb_key_press_event_t*>(Event);
  // Lock keys and pointer buttons are ignored: Ctrl+Alt is 4 + 8 = 12, with Num Lock on the state
  // is 28, and removing lock mask 18 gives 12 again.
  if (Press->event != FRoot || (Press->state & ModifierBits & ~FLockMask) != FModifiers) return false;
  bool Ours = false;
  for (uint8_t Code : FKeyCodes) Ours = Ours || Code == Press->detail;
  if (!Ours) return false;
  Platform::RunGuarded([this] { DoHotKey(); });
  // True stops Qt from handling the press any further.
  return true;
}

void InstallHotKeyGrabberFactory() {
  // Static, because only its address is handed over and it has to outlive this call.
  static TPlatformFactory Factory;
  SetHotKeyGrabberFactory(&Factory);
}

}  // namespace Meterix
