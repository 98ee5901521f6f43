/*
 * Serves the installed metrics provider, or a constant 96-dpi fallback while the pointer is null.
 */
#include "core/system/display_metrics.h"

#include <atomic>

namespace Meterix {

namespace {

class TDefaultDisplayMetrics final : public TDisplayMetrics {
 public:
  int ScreenDpi() const override { return 96; }
  TPoint SmallIconSize() const override { return {16, 16}; }
};

const TDefaultDisplayMetrics Defaults;
std::atomic<const TDisplayMetrics*> Current{nullptr};

}  // namespace

void SetDisplayMetrics(const TDisplayMetrics* Provider) { Current.store(Provider); }

const TDisplayMetrics& DisplayMetrics() {
  // Read once, so a swap between the null test and the dereference cannot matter.
  const TDisplayMetrics* P = Current.load();
  return P ? *P : Defaults;
}

}  // namespace Meterix
