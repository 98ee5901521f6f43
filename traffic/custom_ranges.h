// The user's own local networks: address ranges whose internal traffic is
// not counted per application.  The text of the CustomRanges option is a
// comma list of "address/prefix" and "low-high" items.
//
// CustomIPRanges() is read by the collector's threads for every new
// connection and replaced by the GUI thread when the settings are applied,
// under its own lock, which is never held together with the tracker's.
#pragma once

#include <atomic>
#include <mutex>
#include <stdexcept>
#include <string>

#include "traffic/ip_addr.h"

namespace Meterix {

class EParserError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class TCustomRanges {
 public:
  // True when the list holds at least one range.
  bool Enabled() const { return FEnabled.load(); }
  TIPAddrPairList Ranges() const;

  // Parses the option text; raises EParserError ("Erroneus string: %s")
  // naming the first bad item.  Unless CheckOnly, the list is replaced, and
  // only after every item parsed.  An empty text empties the list.
  void Parse(const std::string& Text, bool CheckOnly);
  // Whether the address lies in one of the ranges; does not look at
  // Enabled.
  bool Contains(const TIPAddr& Addr) const;

 private:
  mutable std::mutex FLock;
  std::atomic<bool> FEnabled{false};
  TIPAddrPairList FRanges;
};

// The program's one list, created on first use.
TCustomRanges& CustomIPRanges();

// Re-reads the list from the settings' CustomRanges option (when the
// settings are applied).  A bad stored text must not stop the program: it
// leaves the previous list, is queued as a settings problem for the user,
// and gives false.
bool LoadCustomIPRanges();

// The counting rule for a new TCP connection: with custom ranges, counted
// unless both ends lie in them; without, counted when either end is an
// Internet address, except between two IPv6 addresses of one /64.
bool IsCountedConnection(const TIPAddr& Local, const TIPAddr& Remote, const TCustomRanges& Ranges);

}  // namespace Meterix
