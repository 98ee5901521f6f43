// A server's refusal during an SMTP exchange.  It keeps the three-digit
// reply code apart from the text so that callers can tell a temporary
// refusal (4xx) from a permanent one (5xx) without parsing the message.
#pragma once

#include <cstdint>
#include <string>

#include "kinlet/net/socket/errors.h"

namespace Kinlet {

class EKinletSmtpError : public EKinletException {
 public:
  // Message "SMTP <code>: <text>", trailing blanks and control characters
  // of the text removed; Code stays 0.
  EKinletSmtpError(int32_t AReplyCode, const std::string& Text);
  int32_t ReplyCode;
};

}  // namespace Kinlet
