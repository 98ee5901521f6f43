// A window for trees under test: a clock that only moves when the test says
// so and fires the tree's timers in due order, text metrics of a fixed
// advance per code point, and a record of everything the tree asked the
// window to do.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/os/locale_info.h"
#include "vellum/core/vellum_host.h"
#include "vellum/core/vellum_tree.h"

namespace Vellum::Testing {

class TFakeVellumHost : public TVellumHost {
 public:
  struct TTimer {
    uint32_t Interval = 0;
    uint64_t Due = 0;
  };

  TBaseVellumTree* Tree = nullptr;
  bool Exists = true;
  bool HasFocus = false;
  TSize Client{200, 100};
  int32_t Ppi = 96;
  double Scale = 1.0;
  int32_t Advance = 7;
  int32_t LineHeight = 15;

  uint64_t Now = 0;
  std::map<uint32_t, TTimer> Timers;  // the running ones, one per id
  uint32_t TimerStarts = 0;
  uint32_t FullInvalidations = 0;
  uint32_t FrameInvalidations = 0;
  uint32_t Recreations = 0;
  std::vector<TRect> InvalidatedRects;
  std::vector<bool> RedrawSwitches;
  std::vector<TVellumScrollInfo> VerticalScrollInfos;
  std::vector<TVellumScrollInfo> HorizontalScrollInfos;
  // A window that can shift its content records each shift and answers
  // true; by default it cannot, as a window that does not exist yet.
  bool CanShift = false;
  struct TShift {
    int32_t DeltaX, DeltaY;
    TRect Area;
  };
  std::vector<TShift> Shifts;
  bool Rtl = false;
  bool IsEnabled = true;

  // input
  bool Captured = false;
  TCursor Cursor = crDefault;
  TShiftState Buttons;
  TPoint Mouse{-1, -1};
  int32_t Threshold = 4;
  int32_t WheelLines = 3;
  uint32_t Beeps = 0;
  std::vector<std::pair<TVellumPopupMenu*, TPoint>> Popups;
  bool HintShown = false;
  TRect HintRect;
  std::string HintText;

  void SetMouseCapture(bool On) override { Captured = On; }
  // Releases sent to the tree as a window would (the end of a drag).
  std::vector<std::pair<TMouseButton, TPoint>> SentReleases;
  bool SendMouseUp(TMouseButton Button, TPoint ClientPoint) override {
    SentReleases.emplace_back(Button, ClientPoint);
    if (Tree) Tree->MouseUp(Button, {}, ClientPoint);
    return Tree != nullptr;
  }
  void SetCursor(TCursor Value) override { Cursor = Value; }
  TShiftState PhysicalMouseButtons() const override { return Buttons; }
  TPoint CursorPosition() const override { return Mouse; }
  int32_t DragThreshold() const override { return Threshold; }
  int32_t WheelScrollLines() const override { return WheelLines; }
  void Beep() override { ++Beeps; }
  void PopupMenu(TVellumPopupMenu* Menu, TPoint ClientPoint) override { Popups.emplace_back(Menu, ClientPoint); }
  void ShowHintWindow(const TRect& R, const std::string& Text) override {
    HintShown = true;
    HintDrawn = false;
    HintRect = R;
    HintText = Text;
  }
  // Whether the showing hint is an owner-drawn one (no text of its own).
  bool HintDrawn = false;
  bool ShowDrawnHintWindow(const TRect& R) override {
    HintShown = true;
    HintDrawn = true;
    HintRect = R;
    HintText.clear();
    return true;
  }
  void HideHintWindow() override { HintShown = false; }

  bool WindowExists() const override { return Exists; }
  TSize ClientSize() const override { return Client; }
  bool Focused() const override { return HasFocus; }
  void InvalidateRect(const TRect& R) override { InvalidatedRects.push_back(R); }
  void InvalidateAll() override { ++FullInvalidations; }
  void InvalidateFrame() override { ++FrameInvalidations; }
  uint32_t UpdatesNow = 0;
  void UpdateNow() override { ++UpdatesNow; }
  void SetRedraw(bool On) override { RedrawSwitches.push_back(On); }
  void RecreateWindow() override { ++Recreations; }
  void SetScrollInfo(TVellumScrollBar Bar, const TVellumScrollInfo& Info) override {
    (Bar == sbVertical ? VerticalScrollInfos : HorizontalScrollInfos).push_back(Info);
  }
  void StartTimer(TVellumTimerId Id, uint32_t IntervalMs) override {
    ++TimerStarts;
    Timers[Id] = TTimer{IntervalMs, Now + IntervalMs};
  }
  void StopTimer(TVellumTimerId Id) override { Timers.erase(Id); }
  bool ScrollClientArea(int32_t DeltaX, int32_t DeltaY, const TRect& Area) override {
    if (CanShift) Shifts.push_back({DeltaX, DeltaY, Area});
    return CanShift;
  }
  bool RightToLeft() const override { return Rtl; }
  bool Enabled() const override { return IsEnabled; }
  int32_t FontPixelsPerInch() const override { return Ppi; }
  double CanvasScale() const override { return Scale; }
  // Outside text may be invalid UTF-8: each bad byte counts as one code
  // point, as the program's lenient decoding reads it.  A font with a
  // height advances half of it per code point and is that high, so a font
  // change shows in the widths and heights; the tree's default font
  // (height 0) advances Advance and is LineHeight high.
  TSize TextExtent(std::string_view Utf8, const TVellumFont& Font) const override {
    const auto CodePoints = static_cast<int32_t>(Meterix::Platform::DecodeUtf8Lenient(Utf8).size());
    return {CodePoints * (Font.Height > 0 ? Font.Height / 2 : Advance), Font.Height > 0 ? Font.Height : LineHeight};
  }

  // Moves the clock by Ms, firing every timer that falls due on the way, in
  // order; a timer keeps firing every interval until it is stopped, as a
  // window timer does.
  void AdvanceClock(uint64_t Ms) {
    const uint64_t Target = Now + Ms;
    for (;;) {
      auto Next = Timers.end();
      for (auto It = Timers.begin(); It != Timers.end(); ++It)
        if (It->second.Due <= Target && (Next == Timers.end() || It->second.Due < Next->second.Due)) Next = It;
      if (Next == Timers.end()) break;
      Now = Next->second.Due;
      const uint32_t Id = Next->first;
      Next->second.Due = Now + (Next->second.Interval ? Next->second.Interval : 1);
      if (Tree) Tree->TimerExpired(Id);
    }
    Now = Target;
  }
};

}  // namespace Vellum::Testing
