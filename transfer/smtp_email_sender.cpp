/*
 * Translates the application's mail settings and message into the library's client and mail
 * objects, then runs one SMTP session per Send: connect, authenticate, send, quit. Errors in the
 * settings and errors of the session end in the same handlers, which return false with a text in
 * Error and a kind in Failure. Failure and TlsAlert are reset at the start of each Send, so read
 * them before the next one.
 */
#include "transfer/smtp_email_sender.h"

#include <exception>

#include "kinlet/net/smtp/secret_scrub.h"
#include "kinlet/net/socket/errors.h"
#include "kinlet/net/smtp/smtp_client.h"
#include "kinlet/net/tls/tls_policy.h"

namespace Meterix {

using namespace Kinlet;

namespace {

std::string Trimmed(const std::string& Text) {
  const size_t First = Text.find_first_not_of(" \t");
  if (First == std::string::npos) return {};
  return Text.substr(First, Text.find_last_not_of(" \t") - First + 1);
}

// The process's trust plus the user's pinned leaf, when there is one.
std::shared_ptr<const TKinletTlsPolicy> PolicyFor(const std::string& Pin) {
  // A pin of nothing but spaces or tabs counts as no pin.
  if (Trimmed(Pin).empty()) return nullptr;
  TBytes Digest;
  if (!TKinletTlsPolicy::ParsePin(Trimmed(Pin), Digest))
    throw ESendError("Invalid SMTP certificate fingerprint: 64 hexadecimal digits expected");
  // Works on a copy, so the pin holds for this client alone and the process's policy stays as it
  // was.
  auto Policy = std::make_shared<TKinletTlsPolicy>(*TKinletTlsPolicy::Current());
  Policy->PinnedLeaves.push_back(Digest);
  return Policy;
}

}  // namespace

bool TSmtpEmailSender::Send(const TEmailSettings& Settings, const TEmailMessage& Message, std::string& Error) {
  Error.clear();
  TlsAlert = -1;
  Failure = TEmailFailure::efNone;
  TKinletSmtpClient Client;
  try {
    Client.Host = Settings.Host;
    Client.User = Settings.UserName;
    Client.Password = Settings.Password;
    Client.Timeout = Timeout;
    Client.ConnectTimeout = Timeout;
    // Both halves of the login are needed; with either one missing, authentication is switched
    // off.
    if (Settings.UserName.empty() || Settings.Password.empty()) Client.Mechanism = TKinletSmtpAuthMechanism::samNone;
    int32_t Port = Settings.Port;
    switch (Settings.Connection) {
      case scNone: Client.Security = TKinletSmtpSecurity::ssNone; break;
      // The user asked for STARTTLS: a server that does not offer it fails
      // rather than receiving the mail and the password in the clear.
      case scStartTLS: Client.Security = TKinletSmtpSecurity::ssStartTlsRequired; break;
      case scSSL: Client.Security = TKinletSmtpSecurity::ssImplicitTls; break;
      default: Client.Security = TKinletSmtpSecurity::ssNone; break;
    }
    // Has to come before the cast below, which would wrap: 65537 would turn into port 1.
    if (Port != 0 && (Port < 1 || Port > 65535)) throw ESendError("Invalid SMTP port: " + std::to_string(Port));
    Client.Port = uint16_t(Port);  // 0: the security's default
    Client.TlsPolicy = PolicyFor(Settings.CertPin);

    TKinletMailMessage Mail;
    Mail.From.DisplayName = Message.SenderName;
    if (!Settings.UserName.empty()) {
      Mail.From.Address = Settings.UserName;
    } else {
      const size_t End = Message.Recipients.find_first_of(",;");
      Mail.From.Address = Trimmed(Message.Recipients.substr(0, End));
    }
    Mail.To.SetText(Message.Recipients);
    Mail.Subject = Message.Subject;
    Mail.ContentType = "text/plain";
    Mail.Charset = "UTF-8";
    Mail.Body = Message.Body;
    const TEmailAttachment* Text = nullptr;
    // A text body found here replaces both Message.Body and its type, and the attachments are then
    // not added.
    if (Message.GetTextBody(Text)) {
      Mail.Body = Text->Data;
      Mail.ContentType = Text->ContentType;
    } else {
      for (int32_t I = 0; I < Message.Attachments.Count(); ++I) {
        const TEmailAttachment& A = Message.Attachments[I];
        // Skipped before Add, so an attachment without data leaves no empty entry in the mail.
        if (A.Data.empty()) continue;
        TKinletMailAttachment& M = Mail.Attachments.Add();
        M.FileName = A.FileName;
        M.ContentType = A.ContentType;
        M.Data = A.Data;
      }
    }
    Client.Connect();
    Client.Authenticate();
    Client.Send(&Mail);
    Client.Quit();
    return true;
  } catch (const EKinletTlsAlertError& E) {
    // Handlers are tried in order, so the alert's own handler stands before the general one;
    // otherwise its code would not reach TlsAlert.
    Error = E.what();
    TlsAlert = E.Alert;
    Failure = SmtpFailureOf(E);
  } catch (const std::exception& E) {
    Error = E.what();
    Failure = SmtpFailureOf(E);
  } catch (...) {
    Error = "SMTP sending failed";
    Failure = TEmailFailure::efOther;
  }
  // Reached only after a failure, since the success path has already quit and returned.
  Client.Quit();
  // The client blanks its own secrets out of its texts; a text raised
  // elsewhere is checked here too, so the password never reaches a message.
  Error = ScrubSecrets(Error, {Settings.Password});
  return false;
}

}  // namespace Meterix
