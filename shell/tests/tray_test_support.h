// Shared by the tray tests: a tray icon that only counts the pictures it
// is handed, and a settings guard that puts back the options a test sets.
#pragma once

#include <string>
#include <vector>

#include "core/settings/settings.h"
#include "platform/graphics/bitmap32.h"
#include "shell/tray_icon.h"
#include "traffic/rate_history.h"

namespace Meterix::Testing {

class TRecordingTrayIcon : public TCustomTrayIcon {
 public:
  int Changes = 0;

 protected:
  void IconChanged() override { ++Changes; }
  void DoSetVisible(bool) override {}
};

// Graph options as the tray tests want them, restored at destruction.
class TGraphOptions {
 public:
  TGraphOptions() {
    TSettings& S = Settings();
    Saved = {S.GraphIconKind, S.FixedScale, S.FixedScaleUnit, uint32_t(S.FixedScaleValue), S.DisplayUnit,
             S.DisplayFormat, S.DisplayOrder, uint32_t(S.Hidden().MeanSamples), S.BackColor,
             S.TextColor, S.RecvColor, S.SendColor};
    S.GraphIconKind = 3;
    S.FixedScale = false;
    S.DisplayUnit = 0;
    S.DisplayFormat = 0;
    S.DisplayOrder = 0;
    S.Hidden().MeanSamples = 5;
    S.BackColor = Back;
    S.TextColor = Text;
    S.RecvColor = Recv;
    S.SendColor = Send;
  }
  ~TGraphOptions() {
    TSettings& S = Settings();
    S.GraphIconKind = uint8_t(Saved[0]);
    S.FixedScale = Saved[1] != 0;
    S.FixedScaleUnit = uint8_t(Saved[2]);
    S.FixedScaleValue = int32_t(Saved[3]);
    S.DisplayUnit = uint8_t(Saved[4]);
    S.DisplayFormat = uint8_t(Saved[5]);
    S.DisplayOrder = uint8_t(Saved[6]);
    S.Hidden().MeanSamples = int32_t(Saved[7]);
    S.BackColor = Saved[8];
    S.TextColor = Saved[9];
    S.RecvColor = Saved[10];
    S.SendColor = Saved[11];
  }
  // A fixed scale of Kilobytes KB/s: a value of k KB/s is k / Kilobytes of
  // the height.
  static void FixedKilobytes(int Kilobytes) {
    Settings().FixedScale = true;
    Settings().FixedScaleUnit = 0;
    Settings().FixedScaleValue = Kilobytes;
  }

  static constexpr TColor Back = RGBToColor(10, 20, 30);
  static constexpr TColor Text = RGBToColor(250, 250, 250);
  static constexpr TColor Recv = RGBToColor(0, 200, 0);
  static constexpr TColor Send = RGBToColor(220, 0, 0);

 private:
  std::vector<uint32_t> Saved;
};

// The picture as rows of characters: '#' frame (text colour), '.'
// background, 'R' received, 'S' sent, ' ' transparent, '?' anything else.
inline std::string GraphPicture(const Platform::TBitmap32& B) {
  std::string S;
  for (int Y = 0; Y < B.Height(); ++Y) {
    for (int X = 0; X < B.Width(); ++X) {
      const Platform::TPixel32 P = B.Pixel(X, Y);
      S += P == 0                                               ? ' '
           : P == Platform::ColorToPixel(TGraphOptions::Text) ? '#'
           : P == Platform::ColorToPixel(TGraphOptions::Back) ? '.'
           : P == Platform::ColorToPixel(TGraphOptions::Recv) ? 'R'
           : P == Platform::ColorToPixel(TGraphOptions::Send) ? 'S'
                                                               : '?';
    }
    S += '\n';
  }
  return S;
}

// A history whose sample I is Values[I] (index 0 the newest second).
inline TRateHistory History(const std::vector<uint64_t>& Values) {
  TRateHistory H;
  for (size_t I = 0; I < Values.size(); ++I) H.SetSample(int32_t(I), Values[I]);
  H.Count = int32_t(Values.size());
  H.TotalPushes = uint32_t(Values.size());
  return H;
}

}  // namespace Meterix::Testing
