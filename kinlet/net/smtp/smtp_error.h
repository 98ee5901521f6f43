// A server's refusal during an SMTP exchange.  It keeps the three-digit
// reply code apart from the text so that callers can tell a temporary
// refusal (4xx) from a permanent one (5xx) without parsing the message.
#pragma once

#include <cstdint>
#include <string>

#include "kinlet/net/socket/errors.h"

namespace Kinlet {

// The step of the exchange a reply answered, so that a refused recipient
// can be told from refused credentials or a refused message.
enum class TKinletSmtpStep : uint8_t {
  spGreeting = 0,
  spHello = 1,
  spStartTls = 2,
  spAuth = 3,
  spMail = 4,
  spRecipient = 5,
  spData = 6,  // DATA and the message's end
};

class EKinletSmtpError : public EKinletException {
 public:
  // Message "SMTP <code>: <text>", trailing blanks and control characters
  // of the text removed; Code stays 0.
  EKinletSmtpError(int32_t AReplyCode, const std::string& Text,
                   TKinletSmtpStep AStep = TKinletSmtpStep::spGreeting);
  int32_t ReplyCode;
  TKinletSmtpStep Step;
};

// STARTTLS was required and the server does not offer it: nothing, the
// password least of all, goes over the plain connection.
class EKinletSmtpNoStartTls : public EKinletException {
  using EKinletException::EKinletException;
};

}  // namespace Kinlet
