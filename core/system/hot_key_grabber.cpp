/*
 * Splits a shortcut word into key and modifiers, lets the subclass grab it through RegisterKey,
 * and reports combinations that may not be grabbed. Grabbers come from a factory held in an atomic
 * pointer.
 */
#include "core/system/hot_key_grabber.h"

#include <atomic>

namespace Meterix {

namespace {

std::atomic<THotKeyGrabberFactory*> InstalledFactory{nullptr};

}  // namespace

TShiftState TShiftState::FromShortCut(TShortCut ShortCut) {
  uint8_t Keys = 0;
  if (ShortCut & scShift) Keys |= Shift;
  if (ShortCut & scAlt) Keys |= Alt;
  if (ShortCut & scCtrl) Keys |= Ctrl;
  if (ShortCut & scMeta) Keys |= Meta;
  return TShiftState(Keys);
}

void SetHotKeyGrabberFactory(THotKeyGrabberFactory* Factory) { InstalledFactory = Factory; }

std::unique_ptr<THotKeyGrabber> THotKeyGrabber::CreateGrabber() {
  THotKeyGrabberFactory* Factory = InstalledFactory;
  if (!Factory) throw std::logic_error("No hot-key grabber factory is installed.");
  return Factory->Create();
}

bool THotKeyGrabber::IsSupported() {
  THotKeyGrabberFactory* Factory = InstalledFactory;
  return Factory && Factory->Supported();
}

void THotKeyGrabber::SetShortCut(TShortCut Value) {
  FShortCut = Value;
  // 0x6041 gives key 0x41 with Shift and Ctrl, since 0x6000 is scCtrl plus scShift.
  FKey = Value & 0xFF;
  FShift = TShiftState::FromShortCut(Value);
  // Follows the field updates that RegisterKey works from; it runs for 0 too, to release the old
  // key.
  RegisterKey();
  // 0x1041 holds only Meta, so it is reported here; 0 is not.
  if (FKey != 0 && !KeyWanted()) DoAlreadyRegistered();
}

bool THotKeyGrabber::KeyWanted() const {
  return FKey != 0 && (FShift.Contains(TShiftState::Shift) || FShift.Contains(TShiftState::Ctrl) ||
                       FShift.Contains(TShiftState::Alt));
}

void THotKeyGrabber::DoHotKey() {
  if (OnHotKey) OnHotKey(*this);
}

void THotKeyGrabber::DoAlreadyRegistered() {
  if (OnAlreadyRegistered) OnAlreadyRegistered(*this);
}

}  // namespace Meterix
