// The usage chart over time; see usage_time_chart.h.
#include "windows/usage_time_chart.h"

#include <QActionGroup>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <algorithm>
#include <cmath>

#include "core/settings/language.h"
#include "core/settings/value_axis.h"
#include "platform/graphics/svg_renderer.h"

namespace Meterix {

namespace Artwork {
std::string_view UsageStackedSvg();
std::string_view UsageRegularSvg();
}  // namespace Artwork

namespace {

// Below this slot width the bars turn into lines.
constexpr int LineSlotPixels = 14;
constexpr int IconPixels = 16;

}  // namespace

// Builds the mode menu once, its texts in the language set at that moment. Each action carries its
// place in Names as the mode's number, so Names must keep the order of TUsageChartMode: 2 is
// "Received" here and there.
TUsageTimeChart::TUsageTimeChart(QWidget* Parent) : TUsageChartBase(Parent), FModeMenu(std::make_unique<QMenu>()) {
  auto* Group = new QActionGroup(FModeMenu.get());
  Group->setExclusive(true);
  const char* Names[] = {"Stacked", "Mirrored", "Received", "Sent"};
  for (int Tag = 0; Tag < 4; ++Tag) {
    QAction* A = FModeMenu->addAction(QString::fromStdString(Language().Translate(Names[Tag])));
    A->setCheckable(true);
    A->setData(Tag);
    Group->addAction(A);
    connect(A, &QAction::triggered, this, [this, Tag] { SetMode(TUsageChartMode(Tag)); });
  }
}

// Defined here because the header only declares QMenu, and the unique_ptr needs the whole type to
// delete it.
TUsageTimeChart::~TUsageTimeChart() = default;

// Appends without repainting, so a caller can add many points before it asks for one update.
void TUsageTimeChart::AddPoint(uint64_t Received, uint64_t Sent, const std::string& Label) {
  FPoints.push_back(TUsageDataPoint{Label, Received, Sent});
}

// The hit rectangles and the hot index refer to points by number, so they go together with the
// points.
void TUsageTimeChart::Clear() {
  FPoints.clear();
  FHitRects.clear();
  SetHotIndex(-1);
  update();
}

void TUsageTimeChart::ReversePoints() { std::reverse(FPoints.begin(), FPoints.end()); }

// The new mode is stored before OnModeChange runs, so the handler already reads it from Mode().
// SetSeries gets 1 for received alone, 2 for sent alone and 0 when both are shown.
void TUsageTimeChart::SetMode(TUsageChartMode Mode) {
  if (Mode == FMode) return;
  FMode = Mode;
  SetSeries(Mode == TUsageChartMode::Received ? 1 : Mode == TUsageChartMode::Sent ? 2 : 0);
  update();
  if (OnModeChange) OnModeChange(*this);
}

// The pointer leads into FPoints and holds only until the points are next added to, reordered or
// cleared. An index past the end gives null, as does -1.
const TUsageDataPoint* TUsageTimeChart::GetHotPoint() const {
  const int I = HotIndex();
  return I >= 0 && size_t(I) < FPoints.size() ? &FPoints[size_t(I)] : nullptr;
}

// The value that decides how high the scale must reach. For 300 received and 100 sent it is 400
// stacked, as the bars pile up, but 300 mirrored, as each direction has a half to itself.
uint64_t TUsageTimeChart::ValueOf(const TUsageDataPoint& P) const {
  switch (FMode) {
    case TUsageChartMode::Stacked: return P.Total();
    case TUsageChartMode::Mirrored: return std::max(P.Received, P.Sent);
    case TUsageChartMode::Received: return P.Received;
    case TUsageChartMode::Sent: return P.Sent;
  }
  return 0;
}

// Unlike ValueOf, the mirrored mode counts both directions here: 300 received and 100 sent add 400
// to the sum, not 300.
uint64_t TUsageTimeChart::GetTotal() const {
  uint64_t Sum = 0;
  for (const TUsageDataPoint& P : FPoints) {
    const uint64_t V = FMode == TUsageChartMode::Received ? P.Received
                       : FMode == TUsageChartMode::Sent   ? P.Sent
                                                          : P.Total();
    Sum = SaturatingAdd(Sum, V);
  }
  return Sum;
}

// Without a scale each height is 0. The clamp works on the double, before the conversion, so a
// huge quotient cannot overflow the int, and a negative Limit counts as 0. At 20 units a pixel,
// 1000 gives 50 rows.
int TUsageTimeChart::HeightOf(uint64_t Value, int Limit) const {
  if (FBytesPerPixel <= 0) return 0;
  const double H = std::nearbyint(double(Value) / FBytesPerPixel);
  return int(std::clamp(H, 0.0, double(std::max(Limit, 0))));
}

// Works out the steps, the range and the plot's edges for the current mode, from FCharHeight,
// which Draw sets first. False means there is nothing to draw: all values are zero or the picture
// is too small.
bool TUsageTimeChart::ComputeScale() {
  uint64_t Max = 0;
  for (const TUsageDataPoint& P : FPoints) Max = std::max(Max, ValueOf(P));
  if (Max == 0) return false;
  const int W = FBitmap.Width(), H = FBitmap.Height();
  // The strip under the base line holds one line of the font as the font
  // itself measures it, with a little air above and below.
  const int Strip = LabelGap() + FCharHeight + Px(2);
  // The same height as FBottom - FTop further down; the two must stay equal, or the bars and the
  // grid would use different scales.
  int Avail = H - Px(10) - Strip;
  if (Avail <= 0) return false;
  if (FMode == TUsageChartMode::Mirrored) Avail /= 2;
  const TAxisSteps S = CalcAxisSteps(Max, Avail, FCharHeight);
  FStep = S.StepValue;
  FStepCount = S.StepCount;
  // Counts are whole: a maximum below the rows there is room for (a ping
  // of a millisecond or two) gets a step of one instead of none.
  if (FStep == 0 && FStepCount > 0 && Max < FStepCount) {
    // With a maximum of 2 and room for 4 rows, this gives two rows one apart and a range of 2.
    FStep = 1;
    FStepCount = Max;
  }
  if (FStep != 0) {
    // The product is taken in 128 bits, as step times count can pass 64 bits and would wrap to a
    // small range; it is capped instead.
    const unsigned __int128 Range = (unsigned __int128)FStep * FStepCount;
    FRange = Range > UINT64_MAX ? UINT64_MAX : uint64_t(Range);
  } else {
    // Without a step DrawGrid leaves out the value lines and their labels, and the highest value
    // fills the plot.
    FRange = Max;
  }
  if (FRange == 0) return false;
  FLabelWidth = TextWidth(FormatValue(FRange));
  FLeft = Px(10) + FLabelWidth + Px(6);
  FRight = W - Px(10);
  FTop = Px(10);
  FBottom = H - Strip;
  if (FRight <= FLeft || FBottom <= FTop) return false;
  // Mirrored, Avail is one half's height, so the range fills each half. A range of 4000 over 200
  // rows makes 20 per pixel.
  FBytesPerPixel = double(FRange) / Avail;
  return true;
}

void TUsageTimeChart::DrawGrid() {
  const uint64_t Base = DecimalBase ? 1000 : 1024;
  struct TLabel {
    int Y;
    uint64_t Value;
  };
  // Labels are gathered while the lines are blended and written afterwards in one run, which
  // EndTexts closes.
  std::vector<TLabel> Labels;
  if (FStep != 0 && FStepCount != 0) {
    const double Count = double(FStepCount);
    if (FMode == TUsageChartMode::Mirrored) {
      const int M = (FTop + FBottom) / 2, Half = (FBottom - FTop) / 2;
      FFiller.BlendHorizLine(FLeft, FRight - 1, M, TextColor, 160);
      for (uint64_t I = 1; I <= FStepCount; ++I) {
        // With FTop 10, FBottom 210 and four steps, M is 110 and Half 100: the first step lies 25
        // rows away, at 85 and 135. Both lines carry the same positive value.
        const int D = int(std::lround(Half / Count * double(I)));
        FFiller.BlendDottedHorizLine(FLeft, FRight - 1, M - D, TextColor, 80);
        FFiller.BlendDottedHorizLine(FLeft, FRight - 1, M + D, TextColor, 80);
        Labels.push_back({M - D, FStep * I});
        Labels.push_back({M + D, FStep * I});
      }
    } else {
      for (uint64_t I = 1; I <= FStepCount; ++I) {
        // Each line is placed from its own number, so rounding does not add up: four steps over
        // 203 rows lie 51, 102, 152 and 203 above the base.
        const int Y = FBottom - int(std::lround((FBottom - FTop) / Count * double(I)));
        FFiller.BlendDottedHorizLine(FLeft, FRight - 1, Y, TextColor, 80);
        Labels.push_back({Y, FStep * I});
      }
    }
  }
  FFiller.BlendHorizLine(FLeft, FRight - 1, FBottom, TextColor, 255);
  for (const TLabel& L : Labels)
    DrawText(Px(10), L.Y - FCharHeight / 2, FormatValue(DecimalToUnitBase(L.Value, Base)), TextColor);
  EndTexts();
}

// Needs at least one point and a computed scale, which Draw ensures. A plot 700 wide with 7 points
// has slots of 100 and bars of 70, with 15 free on either side; columns left over by the division
// stay empty at the right.
void TUsageTimeChart::DrawBars() {
  const int Count = int(FPoints.size());
  const int Slot = std::max(1, (FRight - FLeft) / Count);
  const int Bar = std::max(1, int(std::lround(Slot * 0.7)));
  const int Edge = std::max(1, Px(1));
  const int Mid = (FTop + FBottom) / 2;
  const int Full = FBottom - FTop, Half = (FBottom - FTop) / 2;
  FHitRects.resize(FPoints.size());
  // A segment from Y1 down to Y2 (Y1 above), its edge line at the top or
  // at the bottom.
  auto Segment = [&](int X, int Y1, int Y2, Platform::TColor Color, bool EdgeAtTop) {
    // A height of zero draws nothing, not even the edge line.
    if (Y2 <= Y1) return;
    FFiller.BlendRect(X, Y1, X + Bar, Y2, Color, 50);
    const int E1 = EdgeAtTop ? Y1 : Y2 - Edge;
    FFiller.BlendRect(X, E1, X + Bar, E1 + Edge, Color, 200);
  };
  for (int I = 0; I < Count; ++I) {
    const TUsageDataPoint& P = FPoints[size_t(I)];
    const int X = FLeft + Slot * I + (Slot - Bar) / 2;
    // The range takes in the gaps beside the bar, so the pointer need not be on the bar itself: a
    // slot of 100 answers over its full width.
    FHitRects[size_t(I)] = {X - (Slot - Bar) / 2, X + Bar + (Slot - Bar) / 2};
    const bool RecvFirst = ReceivedFirst();
    const uint64_t First = RecvFirst ? P.Received : P.Sent, Second = RecvFirst ? P.Sent : P.Received;
    const Platform::TColor FirstColor = RecvFirst ? RecvColor : SendColor;
    const Platform::TColor SecondColor = RecvFirst ? SendColor : RecvColor;
    switch (FMode) {
      case TUsageChartMode::Stacked: {
        const int H1 = HeightOf(First, Full);
        // The second part gets only the rows the first left. Two values of 49.5 rows in a plot of
        // 99 would round to 50 each; the limit cuts the second to 49.
        const int H2 = HeightOf(Second, Full - H1);
        Segment(X, FBottom - H1, FBottom, FirstColor, true);
        Segment(X, FBottom - H1 - H2, FBottom - H1, SecondColor, true);
        break;
      }
      case TUsageChartMode::Mirrored: {
        // Each half keeps h rows off the middle line, so that a value of
        // the whole range puts its outer edge on the outermost grid line
        // of its half, below as above.
        Segment(X, Mid - HeightOf(First, Half), Mid, FirstColor, true);
        Segment(X, Mid + 1, Mid + 1 + HeightOf(Second, Half), SecondColor, false);
        break;
      }
      case TUsageChartMode::Received: Segment(X, FBottom - HeightOf(P.Received, Full), FBottom, RecvColor, true); break;
      case TUsageChartMode::Sent: Segment(X, FBottom - HeightOf(P.Sent, Full), FBottom, SendColor, true); break;
    }
  }
  DrawLabels(Slot, [&](int I) { return FLeft + Slot * I + Slot / 2; });
}

void TUsageTimeChart::DrawLabels(double Slot, const std::function<int(int)>& CentreOf) {
  // Stays 0 when no labels are drawn, which LabelEvery() then reports.
  FLabelEvery = 0;
  const int Count = int(FPoints.size());
  // Every n-th point gets its label, n the fewest slots that hold the
  // widest label with some space; each label then takes only the width of
  // its own text, so one moved in from the picture's edge still fits
  // beside the one before wherever the texts do.
  const int Space = Px(8);
  int Widest = 0;
  for (const TUsageDataPoint& P : FPoints) Widest = std::max(Widest, TextWidth(P.Label));
  if (Count == 0 || Widest == 0 || Slot <= 0 || Widest + Space > FBitmap.Width()) return;
  // A widest label of 52 with 8 of space over slots of 20 gives every third point. The tiny
  // subtraction keeps a quotient that should be exactly 3 from being rounded up to 4.
  FLabelEvery = std::max(1, int(std::ceil(double(Widest + Space) / Slot - 1e-9)));
  const int Top = FBottom + LabelGap();
  int Taken = 0;  // right of the last label
  for (int I = 0; I < Count; I += FLabelEvery) {
    const std::string& Label = FPoints[size_t(I)].Label;
    const int Width = TextWidth(Label) + Space;
    // Centred under its point, moved in from the picture's edges.
    const int X1 = std::clamp(CentreOf(I) - Width / 2, 0, std::max(0, FBitmap.Width() - Width));
    // A label moved in from the left edge can reach into the next one's room. With widths of 60
    // and centres at 26 and 86, the first moves to 0 and ends at 60; the second would begin at 56
    // and is left out.
    if (X1 < Taken) continue;
    DrawTextIn(X1, Top, X1 + Width, Top + FCharHeight, Label, TextColor, Qt::AlignHCenter | Qt::AlignVCenter);
    Taken = X1 + Width;
  }
  EndTexts();
}

// Reads the edges and scale of the last Draw, so it is empty when that drew no plot.
std::vector<TUsageSeries> TUsageTimeChart::LineSeries() const {
  std::vector<TUsageSeries> Result;
  const int Count = int(FPoints.size());
  if (Count == 0 || FRight <= FLeft) return Result;
  const int Mid = (FTop + FBottom) / 2;
  const int Full = FBottom - FTop, Half = (FBottom - FTop) / 2;
  auto Series = [&](bool Received, int Base, bool Up, int Limit) {
    TUsageSeries S;
    S.Base = Base;
    S.Color = Received ? RecvColor : SendColor;
    S.Points.resize(size_t(Count));
    for (int I = 0; I < Count; ++I) {
      const TUsageDataPoint& P = FPoints[size_t(I)];
      const int H = HeightOf(Received ? P.Received : P.Sent, Limit);
      // HitTest and the labels in DrawLines place points by the same formula; change all three
      // together, or the pointer and dates would miss the points.
      S.Points[size_t(I)] = {double(FLeft + int(std::lround(double(FRight - FLeft) / Count * (I + 0.5)))),
                             double(Up ? Base - H : Base + H)};
    }
    Result.push_back(std::move(S));
  };
  switch (FMode) {
    case TUsageChartMode::Stacked:
      // As lines, both series start from the base line and overlap; they are not piled up as the
      // bars are.
      Series(true, FBottom, true, Full);
      Series(false, FBottom, true, Full);
      break;
    case TUsageChartMode::Mirrored:
      // The display order decides which direction points up; received is still drawn first.
      Series(true, Mid, ReceivedFirst(), Half);
      Series(false, Mid, !ReceivedFirst(), Half);
      break;
    case TUsageChartMode::Received: Series(true, FBottom, true, Full); break;
    case TUsageChartMode::Sent: Series(false, FBottom, true, Full); break;
  }
  return Result;
}

void TUsageTimeChart::DrawLines() {
  for (const TUsageSeries& S : LineSeries()) {
    FFiller.FillUnder(S.Points, S.Base, S.Color, 50);
    FFiller.StrokePolyline(S.Points, LineWidth(), S.Color, 200);
  }
  // Fifteen months of days are lines: the dates under them say where
  // each stretch lies.
  const int Count = int(FPoints.size());
  const double Step = double(FRight - FLeft) / Count;
  DrawLabels(Step, [&](int I) { return FLeft + int(std::lround(Step * (I + 0.5))); });
}

void TUsageTimeChart::DrawModeIcon() {
  // Emptied first, so an icon that is not drawn cannot be clicked.
  FModeIconRect = QRect();
  const int Size = Px(IconPixels);
  if (!ShowModeIcon || FBitmap.Width() < 4 * Size) return;
  const int Right = FBitmap.Width() - Px(10), Top = Px(10) / 2;
  FModeIconRect = QRect(Right - Size, Top, Size, Size);
  const bool Stacked = FMode == TUsageChartMode::Stacked || FMode == TUsageChartMode::Mirrored;
  // The picture is rendered again only when its size or kind changes. The first call always
  // renders, as an empty image has width 0.
  if (FIcon.width() != Size || FIconStacked != Stacked) {
    FIcon = QImage(Size, Size, QImage::Format_ARGB32_Premultiplied);
    FIcon.fill(Qt::transparent);
    QPainter P(&FIcon);
    Platform::SVGRenderer().Draw(P, Stacked ? Artwork::UsageStackedSvg() : Artwork::UsageRegularSvg(),
                                 QRect(0, 0, Size, Size), 1.0, false);
    FIconStacked = Stacked;
  }
  Painter().drawImage(FModeIconRect.topLeft(), FIcon);
  EndTexts();
}

// Clears the old layout, then computes the scale before anything that depends on it. The icon and
// the hover box come last, so they lie over the plot.
void TUsageTimeChart::Draw() {
  FHitRects.clear();
  FUseLines = false;
  FModeIconRect = QRect();
  FLeft = FTop = FRight = FBottom = 0;
  if (FPoints.empty()) return;
  FCharHeight = CharHeight();
  if (!ComputeScale()) {
    // ComputeScale may have set the edges before it gave up; zeros make HitTest and LineSeries
    // find nothing.
    FLeft = FTop = FRight = FBottom = 0;
    return;
  }
  DrawGrid();
  const int Count = int(FPoints.size());
  // At a scale of 1, a plot 700 wide shows 50 points as bars, 14 pixels each, and 51 as lines. A
  // single point is always a bar, as a line needs two.
  FUseLines = Count >= 2 && double(FRight - FLeft) / Count < Px(LineSlotPixels);
  if (FUseLines)
    DrawLines();
  else
    DrawBars();
  DrawModeIcon();
  DrawHoverBox();
}

// Takes device pixels and gives -1 for no point. Lines answer with the point nearest in x,
// whatever the height, and the earlier one on a tie; bars answer by their slots.
int TUsageTimeChart::HitTest(int X, int Y) const {
  if (FPoints.empty() || FRight <= FLeft || X < FLeft || X >= FRight || Y < FTop || Y > FBottom) return -1;
  const int Count = int(FPoints.size());
  if (FUseLines) {
    int Best = -1;
    double BestDistance = 0;
    for (int I = 0; I < Count; ++I) {
      const double PX = FLeft + std::lround(double(FRight - FLeft) / Count * (I + 0.5));
      const double D = std::abs(PX - X);
      if (Best < 0 || D < BestDistance) {
        Best = I;
        BestDistance = D;
      }
    }
    return Best;
  }
  for (size_t I = 0; I < FHitRects.size(); ++I)
    if (X >= FHitRects[I].X1 && X < FHitRects[I].X2) return int(I);
  return -1;
}

void TUsageTimeChart::mouseReleaseEvent(QMouseEvent* Event) {
  const QPoint Pos = Event->position().toPoint();
  const double S = devicePixelRatioF();
  // Qt gives the position in logical pixels while the icon's rectangle is in device pixels: at a
  // ratio of 1.5, x 100 becomes 150. The menu below is placed with the logical position.
  const QPoint Device(int(std::lround(Pos.x() * S)), int(std::lround(Pos.y() * S)));
  if (Event->button() == Qt::LeftButton && !FModeIconRect.isEmpty() && FModeIconRect.contains(Device)) {
    // The check marks are set on each opening, as SetMode can also be called from elsewhere.
    for (QAction* A : FModeMenu->actions()) A->setChecked(A->data().toInt() == int(FMode));
    FModeMenu->popup(mapToGlobal(Pos + QPoint(0, 4)));
    return;
  }
  TUsageChartBase::mouseReleaseEvent(Event);
}

}  // namespace Meterix
