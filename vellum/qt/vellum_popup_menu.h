// The menu handle the tree core carries without knowing what a menu is.
// On Qt it wraps a QMenu (filled by the application, e.g. from an action
// list); the tree hands it back to the widget, which shows it.  The pointer
// is guarded: a menu freed while a tree still names it shows nothing rather
// than a freed object.
#pragma once

#include <QMenu>
#include <QPointer>

namespace Vellum {

struct TVellumPopupMenu {
  QPointer<QMenu> Menu;
};

}  // namespace Vellum
