// A relay between a TLS client and a server on loopback that records both
// directions of one connection, so a test can decrypt a real session with
// the keys the peers logged.  It accepts one connection on a free port,
// connects to the target and copies bytes both ways until both sides are
// done; the copying runs on a thread of its own.
#pragma once

#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

namespace Meterix::Testing {

class TTlsCaptureRelay {
 public:
  TTlsCaptureRelay() = default;
  ~TTlsCaptureRelay();
  TTlsCaptureRelay(const TTlsCaptureRelay&) = delete;
  TTlsCaptureRelay& operator=(const TTlsCaptureRelay&) = delete;

  // Listens on a free loopback port for one connection to relay to
  // TargetPort; false when the port cannot be had.
  bool Start(uint16_t TargetPort);
  uint16_t Port() const { return FPort; }
  // Waits until the connection is over (or TimeoutMs passed); true when it
  // ended by itself.
  bool Wait(int TimeoutMs = 20000);

  std::vector<uint8_t> ClientToServer() const;
  std::vector<uint8_t> ServerToClient() const;

 private:
  void Run(uint16_t TargetPort);

  int FListener = -1;
  uint16_t FPort = 0;
  std::thread FThread;
  mutable std::mutex FLock;
  std::vector<uint8_t> FUp, FDown;
  bool FDone = false;
  int FWakeRead = -1, FWakeWrite = -1;
};

}  // namespace Meterix::Testing
