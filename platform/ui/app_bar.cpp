/*
 * Works out where a docked band goes and which strut reserves it, and keeps both in the window's
 * X11 properties. SetPos collects the struts of the other docks, places the band inside them and
 * writes the strut if it differs from the last one. Collecting them also renews the watches on the
 * work area and on those docks; a change seen there calls OnPosChanged while the bar is docked.
 * Remove ends the watches and puts back the type saved at the first docking.
 */
#include "platform/ui/app_bar.h"

#include <unistd.h>
#include <xcb/xcb.h>

#include <algorithm>

#include "platform/ui/x11_desktop.h"

namespace Meterix::Platform {

namespace {

// A strut written with the legacy four-value property reserves its edge
// over the whole width of the root window.
TStrut FromLegacy(const std::vector<uint32_t>& V, const QSize& Root) {
  TStrut S{};
  for (size_t I = 0; I < 4 && I < V.size(); ++I) S[I] = V[I];
  // The ends of the ranges are inclusive and their starts stay 0: a root 1920 pixels wide gives 0
  // to 1919 for top and bottom.
  S[5] = S[7] = static_cast<uint32_t>(std::max(Root.height() - 1, 0));
  S[9] = S[11] = static_cast<uint32_t>(std::max(Root.width() - 1, 0));
  return S;
}

// Both ends count as inside, as QRect::right() is left + width - 1: a range starting at 1920
// misses a monitor covering 0 to 1919. Comparing in 64 bits keeps a large unsigned value from
// turning negative.
bool Overlaps(uint32_t Start, uint32_t End, const QRect& Monitor) {
  return static_cast<int64_t>(Start) <= Monitor.right() && static_cast<int64_t>(End) >= Monitor.left();
}

}  // namespace

QRect AppBarQueryPos(TAppBarEdge Edge, const QRect& Monitor, int Height, const QSize& Root,
                     const std::vector<TStrut>& Others) {
  if (Edge == TAppBarEdge::Top) {
    int64_t Top = Monitor.top();
    for (const TStrut& S : Others)
      if (S[2] > 0 && Overlaps(S[8], S[9], Monitor)) Top = std::max<int64_t>(Top, S[2]);
    // Deep struts must not push the band off the monitor's lower edge; when room is short it
    // overlaps them instead.
    Top = std::min<int64_t>(Top, int64_t(Monitor.top()) + Monitor.height() - Height);
    return QRect(Monitor.left(), static_cast<int>(Top), Monitor.width(), Height);
  }
  // For a root and monitor 1080 high, a panel strut of 40 moves Bottom from 1080 to 1040, and a
  // band of 30 takes the rows 1010 to 1039.
  int64_t Bottom = int64_t(Monitor.top()) + Monitor.height();  // one past the last row
  for (const TStrut& S : Others)
    if (S[3] > 0 && Overlaps(S[10], S[11], Monitor)) Bottom = std::min<int64_t>(Bottom, int64_t(Root.height()) - S[3]);
  Bottom = std::max<int64_t>(Bottom, int64_t(Monitor.top()) + Height);
  return QRect(Monitor.left(), static_cast<int>(Bottom - Height), Monitor.width(), Height);
}

TStrut AppBarStrut(TAppBarEdge Edge, const QRect& Bar, const QRect& Monitor, const QSize& Root) {
  TStrut S{};
  // Strut values are unsigned, so a negative coordinate becomes 0 instead of a huge number.
  const uint32_t From = static_cast<uint32_t>(std::max(Monitor.left(), 0));
  const uint32_t To = static_cast<uint32_t>(std::max(Monitor.right(), 0));
  if (Edge == TAppBarEdge::Top) {
    if (Monitor.top() != 0 || Bar.height() <= 0) return S;
    S[2] = static_cast<uint32_t>(Bar.top() + Bar.height());
    S[8] = From;
    S[9] = To;
  } else {
    if (Monitor.top() + Monitor.height() != Root.height() || Bar.height() <= 0) return S;
    // Counted from the root's edge, the strut includes whatever the band stands on: a bar at 1010
    // on a root 1080 high reserves 70, of which 40 may be the panel's.
    S[3] = static_cast<uint32_t>(Root.height() - Bar.top());
    S[10] = From;
    S[11] = To;
  }
  return S;
}

TAppBar::TAppBar(TX11Desktop& Desktop, uint32_t Window) : FDesktop(Desktop), FWindow(Window) {}

TAppBar::~TAppBar() { Remove(); }

std::vector<TStrut> TAppBar::OtherStruts() {
  const uint32_t Partial = FDesktop.Atom("_NET_WM_STRUT_PARTIAL"), Legacy = FDesktop.Atom("_NET_WM_STRUT");
  const uint32_t PidAtom = FDesktop.Atom("_NET_WM_PID");
  const QSize Root = FDesktop.RootSize();
  const uint32_t OurPid = static_cast<uint32_t>(getpid());
  std::vector<TStrut> Result;
  std::vector<uint32_t> Docks;
  for (uint32_t W : FDesktop.ClientCandidates()) {
    // Our own strut must not count, or each call would move the band further inward by its own
    // height.
    if (W == FWindow) continue;
    std::vector<uint32_t> V = FDesktop.Property32(W, Partial);
    TStrut S{};
    if (V.size() >= 12) {
      std::copy_n(V.begin(), 12, S.begin());
    } else {
      // The legacy property is read when the twelve-value one is missing or too short; a window
      // with neither reserves nothing and is passed over.
      V = FDesktop.Property32(W, Legacy);
      if (V.size() < 4) continue;
      S = FromLegacy(V, Root);
    }
    if (!FDesktop.Viewable(W)) continue;
    // Our own docks: the lower window id keeps its place (see the head).
    const std::vector<uint32_t> Pid = FDesktop.Property32(W, PidAtom);
    // With our windows 5 and 9, 5 ignores 9 and keeps the edge, while 9 counts the strut of 5 and
    // stacks on it.
    if (!Pid.empty() && Pid[0] == OurPid && W > FWindow) continue;
    Docks.push_back(W);
    Result.push_back(S);
  }
  WatchLayout(Docks);
  return Result;
}

void TAppBar::WatchLayout(const std::vector<uint32_t>& Docks) {
  // Each SetPos comes through here, so the old watches go first; otherwise they would pile up and
  // report one change several times.
  Unwatch();
  const uint32_t WorkArea = FDesktop.Atom("_NET_WORKAREA");
  FWorkArea = FDesktop.Property32(FDesktop.Root(), WorkArea);
  // The work area is written again whenever the window manager recomputes
  // it, changed or not; only a real change is news.
  FWatches.push_back(FDesktop.Watch(FDesktop.Root(), WorkArea, [this, WorkArea] {
    std::vector<uint32_t> Now = FDesktop.Property32(FDesktop.Root(), WorkArea);
    if (Now == FWorkArea) return;
    FWorkArea = std::move(Now);
    if (FDocked && OnPosChanged) OnPosChanged();
  }));
  for (uint32_t W : Docks)
    for (const char* Name : {"_NET_WM_STRUT_PARTIAL", "_NET_WM_STRUT"})
      FWatches.push_back(FDesktop.Watch(W, FDesktop.Atom(Name), [this] {
        if (FDocked && OnPosChanged) OnPosChanged();
      }));
}

void TAppBar::Unwatch() {
  for (int Id : FWatches) FDesktop.Unwatch(Id);
  FWatches.clear();
}

QRect TAppBar::SetPos(TAppBarEdge Edge, const QRect& Monitor, int Height) {
  const QSize Root = FDesktop.RootSize();
  const QRect Bar = AppBarQueryPos(Edge, Monitor, Height, Root, OtherStruts());
  const TStrut Strut = AppBarStrut(Edge, Bar, Monitor, Root);
  const uint32_t Type = FDesktop.Atom("_NET_WM_WINDOW_TYPE");
  // The type is saved at the first docking alone: a later call would read back the dock type, and
  // Remove would then restore that.
  if (!FDocked) {
    FSavedType = FDesktop.Property32(FWindow, Type);
    FDesktop.SetProperty32(FWindow, Type, XCB_ATOM_ATOM, {FDesktop.Atom("_NET_WM_WINDOW_TYPE_DOCK")});
    FDocked = true;
    // Remove deleted the properties but left FStrut as it was, so an equal strut must still be
    // written after docking again.
    FStrutWritten = false;
  }
  if (!FStrutWritten || Strut != FStrut) {
    FStrut = Strut;
    FStrutWritten = true;
    const uint32_t Partial = FDesktop.Atom("_NET_WM_STRUT_PARTIAL"), Legacy = FDesktop.Atom("_NET_WM_STRUT");
    // No reservation is expressed by having neither property, which also clears the strut of an
    // earlier position.
    if (Strut == TStrut{}) {
      FDesktop.DeleteProperty(FWindow, Partial);
      FDesktop.DeleteProperty(FWindow, Legacy);
    } else {
      FDesktop.SetProperty32(FWindow, Partial, XCB_ATOM_CARDINAL, std::vector<uint32_t>(Strut.begin(), Strut.end()));
      FDesktop.SetProperty32(FWindow, Legacy, XCB_ATOM_CARDINAL, std::vector<uint32_t>(Strut.begin(), Strut.begin() + 4));
    }
  }
  FDesktop.Flush();
  return Bar;
}

// The position is not worked out again: the last strut is reused, and FSavedType still holds the
// type from before docking.
void TAppBar::Rebind(uint32_t Window) {
  FWindow = Window;
  if (!FDocked) return;
  FDesktop.SetProperty32(FWindow, FDesktop.Atom("_NET_WM_WINDOW_TYPE"), XCB_ATOM_ATOM,
                         {FDesktop.Atom("_NET_WM_WINDOW_TYPE_DOCK")});
  if (FStrut != TStrut{}) {
    FDesktop.SetProperty32(FWindow, FDesktop.Atom("_NET_WM_STRUT_PARTIAL"), XCB_ATOM_CARDINAL,
                           std::vector<uint32_t>(FStrut.begin(), FStrut.end()));
    FDesktop.SetProperty32(FWindow, FDesktop.Atom("_NET_WM_STRUT"), XCB_ATOM_CARDINAL,
                           std::vector<uint32_t>(FStrut.begin(), FStrut.begin() + 4));
  }
  FDesktop.Flush();
}

void TAppBar::Remove() {
  Unwatch();
  // A second call stops here, so the destructor may follow an explicit Remove without touching the
  // window's properties again.
  if (!FDocked) return;
  FDocked = false;
  FDesktop.DeleteProperty(FWindow, FDesktop.Atom("_NET_WM_STRUT_PARTIAL"));
  FDesktop.DeleteProperty(FWindow, FDesktop.Atom("_NET_WM_STRUT"));
  const uint32_t Type = FDesktop.Atom("_NET_WM_WINDOW_TYPE");
  if (FSavedType.empty())
    FDesktop.DeleteProperty(FWindow, Type);
  else
    FDesktop.SetProperty32(FWindow, Type, XCB_ATOM_ATOM, FSavedType);
  FDesktop.Flush();
}

}  // namespace Meterix::Platform
