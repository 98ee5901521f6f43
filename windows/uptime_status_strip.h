// The connection monitor window's status strip: the online or offline
// picture at the left and two lines, the state with the last ping and how
// long the state has lasted.  Drawn into a picture at the device's pixels
// and then copied; repainted every second by the window.
#pragma once

#include <QWidget>
#include <cstdint>
#include <string>
#include <utility>

#include "core/formats/date_time.h"
#include "platform/graphics/bitmap32.h"
#include "platform/os/system_color.h"

namespace Meterix {

struct TUptimeStatus {
  bool Enabled = false;
  uint8_t State = 0;  // TUptimeMonitor's StateUnknown, StateUp, StateDown
  int32_t LastPing = 0;
  TDateTime Since = 0;
  TDateTime Now = 0;
  Platform::TColor BackColor = 0xFFFFFF;
  Platform::TColor TextColor = 0;
};

// The two lines; both empty while the state is not known or monitoring is
// off.
std::pair<std::string, std::string> UptimeStatusLines(const TUptimeStatus& Status);
// The whole strip into Bitmap, sized Width x Height device pixels first.
void PaintUptimeStatus(Platform::TBitmap32& Bitmap, int Width, int Height, const TUptimeStatus& Status, double Scale,
                       const QFont& Font);
// The status of the program's uptime object now, in the settings' colours.
TUptimeStatus CurrentUptimeStatus();

class TUptimeStatusStrip : public QWidget {
 public:
  static constexpr int StripHeight = 66;
  explicit TUptimeStatusStrip(QWidget* Parent = nullptr);
  // The picture of the last paint.
  const Platform::TBitmap32& Picture() const { return FBitmap; }

 protected:
  void paintEvent(QPaintEvent* Event) override;

 private:
  Platform::TBitmap32 FBitmap;
};

}  // namespace Meterix
