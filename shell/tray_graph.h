// What the tray icon shows: the logo, greyed and badged to tell the
// monitoring state, or a live picture of the traffic redrawn every second
// (a miniature histogram or two stacks of level bars), chosen by the
// GraphIconKind option:
//
//   0 colour logo          3 histogram of the last seconds
//   1 monochrome, dark     4 level bars, 2 pixels thick
//   2 monochrome, light    5 level bars, 1 pixel thick
//
// The graph is drawn from copies of the received and sent histories that
// the caller passes (the adapter list's totals), so drawing never reads
// the live records, and nothing here knows the adapter list.  Colours,
// scale and units are read from the settings at every draw.
//
// A tick costs two block copies of the histories and one pass over the
// icon's pixels; the picture's memory is reused and the tray gets it
// only when a pixel changed.
#pragma once

#include <cstdint>

#include "platform/graphics/bitmap32.h"
#include "traffic/rate_history.h"

namespace Meterix {

class TCustomTrayIcon;

// The monitoring state the logo shows.
struct TTrayIconState {
  bool Paused = false;
  // An active router or "Applications" device failed its last poll.
  bool DeviceError = false;
  // This instance is the machine's collecting instance.
  bool Collecting = true;
};

class TTrayGraph {
 public:
  // What the last draw used of each history: its count and push count and
  // its newest seconds (one per column, and the span of the mean rate);
  // sample 0 is the newest second, older ones are zero.  Copying the
  // whole hour every second cost more than all the rest of the tick.
  TRateHistory InData;
  TRateHistory OutData;

  // Keeps the picture's memory when the size is unchanged.
  void SetSize(int Width, int Height) { FBitmap.SetSize(Width, Height); }
  // Takes the seconds it uses of both histories and draws by
  // GraphIconKind; kinds below 3 leave the picture as it was.
  void Draw(const TRateHistory& Received, const TRateHistory& Sent);
  // The same for a given kind (the settings' picture list shows each).
  void Draw(const TRateHistory& Received, const TRateHistory& Sent, int GraphIconKind);
  const Platform::TBitmap32& Bitmap() const { return FBitmap; }

  // The rate in bytes per second that fills the icon's height, for the
  // recent peak Peak.
  static uint64_t GetScale(uint64_t Peak);
  // Pixel heights of two values on Available pixels, each against the
  // scale of its own history's recent peak, never above Available.
  void ScaleHeights(int Available, uint64_t Received, uint64_t Sent, int& ReceivedHeight, int& SentHeight) const;

  // How many of the newest seconds the last draw read.
  int32_t SecondsKept() const { return FKept; }

 private:
  void DrawHistogram();
  void DrawLevelBars(int Thickness);

  Platform::TBitmap32 FBitmap;
  // Samples taken into InData and OutData by the last draw.
  int32_t FKept = 0;
};

// The logo of a logo kind (0 to 2) at Width x Height: grey for the colour
// logo while paused, not collecting or with a failed device; the error
// badge over the bottom-right quarter with a failed device.
void DrawLogo(Platform::TBitmap32& Target, int Width, int Height, int GraphIconKind, const TTrayIconState& State);

// The main form's two ways of setting the tray's picture.  RefreshTrayIcon
// draws the logo for the current logo kind (nothing for a graph kind) and
// runs at start, on settings, pause, resume and state changes;
// UpdateTrayGraph draws the graph for a graph kind (nothing for a logo
// kind) and runs on every counting tick, and with the graph's last data on
// state changes.  A failed device badges the graph as it badges the logo.
// Both hand the picture to the tray only when it changed.
void RefreshTrayIcon(TCustomTrayIcon& Tray, const TTrayIconState& State);
void UpdateTrayGraph(TCustomTrayIcon& Tray, TTrayGraph& Graph, const TRateHistory& Received,
                     const TRateHistory& Sent, const TTrayIconState& State = {});

}  // namespace Meterix
