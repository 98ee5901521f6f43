// Screen density and the small-icon size from the running Qt application,
// for the Qt-free parts of the program that scale to the screen.
#pragma once

#include "core/system/display_metrics.h"

namespace Meterix {

class TQtDisplayMetrics : public TDisplayMetrics {
 public:
  // Installs itself; removes itself again when destroyed.
  TQtDisplayMetrics();
  ~TQtDisplayMetrics() override;
  int ScreenDpi() const override;
  TPoint SmallIconSize() const override;
};

}  // namespace Meterix
