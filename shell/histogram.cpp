// The one-hour rate chart; see histogram.h.
#include "shell/histogram.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QBuffer>
#include <QFontInfo>
#include <QFontMetrics>
#include <QImageReader>
#include <QPainter>
#include <algorithm>
#include <cmath>
#include <ctime>
#include <random>

#include "core/settings/formatter.h"
#include "core/settings/language.h"
#include "core/settings/settings.h"
#include "core/settings/value_axis.h"
#include "core/system/display_metrics.h"
#include "platform/graphics/bitmap_on_device.h"

namespace Meterix {

using Platform::TBitmap32;
using Platform::TColor;
using Platform::TPointF;

namespace {

constexpr int Seconds = TRateHistory::Capacity;
// A background picture larger than this is not a picture the user meant.
constexpr off_t MaxBackImageBytes = 32 * 1024 * 1024;
constexpr int MaxBackImageMegabytes = 256;

QColor ToQColor(TColor Color) {
  const Platform::TRGB C = Platform::ColorToRGB(Platform::ResolveSystemColor(Color));
  return QColor(C.R, C.G, C.B);
}

int LocalTimeOfDay() {
  const time_t Now = time(nullptr);
  struct tm Local{};
  localtime_r(&Now, &Local);
  return Local.tm_hour * 3600 + Local.tm_min * 60 + Local.tm_sec;
}

std::string Tr(const std::string& Text) { return Language().Translate(Text); }

}  // namespace

THistogram::THistogram(QWidget* Parent) : QWidget(Parent) {
  FTimeOfDay = LocalTimeOfDay;
  setAttribute(Qt::WA_OpaquePaintEvent);
}

THistogram::~THistogram() = default;

void THistogram::ApplySettings(const TSettings& S) {
  LineType = TLineType(std::min<int>(S.LineType.Get(), 5));
  LeftToRight = S.LeftToRight;
  LogScale = S.LogScale;
  TickInterval = S.MinuteTicks ? 60 : 0;
  const int64_t Fixed = S.FixedScale ? S.GetGraphScale() : 0;
  FixedScale = Fixed > 0 ? uint64_t(Fixed) : 0;
  DisplayUnit = S.DisplayUnit;
  DisplayOrder = S.DisplayOrder;
  DisplayFormat = S.DisplayFormat;
  SmoothGraph = S.Hidden().SmoothGraph;
  MeanSamples = uint32_t(std::max<int32_t>(S.Hidden().MeanSamples, 0));
  OriginAxis = S.Hidden().OriginAxis;
  BackColor = S.BackColor;
  RecvColor = S.RecvColor;
  SendColor = S.SendColor;
  TextColor = S.TextColor;
  EnableGradient = S.EnableGradient;
  GradientColor = S.GradientColor;
  EnableBackImage = S.EnableBackImage;
  BackImageFileName = S.BackImageFileName.Get();
  GraphLineStep = S.GraphLineStep;
  QFont Font = QApplication::font();
  const std::string Name = S.FontName.Get();
  if (!Name.empty() && Name != "default") Font.setFamily(QString::fromStdString(Name));
  if (S.FontSize > 0) Font.setPointSize(S.FontSize);
  setFont(Font);
  ApplyDisplayUnit();
  LoadBackImage();
  update();
}

void THistogram::ApplyDisplayUnit() {
  auto Each = [](TRateHistory& H, bool Down) {
    for (int32_t I = 0; I < H.Count; ++I) H.SetSample(I, Down ? H.GetSample(I) >> 3 : H.GetSample(I) * 8);
  };
  if (DisplayUnit == 0 && FUnitBase == 1000) {
    Each(FHistoryIn, true);
    Each(FHistoryOut, true);
  } else if (DisplayUnit != 0 && FUnitBase == 1024) {
    Each(FHistoryIn, false);
    Each(FHistoryOut, false);
  }
  FUnitBase = DisplayUnit != 0 ? 1000 : 1024;
}

void THistogram::LoadBackImage() {
  // The file name comes from the shared database, so the file is opened
  // without following a link, must be a regular file of bounded size, and
  // the decoder gets an allocation limit; any refusal leaves no picture.
  FBackImage.SetSize(0, 0);
  if (BackImageFileName.empty()) return;
  const int Fd = open(BackImageFileName.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  if (Fd < 0) return;
  struct stat St{};
  QByteArray Bytes;
  if (fstat(Fd, &St) == 0 && S_ISREG(St.st_mode) && St.st_size > 0 && St.st_size <= MaxBackImageBytes) {
    Bytes.resize(qsizetype(St.st_size));
    qsizetype Done = 0;
    while (Done < Bytes.size()) {
      const ssize_t N = read(Fd, Bytes.data() + Done, size_t(Bytes.size() - Done));
      if (N < 0 && errno == EINTR) continue;
      if (N <= 0) break;
      Done += N;
    }
    Bytes.resize(Done);
  }
  ::close(Fd);
  if (Bytes.isEmpty()) return;
  QBuffer Buffer(&Bytes);
  Buffer.open(QIODevice::ReadOnly);
  QImageReader Reader(&Buffer);
  Reader.setAllocationLimit(MaxBackImageMegabytes);
  const QImage Image = Reader.read();
  if (Image.isNull()) return;
  FBackImage.Image() = Image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

void THistogram::SetData(const TRateHistory& In, const TRateHistory& Out) {
  FHistoryIn = In;
  FHistoryOut = Out;
  if (FUnitBase == 1000) {
    // The receive copy's count serves for both.
    const int32_t Count = FHistoryIn.Count;
    for (int32_t I = 0; I < Count; ++I) {
      FHistoryIn.SetSample(I, FHistoryIn.GetSample(I) * 8);
      FHistoryOut.SetSample(I, FHistoryOut.GetSample(I) * 8);
    }
  }
  update();
}

bool THistogram::HoldsSameAs(const TRateHistory& In, const TRateHistory& Out) const {
  // Column groups start where the pushes put them.
  if (LineType == TLineType::Columns) {
    const uint32_t G = std::max<uint32_t>(MeanSamples, 2);
    if (In.TotalPushes % G != FHistoryIn.TotalPushes % G || Out.TotalPushes % G != FHistoryOut.TotalPushes % G)
      return false;
  }
  const int N = SamplesRead();
  // As SetData keeps them: in bits the receive history's valid samples
  // are multiplied by 8, in both histories.
  const bool Bits = FUnitBase == 1000;
  const int32_t Valid = In.Count;
  for (const auto& [New, Held] : {std::pair{&In, &FHistoryIn}, std::pair{&Out, &FHistoryOut}})
    for (int32_t I = 0; I < N; ++I) {
      const uint64_t V = New->GetSample(I);
      if ((Bits && I < Valid ? V * 8 : V) != Held->GetSample(I)) return false;
    }
  return true;
}

void THistogram::Clear() {
  FHistoryIn.Clear();
  FHistoryOut.Clear();
  update();
}

void THistogram::FillWithSampleData() {
  const uint64_t Base = std::max<uint64_t>(FixedScale != 0 ? FixedScale >> 2 : 100000, 1);
  std::mt19937_64 Random(std::random_device{}());
  std::uniform_int_distribution<uint64_t> Draw(0, Base - 1);
  for (int I = 0; I < Seconds; ++I) {
    FHistoryIn.SetSample(I, Draw(Random) + 3 * Base);
    FHistoryOut.SetSample(I, Draw(Random) + Base);
  }
  FHistoryIn.Count = FHistoryOut.Count = Seconds;
  update();
}

int THistogram::Scaled(double Value, double Scale) const { return int(std::nearbyint(Value * Scale)); }

int THistogram::GetStep() const {
  const double Scale = devicePixelRatioF();
  const int Dpi = DisplayMetrics().ScreenDpi();
  // Dpi / 96, halves away from zero, then down to an even number.
  const double Raw = double(Scaled(std::max(GraphLineStep, 0), Scale)) * Dpi / 96.0;
  const int Step = int(std::round(Raw)) & ~1;
  switch (LineType) {
    case TLineType::Histogram:
    case TLineType::Columns:
      return std::max(Step, 1);
    case TLineType::Polyline:
    case TLineType::Area:
    case TLineType::Mirrored:
      return std::max(Step, 2);
    default:
      return 0;
  }
}

std::string THistogram::FormatRate(uint64_t Value) const {
  return DisplayUnit == 0 ? Formatter().FormatByteRate(Value) : Formatter().FormatBitRate(Value);
}

int THistogram::TextWidth(const std::string& Text, int Pixels) const {
  QFont F = font();
  F.setPixelSize(std::max(Pixels, 1));
  return QFontMetrics(F).horizontalAdvance(QString::fromStdString(Text));
}

THistogram::TMeasure THistogram::Measure() const {
  TMeasure M;
  M.Scale = devicePixelRatioF();
  const int ControlPixels = QFontInfo(font()).pixelSize();
  M.FontPixels = Scaled(std::nearbyint(ControlPixels * FFontScale), M.Scale);
  QFont F = font();
  F.setPixelSize(std::max(M.FontPixels, 1));
  // The widest label and the text height are measured again only when the
  // font or a label's text (unit, format, language) changed since the
  // last measure: the texts come back the same paint after paint, and
  // their layout costs more than the rest of a narrow chart's paint.
  TLabelMetrics& L = FLabelMetrics;
  // A fixed maximum's labels run up to the step above it, less than twice
  // the maximum: that one is measured too.
  const uint64_t Twice = FixedScale > UINT64_MAX / 2 ? UINT64_MAX : FixedScale * 2;
  const uint64_t Top = FixedScale == 0 ? 0 : DecimalToUnitBase(Twice, FUnitBase);
  const uint64_t Probes[4] = {999ull, 999999ull, 999999999ull, Top};
  bool Same = L.Valid && L.Font == F;
  for (int I = 0; I < 4; ++I) {
    std::string Text = FormatRate(Probes[I]);
    if (Text != L.Texts[I]) {
      L.Texts[I] = std::move(Text);
      Same = false;
    }
  }
  if (!Same) {
    const QFontMetrics FM(F);
    L.Font = F;
    L.TextHeight = FM.height();
    L.LabelWidth = 0;
    for (const std::string& Text : L.Texts)
      L.LabelWidth = std::max(L.LabelWidth, int(FM.horizontalAdvance(QString::fromStdString(Text))));
    L.Valid = true;
  }
  M.TextHeight = L.TextHeight;
  M.LabelWidth = L.LabelWidth + 10;
  M.Width = Scaled(width(), M.Scale);
  M.Height = Scaled(height(), M.Scale);
  M.ChartHeight = M.Height;
  if (FShowRates && LineType != TLineType::Numeric) M.ChartHeight = std::max(M.Height - (M.TextHeight + 5), 0);
  return M;
}

int THistogram::PlotWidth(const TMeasure& M) const {
  return M.Width - (FShowScale ? M.LabelWidth : 0) + 2 * GetStep();
}

uint64_t THistogram::CurrentRate(const TRateHistory& H) const {
  if (!SmoothGraph) return H.GetSample(0);
  const int64_t N = std::max<int64_t>(int64_t(MeanSamples) - 1, 1);
  if (N >= Seconds) return H.GetSample(0);
  unsigned __int128 Sum = 0;
  for (int64_t I = 0; I <= N; ++I) Sum += H.GetSample(int32_t(I));
  return uint64_t(Sum / uint64_t(N + 1));
}

uint64_t THistogram::GetScaleMax() const { return ScaleMax(Measure()); }

uint64_t THistogram::ScaleMax(const TMeasure& M) const {
  const int Step = GetStep();
  int First = FScrollOffset, Last = Seconds - 1;
  if (Step > 0) Last = std::min(FScrollOffset + std::max(PlotWidth(M), 0) / Step, Seconds - 1);
  uint64_t Peak = 0;
  for (const TRateHistory* H : {&FHistoryIn, &FHistoryOut}) {
    if (!SmoothGraph) {
      for (int I = First; I <= Last; ++I) Peak = std::max(Peak, H->GetSample(I));
      continue;
    }
    const int N = int(std::max<int64_t>(int64_t(MeanSamples) - 1, 1));
    if (N >= Seconds) continue;
    // A sliding sum over samples I..I+N.  The floor of a mean grows with
    // its sum, so the largest sum alone is divided.
    unsigned __int128 Sum = 0, Largest = 0;
    for (int J = First; J <= First + N && J < Seconds; ++J) Sum += H->GetSample(J);
    for (int I = First; I <= Last && I + N < Seconds; ++I) {
      Largest = std::max(Largest, Sum);
      Sum -= H->GetSample(I);
      if (I + N + 1 < Seconds) Sum += H->GetSample(I + N + 1);
    }
    Peak = std::max(Peak, uint64_t(Largest / unsigned(N + 1)));
  }
  if (FixedScale != 0) return FixedScale;
  uint64_t Unit = 1;
  for (int I = 0; I < std::min<int>(DisplayFormat, 3); ++I) Unit *= FUnitBase;
  return DisplayFormat == 0 ? Peak : std::max(Unit, Peak);
}

void THistogram::ScrollBack(int Seconds_) {
  if (LineType != TLineType::Histogram && LineType != TLineType::Polyline && LineType != TLineType::Columns) return;
  const int Step = std::max(GetStep(), 1);
  const int Visible = std::max(PlotWidth(Measure()), 0) / Step;
  const int Limit = std::max(0, 3540 - 60 * (Visible / 60));
  FScrollOffset = std::clamp(FScrollOffset + Seconds_, 0, Limit);
  update();
}

void THistogram::ScrollForward(int Seconds_) { ScrollBack(-Seconds_); }

uint64_t THistogram::SampleValue(const TRateHistory& H, int Index) const {
  if (Index >= Seconds) return 0;
  uint64_t V;
  if (LineType == TLineType::Columns) {
    // Adding the push total keeps every group on the same absolute
    // seconds while the data moves by one index a second.
    const uint32_t G = std::max<uint32_t>(MeanSamples, 2);
    const uint64_t Start = uint64_t(Index) / G * G + H.TotalPushes % G;
    unsigned __int128 Sum = 0;
    for (uint64_t I = Start; I < Start + G && I < uint64_t(Seconds); ++I) Sum += H.GetSample(int32_t(I));
    V = uint64_t(Sum / G);
  } else if (SmoothGraph) {
    const int64_t N = std::max<int64_t>(int64_t(MeanSamples) - 1, 1);
    if (Index + N < Seconds) {
      unsigned __int128 Sum = 0;
      for (int64_t I = Index; I <= Index + N; ++I) Sum += H.GetSample(int32_t(I));
      V = uint64_t(Sum / uint64_t(N + 1));
    } else {
      V = H.GetSample(Index);
    }
  } else {
    V = H.GetSample(Index);
  }
  return UnitBaseToDecimal(V, FUnitBase);
}

// Inline: the paint takes a height for every sample of both series.
inline int THistogram::ValueHeight(uint64_t V, const TPlotArea& Area) const {
  // Every height stays within the plot area: a plot without height (no
  // units per pixel) has no room for any, and a logarithmic sample above
  // a fixed maximum would otherwise run over the labels.
  const int Room = std::max(Area.Bottom - Area.Top, 0);
  if (!LogScale) {
    if (std::fabs(Area.UnitsPerPixel) > 1e-12) return int(std::min<double>(double(V) / Area.UnitsPerPixel, Room));
    return int(std::min<uint64_t>(V, uint64_t(Room)));
  }
  if (Area.Decades < 1) return 0;
  const double L = V == 0 ? 0 : V == 1 ? 0.2 : std::log10(double(V));
  return std::min(int(std::nearbyint(Area.LogHeight * L / Area.Decades)), Room);
}

int THistogram::SampleHeight(int Index, const TRateHistory& H, const TPlotArea& Area) const {
  if (Index >= Seconds) return 0;
  return ValueHeight(SampleValue(H, Index), Area);
}

void THistogram::SampleHeights(const TRateHistory& H, const TPlotArea& Area, int First, int Count) {
  Count = std::clamp(Count, 0, std::max(Seconds - First, 0));
  FHeights.resize(size_t(Count));
  if (LineType == TLineType::Columns || !SmoothGraph) {
    for (int K = 0; K < Count; ++K) FHeights[size_t(K)] = SampleHeight(First + K, H, Area);
    return;
  }
  // The mean of samples I..I+N while that window lies inside the hour,
  // then the sample itself, as SampleValue has it; the window's sum moves
  // along by one sample in and one out, exact in 128 bits.
  const int64_t N = std::max<int64_t>(int64_t(MeanSamples) - 1, 1);
  const uint64_t Divisor = uint64_t(N + 1);
  unsigned __int128 Sum = 0;
  bool Summed = false;
  for (int K = 0; K < Count; ++K) {
    const int I = First + K;
    uint64_t V;
    if (I + N < Seconds) {
      if (!Summed) {
        for (int64_t J = I; J <= I + N; ++J) Sum += H.GetSample(int32_t(J));
        Summed = true;
      } else {
        Sum -= H.GetSample(I - 1);
        Sum += H.GetSample(int32_t(I + N));
      }
      // The common sum fits in 64 bits, and so takes the plain division.
      V = uint64_t(Sum >> 64) == 0 ? uint64_t(Sum) / Divisor : uint64_t(Sum / Divisor);
    } else {
      V = H.GetSample(I);
    }
    FHeights[size_t(K)] = ValueHeight(UnitBaseToDecimal(V, FUnitBase), Area);
  }
}

void THistogram::SetShowScale(bool Value) {
  if (FShowScale == Value) return;
  FShowScale = Value;
  update();
}
void THistogram::SetGridAlpha(uint8_t Value) {
  FGridAlpha = Value;
  update();
}
void THistogram::SetShowBaseLine(bool Value) {
  FShowBaseLine = Value;
  update();
}
void THistogram::SetTickInterval(int32_t Value) {
  TickInterval = Value;
  update();
}
void THistogram::SetShowRates(bool Value) {
  FShowRates = Value;
  update();
}
void THistogram::SetFillBackground(bool Value) {
  FFillBackground = Value;
  update();
}
void THistogram::SetFontScale(double Value) {
  FFontScale = Value;
  update();
}

std::string THistogram::OffsetText(int32_t Offset) {
  const int O = Offset % 86400;
  const int H = O / 3600, M = (O % 3600) / 60, S = O % 60;
  char Buffer[128];
  if (H >= 1)
    snprintf(Buffer, sizeof Buffer, "-%d %s %d %s %d %s", H, Tr("h").c_str(), M, Tr("min").c_str(), S, Tr("s").c_str());
  else if (M >= 1)
    snprintf(Buffer, sizeof Buffer, "-%d %s %d %s", M, Tr("min").c_str(), S, Tr("s").c_str());
  else
    snprintf(Buffer, sizeof Buffer, "-%d %s", S, Tr("s").c_str());
  return Buffer;
}

void THistogram::DrawText(TBitmap32& Target, int X, int Y, const std::string& Text, TColor Color, int Pixels) {
  DrawTextIn(Target, X, Y, Target.Width(), Target.Height(), Text, Color, Pixels, false);
}

void THistogram::DrawTextIn(TBitmap32& Target, int X1, int Y1, int X2, int Y2, const std::string& Text, TColor Color,
                            int Pixels, bool Wrap) {
  if (Target.Empty() || Text.empty()) return;
  QPainter Painter(&Target.Image());
  QFont F = font();
  F.setPixelSize(std::max(Pixels, 1));
  Painter.setFont(F);
  Painter.setPen(ToQColor(Color));
  const QRect Box(QPoint(X1, Y1), QPoint(X2 - 1, Y2 - 1));
  int Flags = Qt::TextSingleLine | Qt::AlignLeft | Qt::AlignTop;
  if (Wrap) Flags = Qt::TextWordWrap | Qt::AlignHCenter | Qt::AlignTop;
  Painter.drawText(Box, Flags, QString::fromStdString(Text));
}

void THistogram::DrawNumeric(TBitmap32& Target, bool Vertical) {
  Target.FillRect(0, 0, Target.Width(), Target.Height(), BackColor);
  const int32_t Mean = int32_t(std::min<uint32_t>(MeanSamples, INT32_MAX));
  const std::string In = "\u25BC " + FormatRate(uint64_t(std::max<int64_t>(FHistoryIn.Average(Mean), 0)));
  const std::string Out = "\u25B2 " + FormatRate(uint64_t(std::max<int64_t>(FHistoryOut.Average(Mean), 0)));
  const QRect Work(2, 2, Target.Width() - 4, Target.Height() - 4);
  if (Work.width() <= 0 || Work.height() <= 0) return;
  QRect First, Second;
  if (Vertical) {
    First = QRect(Work.left(), Work.top(), Work.width(), Work.height() / 2);
    Second = QRect(Work.left(), Work.top() + Work.height() / 2, Work.width(), Work.height() - Work.height() / 2);
  } else {
    First = QRect(Work.left(), Work.top(), Work.width() / 2, Work.height());
    Second = QRect(Work.left() + Work.width() / 2, Work.top(), Work.width() - Work.width() / 2, Work.height());
  }
  const bool RecvFirst = DisplayOrder == 0;
  QPainter Painter(&Target.Image());
  QFont F = font();
  F.setPixelSize(std::max(FFontPixels, 1));
  Painter.setFont(F);
  Painter.setPen(ToQColor(RecvColor));
  Painter.drawText(RecvFirst ? First : Second, Qt::AlignCenter | Qt::TextSingleLine, QString::fromStdString(In));
  Painter.setPen(ToQColor(SendColor));
  Painter.drawText(RecvFirst ? Second : First, Qt::AlignCenter | Qt::TextSingleLine, QString::fromStdString(Out));
}

void THistogram::DrawBackground(TBitmap32& Target, bool Whole) {
  const int W = Target.Width(), H = Target.Height();
  if (!FFillBackground) {
    Target.FillTransparent();
    return;
  }
  if (EnableGradient)
    Target.VertGradient(0, 0, W, H, GradientColor, BackColor);
  else
    Target.FillRect(0, 0, W, H, BackColor);
  if (Whole && EnableBackImage && !FBackImage.Empty()) {
    QPainter Painter(&Target.Image());
    Painter.setOpacity(64.0 / 255.0);
    Painter.setRenderHint(QPainter::SmoothPixmapTransform);
    Painter.drawImage(QRect(0, 0, W, H), FBackImage.Image());
  }
}

void THistogram::DrawColumns(bool Polyline) {
  const TPlotArea& A = FArea;
  const int Step = FStep;
  int X = LeftToRight ? A.Left + 1 : A.Right - 1;
  const uint32_t G = std::max<uint32_t>(MeanSamples, 2);
  bool Last = false;
  TPointF PrevIn{}, PrevOut{};
  auto Column = [&](int X, int Height, TColor Color) {
    if (Height <= 0) return;
    const int X1 = X - Step / 2;
    FTarget->FillRect(X1, A.Bottom - Height, X1 + Step, A.Bottom, Color);
  };
  // The walk below visits at most one sample per step across the plot and
  // one at the edge; any sample beyond those is measured on its own.
  const int Visits = std::max(A.Right - A.Left, 0) / Step + 3;
  SampleHeights(FHistoryOut, A, FScrollOffset, Visits);
  FOutHeights.swap(FHeights);
  SampleHeights(FHistoryIn, A, FScrollOffset, Visits);
  for (int I = FScrollOffset; I < Seconds; ++I) {
    const size_t K = size_t(I - FScrollOffset);
    const int HIn = K < FHeights.size() ? FHeights[K] : SampleHeight(I, FHistoryIn, A);
    const int HOut = K < FOutHeights.size() ? FOutHeights[K] : SampleHeight(I, FHistoryOut, A);
    if (Polyline) {
      const TPointF In{X + 0.5, A.Bottom - 0.5 - HIn}, Out{X + 0.5, A.Bottom - 0.5 - HOut};
      if (I > FScrollOffset) {
        FFiller.StrokeLine(PrevIn, In, Step, RecvColor, 255);
        FFiller.StrokeLine(PrevOut, Out, Step, SendColor, 255);
      }
      PrevIn = In;
      PrevOut = Out;
    } else if (LineType == TLineType::Histogram || uint32_t(I) % G != 0) {
      // The taller first; on equal heights receive goes on top.
      if (HIn > HOut) {
        Column(X, HIn, RecvColor);
        Column(X, HOut, SendColor);
      } else {
        Column(X, HOut, SendColor);
        Column(X, HIn, RecvColor);
      }
    }
    if (Last) break;
    const int Next = LeftToRight ? X + Step : X - Step;
    const bool Beyond = LeftToRight ? Next >= A.Right : Next <= A.Left;
    if (Beyond) {
      if (Step < 2) break;
      X = LeftToRight ? A.Right : A.Left;
      Last = true;
    } else {
      X = Next;
    }
  }
}

TAxisSteps THistogram::AxisSteps(uint64_t Max, int Height) const {
  // The labels have the decimals of the rate format only: steps finer than
  // those gave two lines of one text ("1.0 Mbit" twice).  Taller rows give
  // fewer, coarser steps until neighbours differ.
  const auto Repeats = [this](const TAxisSteps& S) {
    std::string Previous = FormatRate(0);
    for (uint64_t I = 1; I <= S.StepCount; ++I) {
      std::string Text = FormatRate(DecimalToUnitBase(S.StepValue * I, FUnitBase));
      if (Text == Previous) return true;
      Previous = std::move(Text);
    }
    return false;
  };
  int Rows = FTextHeight;
  TAxisSteps S = CalcAxisSteps(Max, Height, Rows);
  while (S.StepCount > 1 && S.StepValue != 0 && Repeats(S)) {
    Rows = Rows * 3 / 2 + 1;
    const TAxisSteps Coarser = CalcAxisSteps(Max, Height, Rows);
    if (Coarser.StepCount == 0 || Coarser.StepValue == 0) break;
    S = Coarser;
  }
  return S;
}

void THistogram::DrawScale() {
  FScaleLabels.clear();
  const int W = FTarget->Width();
  const bool LabelsLeft = LeftToRight == OriginAxis;
  const int LabelX = LabelsLeft ? 5 : W - FLabelWidth + 5;
  const int GridX1 = LabelsLeft ? FLabelWidth : 0, GridX2 = LabelsLeft ? W - 1 : W - FLabelWidth - 1;
  struct TLabel {
    int Y;
    uint64_t Value;
  };
  std::vector<TLabel> Labels;
  auto Line = [&](int Y, uint64_t Value) {
    FFiller.BlendHorizLine(GridX1, GridX2, Y, TextColor, FGridAlpha);
    Labels.push_back({Y, Value});
  };
  const int Row = int(std::nearbyint(FTextHeight * 1.5));
  const TPlotArea& A = FArea;
  auto LogValue = [&](int I, int N) {
    const double V = I == N ? std::pow(10.0, A.Decades) : std::pow(10.0, double(I) * A.Decades / N);
    return DecimalToUnitBase(uint64_t(std::nearbyint(V)), FUnitBase);
  };
  if (LineType == TLineType::Mirrored) {
    const int Half = (A.Bottom - A.Top) / 2;
    const int Mid = (A.Top + A.Bottom) / 2;
    if (Half > 0 && !LogScale) {
      const TAxisSteps S = AxisSteps(FScaleMax, Half);
      if (S.StepValue != 0 && S.StepCount != 0)
        for (uint64_t I = 1; I <= S.StepCount; ++I) {
          const int D = int(std::nearbyint(double(Half) / double(S.StepCount) * double(I)));
          const uint64_t V = DecimalToUnitBase(S.StepValue * I, FUnitBase);
          Line(Mid - D, V);
          Line(Mid + D, V);
        }
    } else if (Half > 0 && Row > 0) {
      const int N = Half / Row;
      for (int I = 1; I <= N; ++I) {
        const uint64_t V = LogValue(I, N);
        Line(Mid - I * Row, V);
        Line(Mid + I * Row, V);
      }
    }
  } else if (!LogScale) {
    if (A.StepValue != 0)
      for (uint64_t I = 1; I <= A.StepCount; ++I) {
        const int Y = A.Top + int(std::nearbyint(double(A.Bottom - A.Top) / double(A.StepCount) * double(A.StepCount - I)));
        Line(Y, DecimalToUnitBase(A.StepValue * I, FUnitBase));
      }
  } else if (Row > 0) {
    const int N = (A.Bottom - A.Top) / Row;
    if (N > 0 && A.Decades > 0)
      for (int I = 1; I <= N; ++I) Line(A.Bottom - I * Row, LogValue(I, N));
  }
  if (TickInterval != 0) DrawTimeTicks();
  if (Labels.empty()) return;
  QPainter Painter(&FTarget->Image());
  QFont F = font();
  F.setPixelSize(std::max(FFontPixels, 1));
  Painter.setFont(F);
  Painter.setPen(ToQColor(TextColor));
  for (const TLabel& L : Labels) {
    FScaleLabels.push_back(FormatRate(L.Value));
    Painter.drawText(QRect(LabelX, L.Y - FTextHeight / 2, std::max(FLabelWidth, 1), std::max(FTextHeight, 1) * 2),
                     Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, QString::fromStdString(FScaleLabels.back()));
  }
}

void THistogram::DrawTimeTicks() {
  const int W = FTarget->Width(), H = FTarget->Height();
  const int S = FStep * TickInterval;
  if (S <= 0) return;
  const int C = OriginAxis ? FLabelWidth : 0;
  int T = ((FTimeOfDay() - FScrollOffset) % 86400 + 86400) % 86400;
  QPainter Painter(&FTarget->Image());
  QFont F = font();
  F.setPixelSize(std::max(FTickFontPixels, 1));
  Painter.setFont(F);
  Painter.setPen(ToQColor(TextColor));
  auto Label = [&](int X1, int X2) {
    char Text[16];
    snprintf(Text, sizeof Text, "%02d:%02d", T / 3600, (T % 3600) / 60);
    Painter.drawText(QRect(X1, H - FTimeAxisHeight, X2 - X1, FTimeAxisHeight), Qt::AlignCenter | Qt::TextSingleLine,
                     QString::fromLatin1(Text));
    T = ((T - TickInterval) % 86400 + 86400) % 86400;
  };
  if (!LeftToRight) {
    const int Stop = OriginAxis ? 0 : FLabelWidth;
    for (int X = W - S - C; X > Stop; X -= S) {
      FFiller.BlendVertLine(X, 0, H - 1, TextColor, FGridAlpha);
      Label(X, X + S);
    }
  } else {
    const int Stop = W - (OriginAxis ? 0 : FLabelWidth);
    for (int X = S + C; X < Stop; X += S) {
      FFiller.BlendVertLine(X, 0, H - 1, TextColor, FGridAlpha);
      Label(X - S, X);
    }
  }
}

void THistogram::Render() {
  const TMeasure M = Measure();
  // Asked once a second by the taskbar widget, so kept from here rather
  // than measured again (the step asks the screen).  The scale's peak
  // reads up to the plot's width plus two steps, the area points one step
  // more; a smoothed mean reads MeanSamples on from each, a column group
  // up to two groups on; the numeric view and the rates strip read means
  // of the newest MeanSamples, and a view without a step reads anything.
  if (const int Step = GetStep(); Step > 0) {
    const int64_t Mean = std::max<int64_t>(MeanSamples, 2);
    const int64_t Reach = int64_t(FScrollOffset) + (std::max(M.Width, 0) + 2 * Step) / Step + 4 + 2 * Mean;
    FSamplesRead = int(std::min<int64_t>(Reach, Seconds));
  } else {
    FSamplesRead = Seconds;
  }
  FFontPixels = M.FontPixels;
  FTextHeight = M.TextHeight;
  FLabelWidth = M.LabelWidth;
  FTimeAxisHeight = 0;
  FArea = TPlotArea();
  // No bitmap is cleared first where the paint covers every pixel of it
  // anyway: the frame is the plot's rows and the strip's rows (or the
  // numeric view), the strip starts with a fill, and the plot with its
  // background (a clear where it is left transparent).  At a large size a
  // clear costs as much as a tenth of the paint.
  FFrame.SetSizeForOverwrite(M.Width, M.Height);
  if (FFrame.Empty()) return;
  const int Border = std::max(1, int(std::nearbyint(M.Scale)));

  if (LineType == TLineType::Numeric) {
    DrawNumeric(FFrame, true);
  } else {
    // The plot and the rates strip are drawn straight into their rows of
    // the frame, not into pictures of their own copied there row by row.
    if (FShowRates) {
      FRates.ViewRows(FFrame, M.ChartHeight, M.Height - M.ChartHeight);
      DrawNumeric(FRates, false);
    }
    FTarget = FShowRates ? &FPlot : &FFrame;
    TBitmap32& Plot = *FTarget;
    if (FShowRates) FPlot.ViewRows(FFrame, 0, M.ChartHeight);
    FFiller.SetTarget(Plot);
    FStep = GetStep();
    FRedrawnColumns = 0;
    if (!Plot.Empty()) {
      const int W = Plot.Width(), H = Plot.Height();
      if (TickInterval != 0) {
        char Now[16];
        const int T = FTimeOfDay();
        snprintf(Now, sizeof Now, "%02d:%02d", (T / 3600) % 24, (T % 3600) / 60);
        const int Width = TextWidth(Now, FFontPixels);
        const int Height = FFontPixels;
        const double Spacing = double(FStep) * TickInterval;
        int LabelPixels = 0;
        if (Height != 0 && Width > 0) LabelPixels = std::min(Height, int(std::nearbyint(Height * (Spacing / Width) * 0.8)));
        FTickFontPixels = LabelPixels;
        QFont F = font();
        F.setPixelSize(std::max(LabelPixels, 1));
        FTimeAxisHeight = int(std::nearbyint(1.2 * QFontMetrics(F).height()));
      }
      // The plot area inside the bitmap.
      TPlotArea& A = FArea;
      A.Right = W;
      A.Bottom = H;
      if (FShowScale) {
        if (LeftToRight == OriginAxis)
          A.Left += FLabelWidth - 1;
        else
          A.Right -= FLabelWidth;
      }
      A.Top -= 1;
      if (FShowBaseLine) {
        A.Left += 1;
        A.Top += 1;
        A.Right -= 1;
        A.Bottom -= 1;
      } else {
        A.Left -= 1;
        A.Top -= 1;
      }
      A.Top += FShowScale ? FTextHeight / 2 : 1;
      if (LineType == TLineType::Mirrored && FShowScale) A.Bottom -= FTextHeight / 2;
      if (TickInterval != 0) A.Bottom -= FTimeAxisHeight;
      // Measured once per paint: the font lookups behind a measure cost
      // more than the scan of the samples.
      FScaleMax = ScaleMax(M);
      uint64_t Max = FScaleMax;
      const int PlotH = A.Bottom - A.Top;
      if (!LogScale) {
        if (FShowScale) {
          const TAxisSteps S = AxisSteps(Max, PlotH);
          A.StepValue = S.StepValue;
          A.StepCount = S.StepCount;
          if (S.StepValue != 0) Max = S.StepValue * S.StepCount;
        }
        if (PlotH > 0) A.UnitsPerPixel = double(Max) / PlotH;
      } else {
        A.Decades = Max == 0 ? 0 : int(std::ceil(std::log10(double(Max))));
        const int Row = int(std::nearbyint(FTextHeight * 1.5));
        A.LogHeight = !FShowScale ? PlotH : Row > 0 ? PlotH / Row * Row : 0;
      }

      if (LineType == TLineType::Area || LineType == TLineType::Mirrored) {
        DrawAreas();
      } else {
        FLayerValid = false;
        FRedrawnColumns = W;
        DrawBackground(Plot, true);
        DrawColumns(LineType == TLineType::Polyline);
      }
      if (FShowScale) DrawScale();
      if (FScrollOffset != 0)
        DrawTextIn(Plot, 0, 0, W, H, OffsetText(FScrollOffset), TextColor, FFontPixels, true);
      if (FShowBaseLine) Plot.HorizLine(0, W - 1, H - 1, TextColor);
    }
  }
  if (this->Border)
    for (int I = 0; I < Border; ++I) FFrame.FrameRect(I, I, FFrame.Width() - I, FFrame.Height() - I, TextColor);
}

void THistogram::paintEvent(QPaintEvent*) {
  Render();
  if (FFrame.Empty()) return;
  QPainter Painter(this);
  Platform::DrawOnDevice(Painter, FFrame, QPointF(0, 0), devicePixelRatioF());
}

}  // namespace Meterix
