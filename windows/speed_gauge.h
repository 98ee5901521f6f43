// The speed test window's gauge: a rounded frame that shows the running
// phase, "Ping" with dots that count on every half second, or the live
// rate with a bar that grows a thirtieth of its room each second of the
// phase.  It reads the phase, rate and elapsed time through a source, so
// tests can set them.
#pragma once

#include <QRect>
#include <QWidget>
#include <cstdint>
#include <string>

#include "platform/graphics/bitmap32.h"
#include "platform/os/system_color.h"

namespace Meterix {

class TSpeedTest;

class TSpeedGaugeSource {
 public:
  virtual ~TSpeedGaugeSource() = default;
  virtual uint8_t Phase() const = 0;
  virtual uint64_t CurrentRate() const = 0;
  virtual uint64_t ElapsedSeconds() const = 0;
};

// The worker's atomics of a speed test; nothing running without one.
class TSpeedTestGaugeSource : public TSpeedGaugeSource {
 public:
  TSpeedTest* Test = nullptr;
  uint8_t Phase() const override;
  uint64_t CurrentRate() const override;
  uint64_t ElapsedSeconds() const override;
};

struct TGaugeColors {
  Platform::TColor BackColor = 0xFFFFFF, TextColor = 0, SendColor = 0x008000, RecvColor = 0x800000;
};

// What a paint drew, in device pixels: the text, and the bar (empty when
// none) with the room it may fill.
struct TGaugeLayout {
  std::string Text;
  QRect Bar;
  int Room = 0;
  int Unit = 0;
};

TGaugeLayout PaintSpeedGauge(Platform::TBitmap32& Bitmap, int Width, int Height, const TSpeedGaugeSource& Source,
                             uint32_t AnimationStep, double Scale, const QFont& Font, const TGaugeColors& Colors);

class TSpeedGauge : public QWidget {
 public:
  static constexpr int GaugeHeight = 40;
  explicit TSpeedGauge(QWidget* Parent = nullptr);
  // Not owned; the window's source while it lives.
  const TSpeedGaugeSource* Source = nullptr;
  uint32_t AnimationStep = 0;
  const TGaugeLayout& LastLayout() const { return FLayout; }
  const Platform::TBitmap32& Picture() const { return FBitmap; }

 protected:
  void paintEvent(QPaintEvent* Event) override;

 private:
  Platform::TBitmap32 FBitmap;
  TGaugeLayout FLayout;
};

}  // namespace Meterix
