// When the update handlers of an action list run: as soon as the event loop
// has handled an event and goes idle, and not again and again while
// nothing happens, so that an idle program is not woken for them.
#include "platform/ui/action_list.h"

#include <gtest/gtest.h>

#include <QEventLoop>
#include <QMenu>
#include <QTimer>

namespace Meterix::Platform {
namespace {

// Runs the GUI thread's event loop for Ms milliseconds.
void RunLoopFor(int Ms) {
  QEventLoop Loop;
  QTimer::singleShot(Ms, &Loop, &QEventLoop::quit);
  Loop.exec();
}

TEST(ActionList, HandlersRunWhenTheLoopGoesIdleNotOnATimer) {
  TActionList List;
  bool Wanted = false;
  int Updates = 0;
  TAction* A = List.Add("Thing");
  A->OnUpdate = [&](TAction& Action) {
    ++Updates;
    Action.setEnabled(Wanted);
  };
  ASSERT_TRUE(A->isEnabled());

  // Far shorter than any update period a timer would have.
  RunLoopFor(60);
  EXPECT_FALSE(A->isEnabled()) << "the handler did not run when the loop went idle";

  // An event changes the state; the action follows once it is handled.
  QTimer::singleShot(0, [&] { Wanted = true; });
  RunLoopFor(60);
  EXPECT_TRUE(A->isEnabled());

  // Nothing happens for a second and a half: the handlers run as the loop
  // goes to sleep and perhaps once more as it wakes to stop, no more.
  const int Before = Updates;
  RunLoopFor(1600);
  EXPECT_LE(Updates - Before, 2);
  EXPECT_GE(Updates - Before, 1);
}

TEST(ActionList, AWatchedMenuIsUpdatedBeforeItOpens) {
  TActionList List;
  bool Wanted = false;
  TAction* A = List.Add("Thing");
  A->OnUpdate = [&](TAction& Action) { Action.setVisible(Wanted); };
  QMenu Menu;
  Menu.addAction(A);
  List.Watch(&Menu);
  Wanted = true;
  A->setVisible(false);
  // No event loop has run: only the menu's opening can have updated it.
  emit Menu.aboutToShow();
  EXPECT_TRUE(A->isVisible());
}

// Actions that show only in watched menus: nothing while every such menu
// is closed, however many idle passes, and each pass while one is open.
TEST(ActionList, ActionsShownOnlyInMenusWaitForOneToOpen) {
  TActionList List;
  int Updates = 0;
  TAction* A = List.Add("Thing");
  A->OnUpdate = [&](TAction&) { ++Updates; };
  QMenu Menu;
  Menu.addAction(A);
  List.Watch(&Menu);
  List.ShownOnlyInWatchedMenus();
  QTimer::singleShot(10, [] {});
  RunLoopFor(60);
  EXPECT_EQ(Updates, 0) << "idle passes updated actions no open menu shows";

  Menu.popup(QPoint(0, 0));
  EXPECT_EQ(Updates, 1) << "the menu's opening";
  QTimer::singleShot(10, [] {});
  RunLoopFor(60);
  EXPECT_GT(Updates, 1) << "an open menu's actions not kept up to date";

  Menu.hide();
  RunLoopFor(30);
  const int Closed = Updates;
  QTimer::singleShot(10, [] {});
  RunLoopFor(60);
  EXPECT_EQ(Updates, Closed);
}

}  // namespace
}  // namespace Meterix::Platform
