// Peer sync as one of the program's services: the monitor says when sync
// should run (settings applied while counting, pause, resume); this entry
// switches the engine, reads the shared key at each switch-on, tells the
// user once what an unkeyed sync allows and which computer uses another
// key, and prints the refusals on standard error at most once a minute per
// reason.
#pragma once

#include "services/services.h"

namespace Meterix {

TService PeerSyncService();

}  // namespace Meterix
