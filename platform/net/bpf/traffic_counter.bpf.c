// Per-socket byte counters, kept by the kernel for the collector helper.
//
// Two cgroup_skb programs see every IP packet that a socket of the machine
// sends or receives (they are linked to the cgroup2 root) and count it in
// the socket's entry of an LRU hash keyed by socket cookie: a packet's
// payload (the IP payload less the TCP or UDP header) as it goes out or as a
// UDP datagram comes in.  TCP's received bytes are taken from the socket
// itself instead, as its stack hands them on in order (see
// count_tcp_delivered).  A sock_create program
// records which process made each socket, so that a socket that closes
// before the helper's next look still has an owner, and tells the helper at
// once (through a ring buffer) so that it can read the process's
// executable while the process still exists.
//
// A cgroup_skb program's answer decides the packet's fate: 0 drops it.
// Every path here answers 1, whatever the packet or the maps say, because
// counting must never cost the machine its traffic.
#include <linux/bpf.h>
#include <linux/in.h>
#include <linux/if_ether.h>
#include <bpf/bpf_helpers.h>
#include <bpf/bpf_endian.h>

#include "traffic_counter_maps.h"

char LICENSE[] SEC("license") = "GPL";

struct {
  __uint(type, BPF_MAP_TYPE_LRU_HASH);
  __uint(max_entries, METERIX_BPF_MAX_SOCKETS);
  __type(key, __u64);
  __type(value, struct meterix_socket_bytes);
} socket_bytes SEC(".maps");

struct {
  __uint(type, BPF_MAP_TYPE_LRU_HASH);
  __uint(max_entries, METERIX_BPF_MAX_SOCKETS);
  __type(key, __u64);
  __type(value, struct meterix_socket_owner);
} socket_owners SEC(".maps");

struct {
  __uint(type, BPF_MAP_TYPE_RINGBUF);
  __uint(max_entries, 256 * 1024);
} socket_events SEC(".maps");

// The process that last bound each TCP port, by family: an accepted socket
// is not made through sock_create and has no creation record, and its
// listener may come and go between two of the helper's looks (a one-shot
// server closes it once it has its connection); the port it was accepted on
// still names the process that listened there.
struct {
  __uint(type, BPF_MAP_TYPE_LRU_HASH);
  __uint(max_entries, METERIX_BPF_MAX_SOCKETS);
  __type(key, struct meterix_bound_port);
  __type(value, __u32);
} bound_ports SEC(".maps");

// The network namespace the helper counts; set before loading.  Sockets of
// other namespaces get no creation record.
const volatile __u64 watched_netns = 0;

#define IPV6_HOP_OPTS 0
#define IPV6_ROUTING 43
#define IPV6_FRAGMENT 44
#define IPV6_DEST_OPTS 60

#define TCP_FIN 0x01

struct packet {
  __u32 payload;    // bytes after the transport header
  __u8 protocol;    // IPPROTO_TCP, IPPROTO_UDP, or other
  __u8 tcp_flags;   // TCP: FIN, SYN, ... as in the header's 14th byte
  __u32 seq;        // TCP: the first payload byte's sequence number
};

// The payload bytes of the packet: its length less the IP headers and the
// TCP or UDP header.  A segmentation-offloaded packet carries one set of
// headers for many segments, so this counts exactly what the application
// sent or will read.  Packets of other protocols count 0.
static __always_inline int parse(struct __sk_buff *skb, struct packet *pkt) {
  __u32 length = skb->len;
  __u32 offset = 0;
  __u8 protocol = 0;
  if (skb->protocol == bpf_htons(ETH_P_IP)) {
    __u8 first[10];
    if (bpf_skb_load_bytes(skb, 0, first, sizeof first) != 0) return 0;
    offset = (__u32)(first[0] & 0x0F) * 4;
    protocol = first[9];
    __u16 fragment = 0;
    if (bpf_skb_load_bytes(skb, 6, &fragment, 2) != 0) return 0;
    // A later fragment has no transport header: all of it is payload.
    if (bpf_ntohs(fragment) & 0x1FFF) {
      pkt->protocol = protocol;
      pkt->payload = length > offset ? length - offset : 0;
      return protocol == IPPROTO_UDP;
    }
  } else if (skb->protocol == bpf_htons(ETH_P_IPV6)) {
    if (bpf_skb_load_bytes(skb, 6, &protocol, 1) != 0) return 0;
    offset = 40;
    // A few extension headers may stand before the transport header.
#pragma unroll
    for (int i = 0; i < 4; i++) {
      if (protocol != IPV6_HOP_OPTS && protocol != IPV6_ROUTING && protocol != IPV6_DEST_OPTS &&
          protocol != IPV6_FRAGMENT)
        break;
      __u8 ext[2];
      if (bpf_skb_load_bytes(skb, offset, ext, 2) != 0) return 0;
      if (protocol == IPV6_FRAGMENT) {
        __u16 fragment = 0;
        if (bpf_skb_load_bytes(skb, offset + 2, &fragment, 2) != 0) return 0;
        offset += 8;
        protocol = ext[0];
        if (bpf_ntohs(fragment) & 0xFFF8) {
          pkt->protocol = protocol;
          pkt->payload = length > offset ? length - offset : 0;
          return protocol == IPPROTO_UDP;
        }
        continue;
      }
      offset += ((__u32)ext[1] + 1) * 8;
      protocol = ext[0];
    }
  } else {
    return 0;
  }
  __u32 header = 0;
  if (protocol == IPPROTO_UDP) {
    header = 8;
  } else if (protocol == IPPROTO_TCP) {
    __u8 tcp[14];
    if (bpf_skb_load_bytes(skb, offset, tcp, sizeof tcp) != 0) return 0;
    header = (__u32)(tcp[12] >> 4) * 4;
    pkt->tcp_flags = tcp[13];
    pkt->seq = ((__u32)tcp[4] << 24) | ((__u32)tcp[5] << 16) | ((__u32)tcp[6] << 8) | tcp[7];
  } else {
    return 0;
  }
  if (header == 0) return 0;
  offset += header;
  pkt->protocol = protocol;
  pkt->payload = length > offset ? length - offset : 0;
  return 1;
}

