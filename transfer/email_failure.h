// What went wrong with a send, as a kind the user can act on: the settings
// dialog's test send explains each kind in the user's language and puts the
// library's own text below.  Kinds are decided on the library's error
// classes and the step the server answered, never on their texts.
#pragma once

#include <cstdint>
#include <exception>

namespace Meterix {

enum class TEmailFailure : uint8_t {
  efNone = 0,
  efName,         // the server's name does not resolve
  efConnect,      // refused or unreachable
  efTimeout,      // no answer in time
  efTlsVersion,   // no TLS version both sides allow
  efCertificate,  // the server's certificate is not trusted or not valid
  efHostName,     // a trusted certificate made out for another name
  efTls,          // any other failure of the secure connection
  efNoStartTls,   // STARTTLS required and not offered (or refused)
  efCredentials,  // AUTH refused
  efRecipient,    // RCPT refused
  efServerReply,  // the greeting, MAIL or DATA refused
  efLimit,        // the hourly limit of sends
  efOther,        // the rest: bad settings, the mail service's own answer
};

// The kind of a failure caught from the SMTP exchange.
TEmailFailure SmtpFailureOf(const std::exception& Failure);

// The English sentence (a translation key) that says what the kind means
// and what to do; empty for efNone and efOther.
const char* EmailFailureCause(TEmailFailure Kind);

}  // namespace Meterix
