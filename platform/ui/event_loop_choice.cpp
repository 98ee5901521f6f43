#include "platform/ui/event_loop_choice.h"

#include <QByteArray>
#include <QtGlobal>

namespace Meterix::Platform {

TEventLoopChoice::TEventLoopChoice() {
  if (qEnvironmentVariableIsSet("QT_NO_GLIB")) return;
  FSet = qputenv("QT_NO_GLIB", QByteArray("1"));
}

void TEventLoopChoice::Made() {
  if (FSet) qunsetenv("QT_NO_GLIB");
  FSet = false;
}

}  // namespace Meterix::Platform
