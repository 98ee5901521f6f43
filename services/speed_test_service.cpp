#include "services/speed_test_service.h"

#include "core/settings/settings.h"
#include "services/auto_speed_test.h"
#include "traffic/traffic_monitor.h"

namespace Meterix {

namespace {

int& ScheduleId() {
  static int Id = -1;
  return Id;
}

}  // namespace

TService SpeedTestService() {
  return {"speed test",
          [] {
            ScheduleId() = SubscribeSpeedTestSchedule(TrafficMonitor());
            const TSettings& S = Settings();
            if (S.EnableAutoSpeedTest.Get() && !S.Hidden().SpeedTestUrl.Get().empty()) AutoSpeedTest();
          },
          [] {
            TrafficMonitor().Unsubscribe(ScheduleId());
            ScheduleId() = -1;
            FreeAutoSpeedTest();
          }};
}

}  // namespace Meterix
