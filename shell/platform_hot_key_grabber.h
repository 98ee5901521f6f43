// System-wide hot keys on X11.  The key is grabbed passively on the root
// window, so the server sends its presses to us whichever window has the
// focus.  X compares the whole modifier state, lock keys included, so each
// key is grabbed once for every combination of Caps Lock, Num Lock and
// Scroll Lock; the presses then come in through Qt's native event filter.
//
// A combination another client grabbed first is refused by the server with
// BadAccess; that is the "already registered" case.  On Wayland, through
// XWayland as well (platform/ui/display_session.h), and on any platform but
// xcb, no client may grab keys for the whole desktop: Supported answers
// false there.
#pragma once

#include <QAbstractNativeEventFilter>
#include <cstdint>
#include <vector>

#include "core/system/hot_key_grabber.h"

struct xcb_connection_t;

namespace Meterix {

class TPlatformHotKeyGrabber : public THotKeyGrabber, private QAbstractNativeEventFilter {
 public:
  // Needs the QGuiApplication when hot keys are to work.
  TPlatformHotKeyGrabber();
  ~TPlatformHotKeyGrabber() override;

  // True on a real X server driven through Qt's xcb platform.
  static bool Supported();

 protected:
  void RegisterKey() override;

 private:
  bool nativeEventFilter(const QByteArray& EventType, void* Message, qintptr* Result) override;
  void Release();

  xcb_connection_t* FConnection = nullptr;  // Qt's, borrowed; null when unsupported
  uint32_t FRoot = 0;
  // What is held now: the key codes carrying the key, the modifiers asked
  // for, and the lock modifiers each was grabbed with in every combination.
  std::vector<uint8_t> FKeyCodes;
  uint16_t FModifiers = 0;
  uint16_t FLockMask = 0;
};

// Makes THotKeyGrabber::CreateGrabber hand out TPlatformHotKeyGrabber
// objects.  Called once at start-up, after the QApplication exists.
void InstallHotKeyGrabberFactory();

}  // namespace Meterix
