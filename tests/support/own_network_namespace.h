// A network namespace of the calling thread's own, with loopback up, for
// tests that must bind a fixed port (peer sync speaks on one): in the
// machine's own namespace that port belongs to whatever program runs there
// (a Meterix with peer sync on), and the test would fail beside it.
//
// The namespace is the calling thread's and passes to every thread and
// process it starts afterwards; sockets opened before stay where they were
// made.  Calling it again moves the thread to a fresh one, so each test
// case of a program starts with an empty port table.  Nothing is named in
// /run/netns: the kernel frees the namespace when the last thread leaves.
#pragma once

#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace Meterix::Testing {

// Empty when the calling thread now is in a new network namespace with lo
// up; else why not, for GTEST_SKIP or a failure.
inline std::string EnterOwnNetworkNamespace() {
  if (::geteuid() != 0) return "needs root: the test binds the fixed peer sync port in a network namespace of its own";
  if (::unshare(CLONE_NEWNET) != 0)
    return std::string("cannot make a network namespace here: ") + std::strerror(errno);
  const int S = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (S < 0) return std::string("no socket in the new namespace: ") + std::strerror(errno);
  ifreq R{};
  std::strncpy(R.ifr_name, "lo", IFNAMSIZ - 1);
  int Error = 0;
  if (::ioctl(S, SIOCGIFFLAGS, &R) != 0) {
    Error = errno;
  } else {
    R.ifr_flags = short(R.ifr_flags | IFF_UP);
    if (::ioctl(S, SIOCSIFFLAGS, &R) != 0) Error = errno;
  }
  ::close(S);
  if (Error != 0) return std::string("cannot bring lo up in the new namespace: ") + std::strerror(Error);
  return {};
}

}  // namespace Meterix::Testing

// Skips the test when the namespace cannot be made; for SetUp or a test's
// first line.
#define METERIX_OWN_NETWORK_NAMESPACE()                                                \
  do {                                                                                 \
    const std::string MeterixOwnNetnsReason = ::Meterix::Testing::EnterOwnNetworkNamespace(); \
    if (!MeterixOwnNetnsReason.empty()) GTEST_SKIP() << MeterixOwnNetnsReason;         \
  } while (0)
