// The connection table the network statistics window lists: the system's
// TCP connections and UDP endpoints with the process that holds each.
//
// TNetStat is the portable list: it filters rows as they are added, sorts
// them and keeps three display settings.  CreatePlatform gives the list
// that reads this machine (TPlatformNetStat).  A TNetStatItem is a value:
// the window matches rows of successive refreshes by Equals and
// GetHashCode, so two reads of an unchanged socket must give equal items
// with equal hashes.  Created, refreshed and read on one thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "traffic/ip_addr.h"

namespace Meterix {

constexpr uint8_t NetStatProtocolTcp = 0;
constexpr uint8_t NetStatProtocolUdp = 1;

// TCP states in the table's numbering (1-11); 0 for UDP rows.
enum : uint8_t {
  NetStatClosed = 1,
  NetStatListen = 2,
  NetStatSynSent = 3,
  NetStatSynReceived = 4,
  NetStatEstablished = 5,
  NetStatFinWait1 = 6,
  NetStatFinWait2 = 7,
  NetStatCloseWait = 8,
  NetStatClosing = 9,
  NetStatLastAck = 10,
  NetStatTimeWait = 11,
};

class TNetStatItem {
 public:
  TIPAddr LocalAddr;
  TIPAddr RemoteAddr;  // the unspecified address of its family on UDP rows
  uint16_t LocalPort = 0;
  uint16_t RemotePort = 0;
  uint8_t Protocol = NetStatProtocolTcp;
  uint8_t State = 0;
  uint32_t PID = 0;  // 0 when the holder is unknown or not ours to see
  std::string ModuleName;
  std::string ModulePath;

  // "addr:port", IPv6 addresses in brackets.
  std::string LocalText() const;
  // "*:*" on UDP rows.
  std::string RemoteText() const;
  // The state's name; empty for 0 and for numbers outside 1-11.
  std::string StateText() const;

  bool Equals(const TNetStatItem& Other) const;
  // CRC-32 over the values Equals compares, so equal items hash equally.
  uint32_t GetHashCode() const;
  void AssignTo(TNetStatItem& Target) const { Target = *this; }
};

class TNetStat {
 public:
  virtual ~TNetStat() = default;

  // Leave out rows with neither module name nor path.
  bool HideUnnamed = false;
  // 0 by process id, 1 by module name (ASCII case ignored), anything else
  // no primary key.
  uint8_t SortMode = 0;
  // Bit n keeps TCP rows in state n; 0 keeps every state.  UDP rows are
  // never dropped by it.
  uint16_t StateMask = 0;

  // Reads the system again and sorts.  False when the system's rows are
  // those of the refresh before, which the list then keeps as they are
  // (only rows a whole refresh left in the list, under the same filters,
  // and never once Clear took them).  Never raises for a system error:
  // what could not be read is simply missing.
  bool Refresh();
  // Appends one row unless a filter drops it: local port 0, an end that is
  // exactly 127.0.0.1 or ::1, a nameless row under HideUnnamed, a TCP state
  // outside a non-zero StateMask.
  void AddEntry(const TIPAddr& LocalAddr, const TIPAddr& RemoteAddr, uint16_t LocalPort, uint16_t RemotePort,
                uint8_t Protocol, uint8_t State, uint32_t PID, const std::string& ModuleName,
                const std::string& ModulePath);
  // By the SortMode key, then protocol (TCP first), state, local address,
  // local port, remote address, remote port; equal rows keep their order.
  void Sort();
  void Clear() {
    FItems.clear();
    FHeld = false;
  }

  size_t Count() const { return FItems.size(); }
  const TNetStatItem& Item(size_t Index) const { return *FItems[Index]; }
  const std::vector<std::unique_ptr<TNetStatItem>>& Items() const { return FItems; }

  // The list that reads this machine's network namespace (that of the
  // calling thread).
  static std::unique_ptr<TNetStat> CreatePlatform();

 protected:
  // Adds the system's rows through AddEntry; or, when CanKeepRows and it
  // finds the system as the refresh before did, calls KeepRows and adds
  // nothing.
  virtual void Fill() = 0;
  bool CanKeepRows() const { return FCanKeep; }
  void KeepRows() { FKeep = FCanKeep; }

 private:
  struct TFilters {
    bool HideUnnamed;
    uint8_t SortMode;
    uint16_t StateMask;
    bool operator==(const TFilters&) const = default;
  };
  TFilters Filters() const { return {HideUnnamed, SortMode, StateMask}; }

  std::vector<std::unique_ptr<TNetStatItem>> FItems;
  bool FHeld = false;  // FItems are a whole refresh's rows, under FFilled
  TFilters FFilled{};
  bool FCanKeep = false;
  bool FKeep = false;
};

}  // namespace Meterix
