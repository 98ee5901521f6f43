// A program started in a network namespace under a host name of its own
// (`unshare -u`), with its data and configuration in Folder, its standard
// output read line by line; ended by SIGTERM.  Runs the sync probe, or the
// program itself beside it.
#pragma once

#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "tests/support/temp_data_folder.h"

namespace Meterix::Testing {

class TNamespaceProgram {
 public:
  // Command is run by sh after the host name is set, with the data folder
  // and the configuration folder in its environment.
  TNamespaceProgram(const std::string& Ns, const std::string& HostName, const std::string& Folder,
                    const std::string& Command) {
    FPipe = popen(("ip netns exec " + Ns + " unshare -u sh -c 'hostname " + HostName + "; METERIX_DATA_DIR=" +
                   Folder + " XDG_CONFIG_HOME=" + Folder + " exec " + Command + "' & echo $!")
                      .c_str(),
                  "r");
    char Line[64] = {};
    if (FPipe && fgets(Line, sizeof Line, FPipe)) FPid = std::atoi(Line);
  }
  ~TNamespaceProgram() {
    Stop();
    if (FPipe) pclose(FPipe);
  }
  TNamespaceProgram(const TNamespaceProgram&) = delete;
  TNamespaceProgram& operator=(const TNamespaceProgram&) = delete;
  // The next line, empty at the end.
  std::string Next() {
    char Line[512];
    return FPipe && fgets(Line, sizeof Line, FPipe) ? std::string(Line) : std::string();
  }
  void Stop() {
    if (FPid > 0) kill(FPid, SIGTERM);
    FPid = -1;
  }

 private:
  FILE* FPipe = nullptr;
  int FPid = -1;
};

// Reads a probe's lines until it has stored each of Names at least once;
// false when its output ends first.
template <class TNames>
bool StoredEach(TNamespaceProgram& P, TNames Names) {
  while (!Names.empty()) {
    const std::string Line = P.Next();
    if (Line.empty()) return false;
    for (auto It = Names.begin(); It != Names.end(); ++It) {
      if (Line.rfind("stored " + *It + " ", 0) == 0) {
        Names.erase(It);
        break;
      }
    }
  }
  return true;
}

// Hours of Original's usage (those Where picks, a WHERE clause or
// nothing) that Copy's stored copy of the computer Name lacks or holds
// otherwise, as the sqlite3 shell counts them.
inline std::string MissingHours(const std::string& Copy, const std::string& Original, const std::string& Name,
                                const std::string& Where = "") {
  return Sqlite3(Copy, "ATTACH '" + Original +
                           "' AS O; SELECT COUNT(*) FROM (SELECT DAY, HOUR, SUM(DATA_IN), SUM(DATA_OUT) FROM O.USAGE " +
                           Where +
                           " GROUP BY DAY, HOUR EXCEPT SELECT DAY, HOUR, DATA_IN, DATA_OUT FROM PEER_USAGE JOIN PEER "
                           "ON PEER_ID = ID WHERE NAME = '" +
                           Name + "')");
}

}  // namespace Meterix::Testing
