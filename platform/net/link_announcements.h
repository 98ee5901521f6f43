// The kernel's announcements of changes to links, addresses and default
// routes, heard on a netlink socket that only listens.  Made once and kept:
// whoever reads the links drains it just before each reading, so whatever
// it holds afterwards changed after that reading, and nothing that changed
// since can go unheard.
#pragma once

namespace Meterix::Platform {

class TLinkAnnouncements {
 public:
  // Listens in the calling thread's network namespace.  Raises
  // std::system_error when the socket cannot be made.
  TLinkAnnouncements();
  ~TLinkAnnouncements();
  TLinkAnnouncements(const TLinkAnnouncements&) = delete;
  TLinkAnnouncements& operator=(const TLinkAnnouncements&) = delete;

  // Forgets everything announced so far.
  void Drain();
  // Something was announced since the last Drain (or more than the socket
  // could keep, which counts as a change too).
  bool Pending() const;
  // Readable while something is pending.
  int Fd() const { return FSocket; }

 private:
  int FSocket = -1;
};

}  // namespace Meterix::Platform
