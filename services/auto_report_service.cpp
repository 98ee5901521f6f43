/*
 * Ties the job list to the traffic monitor: starting loads the jobs and subscribes to its events,
 * ending undoes this in reverse.
 */
#include "services/auto_report_service.h"

#include <cstdio>
#include <vector>

#include "core/settings/language.h"
#include "services/auto_report.h"
#include "traffic/traffic_monitor.h"

namespace Meterix {

namespace {

struct TServiceState {
  std::vector<int> Subscriptions;
  bool ToldSkipped = false;
};

TServiceState& State() {
  static TServiceState S;
  return S;
}

// Runs at the start and whenever the database opens, so ToldSkipped limits the message to once per
// process. Without an OnError handler it goes to stderr.
void LoadJobs() {
  if (AutoReports().Load() > 0 && !State().ToldSkipped) {
    State().ToldSkipped = true;
    const std::string Text = Language().Translate("An automatic report with a damaged name was skipped");
    if (TrafficMonitor().OnError)
      TrafficMonitor().OnError(Text);
    else
      std::fprintf(stderr, "meterix: %s\n", Text.c_str());
  }
}

}  // namespace

TService AutoReportService() {
  return {"automatic reports",
          [] {
            // Lifts the block that an earlier StopRuns left behind.
            AutoReports().AllowRuns();
            LoadJobs();
            TTrafficMonitor& M = TrafficMonitor();
            State().Subscriptions = {
                M.SubscribeMinute([](const TTrafficMonitor::TTick&) { AutoReports().CheckSchedule(); }),
                M.SubscribeDatabaseOpened(LoadJobs)};
          },
          [] {
            // Unsubscribing comes first, so that no minute tick or reload reaches the list while
            // it is being shut down.
            for (int Id : State().Subscriptions) TrafficMonitor().Unsubscribe(Id);
            State().Subscriptions.clear();
            if (!AutoReports().StopRuns(AutoReportStopWaitMs))
              std::fprintf(stderr, "meterix: an automatic report was still running at the end\n");
            // A run still going keeps its own job.
            AutoReports().Items.clear();
          }};
}

}  // namespace Meterix
