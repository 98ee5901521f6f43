// Actions with update handlers: each action's update handler decides its
// enabled, visible and checked state, and runs before a menu that shows the
// action opens and whenever the GUI thread's event loop has handled what
// was waiting and is about to sleep, so menus and buttons always show the
// state that the last event left.  Updating on idle, not on a timer of its
// own, means an idle program is woken only by its own one-second step: a
// timer would wake it a second time every second for nothing.  The
// English caption is kept as the key, so the action can be translated
// again whenever the language changes.
#pragma once

#include <QAction>
#include <QPointer>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class QMenu;

namespace Meterix::Platform {

class TAction : public QAction {
  Q_OBJECT

 public:
  TAction(const std::string& Caption, QObject* Owner);
  const std::string& CaptionKey() const { return FCaptionKey; }
  // Runs the execute handler under the program's error guard.
  void Execute();
  void Update();

  std::function<void(TAction&)> OnExecute;
  std::function<void(TAction&)> OnUpdate;

 private:
  std::string FCaptionKey;
};

class TActionList : public QObject {
  Q_OBJECT

 public:
  // Made on the GUI thread, whose event loop runs the updates.
  explicit TActionList(QObject* Owner = nullptr);
  TAction* Add(const std::string& Caption);
  void UpdateAll();
  // The menu's actions are updated just before it opens.
  void Watch(QMenu* Menu);
  // Says that the actions appear nowhere but in the watched menus (and
  // their submenus), so their state shows only while one is open: the
  // idle passes in between, a program's every second at rest, update
  // nothing.
  void ShownOnlyInWatchedMenus();
  // Captions from their English keys through Translate.
  void Translate(const std::function<std::string(const std::string&)>& Translate);
  const std::vector<TAction*>& Actions() const { return FActions; }

 private:
  bool AWatchedMenuIsOpen() const;
  std::vector<TAction*> FActions;  // children of this object
  std::vector<QPointer<QMenu>> FWatched;
  bool FOnlyInWatchedMenus = false;
};

}  // namespace Meterix::Platform
