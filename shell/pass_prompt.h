// The application password guarding protected actions (exit, settings).
// Returns at once when no password is set; otherwise asks for it.  A wrong
// entry shows "The password is incorrect"; a wrong or cancelled entry
// answers false and the caller drops its action silently.
#pragma once

class QWidget;

namespace Meterix {

bool CheckPassword(QWidget* Parent = nullptr);

}  // namespace Meterix
