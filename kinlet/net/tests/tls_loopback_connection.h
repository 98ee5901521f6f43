// A TCP connection to a TLS server on loopback that hands back whole
// records, so a test acting as the transport can feed the engine one record
// at a time and look at its state between them.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace Meterix::Testing {

class TLoopbackConnection {
 public:
  explicit TLoopbackConnection(uint16_t Port) {
    FSocket = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in Address{};
    Address.sin_family = AF_INET;
    Address.sin_port = htons(Port);
    Address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    FConnected = connect(FSocket, reinterpret_cast<sockaddr*>(&Address), sizeof Address) == 0;
  }
  ~TLoopbackConnection() { close(FSocket); }
  bool Connected() const { return FConnected; }

  void Send(const std::vector<uint8_t>& Bytes) {
    size_t Sent = 0;
    while (Sent < Bytes.size()) {
      const ssize_t N = send(FSocket, Bytes.data() + Sent, Bytes.size() - Sent, MSG_NOSIGNAL);
      if (N <= 0) return;
      Sent += static_cast<size_t>(N);
    }
  }
  // The next whole record, or empty at end of stream or after 10 s.
  std::vector<uint8_t> NextRecord() {
    while (true) {
      if (FBuffer.size() >= 5) {
        const size_t Length = (static_cast<size_t>(FBuffer[3]) << 8) | FBuffer[4];
        if (FBuffer.size() >= Length + 5) {
          std::vector<uint8_t> Record(FBuffer.begin(), FBuffer.begin() + static_cast<std::ptrdiff_t>(Length + 5));
          FBuffer.erase(FBuffer.begin(), FBuffer.begin() + static_cast<std::ptrdiff_t>(Length + 5));
          return Record;
        }
      }
      pollfd Poll{FSocket, POLLIN, 0};
      if (poll(&Poll, 1, 10000) <= 0) return {};
      uint8_t Chunk[16384];
      const ssize_t N = recv(FSocket, Chunk, sizeof Chunk, 0);
      if (N <= 0) return {};
      FBuffer.insert(FBuffer.end(), Chunk, Chunk + N);
    }
  }

 private:
  int FSocket = -1;
  bool FConnected = false;
  std::vector<uint8_t> FBuffer;
};

}  // namespace Meterix::Testing
