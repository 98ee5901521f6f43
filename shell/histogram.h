// The one-hour rate chart: receive and send, one sample a second, as
// columns, lines, blocks, areas or a mirrored pair, over a linear or
// logarithmic value axis with time ticks, or only the current rates as
// text.  The graph window, the taskbar widget and the settings previews
// each own one with their own option set.
//
// The chart keeps private copies of the two histories and draws them in
// device pixels (the widget's size times its device pixel ratio) into
// bitmaps of its own: the series with the span filler (no painter path:
// Qt's antialiased path fill costs milliseconds per series), the texts
// with QPainter.  The finished frame is handed to the widget's painter
// once per paint.  Nothing is cached between paints but the histories,
// the scroll offset, the options, the bitmaps' memory, an area chart's
// layer (below) and the value labels' measures; those are kept with the font and the label texts they
// were measured for and taken again when either differs, so no option
// needs to invalidate them.
//
// The area charts keep their background and series from one paint to
// the next: a second that arrives moves every point one step along, so
// the paint moves the kept pixels along with it and draws afresh only the
// columns near points that differ from the moved ones (the new seconds,
// the oldest end, any sample whose height changed), after checking that
// nothing else they depend on changed.  Whatever else changes draws the
// whole plot.
//
// Every sample height is clamped to the plot area, in linear and
// logarithmic scales alike and whatever the fixed scale, so no series
// draws over the value labels or outside its half of a mirrored chart.
//
// Only the GUI thread touches the chart.
#pragma once

#include <QWidget>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "core/settings/value_axis.h"
#include "platform/graphics/bitmap32.h"
#include "platform/graphics/span_filler.h"
#include "traffic/rate_history.h"

namespace Meterix {

class TSettings;

enum class TLineType : uint8_t { Histogram = 0, Polyline = 1, Numeric = 2, Columns = 3, Area = 4, Mirrored = 5 };

// The working rectangle of the last paint, in plot pixels.
struct TPlotArea {
  int Left = 0, Top = 0, Right = 0, Bottom = 0;
  uint64_t StepValue = 0, StepCount = 0;
  double UnitsPerPixel = 0;
  int Decades = 0;
  int LogHeight = 0;
};

class THistogram : public QWidget {
  Q_OBJECT

 public:
  explicit THistogram(QWidget* Parent = nullptr);
  ~THistogram() override;

  // Options read from the settings by ApplySettings.
  TLineType LineType = TLineType::Histogram;
  bool LeftToRight = false;
  bool LogScale = false;
  int32_t TickInterval = 0;
  uint64_t FixedScale = 0;
  uint8_t DisplayUnit = 0;  // 0 bytes, 1 bits
  uint8_t DisplayOrder = 0;
  uint8_t DisplayFormat = 0;
  bool SmoothGraph = false;
  uint32_t MeanSamples = 0;
  bool OriginAxis = false;
  Platform::TColor BackColor = 0xFFFFFF, RecvColor = 0x800000, SendColor = 0x008000, TextColor = 0;
  bool EnableGradient = false;
  Platform::TColor GradientColor = 0xFFAAAA;  // RGB(170, 170, 255)
  bool EnableBackImage = false;
  std::string BackImageFileName;
  int32_t GraphLineStep = 1;
  // A frame in TextColor round the whole control.
  bool Border = false;

  // Copies the settings' option group, the font, then the display unit
  // and the background picture; repaints.
  void ApplySettings(const TSettings& Settings);
  // Private copies; in bits mode the valid samples are multiplied by 8.
  void SetData(const TRateHistory& In, const TRateHistory& Out);
  // Whether SetData(In, Out) would leave every sample the last paint read
  // as it is (the newest seconds the plot's width reached, with the means
  // and column groups round them), so that a paint at the same size, step
  // and options would not change the picture.  Before any paint: all.
  bool HoldsSameAs(const TRateHistory& In, const TRateHistory& Out) const;
  // How many of the newest samples the last paint may have read.
  int SamplesRead() const { return FSamplesRead; }
  void Clear();
  // A full hour of random rates for the settings previews.
  void FillWithSampleData();
  void ScrollBack(int Seconds);
  void ScrollForward(int Seconds);
  int32_t ScrollOffset() const { return FScrollOffset; }

