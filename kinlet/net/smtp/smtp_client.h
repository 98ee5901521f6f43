// Delivers mail messages to one SMTP server over a blocking stream: connect
// (plain or implicit TLS), greeting, EHLO with a HELO fallback, STARTTLS,
// AUTH once per connection, the transaction step by step or pipelined,
// RSET after a failed one, QUIT.
//
// Safety rules this client keeps whatever its settings:
//  - credentials go out only on an encrypted stream, unless the caller chose
//    no security at all (ssNone).  ssStartTlsRequired fails when the server
//    does not offer STARTTLS; ssStartTlsIfOffered may go on in plain text,
//    but only without AUTH.
//  - every step runs under a per-operation time-out and the total deadline
//    (two minutes unless the caller says otherwise), so a server that drips
//    its replies cannot hold the sending thread.
//  - the password, and every SASL answer derived from it, is blanked out of
//    any error text, even when a server echoes it back.
//  - a stream that failed mid-exchange is dropped rather than reused: what
//    it would read next could be the answer to an earlier command.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "kinlet/net/smtp/mail_message.h"
#include "kinlet/net/smtp/smtp_auth.h"
#include "kinlet/net/smtp/smtp_capabilities.h"
#include "kinlet/net/smtp/smtp_error.h"
#include "kinlet/net/smtp/smtp_reply.h"
#include "kinlet/net/socket/stream_transport.h"
#include "kinlet/net/tls/tls_starter.h"

namespace Kinlet {

enum class TKinletSmtpSecurity : uint8_t {
  ssNone = 0,
  ssStartTlsIfOffered = 1,
  ssStartTlsRequired = 2,
  ssImplicitTls = 3,
};

class TKinletSmtpClient {
 public:
  TKinletSmtpClient();
  ~TKinletSmtpClient();
  TKinletSmtpClient(const TKinletSmtpClient&) = delete;
  TKinletSmtpClient& operator=(const TKinletSmtpClient&) = delete;

  std::string Host;
  uint16_t Port = 0;  // 0: 25, 587 or 465 by Security
  TKinletSmtpSecurity Security = TKinletSmtpSecurity::ssNone;
  int32_t Timeout = 10000;         // per read or write, ms
  int32_t ConnectTimeout = 10000;  // ms
  int32_t TotalTimeout = 120000;   // each connect, authenticate-and-send, quit; 0 = none
  std::string HeloName;            // empty: the local host name
  std::string User;
  std::string Password;  // for XOAUTH2 the access token
  bool UseEhlo = true;
  bool UsePipelining = false;
  bool AcceptPartialRecipients = false;
  TKinletSmtpAuthMechanisms AllowedMechanisms = AllSmtpAuthMechanisms;
  TKinletSmtpAuthMechanism Mechanism = TKinletSmtpAuthMechanism::samAuto;
  // "address=code text" for each recipient the last Send saw refused.
  std::vector<std::string> RejectedRecipients;
  // What the TLS stream trusts; null: the process's policy.  A self-signed
  // server is trusted by giving it a policy with its leaf pinned.
  std::shared_ptr<const TKinletTlsPolicy> TlsPolicy;
  // Puts TLS on the connection; the library's starter by default.
  TKinletTlsStarter TlsStarter;

  void Connect();
  // STARTTLS and AUTH, once per connection; failures raise.
  bool Authenticate();
  void Send(const TKinletMailMessage* Message);
  // RSET; failures drop the connection and are swallowed.
  void ResetSession();
  // QUIT and close; failures are swallowed.
  void Quit();

  bool IsConnected() const;
  bool IsSecure() const;
  int32_t LastReplyCode() const { return FLastReply ? FLastReply->Code : 0; }
  std::string LastReplyText() const { return FLastReply ? FLastReply->Text() : std::string(); }
  const TKinletSmtpCapabilities& Capabilities() const { return FCapabilities; }

 private:
  uint16_t EffectivePort() const;
  void StartDeadline();
  void ApplyTimeout();
  void DropConnection();
  void RaiseIfPastDeadline() const;
  size_t ReadWithinDeadline();
  void ReadReply();
  void WriteBytes(const std::string& Bytes);
  int32_t Command(const std::string& Text, std::initializer_list<int32_t> Accepted);
  void Hello();
  void StartTlsIfConfigured();
  void PutTls(int32_t TimeoutMs);
  bool AuthExchange(TKinletSmtpAuthMechanism M);
  void AuthenticateWith();
  void StepByStep(const std::string& From, const std::vector<std::string>& Recipients, const std::string& Data);
  void Pipelined(const std::string& From, const std::vector<std::string>& Recipients, const std::string& Data);

  std::unique_ptr<TKinletStreamTransport> FTransport;
  TKinletSmtpReplyParser FParser;
  TKinletSmtpCapabilities FCapabilities;
  std::unique_ptr<TKinletSmtpReply> FLastReply;
  std::vector<char> FReceive;
  std::vector<std::string> FSecrets;
  bool FAuthenticated = false;
  uint64_t FDeadline = 0;
  // The step the next reply answers; a refusal carries it.
  TKinletSmtpStep FStep = TKinletSmtpStep::spGreeting;
};

// The message bytes with a dot before every line that starts with one,
// ending with CR LF.
std::string DotStuff(const std::string& Message);

}  // namespace Kinlet
