// Stand-ins for the desktop programs we start (xdg-open, paplay, aplay,
// gsettings): small scripts in a private folder put first on PATH.  Each
// records the arguments it received, NUL-terminated, so a test can prove
// they arrived unchanged, and prints and exits as told.
#pragma once

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/temp_data_folder.h"
#include "tests/support/wait_for.h"

namespace Meterix::Testing {

// Sets (or unsets, with nullopt) one variable for the scope.
class TScopedEnv {
 public:
  TScopedEnv(const char* Name, const std::optional<std::string>& Value) : FName(Name) {
    if (const char* Old = getenv(Name)) FOld = Old;
    if (Value) setenv(Name, Value->c_str(), 1);
    else unsetenv(Name);
  }
  ~TScopedEnv() {
    if (FOld) setenv(FName.c_str(), FOld->c_str(), 1);
    else unsetenv(FName.c_str());
  }
  TScopedEnv(const TScopedEnv&) = delete;
  TScopedEnv& operator=(const TScopedEnv&) = delete;

 private:
  std::string FName;
  std::optional<std::string> FOld;
};

// Writes Folder/Name as a script that records its arguments into
// Folder/Name.args (written whole, then renamed into place), prints Output
// and exits with ExitCode.  Extra shell lines run before the exit.
inline void WriteFakeProgram(const std::string& Folder, const std::string& Name, const std::string& Output = {},
                             int ExitCode = 0, const std::string& Extra = {}) {
  const std::string Record = Folder + "/" + Name + ".args";
  std::string Script = "#!/bin/sh\n";
  Script += "printf '%s\\0' \"$@\" > '" + Record + ".part'\n";
  Script += "/bin/mv '" + Record + ".part' '" + Record + "'\n";
  if (!Output.empty()) {
    WriteFile(Folder + "/" + Name + ".out", Output + "\n");
    Script += "/bin/cat '" + Folder + "/" + Name + ".out'\n";
  }
  Script += Extra;
  Script += "exit " + std::to_string(ExitCode) + "\n";
  WriteFile(Folder + "/" + Name, Script);
  chmod((Folder + "/" + Name).c_str(), 0755);
}

// The arguments a fake program recorded, waiting up to 20 s for it to run
// (programs are started without waiting for them); nullopt if it never ran.
inline std::optional<std::vector<std::string>> RecordedArgs(const std::string& Folder, const std::string& Name,
                                                            std::chrono::milliseconds Wait = std::chrono::seconds(20)) {
  const std::string Record = Folder + "/" + Name + ".args";
  if (!Testing::WaitFor([&] { return FileExists(Record); }, Wait)) return std::nullopt;
  const std::string Bytes = ReadFile(Record);
  std::vector<std::string> Args;
  size_t Start = 0;
  for (size_t I = 0; I < Bytes.size(); ++I) {
    if (Bytes[I] == '\0') {
      Args.push_back(Bytes.substr(Start, I - Start));
      Start = I + 1;
    }
  }
  return Args;
}

// Children of this process that have ended but were not reaped.
inline int CountZombieChildren() {
  int Count = 0;
  const pid_t Self = getpid();
  DIR* D = opendir("/proc");
  if (!D) return -1;
  while (dirent* E = readdir(D)) {
    if (E->d_name[0] < '0' || E->d_name[0] > '9') continue;
    std::ifstream In(std::string("/proc/") + E->d_name + "/stat");
    std::string Line;
    if (!std::getline(In, Line)) continue;
    const size_t Paren = Line.rfind(')');
    if (Paren == std::string::npos || Paren + 4 >= Line.size()) continue;
    const char State = Line[Paren + 2];
    const long PPid = strtol(Line.c_str() + Paren + 4, nullptr, 10);
    if (PPid == Self && State == 'Z') ++Count;
  }
  closedir(D);
  return Count;
}

// Polls until no zombie child is left, up to 20 s; the final count.
inline int ZombiesAfterReaping() {
  if (Testing::WaitFor([] { return CountZombieChildren() == 0; }, std::chrono::seconds(20))) return 0;
  return CountZombieChildren();
}

}  // namespace Meterix::Testing
