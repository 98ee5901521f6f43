// The communications library's failures.  Every low-level socket result is
// first reduced to one of seven kinds, so that the layers above decide on
// the kind (time-out, loss, interruption) and never on a raw errno; only
// the bracketed code in the message keeps the system's own number.  The
// library logs nothing: an exception either travels to the caller or is
// turned into a flag and a text by a client's front door.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <utility>

namespace Kinlet {

enum class TKinletSocketResult : uint8_t {
  srOk = 0,
  srWouldBlock = 1,
  srInProgress = 2,
  srConnectionLost = 3,
  srInterrupted = 4,
  srTimedOut = 5,
  srFailed = 6,
};

class EKinletException : public std::runtime_error {
 public:
  // A non-zero code adds " [code]: system text" to the message.
  explicit EKinletException(const std::string& Message, int32_t ACode = 0);
  int32_t Code;
};

class EKinletSocketError : public EKinletException {
  using EKinletException::EKinletException;
};
class EKinletConnectError : public EKinletException {
  using EKinletException::EKinletException;
};
class EKinletBindError : public EKinletException {
  using EKinletException::EKinletException;
};
class EKinletSendError : public EKinletException {
  using EKinletException::EKinletException;
};
class EKinletReceiveError : public EKinletException {
  using EKinletException::EKinletException;
};
class EKinletTimeoutError : public EKinletException {
  using EKinletException::EKinletException;
};
class EKinletDisconnected : public EKinletException {
  using EKinletException::EKinletException;
};
// Why a name lookup gave no address, in the resolver's own terms, so that
// callers can say it in their words without reading the message.
enum class TKinletResolveFailure : uint8_t {
  rfOther = 0,            // timed out, cancelled, or no cause known
  rfNoSuchName = 1,       // the name does not exist
  rfNoAddress = 2,        // the name exists but has no address
  rfTryAgain = 3,         // the name server could not answer for now
  rfServerFailed = 4,     // the name server failed or refused
  rfNoMemory = 5,         // the resolver ran out of memory
  rfSystem = 6,           // a system error; Code holds its number
  rfBadRequest = 7,       // the request does not suit the resolver
  rfNoUsableAddress = 8,  // addresses came, none of a family used here
};

class EKinletResolveError : public EKinletException {
 public:
  using EKinletException::EKinletException;
  EKinletResolveError(const std::string& Message, int32_t ACode, TKinletResolveFailure AFailure, std::string AHost)
      : EKinletException(Message, ACode), Failure(AFailure), Host(std::move(AHost)) {}
  TKinletResolveFailure Failure = TKinletResolveFailure::rfOther;
  std::string Host;  // the name looked up
};
class EKinletInterrupted : public EKinletException {
  using EKinletException::EKinletException;
};
// The TLS server ended the handshake or the session with an alert; the
// message names it, Alert is its description code for callers that explain
// it in their own words.
class EKinletTlsAlertError : public EKinletException {
 public:
  EKinletTlsAlertError(const std::string& Message, uint8_t AAlert) : EKinletException(Message), Alert(AAlert) {}
  uint8_t Alert;
};

// Why the server's certificates were refused here.
enum class TKinletTlsCertificateFault : uint8_t {
  cfNone = 0,
  cfUntrusted = 1,  // no path to a trusted authority (self-signed, a private one)
  cfHostName = 2,   // trusted, but made out for another name
  cfOther = 3,      // expired, a weak key, usages that do not fit...
};

// The handshake was given up here, not by the server: Alert is the
// description sent to it, Certificate why its certificates were refused
// (cfNone when they were not the reason), so that callers can tell an old
// server from an untrusted one without reading the message.
class EKinletTlsRefusedError : public EKinletException {
 public:
  EKinletTlsRefusedError(const std::string& Message, uint8_t AAlert, TKinletTlsCertificateFault ACertificate)
      : EKinletException(Message), Alert(AAlert), Certificate(ACertificate) {}
  uint8_t Alert;
  TKinletTlsCertificateFault Certificate;
};

// Names the class RaiseSocketError falls back to when the kind itself does
// not choose one (a refused connect is a connect error, not a loss).
enum class TKinletErrorClass : uint8_t {
  ecException,
  ecSocket,
  ecConnect,
  ecBind,
  ecSend,
  ecReceive,
  ecTimeout,
  ecDisconnected,
  ecResolve,
  ecInterrupted,
};

// strerror_r's text for an errno value.
std::string SystemErrorText(int Code);
// The failure that getaddrinfo's result AiCode (an EAI_ value) stands for.
TKinletResolveFailure ResolveFailureOf(int AiCode);
// A failure in the words of the library's messages ("the name does not
// exist"); empty for rfOther and rfSystem, which say it otherwise.
std::string ResolveFailureWords(TKinletResolveFailure Failure);

// The kind of an errno value; Connecting is true only for a connect's result.
TKinletSocketResult KindOfError(int ErrorNumber, bool Connecting);

[[noreturn]] void RaiseKinletError(TKinletErrorClass Class, const std::string& Message, int32_t Code);
[[noreturn]] void RaiseSocketError(TKinletSocketResult Kind, TKinletErrorClass DefaultClass, int32_t Code,
                                   const std::string& Operation);
// Nothing for srOk; otherwise raises with the thread's last socket error.
void CheckSocketResult(TKinletSocketResult Kind, TKinletErrorClass DefaultClass, const std::string& Operation);

}  // namespace Kinlet
