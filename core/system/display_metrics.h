// Screen metrics the core needs (pixels per inch, the small-icon size)
// without depending on the windowing layer: the GUI installs a provider
// at start-up, tests install one of their own, and until then the values
// of a plain 96-dpi screen apply.
#pragma once

namespace Meterix {

struct TPoint {
  int X = 0;
  int Y = 0;
  friend bool operator==(const TPoint&, const TPoint&) = default;
};

class TDisplayMetrics {
 public:
  virtual ~TDisplayMetrics() = default;
  virtual int ScreenDpi() const = 0;
  // Width in X, height in Y.
  virtual TPoint SmallIconSize() const = 0;
};

// Borrowed: the provider must outlive its use; nullptr restores the
// defaults.  Safe to call while other threads read the metrics.
void SetDisplayMetrics(const TDisplayMetrics* Provider);
const TDisplayMetrics& DisplayMetrics();

}  // namespace Meterix