// TCP bytes that were sent before are not counted again: a retransmission
// starts before the socket's next sequence number, and only what lies
// beyond it is new.
static __always_inline __u32 new_tcp_bytes(struct bpf_tcp_sock *tp, const struct packet *pkt) {
  if (!tp) return pkt->payload;
  const __u32 next = tp->snd_nxt;
  if ((__s32)(pkt->seq - next) >= 0) return pkt->payload;
  const __u32 end = pkt->seq + pkt->payload;
  return (__s32)(end - next) > 0 ? end - next : 0;
}

// The socket's entry; made when the packet brings something to count.
static __always_inline struct meterix_socket_bytes *entry_of(__u64 cookie, int make, __u64 delivered) {
  struct meterix_socket_bytes *entry = bpf_map_lookup_elem(&socket_bytes, &cookie);
  if (entry || !make) return entry;
  struct meterix_socket_bytes fresh = {};
  fresh.tcp_delivered_base = delivered;
  // Another CPU may add the entry first; then ours is refused and the
  // lookup below finds theirs.
  bpf_map_update_elem(&socket_bytes, &cookie, &fresh, BPF_NOEXIST);
  return bpf_map_lookup_elem(&socket_bytes, &cookie);
}

// Raises a count that other CPUs may raise at the same time to at least
// Value.  A count that went back would be taken for a new socket's, so a
// late, smaller reading must never overwrite a larger one.  Under heavy
// contention an update may be given up: the socket's next packet carries
// a reading at least as large.
static __always_inline void raise_to(__u64 *count, __u64 value) {
#pragma unroll
  for (int i = 0; i < 8; i++) {
    const __u64 old = *(volatile __u64 *)count;
    if (value <= old) return;
    if (__sync_val_compare_and_swap(count, old, value) == old) return;
  }
}

// Received TCP bytes are what the stack delivered in order: the socket's
// bytes_received, which grows with rcv_nxt.  A payload seen on the way in
// may yet be dropped (a duplicate from a retransmission, a segment beyond a
// hole that is later sent again, one outside the window, one that finds the
// receive buffer full) or may stand in a queue behind a hole; counting
// payloads therefore ran high under loss.
//
// The count is read at every packet of the socket.  Going out it is read
// under the socket's lock, after the stack has handled what came in, so it
// is exact; the ACK that every delivery is answered with (or the FIN or
// reset at close) carries the latest.  Coming in it is read before the
// packet is handled, possibly while another CPU handles an earlier one, so
// it may be behind: counts only rise, never from a smaller reading.
//
// bytes_received counts a FIN as one byte, which no application reads.
// The FIN's sequence number is noted when it is seen coming in, before the
// stack takes it, and a count read after rcv_nxt passed it is one less.
// Coming in, a reading may already hold a FIN another CPU took: the count
// is read first and the note after it, and a noted FIN leaves the update
// to the way out, whose readings agree with rcv_nxt.
static __always_inline void count_tcp_delivered(struct meterix_socket_bytes *entry, __u64 delivered, __u32 rcv_nxt,
                                                const struct packet *pkt, int egress) {
  const __u64 fin = *(volatile __u64 *)&entry->tcp_fin;
  if (!egress && (pkt->tcp_flags & TCP_FIN) && !fin) {
    const __u32 fin_seq = pkt->seq + pkt->payload;
    // A FIN taken before the entry was made is in its base already.
    if ((__s32)(rcv_nxt - fin_seq) <= 0) entry->tcp_fin = METERIX_TCP_FIN_NOTED | fin_seq;
  }
  if (!egress && fin) return;
  __u64 total = delivered;
  if (fin && (__s32)(rcv_nxt - (__u32)fin) > 0 && total > 0) total -= 1;
  const __u64 base = entry->tcp_delivered_base;
  if (total > base) raise_to(&entry->received, total - base);
}

