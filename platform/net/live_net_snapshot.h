// The network picture of one namespace kept current for a reader that asks
// every second, at the cost of one small kernel question per second.
//
// Counters change all the time; links, addresses and default routes almost
// never.  So every refresh asks the kernel only for the link counters (a
// statistics dump, or a link dump where the kernel has no statistics
// dump), and links, addresses and routes are read again only after the
// kernel announced a change to them.  The socket that asks also listens to
// the link, address and route groups from before its first read, so no
// change can fall between a read and the listening, and the announcements
// queued since the last refresh come in with the counters, without a read
// of their own.  Announcements that arrive during the other reads are
// acted on at the next refresh.  Where the kernel's announcements cannot
// be trusted to say everything, more is read than was announced:
//  - a link change re-reads all three, since a link going down drops its
//    IPv4 routes without announcing them;
//  - an address change re-reads the routes too, since the routes that
//    used the address go with it unannounced;
//  - lost announcements (a full queue) re-read everything;
//  - a link that appears in, or is missing from, the counters re-reads the
//    links, whatever was announced.
// Each dump that the kernel marks as interrupted by a change is asked
// again.  A failed read leaves its part marked for the next refresh.
//
// On the steady path a refresh allocates nothing and makes two calls to
// the kernel: the request is built once, the socket keeps its buffers, and
// counters are written into the links already held.
//
// The socket belongs to the namespace of the thread that made the object.
// RefreshThreadNetSnapshot keeps one per thread.  Which namespace a thread
// is in cannot be learnt from the kernel without a lookup in /proc that
// costs more than the rest of a refresh, so it is not asked every second:
// a thread that moves to another namespace (setns, unshare) after its
// first refresh calls ForgetThreadNetSnapshot.  The program never moves
// its threads; tests and benchmarks that do, say so.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/net/net_snapshot.h"
#include "platform/net/netlink_socket.h"

namespace Meterix::Platform {

class TLiveNetSnapshot {
 public:
  // What the kernel was asked, counted over the object's life; tests and
  // benchmarks read it.
  struct TReads {
    uint64_t Links = 0, Addrs = 0, Routes = 0, Counters = 0;
    // Times the announcements were found incomplete.
    uint64_t Lost = 0;
  };

  // AnnouncementBuffer: the socket's queue in bytes, 0 for the system's
  // (tests make it small to lose announcements on purpose).  Raises
  // ENetlinkError when the socket cannot be made.
  explicit TLiveNetSnapshot(int AnnouncementBuffer = 0);

  // Brings the picture up to date and returns it.  Raises ENetlinkError
  // when the kernel cannot be asked; the parts not read stay marked.
  const TNetSnapshot& Refresh();
  const TNetSnapshot& Snapshot() const { return FSnapshot; }
  // The last Refresh read the links again (their names, flags or set
  // changed, or may have).
  bool LinksReread() const { return FLinksReread; }
  // The last Refresh read only the counters: links, addresses and default
  // routes are as before.
  bool CountersOnly() const { return FCountersOnly; }
  const TReads& Reads() const { return FReads; }

 private:
  // Notes what one announcement says changed.
  void Announced(const TNetlinkMessage& M);
  // Marks the parts the noted announcements (or their loss) concern.
  void TakeAnnouncements();
  // False when the counters do not match the links held.
  bool ReadCounters();
  void ReadLinks();
  void ReadAddrs();
  void ReadRoutes();

  TNetlinkSocket FSocket;
  bool FLinksAnnounced = false, FAddrsAnnounced = false, FRoutesAnnounced = false;
  // Hands announcements to Announced, for every exchange.
  struct TAnnouncementSink {
    TLiveNetSnapshot* Owner;
    void operator()(const TNetlinkMessage& M) const { Owner->Announced(M); }
  } FAnnouncementSinkObject{this};
  TMessageSink FOnAnnouncement{FAnnouncementSinkObject};
  TNetlinkRequest FStatsRequest;
  TNetSnapshot FSnapshot;
  bool FLinksStale = true, FAddrsStale = true, FRoutesStale = true;
  bool FHaveStatsDump = true;
  bool FLinksReread = false;
  bool FCountersOnly = false;
  TReads FReads;
};

// The calling thread's live picture: made on first use, in the namespace
// the thread is in then, and made anew after a refresh failed (so a broken
// socket is not kept) or after ForgetThreadNetSnapshot.  Returns the
// refreshed picture; LinksReread as TLiveNetSnapshot's.  Raises
// ENetlinkError.
const TNetSnapshot& RefreshThreadNetSnapshot(bool* LinksReread = nullptr);
// Drops the calling thread's picture and closes its sockets (which keep
// their namespace alive); the next refresh starts in the namespace the
// thread is in then.
void ForgetThreadNetSnapshot();
// Makes the calling thread's holder of its picture now, empty until the
// first refresh: a thread's objects end newest first, so one made after
// this call that refreshes on its way out (a save at exit) never meets a
// picture already gone, whenever the first refresh comes.
void HoldThreadNetSnapshot();
// The calling thread's live picture as it is, without a refresh; null
// before the first refresh and after a failed one.
const TLiveNetSnapshot* ThreadNetSnapshot();

}  // namespace Meterix::Platform
