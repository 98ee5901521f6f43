#include "windows/register_windows.h"

#include "services/auto_speed_test.h"
#include "shell/main_view.h"
#include "shell/update_checker.h"
#include "shell/window_openers.h"
#include "windows/online_update_checker.h"
#include "windows/usage_report.h"
#include "windows/quota_form.h"
#include "windows/speed_test_form.h"
#include "windows/uptime_form.h"
#include <functional>
#include <memory>
#include <utility>

#include "shell/window_openers.h"
#include "windows/about_window.h"
#include "windows/net_stat_window.h"
#include "windows/welcome_window.h"
#include "shell/pass_prompt.h"
#include "windows/settings_dialog.h"

namespace Meterix {

void RegisterWindows() {
  RegisterUpdateChecker([] { return std::make_unique<TOnlineUpdateChecker>(); });
  // One line per window, as each is built; an action without one stays
  // hidden.
  RegisterWindowOpener(TMainAction::UsageReport, [] { return std::make_unique<TfmUsageReport>(); });
  RegisterWindowOpener(TMainAction::Quota, [] { return std::make_unique<TfmQuota>(); });
  RegisterWindowOpener(TMainAction::ConnectionMonitor, [] { return std::make_unique<TfmUptime>(); });
  RegisterWindowOpener(TMainAction::SpeedTest, [] { return std::make_unique<TfmSpeedTest>(); });
  // A scheduled speed test that was stopped saved nothing: the notification
  // says so, as the loop's own failures are told.
  SetSpeedTestNotice([](const std::string& Text) { TfmMainView::TellInNotification(Text); });
  // One opener per window; an action without one stays hidden.
  RegisterWindowOpener(TMainAction::About, [] {
    auto Box = std::make_unique<TfmAbout>();
    Box->FillStatistics();
    return Box;
  });
  RegisterWindowOpener(TMainAction::Netstat, [] { return std::make_unique<TfmNetStat>(); });
  // The first run asks its questions in this window before counting starts.
  RegisterWelcomeWindow([](std::function<void()> OnLanguageChange, bool NotificationArea) {
    return std::make_unique<TfmWelcome>(std::move(OnLanguageChange), NotificationArea);
  });
  // Behind the application password; an open one is raised without asking.
  RegisterWindowOpener(TMainAction::Settings, []() -> std::unique_ptr<QWidget> {
    if (!TfmPassPrompt::CheckPassword()) return nullptr;
    return std::make_unique<TfmSettings>();
  });
}

}  // namespace Meterix
