#include "platform/os/desktop_actions.h"

#include <sys/stat.h>

#include <cctype>
#include <vector>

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

bool IsPageWord(const std::string& Word) {
  if (Word.empty() || Word[0] == '-' || Word.size() > 64) return false;
  for (char C : Word)
    if (!(std::isalnum(static_cast<unsigned char>(C)) || C == '.' || C == '_' || C == '-')) return false;
  return true;
}

bool HasOutput(const std::vector<std::string>& Args) {
  std::string Output;
  if (!RunCaptured(Args, Output, 5000)) return false;
  return Output.find_first_not_of(" \t\r\n") != std::string::npos;
}

}  // namespace

bool OpenManualPage(const std::string& Name, const std::string& Section) {
  if (!IsPageWord(Name) || !IsPageWord(Section)) return false;
  // Both are asked first: the handler would otherwise come up with an
  // error page, or xdg-open fail where no one sees it, and the caller
  // could not say that nothing can show the manual.
  if (!HasOutput({"man", "-w", Section, Name})) return false;
  if (!HasOutput({"xdg-mime", "query", "default", "x-scheme-handler/man"})) return false;
  return SpawnDetached({"xdg-open", "man:" + Name + "(" + Section + ")"});
}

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
