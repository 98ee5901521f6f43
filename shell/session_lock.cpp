#include "shell/session_lock.h"

#include <unistd.h>

#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QVariant>

namespace Meterix {

void TSessionLock::SetLocked(bool Locked) {
  FLocked = Locked;
  if (OnChange) OnChange(Locked);
}

namespace {
const QString Service = QStringLiteral("org.freedesktop.login1");
const QString SessionInterface = QStringLiteral("org.freedesktop.login1.Session");
}  // namespace

// The session is the one holding this process; a program started outside
// any session (a service, a test under xvfb-run) has none and stays
// unlocked.  Every call is bounded by D-Bus's own time-out and fails
// quietly.
TLogindSessionLock::TLogindSessionLock() {
  QDBusConnection Bus = QDBusConnection::systemBus();
  if (!Bus.isConnected()) return;
  QDBusInterface Manager(Service, QStringLiteral("/org/freedesktop/login1"),
                         QStringLiteral("org.freedesktop.login1.Manager"), Bus);
  if (!Manager.isValid()) return;
  const QDBusReply<QDBusObjectPath> Path = Manager.call(QStringLiteral("GetSessionByPID"), uint(getpid()));
  if (!Path.isValid()) return;
  const QString Object = Path.value().path();
  FConnected = Bus.connect(Service, Object, SessionInterface, QStringLiteral("Lock"), this, SLOT(LockNotice())) &&
               Bus.connect(Service, Object, SessionInterface, QStringLiteral("Unlock"), this, SLOT(UnlockNotice()));
  QDBusInterface Session(Service, Object, SessionInterface, Bus);
  if (Session.isValid()) {
    const QVariant Hint = Session.property("LockedHint");
    if (Hint.isValid()) SetLocked(Hint.toBool());
  }
}

void TLogindSessionLock::LockNotice() { SetLocked(true); }
void TLogindSessionLock::UnlockNotice() { SetLocked(false); }

}  // namespace Meterix
