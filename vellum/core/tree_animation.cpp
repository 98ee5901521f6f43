// The toggle animation: when a node opens or closes on screen, the rows
// below it slide by the height of its children instead of jumping.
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

}  // namespace Vellum
