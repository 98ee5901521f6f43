// A peer the test plays itself: a UDP socket and a TCP listener on one
// address's sync port, so announcements come from the port the engine
// expects and its fetches come back here, where the test answers whatever
// it likes.
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "kinlet/net/socket/tcp_socket.h"
#include "kinlet/net/socket/udp_socket.h"
#include "services/peer_wire.h"

namespace Meterix::Testing {

// Limit for every wait on the engine, far beyond what it needs.
constexpr int32_t FakePeerWaitMs = 60000;

class TFakePeer {
 public:
  explicit TFakePeer(const std::string& AHost) : Host(AHost) {
    Listener.ReuseAddress = true;
    Listener.Bind(Host, PeerSyncPort);
    Listener.Listen(16);
    Udp.Bind(Host, PeerSyncPort);
  }
  void Send(const std::string& To, const TPeerBytes& D) { Udp.SendTo({false, To, PeerSyncPort, 0}, D.data(), D.size()); }
  // The engine's fetch, announcing again every quarter second until it
  // comes (the first announcement may come before the engine listens);
  // null after the limit.
  std::unique_ptr<Kinlet::TKinletTcpSocket> AnnounceUntilFetched(const std::string& To, const TPeerBytes& D) {
    return AnnounceUntilFetched(To, [&D] { return D; });
  }
  // The same with a new announcement each time, as a keyed one must be:
  // the engine takes each keyed announcement once.
  std::unique_ptr<Kinlet::TKinletTcpSocket> AnnounceUntilFetched(const std::string& To,
                                                                 const std::function<TPeerBytes()>& Make) {
    for (int32_t Waited = 0; Waited < FakePeerWaitMs; Waited += 250) {
      Send(To, Make());
      if (Listener.WaitReadable(250)) {
        std::unique_ptr<Kinlet::TKinletTcpSocket> S = Listener.Accept();
        S->SetTimeout(FakePeerWaitMs);
        return S;
      }
    }
    return nullptr;
  }
  // Whether the engine closed the connection (after reading what it was
  // sent), within the limit.
  static bool ClosedByEngine(Kinlet::TKinletTcpSocket& S) {
    uint8_t Byte;
    try {
      return S.WaitReadable(FakePeerWaitMs) && S.Receive(&Byte, 1) == 0;
    } catch (...) {
      return true;  // reset
    }
  }
  std::string Host;
  Kinlet::TKinletTcpSocket Listener;
  Kinlet::TKinletUdpSocket Udp;
};

// When an announcement is sent: now, and later than any made before.
inline uint64_t SentNow() {
  static std::atomic<uint64_t> Last{0};
  const uint64_t Now = uint64_t(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
          .count());
  uint64_t Prev = Last.load();
  while (!Last.compare_exchange_weak(Prev, std::max(Now, Prev + 1))) {
  }
  return std::max(Now, Prev + 1);
}

// An announcement of Name with MaxDay, from an instance of its own, sent
// now.
inline TPeerBytes Announcement(const std::string& Name, double MaxDay, const TPeerKey& Key = TPeerKey(),
                               uint8_t Instance = 0x5E) {
  TPeerAnnouncement A;
  A.InstanceId.fill(Instance);
  A.MaxDay = MaxDay;
  A.Name = Name;
  A.Sent = SentNow();
  return EncodePeerAnnouncement(A, Key);
}

}  // namespace Meterix::Testing
