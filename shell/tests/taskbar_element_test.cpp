// The widget's place on a panel in the classic layout, on panels given as
// rectangles (the X11 test takes them from real panels), and the worker that
// reports ready without ever knowing a layout.
#include "shell/taskbar_element.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "core/system/gui_dispatcher.h"
#include "shell/automation.h"
#include "shell/panel_watcher.h"
#include "shell/session_lock.h"

namespace Meterix {
namespace {

Platform::TTaskbarLayoutItem Panel(QRect Rect, QRect Tray) {
  Platform::TTaskbarLayoutItem Item;
  Item.Rect = Rect;
  Item.TrayRect = Tray;
  Item.Primary = true;
  return Item;
}

// Each case: a panel, its tray box, the size asked for, and whether that
// size leaves no band.  The expected strip follows from the geometry: it
// ends where the tray begins and is Size long.
TEST(TaskbarElement, ClassicStripEndsAtTheTrayAndRaisesWhenNoBandIsLeft) {
  const struct {
    const char* Name;
    QRect Taskbar;
    QRect Tray;
    int Size;
    bool Raises;
  } Cases[] = {
      {"bottom panel with tray", QRect(0, 570, 800, 30), QRect(700, 570, 60, 30), 120, false},
      {"panel on a second monitor", QRect(1920, 0, 1280, 30), QRect(3100, 0, 100, 30), 200, false},
      {"no tray: empty box at the far end", QRect(0, 0, 640, 24), QRect(640, 0, 0, 24), 100, false},
      {"vertical panel, tray at the bottom", QRect(0, 0, 48, 600), QRect(0, 500, 48, 80), 44, false},
      {"one pixel of band left", QRect(0, 570, 800, 30), QRect(700, 570, 60, 30), 699, false},
      {"exactly no band left", QRect(0, 570, 800, 30), QRect(700, 570, 60, 30), 700, true},
      {"wider than the room", QRect(0, 570, 800, 30), QRect(700, 570, 60, 30), 5000, true},
      {"vertical, taller than the room", QRect(0, 0, 48, 600), QRect(0, 500, 48, 80), 500, true},
      {"panel starting off the origin", QRect(100, 570, 700, 30), QRect(700, 570, 60, 30), 600, true},
  };
  Platform::TMultimonTray Tray;
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    TTaskbarElement Element(Tray);
    Element.UseTaskbar(Panel(C.Taskbar, C.Tray));
    ASSERT_EQ(Element.Vertical(), C.Taskbar.height() > C.Taskbar.width());
    if (C.Raises) {
      try {
        Element.ClassicRect(C.Size);
        ADD_FAILURE() << "no exception";
      } catch (const ETaskbarException& E) {
        EXPECT_STREQ(E.what(), "Taskbar layout produced invalid dimensions");
      }
      continue;
    }
    const QRect R = Element.ClassicRect(C.Size);
    if (Element.Vertical()) {
      EXPECT_EQ(R.y() + R.height(), C.Tray.y());
      EXPECT_EQ(R.height(), C.Size);
      EXPECT_EQ(R.x(), C.Tray.x());
      EXPECT_EQ(R.width(), C.Tray.width());
    } else {
      EXPECT_EQ(R.x() + R.width(), C.Tray.x());
      EXPECT_EQ(R.width(), C.Size);
      EXPECT_EQ(R.y(), C.Tray.y());
      EXPECT_EQ(R.height(), C.Tray.height());
    }
    EXPECT_TRUE(C.Taskbar.contains(R)) << "strip leaves the panel";
  }
}

// A size of 0 or less is how a tear-down asks for the band back: never an
// error, even on a panel with no room at all.
TEST(TaskbarElement, SizeZeroNeverRaises) {
  Platform::TMultimonTray Tray;
  TTaskbarElement Element(Tray);
  Element.UseTaskbar(Panel(QRect(0, 0, 100, 30), QRect(0, 0, 100, 30)));
  for (int Size : {0, -5}) EXPECT_NO_THROW(Element.ClassicRect(Size)) << Size;
  EXPECT_THROW(Element.ClassicRect(1), ETaskbarException);
}

// The widget keeps 2 pixels off each long edge of the panel; the other
// dimension of the asked size is not used (a horizontal panel decides the
// height, a vertical one the width).
TEST(TaskbarElement, WidgetBoundsKeepTwoPixelsOffThePanelEdges) {
  Platform::TMultimonTray Tray;
  TTaskbarElement Element(Tray);
  Element.UseTaskbar(Panel(QRect(10, 570, 790, 30), QRect(700, 570, 60, 30)));
  const QRect H = Element.ClassicBounds(150, 999);
  EXPECT_EQ(H, QRect(550, 572, 150, 26));

  Element.UseTaskbar(Panel(QRect(0, 20, 48, 580), QRect(0, 500, 48, 80)));
  const QRect V = Element.ClassicBounds(999, 60);
  EXPECT_EQ(V, QRect(2, 440, 44, 60));
}

TEST(TaskbarAutomation, ReportsReadyOnceOnTheGuiThreadAndNeverKnowsALayout) {
  TManualDispatcher Dispatcher;
  SetGuiDispatcher(&Dispatcher);
  int Ready = 0;
  int Changed = 0;
  {
    TAutomation Automation([&] { ++Ready; }, "HDMI-1", [&] { ++Changed; });
    ASSERT_TRUE(Dispatcher.WaitForCall(5000));
    Automation.WaitFor();
    EXPECT_EQ(Ready, 0) << "ran on the worker, not through the GUI queue";
    Dispatcher.Drain();
    EXPECT_EQ(Ready, 1);
    EXPECT_FALSE(Automation.LayoutKnown());
    EXPECT_FALSE(Automation.LeftGapValid());
    EXPECT_FALSE(Automation.RightGapValid());
    EXPECT_EQ(Automation.MonitorName(), "HDMI-1");
  }
  // A worker freed before its notice ran: the notice finds nobody.
  {
    TAutomation Automation([&] { ++Ready; }, "", nullptr);
    ASSERT_TRUE(Dispatcher.WaitForCall(5000));
  }
  Dispatcher.Drain();
  EXPECT_EQ(Ready, 1);
  EXPECT_EQ(Changed, 0);
  SetGuiDispatcher(nullptr);
}

TEST(TaskbarGap, ValidOnlyWithBothEndsSetAndInOrder) {
  const struct {
    TTaskbarGap Gap;
    bool Valid;
  } Cases[] = {{{10, 200}, true}, {{0, 200}, false}, {{10, 0}, false}, {{200, 10}, false}, {{50, 50}, false}};
  for (const auto& C : Cases) EXPECT_EQ(C.Gap.Valid(), C.Valid) << C.Gap.X1 << "," << C.Gap.X2;
}

// What the element does when the panel list changes under it: the panel in
// use against the one the list now gives for the monitor.
TEST(TaskbarPanelChange, ComparesThePanelInUseWithTheListedOne) {
  const TPanelSnapshot Bottom{7, QRect(0, 570, 800, 30), QRect(700, 570, 60, 30)};
  TPanelSnapshot Top = Bottom;
  Top.Rect.moveTop(0);
  Top.TrayRect.moveTop(0);
  TPanelSnapshot MoreIcons = Bottom;
  MoreIcons.TrayRect.setLeft(670);
  TPanelSnapshot Left{7, QRect(0, 0, 30, 600), QRect(0, 540, 30, 60)};
  TPanelSnapshot Restarted = Bottom;
  Restarted.Wnd = 9;
  const struct {
    const char* Name;
    std::optional<TPanelSnapshot> Before, After;
    TPanelChange Change;
  } Cases[] = {
      {"nothing before or after", std::nullopt, std::nullopt, TPanelChange::None},
      {"a panel appears", std::nullopt, Bottom, TPanelChange::Created},
      {"the panel goes", Bottom, std::nullopt, TPanelChange::Destroyed},
      {"same window, same place", Bottom, Bottom, TPanelChange::None},
      {"moved to the top", Bottom, Top, TPanelChange::Moved},
      {"an icon more in the tray", Bottom, MoreIcons, TPanelChange::Moved},
      {"turned vertical", Bottom, Left, TPanelChange::Reoriented},
      {"another window in its place", Bottom, Restarted, TPanelChange::Created},
  };
  for (const auto& C : Cases) EXPECT_EQ(ClassifyPanelChange(C.Before, C.After), C.Change) << C.Name;
}

// Panel notices while the session is locked are counted and cause one
// rebuild on unlock; a lock drops what an earlier lock counted.  Letters:
// L lock, U unlock, C a panel notice.
TEST(TaskbarSessionLock, NoticesWhileLockedCauseOneRebuildOnUnlock) {
  const struct {
    const char* Steps;
    int Rebuilds;
  } Cases[] = {{"LCCU", 1}, {"LU", 0}, {"C", 1}, {"CC", 2}, {"LCLU", 0}, {"LCUC", 2}, {"LCC", 0}};
  TManualDispatcher Dispatcher;
  SetGuiDispatcher(&Dispatcher);
  Platform::TMultimonTray Tray;
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Steps);
    auto Lock = std::make_unique<TSessionLock>();
    TSessionLock* Seam = Lock.get();
    TTaskbarElementHost Host;
    int Failed = 0;
    Host.OnFailed = [&](TTaskbarElement*) { ++Failed; };
    TTaskbarElement Element(Tray, Host, std::move(Lock));
    ASSERT_TRUE(Dispatcher.WaitForCall(5000));
    Dispatcher.Drain();
    ASSERT_TRUE(Element.Started());
    // No panel on this display: the element waits instead of failing.
    EXPECT_TRUE(Element.WaitingForPanel());
    EXPECT_EQ(Failed, 0);
    const int Before = Element.RebuildCount();
    for (const char* P = C.Steps; *P; ++P) {
      if (*P == 'L') Seam->SetLocked(true);
      if (*P == 'U') Seam->SetLocked(false);
      if (*P == 'C') Element.TaskbarCreated();
    }
    EXPECT_EQ(Element.RebuildCount() - Before, C.Rebuilds);
  }
  SetGuiDispatcher(nullptr);
}

// Without logind (no system bus here, or no session of ours) the session
// never counts as locked, so panel notices rebuild at once.
TEST(TaskbarSessionLock, WithoutASessionNeverLocked) {
  TLogindSessionLock Lock;
  if (Lock.Connected()) GTEST_SKIP() << "this process belongs to a logind session";
  EXPECT_FALSE(Lock.Locked());
}

}  // namespace
}  // namespace Meterix
