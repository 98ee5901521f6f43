#include "platform/os/desktop_actions.h"

#include <sys/stat.h>

#include "platform/os/process_spawn.h"

namespace Meterix::Platform {

namespace {

bool Exists(const std::string& Path) {
  struct stat St;
  return stat(Path.c_str(), &St) == 0;
}

bool IsRegularFile(const std::string& Path) {
  struct stat St;
  return stat(Path.c_str(), &St) == 0 && S_ISREG(St.st_mode);
}

// A relative path that starts with "-" must not be taken for an option.
std::string AsArgument(const std::string& Path) { return Path[0] == '-' ? "./" + Path : Path; }

}  // namespace

bool OpenDocument(const std::string& FileOrUrl) {
  if (FileOrUrl.empty()) return false;
  if (FileOrUrl[0] == '-' && !Exists(FileOrUrl)) return false;
  return SpawnDetached({"xdg-open", AsArgument(FileOrUrl)});
}

bool PlaySoundFile(const std::string& FileName) {
  if (FileName.empty() || !IsRegularFile(FileName)) return false;
  const std::string Arg = AsArgument(FileName);
  // paplay's failure is only known once it exits, so the fallback runs on
  // the thread that reaps it.
  const bool Started = SpawnDetached({"paplay", Arg}, [Arg](int ExitCode) {
    if (ExitCode != 0) SpawnDetached({"aplay", Arg});
  });
  return Started || SpawnDetached({"aplay", Arg});
}

}  // namespace Meterix::Platform
