/*
 * Passes one loopback TCP connection on to a target port and keeps a copy of the bytes of each
 * direction. Start opens the listener and the wake pipe before it launches the thread; Run then
 * accepts, connects and copies there, and sets FDone at its end, which Wait polls for. The
 * recorded bytes and FDone are shared between the threads under FLock. The destructor writes to
 * the pipe to end Run early.
 */
#include "tests/support/tls_capture_relay.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>

namespace Meterix::Testing {

namespace {

int ConnectLoopback(uint16_t Port) {
  const int Socket = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in Address{};
  Address.sin_family = AF_INET;
  Address.sin_port = htons(Port);
  Address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(Socket, reinterpret_cast<sockaddr*>(&Address), sizeof Address) != 0) {
    close(Socket);
    return -1;
  }
  return Socket;
}

bool SendAll(int Socket, const uint8_t* Data, size_t Size) {
  while (Size > 0) {
    // MSG_NOSIGNAL turns a send to a closed peer into an error; without it SIGPIPE could end the
    // test process.
    const ssize_t N = send(Socket, Data, Size, MSG_NOSIGNAL);
    if (N <= 0) return false;
    Data += N;
    Size -= static_cast<size_t>(N);
  }
  return true;
}

}  // namespace

TTlsCaptureRelay::~TTlsCaptureRelay() {
  if (FWakeWrite >= 0) {
    const char Byte = 1;
    [[maybe_unused]] const ssize_t Ignored = write(FWakeWrite, &Byte, 1);
  }
  // The join comes before the closing, because Run polls these descriptors until it returns.
  if (FThread.joinable()) FThread.join();
  for (int Fd : {FListener, FWakeRead, FWakeWrite})
    if (Fd >= 0) close(Fd);
}

bool TTlsCaptureRelay::Start(uint16_t TargetPort) {
  FListener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in Address{};
  Address.sin_family = AF_INET;
  Address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (bind(FListener, reinterpret_cast<sockaddr*>(&Address), sizeof Address) != 0 || listen(FListener, 1) != 0)
    return false;
  // The bind asked for port 0, so the kernel chose one; it is read back here for Port().
  socklen_t Length = sizeof Address;
  getsockname(FListener, reinterpret_cast<sockaddr*>(&Address), &Length);
  FPort = ntohs(Address.sin_port);
  int Pipe[2];
  if (pipe2(Pipe, O_CLOEXEC) != 0) return false;
  FWakeRead = Pipe[0];
  FWakeWrite = Pipe[1];
  FThread = std::thread([this, TargetPort] { Run(TargetPort); });
  return true;
}

void TTlsCaptureRelay::Run(uint16_t TargetPort) {
  pollfd Accepting[2] = {{FListener, POLLIN, 0}, {FWakeRead, POLLIN, 0}};
  if (poll(Accepting, 2, 30000) <= 0 || (Accepting[1].revents & POLLIN) != 0) {
    std::lock_guard<std::mutex> Guard(FLock);
    FDone = true;
    return;
  }
  const int Client = accept4(FListener, nullptr, nullptr, SOCK_CLOEXEC);
  const int Server = ConnectLoopback(TargetPort);
  // When either socket is missing both flags start false, and the loop is skipped.
  bool ClientOpen = Client >= 0 && Server >= 0, ServerOpen = ClientOpen;
  uint8_t Buffer[16384];
  while (ClientOpen || ServerOpen) {
    // poll ignores a negative descriptor, so a finished direction drops out while the other one
    // goes on.
    pollfd Polls[3] = {{ClientOpen ? Client : -1, POLLIN, 0}, {ServerOpen ? Server : -1, POLLIN, 0}, {FWakeRead, POLLIN, 0}};
    if (poll(Polls, 3, 30000) <= 0 || (Polls[2].revents & POLLIN) != 0) break;
    // One direction at a time; each ends with a half close passed on.
    if (ClientOpen && (Polls[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
      const ssize_t N = recv(Client, Buffer, sizeof Buffer, 0);
      if (N <= 0) {
        ClientOpen = false;
        shutdown(Server, SHUT_WR);
      } else {
        {
          // The lock covers the append only, not the send, which may block. Bytes are recorded
          // before they are passed on.
          std::lock_guard<std::mutex> Guard(FLock);
          FUp.insert(FUp.end(), Buffer, Buffer + N);
        }
        if (!SendAll(Server, Buffer, static_cast<size_t>(N))) ClientOpen = false;
      }
    }
    if (ServerOpen && (Polls[1].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
      const ssize_t N = recv(Server, Buffer, sizeof Buffer, 0);
      if (N <= 0) {
        ServerOpen = false;
        shutdown(Client, SHUT_WR);
      } else {
        {
          std::lock_guard<std::mutex> Guard(FLock);
          FDown.insert(FDown.end(), Buffer, Buffer + N);
        }
        if (!SendAll(Client, Buffer, static_cast<size_t>(N))) ServerOpen = false;
      }
    }
  }
  if (Client >= 0) close(Client);
  if (Server >= 0) close(Server);
  std::lock_guard<std::mutex> Guard(FLock);
  FDone = true;
}

bool TTlsCaptureRelay::Wait(int TimeoutMs) {
  const auto End = std::chrono::steady_clock::now() + std::chrono::milliseconds(TimeoutMs);
  while (std::chrono::steady_clock::now() < End) {
    {
      // The lock is released before the sleep, so that Run can take it to record bytes and set
      // FDone.
      std::lock_guard<std::mutex> Guard(FLock);
      if (FDone) return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

std::vector<uint8_t> TTlsCaptureRelay::ClientToServer() const {
  // Returns a copy made under the lock, so a call during the connection gets the bytes recorded so
  // far.
  std::lock_guard<std::mutex> Guard(FLock);
  return FUp;
}

std::vector<uint8_t> TTlsCaptureRelay::ServerToClient() const {
  std::lock_guard<std::mutex> Guard(FLock);
  return FDown;
}

}  // namespace Meterix::Testing
