// The mail account handed to the e-mail sender.  It lives in the core so the
// settings can fill it; the mail library sets its own defaults for what the
// settings leave open.
#pragma once

#include <cstdint>
#include <string>

namespace Meterix {

// Connection security of the user's own mail server (option SmtpConn).
enum TSmtpConnection : uint8_t {
  scNone = 0,      // no security: the only choice that sends credentials in the clear
  scStartTLS = 1,  // STARTTLS, required: a server that does not offer it fails
  scSSL = 2,       // TLS from the first byte
};

struct TEmailSettings {
  bool BuiltInService = false;
  std::string Host;
  int32_t Port = 0;
  TSmtpConnection Connection = scNone;
  std::string UserName;
  std::string Password;
  // SHA-256 of the server's leaf certificate in hexadecimal; empty: the
  // certificate chain is checked against the trust store.
  std::string CertPin;
  // The built-in service (BuiltInService): an https URL and the sender
  // address; both empty until the user configures them.
  std::string ServiceUrl;
  std::string ServiceSender;

  // "host" or "host:port"; the port is 0 when the text after the first ":"
  // is not a number.  Never fails.
  void SetServer(const std::string& Server);
};

}  // namespace Meterix
