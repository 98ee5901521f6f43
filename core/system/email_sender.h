// The e-mail front end as the rest of the program sees it: one process-wide
// sender that takes a message and an account and reports the outcome on
// the GUI thread.
//
// Sending itself is not available in this build: every send that passes
// the hourly limit is reported as failed with "E-mail sending is not
// available yet", so callers take their real failure path.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/settings/email_settings.h"

namespace Meterix {

struct TEmailMessage {
  std::string SenderName;
  std::string Subject;
  std::string Body;
  std::string Recipients;  // addresses separated by "," or ";"
  std::vector<std::string> Attachments;
};

class TEmailSender {
 public:
  using TReport = std::function<void(bool Success, const std::string& Error)>;

  std::string SenderName;  // used when a message has none of its own
  int32_t MaxPerHour = 0;  // sends per clock hour

  // Takes the message and returns at once; Report runs later on the GUI
  // thread (through the GUI dispatcher).
  void SendAsync(const TEmailSettings& Settings, std::unique_ptr<TEmailMessage> Message, TReport Report);

 private:
  std::mutex FLock;
  double FHourStart = -1;  // the clock hour counted, as a date-time
  int32_t FSentThisHour = 0;
};

// The program's sender, made on first use with the program's sender name
// and an hourly limit of 12.
TEmailSender& EmailSender();

}  // namespace Meterix
