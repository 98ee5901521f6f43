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

}  // namespace
}  // namespace Meterix::Platform
