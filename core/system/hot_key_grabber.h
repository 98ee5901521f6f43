// One system-wide hot key.  The shortcut is one 16-bit word: the low byte
// is a virtual-key code (the letters and digits are their capital ASCII
// codes, F1 is 0x70 ...), and four high bits carry the modifiers.  The
// portable class splits the word and decides what may be registered; the
// desktop layer supplies the subclass that talks to the window system,
// through a factory it installs at start-up.
//
// A shortcut without Shift, Ctrl or Alt is never registered: a bare key
// would be taken away from every other program on the desktop.  Such a
// shortcut is reported like a combination another program holds, through
// OnAlreadyRegistered.  Meta counts for nothing here, since the window
// system is never asked for it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

namespace Meterix {

using TShortCut = uint16_t;

constexpr TShortCut scMeta = 0x1000;
constexpr TShortCut scShift = 0x2000;
constexpr TShortCut scCtrl = 0x4000;
constexpr TShortCut scAlt = 0x8000;

// The set of modifiers of a shortcut.
class TShiftState {
 public:
  enum TKey : uint8_t { Shift = 1, Alt = 2, Ctrl = 4, Meta = 8 };
  constexpr TShiftState() = default;
  constexpr explicit TShiftState(uint8_t Keys) : FKeys(Keys) {}
  static TShiftState FromShortCut(TShortCut ShortCut);
  constexpr bool Contains(TKey Key) const { return (FKeys & Key) != 0; }
  constexpr bool Empty() const { return FKeys == 0; }
  friend constexpr bool operator==(TShiftState, TShiftState) = default;

 private:
  uint8_t FKeys = 0;
};

// A registration the window system refused for another reason than a
// combination held by someone else.
class EHotKeyError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class THotKeyGrabber {
 public:
  using TNotifyEvent = std::function<void(THotKeyGrabber& Sender)>;

  virtual ~THotKeyGrabber() = default;
  THotKeyGrabber(const THotKeyGrabber&) = delete;
  THotKeyGrabber& operator=(const THotKeyGrabber&) = delete;

  // A new grabber of the installed desktop layer; the caller owns it.
  // Raises std::logic_error when no layer is installed.
  static std::unique_ptr<THotKeyGrabber> CreateGrabber();
  // Whether the desktop can give us system-wide hot keys at all; false
  // when no layer is installed.  Callers register keys and show the hot-key
  // editors only when it answers true.
  static bool IsSupported();

  // Releases the key held so far, then takes the new one; 0 only releases.
  // Raises EHotKeyError when the window system fails in another way than
  // reporting the combination as taken.
  void SetShortCut(TShortCut Value);
  TShortCut ShortCut() const { return FShortCut; }
  uint16_t Key() const { return FKey; }
  TShiftState Shift() const { return FShift; }

  // Raised on the GUI thread when the hot key is pressed.
  TNotifyEvent OnHotKey;
  // Raised (at most once per SetShortCut) when the combination cannot be
  // had: another program holds it, or it has no modifier.  The grabber
  // then holds no key and stays usable.
  TNotifyEvent OnAlreadyRegistered;

  void DoHotKey();

 protected:
  THotKeyGrabber() = default;
  // Releases whatever this grabber holds, then, when KeyWanted(), grabs
  // Key with Shift.  Calls DoAlreadyRegistered when the combination is
  // held by someone else.
  virtual void RegisterKey() = 0;
  // A key is set and it comes with Shift, Ctrl or Alt.
  bool KeyWanted() const;
  void DoAlreadyRegistered();

 private:
  TShortCut FShortCut = 0;
  uint16_t FKey = 0;
  TShiftState FShift;
};

// What the desktop layer installs: it makes the platform's grabbers.
class THotKeyGrabberFactory {
 public:
  virtual ~THotKeyGrabberFactory() = default;
  virtual std::unique_ptr<THotKeyGrabber> Create() = 0;
  virtual bool Supported() = 0;
};

// Borrowed: the factory must outlive every call; nullptr removes it.
void SetHotKeyGrabberFactory(THotKeyGrabberFactory* Factory);

}  // namespace Meterix
