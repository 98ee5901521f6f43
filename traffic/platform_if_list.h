// The adapter list of this Linux machine, read from the rtnetlink picture
// of the calling thread's network namespace.  The picture is kept per
// thread between refreshes: a refresh asks the kernel for the counters, and
// for links, addresses and routes only after it announced a change.  A
// thread that moves to another namespace after its first list calls
// Platform::ForgetThreadNetSnapshot.
//
// Which links count: those that are up (operational state up, or unknown on
// a link that is up and running, as drivers without carrier reporting
// leave it), except loopback links.  Links without a hardware address
// count too and carry the all-zero one: on Linux they are dial-up, mobile
// broadband and VPN links, which often are the only way out, and leaving
// them out would count nothing for their users.  A default route through
// such a link names no gateway; the link then has the unspecified address
// as its gateway, so that it counts as active.  The name is the kernel's interface name;
// the display name is the alias the user gave the link, else that name.  The
// kernel's 64-bit counters are cut to their low 32 bits so that they wrap
// like every other counter source of the program.  Packet counters count
// all packets: Linux keeps no count of sent unicast packets.
#pragma once

#include <vector>

#include "platform/net/net_snapshot.h"
#include "platform/net/wireless_links.h"
#include "traffic/if_list.h"

namespace Meterix {

class TPlatformIfItem : public TIfItem {
 public:
  using TIfItem::TIfItem;
  // The network name read with the list (nl80211); empty when unknown.
  std::string SSID;
  std::string GetSSID() const override;
};

class TPlatformIfList : public TIfList {
 public:
  TPlatformIfList() = default;
  // Reads the system again; a failed read leaves the list empty.  While the
  // kernel reported nothing but new counters, the items stay and only their
  // counters are written: a list kept from second to second touches little
  // memory per refresh.
  void Refresh() override;
  // The choosing and filling part of Refresh, given what the system said;
  // the list is emptied first.
  void Fill(const Platform::TNetSnapshot& Snapshot,
            const std::vector<Platform::TWirelessLink>& WirelessLinks);

 private:
  // What the items were filled from: the picture, and for each of its
  // links the item made of it (-1: none).
  const Platform::TNetSnapshot* FFilledFrom = nullptr;
  std::vector<int> FItemOfLink;
};

}  // namespace Meterix
