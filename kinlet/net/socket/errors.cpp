/*
 * Turns error numbers into kinds, message text and exceptions. A caller with a failed system call
 * passes its errno to KindOfError, then hands the resulting kind to CheckSocketResult or
 * RaiseSocketError, which picks the exception class and ends in a throw. Resolver results take a
 * separate path through ResolveFailureOf and ResolveFailureWords, because getaddrinfo's codes are
 * not errno values. Nothing here keeps state; CheckSocketResult alone reads the calling thread's
 * last socket error.
 */
#include "kinlet/net/socket/errors.h"

#include <netdb.h>

#include <cerrno>
#include <cstring>

#include "kinlet/net/socket/socket_platform.h"

namespace Kinlet {

namespace {

std::string WithSystemText(const std::string& Message, int32_t Code) {
  if (Code == 0) return Message;
  return Message + " [" + std::to_string(Code) + "]: " + SystemErrorText(Code);
}

}  // namespace

// The base is built before Code is set, so the text has to come from the parameter ACode, not from
// the member.
EKinletException::EKinletException(const std::string& Message, int32_t ACode)
    : std::runtime_error(WithSystemText(Message, ACode)), Code(ACode) {}

std::string SystemErrorText(int Code) {
  char Buffer[256] = {};
  // The GNU strerror_r may return a static text instead of filling the buffer.
  const char* Text = strerror_r(Code, Buffer, sizeof Buffer);
  // Copied into a string at once, since the text may lie in the local buffer.
  std::string Result = Text ? Text : "";
  while (!Result.empty() && (Result.back() == '\r' || Result.back() == '\n')) Result.pop_back();
  return Result;
}

TKinletResolveFailure ResolveFailureOf(int AiCode) {
  switch (AiCode) {
    case EAI_NONAME: return TKinletResolveFailure::rfNoSuchName;
#ifdef EAI_NODATA
    // Some C libraries leave this code and the next one undefined, hence the preprocessor tests
    // around both.
    case EAI_NODATA: return TKinletResolveFailure::rfNoAddress;
#endif
#ifdef EAI_ADDRFAMILY
    case EAI_ADDRFAMILY: return TKinletResolveFailure::rfNoAddress;
#endif
    case EAI_AGAIN: return TKinletResolveFailure::rfTryAgain;
    case EAI_FAIL: return TKinletResolveFailure::rfServerFailed;
    case EAI_MEMORY: return TKinletResolveFailure::rfNoMemory;
    case EAI_SYSTEM: return TKinletResolveFailure::rfSystem;
    case EAI_BADFLAGS:
    case EAI_FAMILY:
    case EAI_SOCKTYPE:
    case EAI_SERVICE:
    case EAI_OVERFLOW: return TKinletResolveFailure::rfBadRequest;
    default: return TKinletResolveFailure::rfOther;
  }
}

// An empty result is a signal, not a missing text: the lookup code in socket_base.cpp tests for it
// and then reports the error number instead.
std::string ResolveFailureWords(TKinletResolveFailure Failure) {
  switch (Failure) {
    case TKinletResolveFailure::rfNoSuchName: return "the name does not exist";
    case TKinletResolveFailure::rfNoAddress: return "the name has no address";
    case TKinletResolveFailure::rfTryAgain: return "the name server could not answer now, try again later";
    case TKinletResolveFailure::rfServerFailed: return "the name server failed to look the name up";
    case TKinletResolveFailure::rfNoMemory: return "the resolver ran out of memory";
    case TKinletResolveFailure::rfBadRequest: return "the resolver cannot look up a name in this form";
    case TKinletResolveFailure::rfNoUsableAddress: return "none of its addresses can be used";
    case TKinletResolveFailure::rfOther:
    case TKinletResolveFailure::rfSystem: break;
  }
  return {};
}

// The same number can mean different things during a connect and afterwards, which is what
// Connecting settles for EAGAIN and ECONNREFUSED. EINTR has no case and would end as srFailed, so
// callers deal with interruptions before they ask for the kind.
TKinletSocketResult KindOfError(int ErrorNumber, bool Connecting) {
  switch (ErrorNumber) {
    case 0:
      return TKinletSocketResult::srOk;
    case EAGAIN:
      return Connecting ? TKinletSocketResult::srInProgress : TKinletSocketResult::srWouldBlock;
    case EINPROGRESS:
    case EALREADY:
      return TKinletSocketResult::srInProgress;
    case ECONNABORTED:
    case ECONNRESET:
    case ENOTCONN:
    case ESHUTDOWN:
    case EPIPE:
      return TKinletSocketResult::srConnectionLost;
    case ETIMEDOUT:
      return TKinletSocketResult::srTimedOut;
    case ECONNREFUSED:
      // During a connect nobody was listening, so nothing was lost. Later, a refusal can surface
      // on a connected datagram socket whose peer port is closed, and that counts as a loss.
      return Connecting ? TKinletSocketResult::srFailed : TKinletSocketResult::srConnectionLost;
    case ECANCELED:
      return TKinletSocketResult::srInterrupted;
    default:
      return TKinletSocketResult::srFailed;
  }
}

void RaiseKinletError(TKinletErrorClass Class, const std::string& Message, int32_t Code) {
  switch (Class) {
    case TKinletErrorClass::ecSocket:
      throw EKinletSocketError(Message, Code);
    case TKinletErrorClass::ecConnect:
      throw EKinletConnectError(Message, Code);
    case TKinletErrorClass::ecBind:
      throw EKinletBindError(Message, Code);
    case TKinletErrorClass::ecSend:
      throw EKinletSendError(Message, Code);
    case TKinletErrorClass::ecReceive:
      throw EKinletReceiveError(Message, Code);
    case TKinletErrorClass::ecTimeout:
      throw EKinletTimeoutError(Message, Code);
    case TKinletErrorClass::ecDisconnected:
      throw EKinletDisconnected(Message, Code);
    case TKinletErrorClass::ecResolve:
      throw EKinletResolveError(Message, Code);
    case TKinletErrorClass::ecInterrupted:
      throw EKinletInterrupted(Message, Code);
    // Leaves the switch for the throw below it, which also keeps the noreturn promise for a value
    // outside the enumeration.
    case TKinletErrorClass::ecException:
      break;
  }
  throw EKinletException(Message, Code);
}

// The kind goes before the class: a receive that timed out raises EKinletTimeoutError even when
// DefaultClass is ecReceive. A refused connect arrives as srFailed, falls to the default branch
// and raises EKinletConnectError if the caller passed ecConnect.
void RaiseSocketError(TKinletSocketResult Kind, TKinletErrorClass DefaultClass, int32_t Code,
                      const std::string& Operation) {
  switch (Kind) {
    case TKinletSocketResult::srWouldBlock:
    case TKinletSocketResult::srTimedOut:
      throw EKinletTimeoutError(Operation + " timed out", Code);
    case TKinletSocketResult::srConnectionLost:
      throw EKinletDisconnected(Operation + ": connection lost", Code);
    case TKinletSocketResult::srInterrupted:
      throw EKinletInterrupted(Operation + " interrupted", Code);
    default:
      RaiseKinletError(DefaultClass, Operation, Code);
  }
}

void CheckSocketResult(TKinletSocketResult Kind, TKinletErrorClass DefaultClass, const std::string& Operation) {
  if (Kind == TKinletSocketResult::srOk) return;
  // The code is the one last stored on this thread, so the check belongs directly after the call
  // it judges, before another socket call can replace it.
  RaiseSocketError(Kind, DefaultClass, LastSocketError(), Operation);
}

}  // namespace Kinlet
