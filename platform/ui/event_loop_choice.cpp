/*
 * Sets two toolkit environment variables before the application object exists and takes back only
 * the ones it set itself.
 */
#include "platform/ui/event_loop_choice.h"

#include <QByteArray>
#include <QtGlobal>

namespace Meterix::Platform {

TEventLoopChoice::TEventLoopChoice() {
  if (!qEnvironmentVariableIsSet("QT_NO_GLIB")) FSetLoop = qputenv("QT_NO_GLIB", QByteArray("1"));
  if (!qEnvironmentVariableIsSet("QT_XCB_NO_MITSHM")) FSetTransport = qputenv("QT_XCB_NO_MITSHM", QByteArray("1"));
}

void TEventLoopChoice::Made() {
  if (FSetLoop) qunsetenv("QT_NO_GLIB");
  if (FSetTransport) qunsetenv("QT_XCB_NO_MITSHM");
  // Cleared so that a second call removes nothing.
  FSetLoop = FSetTransport = false;
}

}  // namespace Meterix::Platform
