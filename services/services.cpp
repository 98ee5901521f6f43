/*
 * Starts and stops a list of named services, and remembers in one function-local list those whose
 * start returned. StartServices appends to that list, StopServices empties it and walks it
 * backwards, and RunningServices reads the names from it. No lock guards the list.
 */
#include "services/services.h"

#include "services/auto_report_service.h"
#include "services/peer_sync_service.h"
#include "services/speed_test_service.h"

#include <cstdio>
#include <exception>
#include <stdexcept>

namespace Meterix {

namespace {

std::vector<TService>& Running() {
  static std::vector<TService> R;
  return R;
}

}  // namespace

std::vector<TService> ProgramServices() {
  // Each service adds its entry here as it is built.
  return {PeerSyncService(), AutoReportService(), SpeedTestService()};
}

void StartServices(std::vector<TService> Services) {
  std::string Failures;
  for (TService& S : Services) {
    bool IsRunning = false;
    // Running() grows during the outer loop, so a name given twice in Services is started once.
    for (const TService& R : Running()) IsRunning = IsRunning || R.Name == S.Name;
    if (IsRunning) continue;
    try {
      if (S.Start) S.Start();
    } catch (const std::exception& E) {
      Failures += (Failures.empty() ? "" : "\n\n") + S.Name + ": " + E.what();
      continue;
    }
    Running().push_back(std::move(S));
  }
  if (!Failures.empty()) throw std::runtime_error(Failures);
}

void StopServices() {
  std::vector<TService> Stopping;
  // The list is emptied before the first Stop runs, so a Stop that asks for RunningServices or
  // calls StopServices again finds nothing.
  Stopping.swap(Running());
  for (auto S = Stopping.rbegin(); S != Stopping.rend(); ++S) {
    try {
      if (S->Stop) S->Stop();
    } catch (const std::exception& E) {
      // The program is ending: there is no window left to tell.
      std::fprintf(stderr, "%s: %s\n", S->Name.c_str(), E.what());
    } catch (...) {
      std::fprintf(stderr, "%s: unknown error\n", S->Name.c_str());
    }
  }
}

std::vector<std::string> RunningServices() {
  std::vector<std::string> Names;
  for (const TService& S : Running()) Names.push_back(S.Name);
  return Names;
}

}  // namespace Meterix
