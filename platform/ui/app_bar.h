// A window docked along the top or bottom edge of its monitor as a desktop
// toolbar: a dock-type window that reserves its band with
// _NET_WM_STRUT_PARTIAL, so that maximised windows and the work area leave
// it free.
//
// The band is placed inside the struts other docks already hold on that
// edge ("query position"): docked at the bottom above a panel, the window
// sits on the panel's top edge.  Struts are measured from the root
// window's edges, so a monitor edge that is not on the root's edge (a
// monitor with another one below it) cannot be reserved: such a band gets
// no strut at all rather than one that would swallow the other monitor.
//
// Two docked windows of this program on one edge would each see the other
// and swap places for ever; the one with the lower window id keeps the
// edge and the other stacks on it.
//
// When the work area or another dock's strut changes (a panel moved or
// grew) OnPosChanged fires, and the owner docks again; a band that comes
// out the same is not written again, so our own strut change settles.
//
// The window type is read by the window manager when the window is mapped:
// SetPos must first run while the window is unmapped; Remove puts back the
// type the window had, and the caller maps it again.
#pragma once

#include <QRect>
#include <QSize>
#include <array>
#include <cstdint>
#include <functional>
#include <vector>

namespace Meterix::Platform {

class TX11Desktop;

enum class TAppBarEdge : uint8_t { Top = 1, Bottom = 2 };

// _NET_WM_STRUT_PARTIAL's twelve values: left, right, top, bottom, then
// the start and end of each along its edge.
using TStrut = std::array<uint32_t, 12>;

// The band of Height pixels along Edge of Monitor, inside the struts of
// the other docks whose range overlaps the monitor's (root coordinates).
QRect AppBarQueryPos(TAppBarEdge Edge, const QRect& Monitor, int Height, const QSize& Root,
                     const std::vector<TStrut>& Others);
// The strut that reserves Bar; all zero when the monitor's edge is not on
// the root window's edge.
TStrut AppBarStrut(TAppBarEdge Edge, const QRect& Bar, const QRect& Monitor, const QSize& Root);

class TAppBar {
 public:
  // Window is an X window id; Desktop must outlive the bar.
  TAppBar(TX11Desktop& Desktop, uint32_t Window);
  ~TAppBar();
  TAppBar(const TAppBar&) = delete;
  TAppBar& operator=(const TAppBar&) = delete;

  // Docks the window on Edge of Monitor (root coordinates, device pixels)
  // and returns the band it should take.
  QRect SetPos(TAppBarEdge Edge, const QRect& Monitor, int Height);
  // Strut gone, type restored; the bar may be placed again later.
  void Remove();
  bool Docked() const { return FDocked; }
  // Writes the dock type and strut again, onto Window when the window was
  // recreated: Qt writes its own type at every change of the window's
  // flags.  The window must be unmapped.
  void Rebind(uint32_t Window);

  std::function<void()> OnPosChanged;

 private:
  std::vector<TStrut> OtherStruts();
  void WatchLayout(const std::vector<uint32_t>& Docks);
  void Unwatch();

  TX11Desktop& FDesktop;
  uint32_t FWindow;
  bool FDocked = false;
  std::vector<uint32_t> FSavedType;
  TStrut FStrut{};
  bool FStrutWritten = false;
  std::vector<uint32_t> FWorkArea;
  std::vector<int> FWatches;
};

}  // namespace Meterix::Platform
