// A real snmpd for the SNMP tests: its own folder,
// configuration and persistent state, both address families on one port,
// started with an argument list and stopped by its process id.  Restarting
// on the same folder keeps engineBoots counting, as a rebooted router does.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/peer_process.h"
#include "tests/support/temp_data_folder.h"

namespace Kinlet::Testing {

struct TSnmpUser {
  std::string Name, Auth, Priv;  // snmpd's names; empty Auth for noAuthNoPriv
};

// Every pair snmpd has, named aXpY by their positions in these lists.
inline const std::vector<std::string>& AgentAuthNames() {
  static const std::vector<std::string> Names = {"MD5", "SHA", "SHA-224", "SHA-256", "SHA-384", "SHA-512"};
  return Names;
}
inline const std::vector<std::string>& AgentPrivNames() {
  static const std::vector<std::string> Names = {"", "DES", "AES", "AES-192", "AES-256", "AES-192-C", "AES-256-C"};
  return Names;
}

class TSnmpdAgent {
 public:
  TSnmpdAgent() {
    Port = Meterix::Testing::FreeLoopbackPort();
    setenv("MIBS", "", 1);
    std::filesystem::create_directories(Folder.File("persist"));
    Meterix::Testing::WriteFile(Folder.File("persist/snmpd.conf"), "");
  }

  // A different EngineLine changes the agent's engine ID at the next start.
  bool Start(const std::string& EngineLine = "") {
    // The persistent file is read after the configuration, and its
    // remembered engine ID would win over a changed engineID line; its users
    // are localised for the old engine and would still be served for it.
    // createUser makes them again for the new one.
    if (EngineLine != FEngineLine) {
      std::string Kept, Line;
      std::istringstream Lines(Meterix::Testing::ReadFile(Folder.File("persist/snmpd.conf")));
      while (std::getline(Lines, Line))
        if (Line.rfind("oldEngineID", 0) != 0 && Line.rfind("usmUser", 0) != 0) Kept += Line + "\n";
      Meterix::Testing::WriteFile(Folder.File("persist/snmpd.conf"), Kept);
      FEngineLine = EngineLine;
    }
    std::string Conf = "[snmp] persistentDir " + Folder.Path() + "/persist\n" + "agentAddress udp:" + Address + ":" +
                       std::to_string(Port) + (Ipv6 ? ",udp6:[::1]:" + std::to_string(Port) : std::string()) + "\n" + EngineLine + "\n" +
                       "view limited included .1.3.6.1.2.1.1\n"
                       "rocommunity pub2 127.0.0.1\n"
                       "rocommunity6 pub2 ::1\n"
                       "rocommunity pub1 127.0.0.1 -V limited\n"
                       "createUser plain\n"
                       "rouser plain noauth\n" +
                       ExtraLines;
    for (size_t A = 0; A < AgentAuthNames().size(); ++A)
      for (size_t P = 0; P < AgentPrivNames().size(); ++P) {
        const std::string Name = "a" + std::to_string(A) + "p" + std::to_string(P);
        Conf += "createUser " + Name + " " + AgentAuthNames()[A] + " authpass123";
        if (P != 0) Conf += " " + AgentPrivNames()[P] + " privpass123";
        Conf += "\nrouser " + Name + (P != 0 ? " priv\n" : " auth\n");
      }
    Meterix::Testing::WriteFile(Folder.File("snmpd.conf"), Conf);
    Meterix::Testing::TPeerOptions Options;
    Options.Args = {"snmpd", "-f", "-Lf", Folder.File("log"), "-Le", "-C", "-c",
                    Folder.File("snmpd.conf") + "," + Folder.File("persist/snmpd.conf"), "-p", Folder.File("pid"),
                    "-m", ""};
    Options.ReadyPattern = "NET-SNMP version";
    return Peer.Start(Options);
  }
  void Stop() { Peer.Stop(); }

  // What a reference tool prints for the same agent.
  std::string Run(const std::string& Command) {
    FILE* Pipe = popen(Command.c_str(), "r");
    if (!Pipe) return "";
    std::string Out;
    char Buffer[4096];
    size_t Count;
    while ((Count = std::fread(Buffer, 1, sizeof Buffer, Pipe)) > 0) Out.append(Buffer, Count);
    pclose(Pipe);
    return Out;
  }

  // More configuration lines (views, communities, pass_persist scripts).
  std::string ExtraLines;
  // False in a namespace whose loopback has no IPv6 address.
  bool Ipv6 = true;
  // Where it listens for IPv4 (the communities above answer loopback only).
  std::string Address = "127.0.0.1";

  Meterix::Testing::TTempDataFolder Folder;
  Meterix::Testing::TPeerProcess Peer;
  uint16_t Port = 0;

 private:
  std::string FEngineLine;
};

}  // namespace Kinlet::Testing
