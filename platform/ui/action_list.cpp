#include "platform/ui/action_list.h"

#include <QAbstractEventDispatcher>
#include <QMenu>

#include "platform/ui/run_guarded.h"

namespace Meterix::Platform {

TAction::TAction(const std::string& Caption, QObject* Owner)
    : QAction(QString::fromStdString(Caption), Owner), FCaptionKey(Caption) {
  connect(this, &QAction::triggered, this, [this] { Execute(); });
}

void TAction::Execute() {
  if (!OnExecute) return;
  RunGuarded([this] { OnExecute(*this); });
}

void TAction::Update() {
  if (!OnUpdate) return;
  RunGuarded([this] { OnUpdate(*this); });
}

TActionList::TActionList(QObject* Owner) : QObject(Owner) {
  // Each pass of the event loop that leaves nothing to do ends here; a
  // handler that changes an action posts events, and the next pass runs
  // the handlers again, which then change nothing.
  if (auto* Dispatcher = QAbstractEventDispatcher::instance(thread()))
    connect(Dispatcher, &QAbstractEventDispatcher::aboutToBlock, this, [this] {
      if (!FOnlyInWatchedMenus || AWatchedMenuIsOpen()) UpdateAll();
    });
}

TAction* TActionList::Add(const std::string& Caption) {
  auto* A = new TAction(Caption, this);
  FActions.push_back(A);
  return A;
}

void TActionList::UpdateAll() {
  for (TAction* A : FActions) A->Update();
}

void TActionList::Watch(QMenu* Menu) {
  connect(Menu, &QMenu::aboutToShow, this, [this] { UpdateAll(); });
  FWatched.emplace_back(Menu);
}

void TActionList::ShownOnlyInWatchedMenus() { FOnlyInWatchedMenus = true; }

bool TActionList::AWatchedMenuIsOpen() const {
  for (const QPointer<QMenu>& M : FWatched)
    if (M && M->isVisible()) return true;
  return false;
}

void TActionList::Translate(const std::function<std::string(const std::string&)>& Translate) {
  for (TAction* A : FActions) A->setText(QString::fromStdString(Translate(A->CaptionKey())));
}

}  // namespace Meterix::Platform
