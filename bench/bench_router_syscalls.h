// The system's share of a router adapter's tick: what the kernel alone
// charges to our process for the two calls a steady router poll makes each
// second (take the last answer without waiting, send the next GET), with
// nothing of ours around them.  Two UDP sockets, one per router, send the
// very GET the router device sends (v2c, the same eleven varbinds of the
// default route's link) to the same snmpd on 127.0.0.1 and 127.0.0.2.
//
// On loopback a send runs the whole receive path of the agent's socket in
// the sender's context (the packet is delivered by the software interrupt
// that the send raises on its way out) and wakes the agent, so this figure
// holds work that a router across a real link does on its own processor.
// It is the floor that no change of our code can take the routers' cost
// below.  Sockets connected to the agent (as the device's are) and
// unconnected ones (a route looked up per datagram) alternate tick by
// tick, so both meet the same load.
#pragma once

#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <arpa/inet.h>
#include <cstdint>
#include <string>
#include <vector>

#include "kinlet/net/snmp/snmp_get_list.h"
#include "kinlet/net/snmp/snmp_message.h"

namespace Meterix::Bench {

struct TSyscallFloor {
  // Per tick of two routers, in microseconds; empty when it could not run.
  std::vector<double> Connected, Unconnected;
  int Answers = 0;  // of the agent, taken by the receives
};

namespace RouterSyscalls {

inline double ThreadMicros() {
  timespec Ts;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &Ts);
  return static_cast<double>(Ts.tv_sec) * 1e6 + static_cast<double>(Ts.tv_nsec) / 1e3;
}

// The steady GET of the router device for the link's index.
inline Kinlet::TSnmpBytes CounterGet(const std::string& Link) {
  const std::string N = std::to_string(if_nametoindex(Link.c_str()));
  Kinlet::TKinletSnmpTextArray Oids = {"1.3.6.1.2.1.2.2.1.2." + N, "1.3.6.1.2.1.2.2.1.8." + N, "1.3.6.1.2.1.1.3.0"};
  for (const char* C : {"1.3.6.1.2.1.2.2.1.10.", "1.3.6.1.2.1.2.2.1.16.", "1.3.6.1.2.1.2.2.1.11.",
                        "1.3.6.1.2.1.2.2.1.17.", "1.3.6.1.2.1.31.1.1.1.6.", "1.3.6.1.2.1.31.1.1.1.10.",
                        "1.3.6.1.2.1.31.1.1.1.7.", "1.3.6.1.2.1.31.1.1.1.11."})
    Oids.push_back(C + N);
  const Kinlet::TKinletSnmpGetList List(Oids);
  Kinlet::TKinletSnmpMessage Request;
  Request.Version = Kinlet::TKinletSnmpVersion::snmpV2c;
  Request.Community = "bench";
  Request.RequestId = 0x12345678;
  Request.PreparedVarBinds = &List.Encoded();
  return Request.Encode();
}

}  // namespace RouterSyscalls

// Ticks ticks, PauseMs apart; each tick measures one kind of socket pair.
inline TSyscallFloor MeasureSyscallFloor(uint16_t Port, const std::string& Link, int Ticks, int PauseMs) {
  using namespace RouterSyscalls;
  TSyscallFloor Floor;
  const Kinlet::TSnmpBytes Get = CounterGet(Link);
  sockaddr_in Agents[2]{};
  int Sockets[2][2];  // [connected][router]
  for (int R = 0; R < 2; ++R) {
    Agents[R].sin_family = AF_INET;
    Agents[R].sin_port = htons(Port);
    inet_pton(AF_INET, R == 0 ? "127.0.0.1" : "127.0.0.2", &Agents[R].sin_addr);
    for (int C = 0; C < 2; ++C) {
      Sockets[C][R] = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
      if (C == 1) connect(Sockets[C][R], reinterpret_cast<sockaddr*>(&Agents[R]), sizeof Agents[R]);
    }
  }
  auto Send = [&](int C, int R) {
    if (C == 1)
      return send(Sockets[C][R], Get.data(), Get.size(), 0);
    return sendto(Sockets[C][R], Get.data(), Get.size(), 0, reinterpret_cast<sockaddr*>(&Agents[R]), sizeof Agents[R]);
  };
  for (int C = 0; C < 2; ++C)
    for (int R = 0; R < 2; ++R) Send(C, R);
  uint8_t Answer[2048];
  const timespec Pause{PauseMs / 1000, static_cast<long>(PauseMs % 1000) * 1000000L};
  for (int T = 0; T < 2 * Ticks; ++T) {
    nanosleep(&Pause, nullptr);
    const int C = T % 2;
    const double Start = ThreadMicros();
    for (int R = 0; R < 2; ++R) {
      sockaddr_storage From;
      socklen_t Length = sizeof From;
      if (recvfrom(Sockets[C][R], Answer, sizeof Answer, MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&From), &Length) > 0)
        ++Floor.Answers;
      Send(C, R);
    }
    (C == 1 ? Floor.Connected : Floor.Unconnected).push_back(ThreadMicros() - Start);
  }
  for (auto& Kind : Sockets)
    for (int S : Kind) close(S);
  return Floor;
}

}  // namespace Meterix::Bench