  // The automatic or fixed top of the value axis over the visible samples.
  uint64_t GetScaleMax() const;
  uint64_t GetCurrentIn() const { return CurrentRate(FHistoryIn); }
  uint64_t GetCurrentOut() const { return CurrentRate(FHistoryOut); }
  // Pixels per second in device pixels; 0 for the numeric view.
  int GetStep() const;
  std::string FormatRate(uint64_t Value) const;
  // Keeps the stored samples in the shown unit (bytes or bits).
  void ApplyDisplayUnit();
  // Empties the picture, then loads BackImageFileName when it is a
  // regular file of sane size that decodes; anything else leaves it empty.
  void LoadBackImage();
  const Platform::TBitmap32& BackImage() const { return FBackImage; }

  void SetShowScale(bool Value);
  bool ShowScale() const { return FShowScale; }
  void SetGridAlpha(uint8_t Value);
  void SetShowBaseLine(bool Value);
  void SetTickInterval(int32_t Value);
  void SetShowRates(bool Value);
  void SetFillBackground(bool Value);
  void SetFontScale(double Value);

  const TRateHistory& HistoryIn() const { return FHistoryIn; }
  const TRateHistory& HistoryOut() const { return FHistoryOut; }
  uint64_t UnitBase() const { return FUnitBase; }

  // Draws the whole control into Frame() at device size; the paint event
  // calls it and copies the frame out.  Tests and benchmarks call it
  // directly.
  void Render();
  const Platform::TBitmap32& Frame() const { return FFrame; }
  // The bitmap the plot was drawn in: the frame itself when the chart has
  // no rates strip.
  const Platform::TBitmap32& Plot() const { return *FTarget; }
  const TPlotArea& PlotArea() const { return FArea; }
  // The plot columns the last paint of an area chart drew afresh (the
  // rest were moved along from the paint before): the whole width unless
  // only new seconds arrived.
  int RedrawnColumns() const { return FRedrawnColumns; }
  int TextHeight() const { return FTextHeight; }
  int LabelWidth() const { return FLabelWidth; }
  int FontPixels() const { return FFontPixels; }
  // The value labels of the last paint in the order drawn (a mirrored
  // chart draws each twice, above and below the middle).
  const std::vector<std::string>& ScaleLabels() const { return FScaleLabels; }
  int TimeAxisHeight() const { return FTimeAxisHeight; }
  // The seconds since midnight the time ticks are labelled from; local
  // time unless a test pins it.
  void SetTimeOfDay(std::function<int()> Source) { FTimeOfDay = std::move(Source); }
  // The text of the scroll offset label ("-1 h 2 min 5 s").
  static std::string OffsetText(int32_t Offset);

 protected:
  void paintEvent(QPaintEvent* Event) override;

 private:
  struct TMeasure {
    double Scale = 1;
    int FontPixels = 0;
    int TextHeight = 0;
    int LabelWidth = 0;
    int Width = 0, Height = 0;  // device pixels of the control
    int ChartHeight = 0;        // device pixels of the chart above the strip
  };
  // The value labels' font and texts at the last measure, and what they
  // measured.
  struct TLabelMetrics {
    bool Valid = false;
    QFont Font;
    std::string Texts[4];
    int TextHeight = 0, LabelWidth = 0;
  };
  TMeasure Measure() const;
  // The value axis's steps over Height pixels: as many as the labels' rows
  // allow, fewer where two neighbouring labels would read the same.
  TAxisSteps AxisSteps(uint64_t Max, int Height) const;
  // GetScaleMax for a plot measured as M.
  uint64_t ScaleMax(const TMeasure& M) const;
  int Scaled(double Value, double Scale) const;
  // The number of visible samples' last index for a plot of PlotWidth.
  int PlotWidth(const TMeasure& M) const;
  uint64_t CurrentRate(const TRateHistory& H) const;
  uint64_t SampleValue(const TRateHistory& H, int Index) const;
  int SampleHeight(int Index, const TRateHistory& H, const TPlotArea& Area) const;
  // The height of a sample value in Area.
  int ValueHeight(uint64_t Value, const TPlotArea& Area) const;
  // SampleHeight of Count samples from index First on, into FHeights; the
  // smoothed means are kept as running sums instead of a sum per sample.
  void SampleHeights(const TRateHistory& H, const TPlotArea& Area, int First, int Count);
  void DrawNumeric(Platform::TBitmap32& Target, bool Vertical);
  void DrawColumns(bool Polyline);
  // The background of the plot, drawn into Target; Whole when Target is
  // the whole plot (a background picture is stretched over that).
  void DrawBackground(Platform::TBitmap32& Target, bool Whole);
  // An area chart's background and series into FLayer, moved along from
  // the last paint where that is enough, then copied into the plot.
  void DrawAreas();
  // The points of the two area series, in drawing order, into FSeries.
  void BuildAreaSeries();
  void BuildAreaPoints(int Index, const TRateHistory& H, const TPlotArea& Area, int BaseY, int Direction,
                       Platform::TColor Color);
  // Background and series of the plot columns from X1 on, as many as
  // Target is wide, drawn into Target; only the points that reach columns
  // From..To - 1 are drawn, so only those columns are whole.
  void DrawAreaColumns(Platform::TBitmap32& Target, int X1, int From, int To);
  // Moves FLayer along by the seconds since its paint and lists in Dirty
  // the column ranges to draw afresh; false when the whole plot must be.
  bool MoveLayer(std::vector<std::pair<int, int>>& Dirty);
  void DrawScale();
  void DrawTimeTicks();
  void DrawText(Platform::TBitmap32& Target, int X, int Y, const std::string& Text, Platform::TColor Color, int Pixels);
  void DrawTextIn(Platform::TBitmap32& Target, int X1, int Y1, int X2, int Y2, const std::string& Text,
                  Platform::TColor Color, int Pixels, bool Wrap);
  int TextWidth(const std::string& Text, int Pixels) const;

