// The computer's network adapters that are up, with their names, addresses,
// gateways and 32-bit traffic counters.
//
// TIfList is the portable list; CreatePlatform returns the list that reads
// this machine (TPlatformIfList), filled at once.  The one-second main loop
// keeps one list and refreshes it every second, and other threads build
// their own: nothing here is shared, so a list needs no lock.  A list reflects the
// network namespace the filling thread was in at its first list (see
// TPlatformIfList for a thread that moves).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "traffic/hw_addr.h"
#include "traffic/ip_addr.h"

namespace Meterix {

class TIfItem {
 public:
  explicit TIfItem(std::string AName) : Name(std::move(AName)) {}
  virtual ~TIfItem() = default;

  // The kernel's interface name: the adapter's identity.
  std::string Name;
  // The friendly name, or the adapter's description when it has none.
  std::string DisplayName;
  uint32_t IfIndex = 0;
  THWAddr HWAddr;
  bool Wireless = false;
  // The kernel's 64-bit counters, whole: cut to 32 bits, any stall of the
  // loop longer than 4 GiB of traffic would lose data.
  uint64_t InOctets = 0, OutOctets = 0, InPackets = 0, OutPackets = 0;
  // IPv4 values with the first octet in the lowest byte; IPv4Masks[i] is
  // the netmask of IPv4Addrs[i].
  std::vector<uint32_t> IPv4Addrs;
  std::vector<uint32_t> IPv4Masks;
  std::vector<TIn6_addr> IPv6Addrs;
  // Default gateways, IPv4 and IPv6, in the system's order; IPv6 ones
  // without zone.
  TIPAddrList Gateways;

  // DisplayName when set, else Name.
  std::string GetDisplayName() const;
  // The display name, with " → " and the network name for a connected
  // wireless adapter.
  virtual std::string ToString() const;
  // The network name of a wireless adapter; empty for others.
  virtual std::string GetSSID() const;

  // 0 when unknown.
  static uint32_t NameToIndex(const std::string& AName);
  // Empty text when unknown.
  static std::string IndexToName(uint32_t Index);
};

class TIfList {
 public:
  // The list of this machine's adapters, filled before it is returned.
  static std::unique_ptr<TIfList> CreatePlatform();

  virtual ~TIfList() = default;
  TIfList(const TIfList&) = delete;
  TIfList& operator=(const TIfList&) = delete;

  // Builds the list again; the base only empties it.
  virtual void Refresh();

  // The item named exactly Name (case-sensitive), or a new platform item
  // with that name appended.
  TIfItem* FindOrAdd(const std::string& Name);

  int Count() const { return int(FItems.size()); }
  TIfItem& operator[](int Index) const { return *FItems.at(size_t(Index)); }
  void Delete(int Index);
  void Clear() { FItems.clear(); }

 protected:
  // Refresh is virtual, so the factory fills the list once construction is
  // complete.
  TIfList() = default;
  virtual std::unique_ptr<TIfItem> NewItem(const std::string& Name);

 private:
  std::vector<std::unique_ptr<TIfItem>> FItems;
};

}  // namespace Meterix
