// Whether the desktop session is locked, and word when that changes.
//
// The panel is often restarted while the screen is locked (a locker that
// replaces the session's windows, a display that went away), and a widget
// rebuilt against a panel that is about to change again only flickers.
// The element therefore counts the panel notices it gets while locked and
// rebuilds once on unlock.
//
// On Linux the lock state belongs to logind's session object (Lock and
// Unlock signals, the LockedHint property) on the system bus.  Without a
// system bus or without logind the session never counts as locked, which
// is the state the widget can always live with.
#pragma once

#include <QObject>
#include <QString>
#include <functional>

namespace Meterix {

class TSessionLock : public QObject {
  Q_OBJECT

 public:
  TSessionLock() = default;
  ~TSessionLock() override = default;

  bool Locked() const { return FLocked; }
  // Called on the GUI thread at every notice, also a repeated one: a
  // second lock notice drops what was counted since the first.
  std::function<void(bool Locked)> OnChange;

  // Sets the state as a notice from the session would; tests and the
  // logind source both come through here.
  void SetLocked(bool Locked);

 private:
  bool FLocked = false;
};

// Follows this process's logind session; does nothing when there is none.
class TLogindSessionLock : public TSessionLock {
  Q_OBJECT

 public:
  TLogindSessionLock();
  bool Connected() const { return FConnected; }

 private slots:
  void LockNotice();
  void UnlockNotice();

 private:
  bool FConnected = false;
};

}  // namespace Meterix
