/* The values of the counting programs' maps, shared by the programs and
   the helper that reads them.  Plain C: the programs are compiled for the
   BPF target. */
#ifndef METERIX_TRAFFIC_COUNTER_MAPS_H
#define METERIX_TRAFFIC_COUNTER_MAPS_H

#include <linux/types.h>

/* Sockets tracked at once; the oldest untouched entries make room. */
#define METERIX_BPF_MAX_SOCKETS 65536

/* Set in tcp_fin beside the FIN's sequence number once it is noted. */
#define METERIX_TCP_FIN_NOTED (1ULL << 32)

struct meterix_socket_bytes {
  __u64 received;
  __u64 sent;
  /* The programs' own: TCP bytes the socket had received when its entry
     was made, and its FIN when one came (METERIX_TCP_FIN_NOTED | seq). */
  __u64 tcp_delivered_base;
  __u64 tcp_fin;
};

struct meterix_socket_owner {
  __u32 tgid;
  __u32 unused;
  __u64 netns_cookie;
};

/* A TCP port bound in the watched namespace, by family. */
struct meterix_bound_port {
  __u64 netns_cookie;
  __u16 family;
  __u16 port; /* host order */
  __u32 unused;
};

/* Told to the helper when a socket is made. */
struct meterix_socket_event {
  __u64 cookie;
  __u32 tgid;
  __u32 unused;
};

#endif
