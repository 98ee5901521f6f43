// Posts a front-end message as JSON to the configured mail service over
// https.  There is no built-in service: the URL and the sender address are
// hidden options, and while either is unset the answer is "The mail service
// is not configured".  A URL that is not https is refused, and the
// service's certificate is checked like any other.
#pragma once

#include <string>

#include "transfer/email_sender.h"

namespace Meterix {

class THttpEmailSender : public TCustomEmailSender {
 public:
  bool Send(const TEmailSettings& Settings, const TEmailMessage& Message, std::string& Error) override;
  // The JSON text posted for Message, compact UTF-8.
  static std::string BuildJson(const std::string& SenderAddress, const TEmailMessage& Message);
};

}  // namespace Meterix
