// See desktop_launch.h.
#include "app/tests/desktop_launch.h"

#include <fcntl.h>
#include <spawn.h>

#include <algorithm>
#include <cstring>
#include <iterator>

#include "tests/support/temp_data_folder.h"

extern char** environ;

namespace Meterix::Testing {

std::vector<std::string> ProgramEnvironment(const std::vector<std::string>& Extra) {
  static const char* Dropped[] = {"DISPLAY=", "WAYLAND_DISPLAY=", "XDG_SESSION_TYPE=", "XDG_RUNTIME_DIR=",
                                  "QT_QPA_PLATFORM=", "DBUS_SESSION_BUS_ADDRESS=", "XDG_CURRENT_DESKTOP="};
  std::vector<std::string> Env;
  for (char** E = environ; *E; ++E)
    if (std::none_of(std::begin(Dropped), std::end(Dropped),
                     [E](const char* D) { return std::strncmp(*E, D, std::strlen(D)) == 0; }))
      Env.emplace_back(*E);
  Env.insert(Env.end(), Extra.begin(), Extra.end());
  return Env;
}

pid_t StartProgram(TNetns& Ns, const char* Program, const std::vector<std::string>& Environment,
                   const std::string& Log) {
  return Ns.Run([&] {
    std::vector<char*> Env;
    for (const std::string& E : Environment) Env.push_back(const_cast<char*>(E.c_str()));
    Env.push_back(nullptr);
    posix_spawn_file_actions_t Actions;
    posix_spawn_file_actions_init(&Actions);
    posix_spawn_file_actions_addopen(&Actions, 2, Log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    char* Argv[] = {const_cast<char*>(Program), nullptr};
    pid_t Pid = 0;
    if (posix_spawn(&Pid, Program, &Actions, nullptr, Argv, Env.data()) != 0) Pid = 0;
    posix_spawn_file_actions_destroy(&Actions);
    return Pid;
  });
}

bool TSessionBus::Start(const std::string& Folder) {
  const std::string Config = Folder + "/session-bus.conf";
  WriteFile(Config, "<busconfig><type>session</type><listen>unix:dir=" + Folder +
                        "</listen><policy context=\"default\"><allow send_destination=\"*\"/>"
                        "<allow receive_sender=\"*\"/><allow own=\"*\"/></policy></busconfig>");
  if (!FDaemon.Start({.Args = {"/usr/bin/dbus-daemon", "--config-file=" + Config, "--nofork", "--print-address=1"},
                      .ReadyPattern = "(unix:[^\n]+)\n"}))
    return false;
  FAddress = FDaemon.ReadyGroups()[1];
  return true;
}

}  // namespace Meterix::Testing
