/*
 * Counts requests per clock hour and answers each one with a failure queued to the GUI thread, its
 * text chosen by whether the hourly limit was reached.
 */
#include "core/system/email_sender.h"

#include <cmath>

#include "core/settings/date_time.h"
#include "core/system/gui_dispatcher.h"

namespace Meterix {

void TEmailSender::SendAsync(const TEmailSettings& /*Settings*/, std::unique_ptr<TEmailMessage> Message,
                             TReport Report) {
  std::string Error;
  {
    std::lock_guard<std::mutex> G(FLock);
    // Days times 24, floored, numbers the clock hour: 0.52 becomes 12.48, then 12.
    const double Hour = std::floor(Now() * 24.0);
    if (Hour != FHourStart) {
      FHourStart = Hour;
      FSentThisHour = 0;
    }
    if (FSentThisHour >= MaxPerHour)
      Error = "Too many emails sent per hour (" + std::to_string(MaxPerHour) + " max)";
    else {
      ++FSentThisHour;
      Error = "E-mail sending is not available yet";
    }
  }
  // The message is the sender's from here on and goes with the report.
  std::shared_ptr<TEmailMessage> Owned(std::move(Message));
  // std::function needs a copyable target, which a captured unique_ptr would prevent; a shared_ptr
  // allows it.
  GuiDispatcher().Queue([Owned, Report = std::move(Report), Error] {
    if (Report) Report(false, Error);
  });
}

TEmailSender& EmailSender() {
  static TEmailSender* Instance = [] {
    static TEmailSender Sender;
    Sender.SenderName = "Meterix";
    Sender.MaxPerHour = 12;
    return &Sender;
  }();
  return *Instance;
}

}  // namespace Meterix