  TRateHistory FHistoryIn, FHistoryOut;
  uint64_t FUnitBase = 1024;
  int32_t FScrollOffset = 0;
  bool FShowScale = true;
  uint8_t FGridAlpha = 50;
  bool FShowBaseLine = true;
  bool FShowRates = true;
  bool FFillBackground = true;
  double FFontScale = 1.0;

  // FPlot and FRates are views of the frame's rows, remade each paint.
  Platform::TBitmap32 FFrame, FPlot, FRates, FBackImage;
  Platform::TBitmap32* FTarget = &FPlot;
  Platform::TSpanFiller FFiller{FPlot};
  std::vector<Platform::TPointF> FPoints;
  std::vector<int> FHeights, FOutHeights;
  mutable TLabelMetrics FLabelMetrics;
  TPlotArea FArea;
  int FStep = 0;
  int FSamplesRead = TRateHistory::Capacity;
  // One area series: its points in plot pixels, its base line and colour.
  struct TAreaSeries {
    std::vector<Platform::TPointF> Points;
    int BaseY = 0;
    Platform::TColor Color = 0;
  };
  // Everything but the points that an area chart's layer depends on.
  struct TLayerKey {
    int Width = -1, Height = -1, Step = 0;
    int Left = 0, Top = 0, Right = 0, Bottom = 0;
    double UnitsPerPixel = 0;
    int Decades = 0, LogHeight = 0;
    TLineType Type = TLineType::Area;
    bool LeftToRight = false, FillBackground = false, Gradient = false;
    uint8_t DisplayOrder = 0, GridAlpha = 0;
    Platform::TPixel32 Recv = 0, Send = 0, Text = 0, Back = 0, GradientTop = 0;
    int32_t ScrollOffset = 0;
    bool operator==(const TLayerKey&) const = default;
  };
  TLayerKey LayerKey() const;
  // The series of this paint and of the one FLayer holds.
  TAreaSeries FSeries[2], FLayerSeries[2];
  Platform::TBitmap32 FLayer, FScratch;
  // The layer's column that holds the plot's first: a second that arrives
  // moves this instead of every kept pixel.
  int FLayerOrigin = 0;
  bool FLayerValid = false;
  TLayerKey FLayerKey;
  uint32_t FLayerPushes = 0;
  int FRedrawnColumns = 0;
  std::vector<std::pair<int, int>> FDirty;
  // The automatic or fixed top of the value axis of the paint under way.
  uint64_t FScaleMax = 0;
  int FFontPixels = 0, FTextHeight = 0, FLabelWidth = 0, FTimeAxisHeight = 0, FTickFontPixels = 0;
  std::vector<std::string> FScaleLabels;
  std::function<int()> FTimeOfDay;
};

}  // namespace Meterix
