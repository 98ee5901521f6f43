// nl80211 interface dump through generic netlink.
#include "platform/net/wireless_links.h"

#include <time.h>

#include <atomic>

#include <linux/genetlink.h>
#include <linux/netlink.h>
#include <linux/nl80211.h>

#include <exception>

#include "platform/net/netlink_socket.h"

namespace Meterix::Platform {

namespace {

// The longest network name 802.11 allows.
constexpr size_t MaxSSIDLength = 32;

}  // namespace

std::optional<uint16_t> DecodeGenlFamilyId(TByteSpan Payload) {
  genlmsghdr Header;
  if (!ReadHeader(Payload, Header) || Header.cmd != CTRL_CMD_NEWFAMILY) return std::nullopt;
  TNetlinkAttrReader Attrs(AfterHeader(Payload, sizeof Header));
  TNetlinkAttr A;
  std::optional<uint16_t> Id;
  while (Attrs.Next(A)) {
    uint16_t V;
    if (A.Type == CTRL_ATTR_FAMILY_ID && AttrU16(A, V)) Id = V;
  }
  if (Attrs.Malformed()) return std::nullopt;
  return Id;
}

std::optional<TWirelessLink> DecodeWirelessInterface(TByteSpan Payload) {
  genlmsghdr Header;
  if (!ReadHeader(Payload, Header) || Header.cmd != NL80211_CMD_NEW_INTERFACE) return std::nullopt;
  TWirelessLink Link;
  TNetlinkAttrReader Attrs(AfterHeader(Payload, sizeof Header));
  TNetlinkAttr A;
  while (Attrs.Next(A)) {
    if (A.Type == NL80211_ATTR_IFINDEX) AttrU32(A, Link.Index);
    if (A.Type == NL80211_ATTR_SSID && A.Data.size() <= MaxSSIDLength)
      Link.SSID.assign(reinterpret_cast<const char*>(A.Data.data()), A.Data.size());
  }
  if (Attrs.Malformed() || Link.Index == 0) return std::nullopt;
  return Link;
}

namespace {

// A machine without a wireless stack answers the family question with an
// error every time, and that error costs more than the rest of a tick:
// after a failure the question is asked again only a minute later (a
// wireless adapter plugged in later is then seen).
constexpr int64_t RetryAfterMs = 60000;
std::atomic<int64_t> NextTryMs{0};

int64_t MonotonicMs() {
  timespec Ts;
  clock_gettime(CLOCK_MONOTONIC, &Ts);
  return static_cast<int64_t>(Ts.tv_sec) * 1000 + Ts.tv_nsec / 1000000;
}

}  // namespace

std::vector<TWirelessLink> ReadWirelessLinks() {
  std::vector<TWirelessLink> Links;
  if (MonotonicMs() < NextTryMs.load(std::memory_order_relaxed)) return Links;
  try {
    TNetlinkSocket Socket(NETLINK_GENERIC);
    std::optional<uint16_t> Family;
    TNetlinkRequest Resolve(GENL_ID_CTRL, NLM_F_ACK);
    Resolve.AddHeader(genlmsghdr{CTRL_CMD_GETFAMILY, 1, 0});
    Resolve.AddAttrString(CTRL_ATTR_FAMILY_NAME, NL80211_GENL_NAME);
    Socket.Exchange(Resolve, [&](const TNetlinkMessage& M) {
      if (M.Type == GENL_ID_CTRL) Family = DecodeGenlFamilyId(M.Payload);
    });
    if (!Family) {
      NextTryMs.store(MonotonicMs() + RetryAfterMs, std::memory_order_relaxed);
      return Links;
    }

    TNetlinkRequest Dump(*Family, NLM_F_DUMP);
    Dump.AddHeader(genlmsghdr{NL80211_CMD_GET_INTERFACE, 0, 0});
    const bool Complete = Socket.Exchange(Dump, [&](const TNetlinkMessage& M) {
      if (M.Type != *Family) return;
      if (auto L = DecodeWirelessInterface(M.Payload)) Links.push_back(std::move(*L));
    });
    if (!Complete) Links.clear();
  } catch (const std::exception&) {
    // No wireless stack here (the family is unknown) or it refused: the
    // links simply count as not wireless.
    Links.clear();
    NextTryMs.store(MonotonicMs() + RetryAfterMs, std::memory_order_relaxed);
  }
  return Links;
}

}  // namespace Meterix::Platform
