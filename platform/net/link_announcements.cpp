/*
 * Subscribes a netlink socket to link, address and route changes and lets its receive queue be the
 * only record of them: Drain empties the queue, Pending looks without taking anything, and no
 * message is parsed.
 */
#include "platform/net/link_announcements.h"

#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace Meterix::Platform {

TLinkAnnouncements::TLinkAnnouncements() {
  FSocket = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_ROUTE);
  if (FSocket < 0) throw std::system_error(errno, std::generic_category(), "netlink socket");
  sockaddr_nl Address{};
  Address.nl_family = AF_NETLINK;
  Address.nl_groups = RTMGRP_LINK | RTMGRP_IPV4_IFADDR | RTMGRP_IPV6_IFADDR | RTMGRP_IPV4_ROUTE | RTMGRP_IPV6_ROUTE;
  if (::bind(FSocket, reinterpret_cast<const sockaddr*>(&Address), sizeof Address) != 0) {
    // close may overwrite errno, and no destructor runs after a constructor throws, so both steps
    // are done here.
    const int Error = errno;
    ::close(FSocket);
    throw std::system_error(Error, std::generic_category(), "netlink bind");
  }
}

TLinkAnnouncements::~TLinkAnnouncements() { ::close(FSocket); }

void TLinkAnnouncements::Drain() {
  char Buffer[8192];
  for (;;) {
    const ssize_t N = ::recv(FSocket, Buffer, sizeof Buffer, MSG_DONTWAIT | MSG_TRUNC);
    if (N > 0) continue;
    if (N == 0) return;
    // ENOBUFS: more came than the socket could keep, now forgotten too.
    if (errno == EINTR || errno == ENOBUFS) continue;
    return;
  }
}

// poll reports POLLERR unasked, so an overflowed queue counts as pending too.
bool TLinkAnnouncements::Pending() const {
  pollfd P{FSocket, POLLIN, 0};
  return ::poll(&P, 1, 0) > 0;
}

}  // namespace Meterix::Platform
