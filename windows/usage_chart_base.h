// The charts under a usage report's list: the points of its rows, the
// off-screen picture every paint draws, and the hover box.
//
// A paint only copies the bitmap that Render() drew, so tests and
// benchmarks see exactly what the screen gets.  Bars, areas, lines, the
// grid and the hover box go through the span filler: Qt's antialiased
// path fill and stroke cost tens to hundreds of milliseconds for a
// five-year day chart, the filler a millisecond or two.  QPainter draws
// only the texts, whose measures are kept with the font and the texts
// they were taken for.
//
// Everything is drawn in device pixels: the bitmap is the client size
// times the device pixel ratio, a length of n pixels is round(n x ratio),
// and the mouse position is scaled the same way before any hit test.
#pragma once

#include <QFont>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/storage/usage_totals.h"
#include "platform/graphics/bitmap32.h"
#include "platform/graphics/span_filler.h"

class QPainter;

namespace Meterix {

class TSettings;

struct TUsageDataPoint {
  std::string Label;
  uint64_t Received = 0;
  uint64_t Sent = 0;
  // Received + sent, stopping at the largest count: a damaged row must
  // not wrap a total round to a small number.
  uint64_t Total() const;
};


class TUsageChartBase : public QWidget {
  Q_OBJECT

 public:
  explicit TUsageChartBase(QWidget* Parent = nullptr);
  ~TUsageChartBase() override;

  // Grid values are mapped into thousands of 1000 instead of 1024.
  bool DecimalBase = false;
  // The text of a value; plain decimals while unset.
  std::function<std::string(const TUsageChartBase&, uint64_t)> ValueFormat;
  // Replace "Received" and "Sent" in the hover box when not empty.
  std::string ReceivedCaption, SentCaption;
  Platform::TColor BackColor = 0xFFFFFF, TextColor = 0, RecvColor = 0x800000, SendColor = 0x008000;
  // 0: received first (at the bottom, above the middle), 1: sent first.
  uint8_t DisplayOrder = 0;

  // Colours and the display order from the settings; repaints.
  void ApplySettings(const TSettings& Settings);

  virtual void AddPoint(uint64_t Received, uint64_t Sent, const std::string& Label) = 0;
  virtual void Clear() = 0;
  virtual size_t PointCount() const = 0;
  // The point under the mouse, null for none.
  virtual const TUsageDataPoint* GetHotPoint() const = 0;
  virtual uint64_t GetTotal() const = 0;
  // The index of what lies at (X, Y) in device pixels of the last
  // render, -1 for nothing.
  virtual int HitTest(int X, int Y) const;

  std::string FormatValue(uint64_t Value) const;
  int HotIndex() const { return FHotIndex; }
  // 0 both directions, 1 received only, 2 sent only.
  int Series() const { return FSeries; }

  // Draws the whole control into Frame() at device size.
  void Render();
  const Platform::TBitmap32& Frame() const { return FBitmap; }
  // The device pixel ratio the last render used.
  double Scale() const { return FScale; }
  // n pixels at the current scale.
  int Px(double N) const;

  // A text the last render laid out (the hover box's aside): the box it
  // was given, the text asked for and what was shown in it (shortened
  // with "…" when the box was too narrow), in a font of FontPixels.
  struct TDrawnText {
    QRect Box;
    std::string Text, Shown;
    int FontPixels = 0;
  };
  const std::vector<TDrawnText>& DrawnTexts() const { return FDrawnTexts; }

 protected:
  // Draws into FBitmap after the background; FFiller targets it.
  virtual void Draw() = 0;
  // The hover box over the hot point, drawn last.
  void DrawHoverBox();

  // Texts: drawn by QPainter after the span filler's shapes, so neither
  // writes the pixels while the other holds them.
  int TextWidth(const std::string& Text);
  int CharHeight();
  void SetFontPixels(int Pixels);
  // The design's font size in device pixels.
  int DesignFontPixels() const;
  // Left-aligned text with its top at Y; clipped to the bitmap.
  void DrawText(int X, int Y, const std::string& Text, Platform::TColor Color);
  // Text centred in (or aligned inside) a rectangle, shortened with "…"
  // when it is wider than the rectangle.
  void DrawTextIn(int X1, int Y1, int X2, int Y2, const std::string& Text, Platform::TColor Color, int Flags);
  // Ends the painter the texts opened, so the filler may draw again.
  void EndTexts();
  QPainter& Painter();

  void SetSeries(int Series) { FSeries = Series; }
  void SetHotIndex(int Index);
  QPoint MousePosition() const { return FMouse; }

  void paintEvent(QPaintEvent* Event) override;
  void mouseMoveEvent(QMouseEvent* Event) override;
  void leaveEvent(QEvent* Event) override;

  Platform::TBitmap32 FBitmap;
  Platform::TSpanFiller FFiller{FBitmap};

 private:
  // The measures of one font: its line height and each text's width.
  struct TMeasures {
    QFont Font;
    int Height = -1;
    std::unordered_map<std::string, int> Widths;
  };
  TMeasures& Measures();

  double FScale = 1;
  int FHotIndex = -1;
  int FSeries = 0;
  QPoint FMouse;
  QFont FFont;
  std::vector<TMeasures> FMeasures;
  QPainter* FPainter = nullptr;
  std::vector<TDrawnText> FDrawnTexts;
  bool FInHoverBox = false;
};

}  // namespace Meterix
