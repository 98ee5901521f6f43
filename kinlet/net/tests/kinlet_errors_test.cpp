// The error family: how errno values fold into result kinds, and which
// class and message each kind raises.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

#include "kinlet/net/socket/errors.h"
#include "kinlet/net/socket/socket_platform.h"

namespace Kinlet {
namespace {

using R = TKinletSocketResult;

// Each row is checked twice, with the connecting flag on and off. Only two rows differ between the
// runs: EAGAIN is progress while connecting but "would block" afterwards, and ECONNREFUSED is a
// failed connect at first but a lost connection later. The row with 1000 pins the fallback,
// srFailed, for a code the table does not name.
TEST(KinletErrors, KindOfErrorFollowsTheTable) {
  struct TCase {
    int Errno;
    R Connecting;
    R Otherwise;
  };
  const TCase Cases[] = {
      {0, R::srOk, R::srOk},
      {EAGAIN, R::srInProgress, R::srWouldBlock},
      {EINPROGRESS, R::srInProgress, R::srInProgress},
      {EALREADY, R::srInProgress, R::srInProgress},
      {ECONNABORTED, R::srConnectionLost, R::srConnectionLost},
      {ECONNRESET, R::srConnectionLost, R::srConnectionLost},
      {ENOTCONN, R::srConnectionLost, R::srConnectionLost},
      {ESHUTDOWN, R::srConnectionLost, R::srConnectionLost},
      {EPIPE, R::srConnectionLost, R::srConnectionLost},
      {ETIMEDOUT, R::srTimedOut, R::srTimedOut},
      {ECONNREFUSED, R::srFailed, R::srConnectionLost},
      {ECANCELED, R::srInterrupted, R::srInterrupted},
      {EINVAL, R::srFailed, R::srFailed},
      {EADDRINUSE, R::srFailed, R::srFailed},
      {EHOSTUNREACH, R::srFailed, R::srFailed},
      {1000, R::srFailed, R::srFailed},
  };
  for (const TCase& C : Cases) {
    EXPECT_EQ(KindOfError(C.Errno, true), C.Connecting) << C.Errno;
    EXPECT_EQ(KindOfError(C.Errno, false), C.Otherwise) << C.Errno;
  }
}

TEST(KinletErrors, ACodeAddsTheSystemTextInBrackets) {
  EXPECT_STREQ(EKinletException("plain").what(), "plain");
  EXPECT_EQ(EKinletException("plain").Code, 0);
  const EKinletException E("recv", ECONNRESET);
  // The expected text is put together from the platform's own number and strerror wording, because
  // both differ between systems. Without a code, as in the two checks above, what() is the bare
  // text.
  EXPECT_EQ(std::string(E.what()), "recv [" + std::to_string(ECONNRESET) + "]: " + std::strerror(ECONNRESET));
  EXPECT_EQ(E.Code, ECONNRESET);
}

// What a kind raises: the class, the message and the code kept.
template <class TError>
void ExpectRaise(R Kind, TKinletErrorClass Default, int32_t Code, const std::string& Operation,
                 const std::string& Message) {
  // A handler for TError also takes classes derived from it, so a match means the raised class is
  // TError or a descendant. Other standard exceptions land in the second handler and are reported
  // with their own text.
  try {
    RaiseSocketError(Kind, Default, Code, Operation);
  } catch (const TError& E) {
    EXPECT_EQ(std::string(E.what()), Message);
    EXPECT_EQ(E.Code, Code);
    return;
  } catch (const std::exception& E) {
    ADD_FAILURE() << "wrong class for kind " << int(Kind) << ": " << E.what();
    return;
  }
}

// The default class decides only for srFailed and srInProgress. Time-outs, lost connections and
// interruptions pick their own class whatever the default: srWouldBlock with ecSend raises the
// time-out error, not the send error.
TEST(KinletErrors, EachKindRaisesItsClassAndText) {
  // The bracketed code and system text come after the words for the kind, giving "recv timed out
  // [code]: text". With code 0 this suffix is left out.
  const std::string Timed = std::string(" [") + std::to_string(ETIMEDOUT) + "]: " + std::strerror(ETIMEDOUT);
  ExpectRaise<EKinletTimeoutError>(R::srTimedOut, TKinletErrorClass::ecReceive, ETIMEDOUT, "recv",
                                   "recv timed out" + Timed);
  // A blocking socket says "would block" only when its time-out expired.
  ExpectRaise<EKinletTimeoutError>(R::srWouldBlock, TKinletErrorClass::ecSend, 0, "send", "send timed out");
  ExpectRaise<EKinletDisconnected>(R::srConnectionLost, TKinletErrorClass::ecSend, 0, "send", "send: connection lost");
  ExpectRaise<EKinletInterrupted>(R::srInterrupted, TKinletErrorClass::ecReceive, 0, "recv", "recv interrupted");
  ExpectRaise<EKinletConnectError>(R::srFailed, TKinletErrorClass::ecConnect, 0, "connect a:1", "connect a:1");
  ExpectRaise<EKinletConnectError>(R::srInProgress, TKinletErrorClass::ecConnect, 0, "connect a:1", "connect a:1");
  ExpectRaise<EKinletBindError>(R::srFailed, TKinletErrorClass::ecBind, 0, "bind x", "bind x");
  ExpectRaise<EKinletSocketError>(R::srFailed, TKinletErrorClass::ecSocket, 0, "poll", "poll");
  ExpectRaise<EKinletReceiveError>(R::srFailed, TKinletErrorClass::ecReceive, 0, "recvfrom", "recvfrom");
  ExpectRaise<EKinletSendError>(R::srFailed, TKinletErrorClass::ecSend, 0, "sendto", "sendto");
  ExpectRaise<EKinletResolveError>(R::srFailed, TKinletErrorClass::ecResolve, 0, "r", "r");
}

TEST(KinletErrors, CheckSocketResultUsesTheThreadsLastError) {
  // srOk has to return quietly; an exception here would leave the test body and fail it.
  CheckSocketResult(R::srOk, TKinletErrorClass::ecSocket, "never");
  // CheckSocketResult is given no code, so the value planted here is the one that must turn up in
  // the exception.
  SetLastSocketError(ECONNRESET);
  try {
    CheckSocketResult(R::srConnectionLost, TKinletErrorClass::ecReceive, "recv");
    ADD_FAILURE() << "no exception";
  } catch (const EKinletDisconnected& E) {
    EXPECT_EQ(E.Code, ECONNRESET);
  }
}

}  // namespace
}  // namespace Kinlet
