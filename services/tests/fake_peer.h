// A peer the test plays itself: a UDP socket and a TCP listener on one
// address's sync port, so announcements come from the port the engine
// expects and its fetches come back here, where the test answers whatever
// it likes.
#pragma once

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
    for (int32_t Waited = 0; Waited < FakePeerWaitMs; Waited += 250) {
      Send(To, D);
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

// A bare announcement of Name with MaxDay, from an instance of its own.
inline TPeerBytes Announcement(const std::string& Name, double MaxDay, const TPeerKey& Key = TPeerKey(),
                               uint8_t Instance = 0x5E) {
  TPeerAnnouncement A;
  A.InstanceId.fill(Instance);
  A.MaxDay = MaxDay;
  A.Name = Name;
  return EncodePeerAnnouncement(A, Key);
}

}  // namespace Meterix::Testing
