// The rows of the connection monitor: a connection as the table read it,
// the texts it shows (built once, when the row is made), and the rates the
// per-application tracker holds for it.
//
// Rows are matched across refreshes by their whole content (hash and
// Equals), never by the hash alone: two connections whose 32-bit hashes
// collide stay two rows.  The rates of a refresh come from one pass over
// the tracker under one lock, so a refresh costs one lookup per row
// whatever the number of connections.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <unordered_map>

#include "traffic/net_stat.h"

namespace Meterix {

class TProcessTrack;

struct TNetStatItemHash {
  size_t operator()(const TNetStatItem& Item) const { return Item.GetHashCode(); }
};
struct TNetStatItemEqual {
  bool operator()(const TNetStatItem& A, const TNetStatItem& B) const { return A.Equals(B); }
};

// The columns, by index.
enum TNetStatColumn : int {
  ncApplication, ncProtocol, ncLocalAddress, ncRemoteAddress, ncState, ncUpload, ncDownload, ncColumnCount
};

// A text fit for a cell and for a copied line: invalid UTF-8, control
// bytes (a line break in a process name) and the directional overrides,
// embeddings and isolates shown as U+FFFD.
std::string ShownText(const std::string& Text);

class TNetStatItemEx : public TNetStatItem {
 public:
  explicit TNetStatItemEx(const TNetStatItem& Item);

  uint64_t RecvRate = 0, SentRate = 0;
  // The texts of the first five columns, made once.
  std::array<std::string, ncUpload> Texts;
  // The rate columns' texts of the current rates.
  std::string UploadText, DownloadText;

  // Stores the pair; true when it differs from the stored one.
  bool UpdateRates(uint64_t Recv, uint64_t Sent);
  // True when the shown rate texts changed with the new rates.
  bool SetRates(uint64_t Recv, uint64_t Sent);
  const std::string& CellText(int Column) const;

  // "▲ 12.3 KB/s"; empty below 1024 bytes per second.
  static std::string RateText(const char* Arrow, uint64_t Rate);
};

// The rates of every connection the tracker counts, read in one pass.
class TConnectionRates {
 public:
  // Reads the tracker under its lock once.  Of two connections with the
  // same ends, the one active last wins.
  void Read(TProcessTrack& Track);
  // (receive, send) of a table row; (0, 0) when the tracker does not know it.
  std::pair<uint64_t, uint64_t> Find(const TNetStatItem& Item) const;
  size_t Count() const { return FRates.size(); }

 private:
  struct TKey {
    uint32_t PID;
    uint8_t Protocol;  // 6 or 17
    uint16_t LocalPort, RemotePort;
    std::array<uint8_t, 16> Local, Remote;
    uint8_t LocalFamily, RemoteFamily;
    bool operator==(const TKey&) const = default;
  };
  struct TKeyHash {
    size_t operator()(const TKey& K) const;
  };
  struct TRates {
    uint64_t Recv = 0, Sent = 0, Activity = 0;
  };
  static TKey KeyOf(uint32_t PID, uint8_t Protocol, const TIPAddr& Local, uint16_t LocalPort, const TIPAddr& Remote,
                    uint16_t RemotePort);
  std::unordered_map<TKey, TRates, TKeyHash> FRates;
};

}  // namespace Meterix
