/*
 * Keeps one table slot per main action, holding the maker that builds its window and a guarded
 * pointer to the window last built. Registration fills the makers; ShowSingleForm then reuses the
 * window SingleForm reports or builds another. The welcome window's maker is kept apart, outside
 * the table.
 */
#include "shell/window_openers.h"

#include <QPointer>
#include <array>

namespace Meterix {

namespace {

struct TOpener {
  TWindowMaker Maker;
  QPointer<QWidget> Window;
};

// Indexed by the action's enum value, so AllMainActions must list every action: its size is the
// table's, and at() throws beyond it.
std::array<TOpener, std::size(AllMainActions)>& Openers() {
  static std::array<TOpener, std::size(AllMainActions)> Table;
  return Table;
}

TOpener& OpenerOf(TMainAction Action) { return Openers().at(static_cast<size_t>(Action)); }

}  // namespace

TWelcomeMaker& WelcomeMaker() {
  static TWelcomeMaker Maker;
  return Maker;
}

void RegisterWelcomeWindow(TWelcomeMaker Maker) { WelcomeMaker() = std::move(Maker); }
const TWelcomeMaker& WelcomeWindowMaker() { return WelcomeMaker(); }

void RegisterWindowOpener(TMainAction Action, TWindowMaker Maker) { OpenerOf(Action).Maker = std::move(Maker); }

bool HasWindowOpener(TMainAction Action) { return static_cast<bool>(OpenerOf(Action).Maker); }

QWidget* SingleForm(TMainAction Action) {
  QWidget* W = OpenerOf(Action).Window;
  // A closed window waits for its deferred delete: it is gone already.
  return W && !W->isHidden() ? W : nullptr;
}

QWidget* ShowSingleForm(TMainAction Action) {
  TOpener& O = OpenerOf(Action);
  if (!O.Maker) return nullptr;
  QWidget* W = SingleForm(Action);
  if (!W) {
    // A window that is hidden but not yet deleted still fills the slot; it is freed through the
    // event loop, since one of its own handlers may be running.
    if (O.Window) O.Window->deleteLater();
    std::unique_ptr<QWidget> Made = O.Maker();
    if (!Made) return nullptr;
    Made->setAttribute(Qt::WA_DeleteOnClose);
    O.Window = W = Made.release();
  }
  if (W->isMinimized()) W->showNormal();
  else W->show();
  W->raise();
  W->activateWindow();
  return W;
}

void CloseSingleForms() {
  for (TOpener& O : Openers()) {
    if (!O.Window) continue;
    O.Window->close();
    // The loop may not run again to carry out the deferred delete.
    delete O.Window.data();
  }
}

}  // namespace Meterix
