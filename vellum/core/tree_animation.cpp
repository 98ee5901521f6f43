// The toggle animation: when a node opens or closes on screen, the rows
// below it slide by the height of its children instead of jumping; and
// animated scrolling: bringing a node or column into view, or setting the
// offsets, glides to the new offsets instead of jumping.
//
// The steps run on the program's tick.  Each step moves the rows by the
// share of the whole distance that is due by now, so a slow step makes the
// next one longer and the last one lands when the duration is over; the
// strip a step uncovers is painted before the next step starts.
#include <algorithm>
#include <chrono>
#include <thread>

#include "core/system/tick_count.h"
#include "vellum/core/vellum_tree.h"

namespace Vellum {

bool TBaseVellumTree::ToggleAnimationWanted(PVellumNode Node) {
  if (!FOptions->AnimationOptions().Contains(toAnimatedToggle) || FUpdateCount > 0 || FAnimationDuration == 0 ||
      !HandleAllocated() || TreeStates().Intersects({tsExpanding, tsCollapsing}) || Node->ChildCount == 0)
    return false;
  const TRect Row = GetDisplayRect(Node);
  // Only a row on screen with room below it has anything to slide.
  return Row.Height() > 0 && Row.Bottom < ClientHeight() && Row.Bottom >= HeaderStripHeight();
}

void TBaseVellumTree::AnimateToggle(PVellumNode Node, bool Expanding, uint64_t Band) {
  const TRect Row = GetDisplayRect(Node);
  const int32_t Top = std::max(Row.Bottom, HeaderStripHeight()), Bottom = ClientHeight();
  if (Top >= Bottom || Band == 0) return;
  // Nothing moves further than the area shows.
  const int64_t Total = std::min<int64_t>(int64_t(std::min<uint64_t>(Band, INT32_MAX)), Bottom - Top);
  const TRect Area{0, Top, ClientWidth(), Bottom};
  const uint64_t Duration = FAnimationDuration;
  const uint64_t Start = Meterix::GetTickCount64();
  int64_t Done = 0;
  while (Done < Total) {
    const uint64_t Elapsed = Meterix::GetTickCount64() - Start;
    const int64_t Due = Elapsed >= Duration ? Total : Total * int64_t(Elapsed) / int64_t(Duration);
    const int64_t Step = Due - Done;
    if (Step <= 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      continue;
    }
    const int32_t Delta = int32_t(Expanding ? Step : -Step);
    if (!FHost->ScrollClientArea(0, Delta, Area)) return;
    // The strip the step uncovered: above the moved rows when opening,
    // at the bottom when closing.
    FHost->InvalidateRect(Expanding ? TRect{0, Top, Area.Right, int32_t(Top + Step)}
                                    : TRect{0, int32_t(Bottom - Step), Area.Right, Bottom});
    FHost->UpdateNow();
    Done += Step;
  }
}

bool TBaseVellumTree::ScrollAnimationWanted() const {
  // Only a visible window that is not already moving by other means:
  // the thumb and the wheel follow the hand, toggling slides on its own.
  return FOptions->AnimationOptions().Contains(toAnimatedToggle) && FAnimationDuration > 0 && FUpdateCount == 0 &&
         HandleAllocated() &&
         !TreeStates().Intersects({tsToggling, tsExpanding, tsCollapsing, tsThumbTracking, tsWheelScrolling, tsPainting});
}

// Both directions advance by their share of the whole distance that is
// due by now, so the horizontal part follows the vertical one at their
// ratio with no rounding lost between steps, a late step catches up, and
// the last step lands on the target when the duration is over.  Every
// step moves the window's pixels through DoSetOffsetXY and paints what it
// uncovered before the next one.
bool TBaseVellumTree::ScrollAnimated(TPoint Target) {
  const int32_t X = std::clamp(Target.X, MinOffsetX(), 0);
  const int32_t Y = std::clamp(Target.Y, MinOffsetY(), 0);
  if (X == FOffsetX && Y == FOffsetY) return false;
  if (!ScrollAnimationWanted()) return DoSetOffsetXY({X, Y});
  const int64_t StartX = FOffsetX, StartY = FOffsetY;
  const int64_t TotalX = X - StartX, TotalY = Y - StartY;
  const uint64_t Duration = FAnimationDuration;
  // Paint what is pending first, so that the steps move a finished picture.
  FHost->UpdateNow();
  const uint64_t Start = Meterix::GetTickCount64();
  for (;;) {
    const uint64_t Elapsed = Meterix::GetTickCount64() - Start;
    const bool Last = Elapsed >= Duration;
    const int64_t DueX = Last ? TotalX : TotalX * int64_t(Elapsed) / int64_t(Duration);
    const int64_t DueY = Last ? TotalY : TotalY * int64_t(Elapsed) / int64_t(Duration);
    const int32_t NextX = int32_t(StartX + DueX), NextY = int32_t(StartY + DueY);
    if (NextX != FOffsetX || NextY != FOffsetY) {
      // A handler may have moved the view or the content may have shrunk:
      // then the animation has nothing more to follow.
      const int32_t BeforeX = FOffsetX, BeforeY = FOffsetY;
      if (!DoSetOffsetXY({NextX, NextY}) || (FOffsetX == BeforeX && FOffsetY == BeforeY)) break;
      FHost->UpdateNow();
    } else if (!Last) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (Last || !HandleAllocated()) break;
  }
  return FOffsetX != StartX || FOffsetY != StartY;
}

}  // namespace Vellum
