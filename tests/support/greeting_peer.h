// A server on loopback that greets one connection with a line of its own
// choosing and then reads until the client leaves: a refusal at the
// greeting, which no real mail server here can be made to send.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <thread>

namespace Meterix::Testing {

class TGreetingPeer {
 public:
  explicit TGreetingPeer(std::string Greeting) : FGreeting(std::move(Greeting) + "\r\n") {
    FListener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in Address{};
    Address.sin_family = AF_INET;
    Address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t Length = sizeof(Address);
    if (FListener < 0 || bind(FListener, reinterpret_cast<sockaddr*>(&Address), sizeof(Address)) != 0 ||
        listen(FListener, 1) != 0 || getsockname(FListener, reinterpret_cast<sockaddr*>(&Address), &Length) != 0)
      return;
    FPort = ntohs(Address.sin_port);
    FThread = std::thread([this] {
      const int Connection = accept(FListener, nullptr, nullptr);
      if (Connection < 0) return;
      if (send(Connection, FGreeting.data(), FGreeting.size(), MSG_NOSIGNAL) == ssize_t(FGreeting.size())) {
        char Sink[512];
        while (recv(Connection, Sink, sizeof(Sink), 0) > 0) {
        }
      }
      close(Connection);
    });
  }
  ~TGreetingPeer() {
    if (FListener >= 0) shutdown(FListener, SHUT_RDWR);
    if (FThread.joinable()) FThread.join();
    if (FListener >= 0) close(FListener);
  }
  uint16_t Port() const { return FPort; }

 private:
  std::string FGreeting;
  int FListener = -1;
  uint16_t FPort = 0;
  std::thread FThread;
};

}  // namespace Meterix::Testing
