// The network services' start and stop point.  Router polls over SNMP and
// UPnP, LAN peer sync, the scheduled speed test, the update check, IP
// geolocation and the automatic reports run beside the traffic monitor, not
// inside it: each joins the program through one entry in the list that
// StartServices starts, and leaves through StopServices.
//
// The program starts them once its main form is made (database, settings
// and the monitor they subscribe to exist by then) and stops them as soon
// as the message loop has ended, before the main form, the monitor and the
// database go: a service may hold any of them until its Stop returns.
//
// Services start in the order of the list and stop in the reverse order.
// One that fails to start leaves the others running; its failure is told
// after the rest have started.  GUI thread only.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace Meterix {

struct TService {
  std::string Name;
  std::function<void()> Start;
  // Called only for a service whose Start returned; must not throw.
  std::function<void()> Stop;
};

// The program's services, in the order they start.
std::vector<TService> ProgramServices();

// Starts every service not running yet.  When some could not start, raises
// one std::runtime_error naming each with its reason, after the others have
// started.
void StartServices(std::vector<TService> Services = ProgramServices());
// Stops the running services, last started first; a second call finds
// nothing to stop.  Never throws: a failing stop is written to standard
// error, and the others are still stopped.
void StopServices();
// The names of the running services, in the order they started.
std::vector<std::string> RunningServices();

}  // namespace Meterix
