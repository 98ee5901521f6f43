// Per-socket byte counters, kept by the kernel for the collector helper.
//
// Two cgroup_skb programs see every IP packet that a socket of the machine
// sends or receives (they are linked to the cgroup2 root) and add its
// payload - the IP payload less the TCP or UDP header - to the socket's
// entry in an LRU hash keyed by socket cookie.  A sock_create program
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

// The network namespace the helper counts; set before loading.  Sockets of
// other namespaces get no creation record.
const volatile __u64 watched_netns = 0;

#define IPV6_HOP_OPTS 0
#define IPV6_ROUTING 43
#define IPV6_FRAGMENT 44
#define IPV6_DEST_OPTS 60

struct packet {
  __u32 payload;    // bytes after the transport header
  __u8 protocol;    // IPPROTO_TCP, IPPROTO_UDP, or other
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
    __u8 tcp[13];
    if (bpf_skb_load_bytes(skb, offset, tcp, sizeof tcp) != 0) return 0;
    header = (__u32)(tcp[12] >> 4) * 4;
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

// TCP bytes that were sent or received before are not counted again: a
// retransmission starts before the socket's next sequence number (snd_nxt
// going out, rcv_nxt coming in), and only what lies beyond it is new.
static __always_inline __u32 new_tcp_bytes(struct __sk_buff *skb, const struct packet *pkt, int egress) {
  struct bpf_sock *sk = skb->sk;
  if (!sk) return pkt->payload;
  sk = bpf_sk_fullsock(sk);
  if (!sk) return pkt->payload;
  struct bpf_tcp_sock *tp = bpf_tcp_sock(sk);
  if (!tp) return pkt->payload;
  const __u32 next = egress ? tp->snd_nxt : tp->rcv_nxt;
  if ((__s32)(pkt->seq - next) >= 0) return pkt->payload;
  const __u32 end = pkt->seq + pkt->payload;
  return (__s32)(end - next) > 0 ? end - next : 0;
}

static __always_inline void count(struct __sk_buff *skb, int egress) {
  struct packet pkt = {};
  if (!parse(skb, &pkt) || pkt.payload == 0) return;
  __u64 bytes = pkt.protocol == IPPROTO_TCP ? new_tcp_bytes(skb, &pkt, egress) : pkt.payload;
  if (bytes == 0) return;
  __u64 cookie = bpf_get_socket_cookie(skb);
  if (cookie == 0) return;
  struct meterix_socket_bytes *entry = bpf_map_lookup_elem(&socket_bytes, &cookie);
  if (!entry) {
    struct meterix_socket_bytes fresh = {};
    // Another CPU may add the entry first; then ours is refused and the
    // lookup below finds theirs.
    bpf_map_update_elem(&socket_bytes, &cookie, &fresh, BPF_NOEXIST);
    entry = bpf_map_lookup_elem(&socket_bytes, &cookie);
    if (!entry) return;
  }
  if (egress)
    __sync_fetch_and_add(&entry->sent, bytes);
  else
    __sync_fetch_and_add(&entry->received, bytes);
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
