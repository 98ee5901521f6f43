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

int& RestLimitId() {
  static int Id = -1;
  return Id;
}

}  // namespace

TService SpeedTestService() {
  return {"speed test",
          [] {
            ScheduleId() = SubscribeSpeedTestSchedule(TrafficMonitor());
            RestLimitId() = SubscribeSpeedTestRestLimit(TrafficMonitor());
            const TSettings& S = Settings();
            if (S.EnableAutoSpeedTest.Get() && !S.Hidden().SpeedTestUrl.Get().empty()) AutoSpeedTest();
          },
          [] {
            TrafficMonitor().Unsubscribe(ScheduleId());
            TrafficMonitor().Unsubscribe(RestLimitId());
            ScheduleId() = RestLimitId() = -1;
            FreeAutoSpeedTest();
          }};
}

}  // namespace Meterix
