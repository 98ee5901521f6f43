// snmpd for the benchmarks: a scratch folder of its own, a free UDP port on
// each given loopback address, the read-only community "bench" for all of
// 127.0.0.0/8 and whatever further configuration lines a benchmark needs
// (its SNMPv3 user); stopped at the end.  Start returns once it answers.
#pragma once

#include <sys/socket.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "bench_loopback.h"
#include "kinlet/net/snmp/snmp_client.h"

namespace Meterix::Bench {

class TBenchSnmpd {
 public:
  uint16_t Port = 0;

  bool Answers() const {
    Kinlet::TKinletSnmpClient Client;
    Client.SetTarget("127.0.0.1");
    Client.Port = Port;
    Client.Community = "bench";
    Client.Timeout = 100;
    Client.Attempts = 1;
    return Client.Get({"1.3.6.1.2.1.1.3.0"});
  }

  bool Start(const std::string& ExtraConfig = {}, const std::vector<std::string>& Addresses = {"127.0.0.1"}) {
    if (!FFolder.Ok()) return false;
    Port = FreeLoopbackPort(SOCK_DGRAM);
    std::string Listen;
    for (const std::string& A : Addresses) Listen += (Listen.empty() ? "udp:" : ",udp:") + A + ":" + std::to_string(Port);
    std::filesystem::create_directories(FFolder.File("persist"));
    std::ofstream(FFolder.File("persist/snmpd.conf")) << "";
    std::ofstream(FFolder.File("snmpd.conf")) << "[snmp] persistentDir " << FFolder.File("persist") << "\n"
                                              << "agentAddress " << Listen << "\n"
                                              << "rocommunity bench 127.0.0.0/8\n"
                                              << ExtraConfig;
    setenv("MIBS", "", 1);
    if (!FProcess.Start({"/usr/sbin/snmpd", "-f", "-Lf", FFolder.File("log"), "-C", "-c",
                         FFolder.File("snmpd.conf") + "," + FFolder.File("persist/snmpd.conf"), "-p",
                         FFolder.File("pid"), "-m", ""}))
      return false;
    for (int I = 0; I < 50 && !Answers(); ++I) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    return Answers();
  }

 private:
  TScratchFolder FFolder{"snmpd"};
  TBenchChild FProcess;
};

}  // namespace Meterix::Bench
