#include "tests/support/file_manager_bus.h"

#include <filesystem>
#include <fstream>

namespace Meterix::Testing {

std::string TFileManagerBus::StandIn() {
  return std::string(METERIX_SOURCE_DIR) + "/tests/support/file_manager_stand_in.py";
}

bool TFileManagerBus::StartBus(const std::string& Folder, bool Activatable, const std::string& Record) {
  namespace fs = std::filesystem;
  const fs::path Root(Folder);
  const fs::path Config = Root / "bus.conf";
  std::ofstream Out(Config);
  Out << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
         " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
         "<busconfig><type>session</type><listen>unix:tmpdir=/tmp</listen><auth>EXTERNAL</auth>\n";
  if (Activatable) {
    fs::create_directories(Root / "services");
    // The temporary stream closes at the end of this statement, so the service file is complete
    // before the daemon starts.
    std::ofstream(Root / "services" / "org.freedesktop.FileManager1.service")
        << "[D-BUS Service]\nName=org.freedesktop.FileManager1\nExec=/usr/bin/python3 " << StandIn() << " "
        << Record << "\n";
    Out << "<servicedir>" << (Root / "services").string() << "</servicedir>\n";
  }
  Out << "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
         "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n";
  // Flushes the configuration to disk before the daemon reads it.
  Out.close();
  TPeerOptions O;
  // With --nofork the daemon stays the very process FBus started, so stopping FBus ends the bus.
  O.Args = {"dbus-daemon", "--config-file=" + Config.string(), "--nofork", "--print-address"};
  // The whole line: the address is only complete at its end.
  O.ReadyPattern = "(unix:[^\\s]+)\n";
  if (!FBus.Start(O)) return false;
  FAddress = FBus.ReadyGroups().at(1);
  return true;
}

bool TFileManagerBus::StartFileManager(const std::string& Record, bool Refuse) {
  TPeerOptions O;
  O.Args = {"/usr/bin/python3", "-u", StandIn(), Record};
  if (Refuse) O.Args.push_back("--refuse");
  O.ReadyPattern = "ready";
  O.Environment = {"DBUS_SESSION_BUS_ADDRESS=" + FAddress};
  return FFileManager.Start(O);
}

void TFileManagerBus::Stop() {
  FFileManager.Stop();
  FBus.Stop();
  FAddress.clear();
}

}  // namespace Meterix::Testing
