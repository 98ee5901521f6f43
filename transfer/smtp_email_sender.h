// Delivers a front-end message through the user's SMTP server: STARTTLS
// (required) or TLS from the start as the settings say, the server's
// certificate checked against the trust store or, for a self-signed
// server, against the pinned fingerprint of the settings; credentials only
// on an encrypted stream unless the user chose no security.
#pragma once

#include "transfer/email_failure.h"
#include "transfer/email_sender.h"

namespace Meterix {

class TSmtpEmailSender : public TCustomEmailSender {
 public:
  int32_t Timeout = 10000;  // per read, write and connect, ms
  // After a Send that failed because the server refused TLS with an alert:
  // the alert's description code (the error text names it); -1 otherwise.
  int32_t TlsAlert = -1;
  // After a failed Send: what kind of failure it was; efNone after success.
  TEmailFailure Failure = TEmailFailure::efNone;
  bool Send(const TEmailSettings& Settings, const TEmailMessage& Message, std::string& Error) override;
};

}  // namespace Meterix
