// The quota gauge: one ring (or a peak and an off-peak ring side by side)
// showing the used share of an allowance, a marker for the elapsed share of
// the period, the used amount, the allowance, and a badge saying whether the
// use runs under, on or over the budget the elapsed time allows.
//
// TQuotaGauge only draws: DrawGauge paints a TGaugeData into a picture of
// device pixels.  TQuotaInfo is the quota window's control: Refresh reads
// the quota model and the database (and raises a database error there, to
// its caller), the paint only turns the last data into pixels, and only
// again when the size or the data changed.
//
// GUI thread only.
#pragma once

#include <QWidget>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/graphics/bitmap32.h"

namespace Meterix {

using Platform::TColor;

struct TGaugePalette {
  TColor Background = 0;
  TColor Border = 0;  // Platform::clNone draws no border
  TColor Text = 0;    // the used amount and the elapsed marker
  TColor SecondaryText = 0;  // the allowance line, captions, the period
  TColor Track = 0;
  TColor Under = 0, On = 0, Over = 0;
  uint8_t BadgeAlpha = 0;
  // Empty: the application's font.
  std::string FontName;

  static TGaugePalette Light();
  static TGaugePalette Dark();
};

struct TGaugeData {
  bool OnOffPeak = false;
  uint64_t Used = 0;  // the peak hours' use when OnOffPeak
  uint64_t Allowance = 0;
  uint64_t UsedOffPeak = 0;
  uint64_t AllowanceOffPeak = 0;
  double Elapsed = 0;  // share of the period gone, 0 to 1
  std::string UsedCaption = "Used";
  std::string PeakCaption = "Peak Usage";
  std::string OffPeakCaption = "Off-Peak Usage";
  // Empty amount texts are the amounts by FormatSize.
  std::string UsedText, AllowanceText, UsedOffPeakText, AllowanceOffPeakText;
  std::string OfText = "of %s";  // one %s: the allowance text
  std::string UnderText = "Under budget", OnText = "On budget", OverText = "Over budget";
  // Under a ring whose allowance is 0, instead of the allowance line and
  // the budget badge: there is no budget to be under.
  std::string NoQuotaText = "No quota set";
  std::string PeriodText;  // empty: no line under the rings
  TGaugePalette Palette = TGaugePalette::Light();
};

// What one ring says: its caption, the used amount, the line under it
// and the budget badge (empty: no badge, as without an allowance).
struct TGaugeRingTexts {
  std::string Caption, Used, AllowanceLine, Badge;
};

class TQuotaGauge {
 public:
  enum TBudgetState { bsUnder = 0, bsOn = 1, bsOver = 2 };

  // Draws the whole gauge over the picture; Scale is device pixels per
  // logical one.
  static void DrawGauge(Platform::TBitmap32& Bitmap, const TGaugeData& Data, double Scale);
  // The texts of the rings DrawGauge draws, the peak ring first.
  static std::vector<TGaugeRingTexts> RingTexts(const TGaugeData& Data);
  static int GetBudgetState(uint64_t Used, uint64_t Allowance, double Elapsed);
  static std::string FormatSize(uint64_t Bytes);
};

// The share of a quota period gone and the days left in it, from its first
// and last day and the present moment.
struct TQuotaDays {
  int PeriodDays = 1, DaysLeft = 1;
  double Elapsed = 1;
};
TQuotaDays QuotaDays(double FirstDay, double LastDay, double Now);

class TQuotaInfo : public QWidget {
  Q_OBJECT

 public:
  explicit TQuotaInfo(QWidget* Parent = nullptr);

  // Reads the quota model and the stored use into the gauge's data and
  // repaints.  A database error raises here.
  void Refresh();
  const TGaugeData& Data() const { return FData; }

 protected:
  void paintEvent(QPaintEvent* Event) override;

 private:
  TGaugeData FData;
  Platform::TBitmap32 FBitmap;
  bool FDrawn = false;  // FBitmap shows FData at its size
};

}  // namespace Meterix
