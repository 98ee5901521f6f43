// A loopback TCP port for the failures a client meets before any server
// speaks: one that listens but never accepts (no greeting ever comes), or
// one closed again at once (connecting is refused).
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>

namespace Meterix::Testing {

class TLoopbackPort {
 public:
  explicit TLoopbackPort(bool Listen) {
    FSocket = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in Address{};
    Address.sin_family = AF_INET;
    Address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t Length = sizeof(Address);
    if (bind(FSocket, reinterpret_cast<sockaddr*>(&Address), sizeof(Address)) != 0 ||
        getsockname(FSocket, reinterpret_cast<sockaddr*>(&Address), &Length) != 0)
      return;
    FPort = ntohs(Address.sin_port);
    if (Listen) {
      listen(FSocket, 4);
    } else {
      close(FSocket);
      FSocket = -1;
    }
  }
  ~TLoopbackPort() {
    if (FSocket >= 0) close(FSocket);
  }
  uint16_t Port() const { return FPort; }

 private:
  int FSocket = -1;
  uint16_t FPort = 0;
};

}  // namespace Meterix::Testing
