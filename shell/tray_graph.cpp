// Drawing of the tray icon's pictures; see tray_graph.h.
#include "shell/tray_graph.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "core/settings/settings.h"
#include "platform/graphics/svg_image.h"
#include "shell/tray_artwork.h"
#include "shell/tray_icon.h"

namespace Meterix {

namespace {

int MeanSamples() { return Settings().Hidden().MeanSamples; }

// Heights are rounded half to even, as the rest of the program rounds.
int ScaledHeight(int Available, uint64_t Value, uint64_t Scale) {
  // Scale must not be 0, and GetScale never returns 0. With 13 rows, a value at half the scale
  // gives 6.5, which rounds to 6; with 15 rows 7.5 rounds to 8.
  const double H = std::nearbyint(double(Available) * double(Value) / double(Scale));
  // Compared as a double before the cast, because a rate far above a fixed scale could exceed the
  // range of int.
  return H >= double(Available) ? Available : int(H);
}

}  // namespace

uint64_t TTrayGraph::GetScale(uint64_t Peak) {
  const TSettings& S = Settings();
  if (S.FixedScale) {
    // A negative fixed value is as unset as 0: it cannot fill anything.
    const int64_t Fixed = S.GetGraphScaleBytes();
    // A fixed scale ignores Peak, so faster rates are cut off at full height by ScaledHeight.
    if (Fixed > 0) return uint64_t(Fixed);
  }
  const bool Bits = S.DisplayUnit == 1;
  const uint64_t Base = Bits ? 1000 : 1024;
  const uint64_t Divisor = Bits ? 8 : 1;
  const int Format = S.DisplayFormat;
  if (Format >= 1 && Format <= 3) {
    uint64_t Unit = 1;
    for (int I = 0; I < Format; ++I) Unit *= Base;
    // The display unit is the least scale, so slight traffic does not fill the icon. Format 2 in
    // bits gives 1000 * 1000 / 8 = 125000 bytes per second; in bytes it gives 1048576. A higher
    // peak replaces either.
    return std::max(Unit / Divisor, Peak);
  }
  return std::max<uint64_t>(1024, Peak);
}

void TTrayGraph::ScaleHeights(int Available, uint64_t Received, uint64_t Sent, int& ReceivedHeight,
                              int& SentHeight) const {
  const int Mean = MeanSamples();
  // The scales come from the copies the last Draw took, so a call before any Draw does not see the
  // caller's histories.
  ReceivedHeight = ScaledHeight(Available, Received, GetScale(InData.Peak(Mean)));
  SentHeight = ScaledHeight(Available, Sent, GetScale(OutData.Peak(Mean)));
}

void TTrayGraph::Draw(const TRateHistory& Received, const TRateHistory& Sent) {
  Draw(Received, Sent, Settings().GraphIconKind.Get());
}

void TTrayGraph::Draw(const TRateHistory& Received, const TRateHistory& Sent, int GraphIconKind) {
  // The histogram needs one sample per column and the mean needs its own span, so the longer wins:
  // a width of 24 with a mean of 10 keeps 24.
  const int32_t Kept = std::clamp(std::max(FBitmap.Width(), MeanSamples()), 1, TRateHistory::Capacity);
  for (auto [To, From] : {std::pair{&InData, &Received}, std::pair{&OutData, &Sent}}) {
    for (int32_t I = 0; I < Kept; ++I) To->SetSample(I, From->GetSample(I));
    // Clears what a longer earlier draw left behind: going from 48 samples to 24 zeroes 24 to 47.
    // FKept must still hold the old number here, so it is updated after the loop.
    for (int32_t I = Kept; I < FKept; ++I) To->SetSample(I, 0);
    // Count is taken over whole and may exceed Kept; the samples from Kept onwards are zero.
    To->Count = From->Count;
    To->TotalPushes = From->TotalPushes;
  }
  FKept = Kept;
  switch (GraphIconKind) {
    case 3:
      DrawHistogram();
      break;
    case 4:
      DrawLevelBars(2);
      break;
    case 5:
      DrawLevelBars(1);
      break;
    // The picture stays as it was, but InData and OutData have already been renewed.
    default:
      break;
  }
}

void TTrayGraph::DrawHistogram() {
  const TSettings& S = Settings();
  const int W = FBitmap.Width(), H = FBitmap.Height();
  if (W < 3 || H < 3) return;
  const TColor Back = S.BackColor, Text = S.TextColor, Recv = S.RecvColor, Send = S.SendColor;
  FBitmap.Rectangle(0, 0, W, H, Text, Back);
  // One row under the top frame line stays free. With H = 16 a full bar has 13 rows, from row 14
  // up to row 2.
  const int Available = (H - 2) - 1;
  const int Base = H - 2;
  // A bar of height h stands on row H - 2 and covers h rows upwards.
  auto Bar = [&](int X, int Height, TColor Color) {
    if (Height > 0) FBitmap.VertLine(X, Base, Base - Height + 1, Color);
  };
  // Every column is drawn against the same two scales: each is the peak of
  // the mean's seconds, worked out once a picture, not once a column.
  const int Mean = MeanSamples();
  const uint64_t InScale = GetScale(InData.Peak(Mean)), OutScale = GetScale(OutData.Peak(Mean));
  for (int X = W - 2; X >= 1; --X) {
    const int I = W - 2 - X;  // column W - 2 is the newest second
    // On an icon wider than the history, the columns further left stay empty.
    if (I >= TRateHistory::Capacity) break;
    const uint64_t In = InData.GetSample(I), Out = OutData.GetSample(I);
    const int RecvHeight = ScaledHeight(Available, In, InScale), SentHeight = ScaledHeight(Available, Out, OutScale);
    // The taller bar goes first and the shorter over it; the other way round the shorter would be
    // hidden.
    if (RecvHeight > SentHeight) {
      Bar(X, RecvHeight, Recv);
      Bar(X, SentHeight, Send);
    } else if (SentHeight > RecvHeight) {
      Bar(X, SentHeight, Send);
      Bar(X, RecvHeight, Recv);
    } else if (RecvHeight > 0) {
      // Equal heights share one bar, coloured by the larger raw rate. Each direction has its own
      // scale, so equal heights need not mean equal rates; only a true tie takes the text colour.
      Bar(X, RecvHeight, In > Out ? Recv : Out > In ? Send : Text);
    }
  }
}

void TTrayGraph::DrawLevelBars(int Thickness) {
  const TSettings& S = Settings();
  const int W = FBitmap.Width(), H = FBitmap.Height();
  if (W < 3 || H < 3) return;
  const TColor Back = S.BackColor, Text = S.TextColor, Recv = S.RecvColor, Send = S.SendColor;
  FBitmap.Rectangle(0, 0, W, H, Text, Back);
  const int Left = 2, Top = 2, Right = W - 2, Bottom = H - 2;
  const int Pitch = Thickness + 1;  // t pixels of bar, one of gap
  // With H = 16 and a thickness of 2 the pitch is 3, and 12 / 3 gives 4 slots; a thickness of 1
  // gives 6.
  const int Slots = std::max(Bottom - Top, 0) / Pitch;
  const int Mean = MeanSamples();
  const int64_t InAverage = InData.Average(Mean), OutAverage = OutData.Average(Mean);
  int RecvCount = 0, SentCount = 0;
  // Passing Slots as the available height makes the results counts of bars instead of pixels. A
  // negative average is raised to 0 first, since as unsigned it would wrap to a huge rate and fill
  // the stack.
  ScaleHeights(Slots, uint64_t(std::max<int64_t>(InAverage, 0)), uint64_t(std::max<int64_t>(OutAverage, 0)),
               RecvCount, SentCount);
  const int Length = (W - 6) / 2;
  const bool SentRight = S.DisplayOrder == 0;
  // A level is a block filled and outlined in one colour; with a one-pixel
  // outline that is a plain fill.
  auto Stack = [&](int Count, bool AtRight, TColor Color) {
    const int X1 = AtRight ? Right - Length - 1 : Left;
    const int X2 = AtRight ? Right : Left + Length;
    for (int J = 0; J < Count; ++J) {
      const int Y2 = Bottom - J * Pitch;
      FBitmap.FillRect(X1, Y2 - Thickness, X2, Y2, Color);
    }
  };
  Stack(SentCount, SentRight, Send);
  Stack(RecvCount, !SentRight, Recv);
}

namespace {

// Draws over what is already there, so it comes last. On a 22 x 22 icon the badge is 11 x 11 at
// (11, 11).
void DrawBadge(Platform::TBitmap32& Target) {
  const int Width = Target.Width(), Height = Target.Height();
  Platform::RenderSvg(TrayArtwork("CLOSE"), Target, Width / 2, Height / 2, Width / 2, Height / 2);
}

}  // namespace

void DrawLogo(Platform::TBitmap32& Target, int Width, int Height, int GraphIconKind, const TTrayIconState& State) {
  const std::string Name = LogoResourceName(GraphIconKind);
  Target.SetSize(Width, Height);
  if (Name.empty() || Target.Empty()) return;
  Platform::RenderSvg(TrayArtwork(Name), Target, 0, 0, Width, Height);
  // Greying comes before the badge, which so keeps its own colours. The monochrome logos are not
  // greyed and show only a device error.
  if (GraphIconKind == 0 && (State.Paused || State.DeviceError || !State.Collecting)) Target.ToGrey();
  if (State.DeviceError) DrawBadge(Target);
}

void RefreshTrayIcon(TCustomTrayIcon& Tray, const TTrayIconState& State) {
  const int Kind = Settings().GraphIconKind;
  if (Kind >= 3) return;
  const TPoint Size = Tray.GetIconSize();
  Platform::TBitmap32 Picture;
  DrawLogo(Picture, Size.X, Size.Y, Kind, State);
  Tray.SetIcon(Picture);
}

void UpdateTrayGraph(TCustomTrayIcon& Tray, TTrayGraph& Graph, const TRateHistory& Received,
                     const TRateHistory& Sent, const TTrayIconState& State) {
  const int Kind = Settings().GraphIconKind;
  // For kinds 0 to 5 exactly one of RefreshTrayIcon and UpdateTrayGraph acts, so a caller may call
  // both without testing the kind.
  if (Kind < 3 || Kind > 5) return;
  const TPoint Size = Tray.GetIconSize();
  // The size is set before drawing because Draw takes the number of samples to keep from the
  // bitmap's width.
  Graph.SetSize(Size.X, Size.Y);
  Graph.Draw(Received, Sent);
  if (!State.DeviceError) {
    Tray.SetIcon(Graph.Bitmap());
    return;
  }
  // The graph keeps its own pixels: the next tick draws on them.
  Platform::TBitmap32 Badged;
  Badged.Assign(Graph.Bitmap());
  DrawBadge(Badged);
  Tray.SetIcon(Badged);
}

}  // namespace Meterix
