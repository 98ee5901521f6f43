/*
 * Sorts a caught exception into a failure kind, and separately gives the English sentence for a
 * kind. The sorting tests the exception's dynamic type against the library's error classes one
 * after another, and refines a TLS failure by its certificate fault and alert. It never yields
 * efNone or efLimit, because those come from the sender, which knows of success and of the hourly
 * limit. Neither function keeps state between calls.
 */
#include "transfer/email_failure.h"

#include "kinlet/net/smtp/smtp_error.h"
#include "kinlet/net/socket/errors.h"
#include "kinlet/net/tls/tls_error.h"

namespace Meterix {

using namespace Kinlet;

namespace {

// A certificate fault outranks the alert: cfHostName together with a protocol_version alert still
// gives efHostName. The alert is looked at only when the fault is cfNone.
TEmailFailure TlsFailureOf(uint8_t Alert, TKinletTlsCertificateFault Certificate) {
  switch (Certificate) {
    case TKinletTlsCertificateFault::cfUntrusted:
    case TKinletTlsCertificateFault::cfOther: return TEmailFailure::efCertificate;
    case TKinletTlsCertificateFault::cfHostName: return TEmailFailure::efHostName;
    case TKinletTlsCertificateFault::cfNone: break;
  }
  return Alert == TlsAlert::ProtocolVersion ? TEmailFailure::efTlsVersion : TEmailFailure::efTls;
}

}  // namespace

TEmailFailure SmtpFailureOf(const std::exception& Failure) {
  // The tests run from top to bottom and the first match wins, so a class derived from one tested
  // earlier takes the earlier kind. Keep that in mind when adding or moving a test.
  if (const auto* E = dynamic_cast<const EKinletSmtpError*>(&Failure)) {
    switch (E->Step) {
      case TKinletSmtpStep::spStartTls: return TEmailFailure::efNoStartTls;
      case TKinletSmtpStep::spAuth: return TEmailFailure::efCredentials;
      case TKinletSmtpStep::spRecipient: return TEmailFailure::efRecipient;
      // Every step without a case of its own ends here as a general refusal by the server.
      default: return TEmailFailure::efServerReply;
    }
  }
  if (dynamic_cast<const EKinletSmtpNoStartTls*>(&Failure)) return TEmailFailure::efNoStartTls;
  // The server's own alert: protocol_version is how an old server says it
  // speaks none of the versions offered.
  if (const auto* E = dynamic_cast<const EKinletTlsAlertError*>(&Failure))
    return TlsFailureOf(E->Alert, TKinletTlsCertificateFault::cfNone);
  // This error carries a certificate fault as well as an alert, so it can give the certificate and
  // host name kinds; the alert error above passes cfNone and can only give efTlsVersion or efTls.
  if (const auto* E = dynamic_cast<const EKinletTlsRefusedError*>(&Failure))
    return TlsFailureOf(E->Alert, E->Certificate);
  if (dynamic_cast<const EKinletResolveError*>(&Failure)) return TEmailFailure::efName;
  if (dynamic_cast<const EKinletTimeoutError*>(&Failure)) return TEmailFailure::efTimeout;
  if (dynamic_cast<const EKinletConnectError*>(&Failure)) return TEmailFailure::efConnect;
  // Exceptions of other classes, including plain standard ones, have no sentence of their own, so
  // the user has only the error text to go by.
  return TEmailFailure::efOther;
}

// The result points to a string literal, so it stays valid and must not be freed. Each sentence is
// also a translation key, so rewording one here separates it from its existing translations.
const char* EmailFailureCause(TEmailFailure Kind) {
  switch (Kind) {
    case TEmailFailure::efName:
      return "The mail server's name could not be found. Check the name of the SMTP server.";
    case TEmailFailure::efConnect:
      return "The mail server could not be reached or refused the connection. Check the server name and port.";
    case TEmailFailure::efTimeout:
      return "The mail server did not answer in time. Check the server name and port, or try again later.";
    case TEmailFailure::efTlsVersion:
      return "The mail server accepts none of the TLS versions allowed here (1.2 and newer). Update the server, "
             "or lower TlsMinVersion to admit older versions.";
    case TEmailFailure::efCertificate:
      return "The mail server's certificate is not trusted. For a private certificate authority, give its "
             "certificate in TlsCaFile; for a self-signed server, give the certificate's fingerprint in "
             "SmtpCertPin.";
    case TEmailFailure::efHostName:
      return "The mail server's certificate is made out for another name. Enter the server name as its "
             "certificate gives it.";
    case TEmailFailure::efTls:
      return "The secure connection to the mail server failed. Check the connection type and port.";
    case TEmailFailure::efNoStartTls:
      return "The mail server does not offer STARTTLS, so nothing was sent. Choose the connection type the "
             "server supports.";
    case TEmailFailure::efCredentials:
      return "The mail server refused the username or password. Check both.";
    case TEmailFailure::efRecipient:
      return "The mail server refused the recipient address. Check the email address.";
    case TEmailFailure::efServerReply:
      return "The mail server refused the message. Its answer follows.";
    case TEmailFailure::efLimit:
      return "The hourly limit of emails has been reached. Try again in the next hour.";
    case TEmailFailure::efNone:
    case TEmailFailure::efOther: break;
  }
  return "";
}

}  // namespace Meterix
