// The modifier keys and mouse buttons held with an input event.  Its own
// header because the window seam and the events both speak it and neither
// may include the other.
#pragma once

#include <cstdint>

#include "vellum/core/vellum_set.h"

namespace Vellum {

enum TShiftStateMember : uint8_t { ssShift, ssAlt, ssCtrl, ssLeft, ssRight, ssMiddle, ssDouble };
using TShiftState = TVellumSet<TShiftStateMember, uint8_t>;

}  // namespace Vellum
