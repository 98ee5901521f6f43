// A connection table whose rows the test sets: the portable table's own
// filters and order run on them, on the window's worker, as they run on
// the kernel's rows.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>

#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "traffic/net_stat.h"

namespace Meterix::Testing {

struct TFeed {
  std::mutex Lock;
  std::vector<TNetStatItem> Rows;
  void Set(std::vector<TNetStatItem> R) {
    std::lock_guard G(Lock);
    Rows = std::move(R);
  }
};

class TFedTable : public TNetStat {
 public:
  explicit TFedTable(std::shared_ptr<TFeed> Feed) : FFeed(std::move(Feed)) {}

 protected:
  void Fill() override {
    std::lock_guard G(FFeed->Lock);
    for (const TNetStatItem& R : FFeed->Rows)
      AddEntry(R.LocalAddr, R.RemoteAddr, R.LocalPort, R.RemotePort, R.Protocol, R.State, R.PID, R.ModuleName,
               R.ModulePath);
  }

 private:
  std::shared_ptr<TFeed> FFeed;
};

inline TIPAddr V4(const char* Text) {
  in_addr A{};
  inet_pton(AF_INET, Text, &A);
  TIPAddr R;
  std::memcpy(R.Address.data(), &A, 4);
  return R;
}

// A TCP row from 10.0.0.5.
inline TNetStatItem Tcp(uint32_t PID, const std::string& Name, const std::string& Path, const char* Remote,
                        uint16_t LocalPort, uint16_t RemotePort, uint8_t State = NetStatEstablished) {
  TNetStatItem I;
  I.LocalAddr = V4("10.0.0.5");
  I.RemoteAddr = V4(Remote);
  I.LocalPort = LocalPort;
  I.RemotePort = RemotePort;
  I.Protocol = NetStatProtocolTcp;
  I.State = State;
  I.PID = PID;
  I.ModuleName = Name;
  I.ModulePath = Path;
  return I;
}

}  // namespace Meterix::Testing