static __always_inline void count_tcp(struct __sk_buff *skb, const struct packet *pkt, int egress) {
  __u64 cookie = bpf_get_socket_cookie(skb);
  if (cookie == 0) return;
  struct bpf_tcp_sock *tp = 0;
  struct bpf_sock *sk = skb->sk;
  if (sk) sk = bpf_sk_fullsock(sk);
  if (sk) tp = bpf_tcp_sock(sk);
  const __u32 sent = egress ? new_tcp_bytes(tp, pkt) : 0;
  if (!tp) {
    // A request or time-wait socket: nothing it receives reaches an
    // application.
    if (sent == 0) return;
    struct meterix_socket_bytes *entry = entry_of(cookie, 1, 0);
    if (entry) __sync_fetch_and_add(&entry->sent, sent);
    return;
  }
  // The count first, the entry's FIN note after it (see above).
  const __u64 delivered = tp->bytes_received;
  const __u32 rcv_nxt = tp->rcv_nxt;
  asm volatile("" ::: "memory");
  // A socket first seen now counts from here: what it received before is
  // its base.  Seen coming in, the packet is not taken yet and counts.
  struct meterix_socket_bytes *entry = entry_of(cookie, pkt->payload != 0, delivered);
  if (!entry) return;
  count_tcp_delivered(entry, delivered, rcv_nxt, pkt, egress);
  if (sent) __sync_fetch_and_add(&entry->sent, sent);
}

static __always_inline void count(struct __sk_buff *skb, int egress) {
  struct packet pkt = {};
  if (!parse(skb, &pkt)) return;
  if (pkt.protocol == IPPROTO_TCP) {
    count_tcp(skb, &pkt, egress);
    return;
  }
  if (pkt.payload == 0) return;
  __u64 cookie = bpf_get_socket_cookie(skb);
  if (cookie == 0) return;
  struct meterix_socket_bytes *entry = entry_of(cookie, 1, 0);
  if (!entry) return;
  if (egress)
    __sync_fetch_and_add(&entry->sent, pkt.payload);
  else
    __sync_fetch_and_add(&entry->received, pkt.payload);
}

SEC("cgroup_skb/ingress")
int count_ingress(struct __sk_buff *skb) {
  count(skb, 0);
  return 1;
}

SEC("cgroup_skb/egress")
int count_egress(struct __sk_buff *skb) {
  count(skb, 1);
  return 1;
}

// Runs in the creating process; answering 1 lets the socket be made.
SEC("cgroup/sock_create")
int record_owner(struct bpf_sock *sk) {
  if (sk->protocol != IPPROTO_TCP && sk->protocol != IPPROTO_UDP) return 1;
  struct meterix_socket_owner owner = {};
  owner.netns_cookie = bpf_get_netns_cookie(sk);
  if (watched_netns != 0 && owner.netns_cookie != watched_netns) return 1;
  __u64 cookie = bpf_get_socket_cookie(sk);
  if (cookie == 0) return 1;
  owner.tgid = (__u32)(bpf_get_current_pid_tgid() >> 32);
  bpf_map_update_elem(&socket_owners, &cookie, &owner, BPF_ANY);
  struct meterix_socket_event event = {cookie, owner.tgid, 0};
  // A full ring only costs the early look at the executable.
  bpf_ringbuf_output(&socket_events, &event, sizeof event, 0);
  return 1;
}

// Runs in the binding process, after a successful bind; answering 1 keeps
// the bind.
static __always_inline void note_bound_port(struct bpf_sock *sk) {
  if (sk->protocol != IPPROTO_TCP) return;
  if (watched_netns != 0 && bpf_get_netns_cookie(sk) != watched_netns) return;
  struct meterix_bound_port key = {};
  key.netns_cookie = watched_netns;
  key.family = (__u16)sk->family;
  key.port = (__u16)sk->src_port;
  const __u32 tgid = (__u32)(bpf_get_current_pid_tgid() >> 32);
  bpf_map_update_elem(&bound_ports, &key, &tgid, BPF_ANY);
}

SEC("cgroup/post_bind4")
int note_bind4(struct bpf_sock *sk) {
  note_bound_port(sk);
  return 1;
}

SEC("cgroup/post_bind6")
int note_bind6(struct bpf_sock *sk) {
  note_bound_port(sk);
  return 1;
}
