/*
 * Builds a mkostemps template from the folder and the program's name, and takes the success of
 * that one call as the answer.
 */
#include "platform/os/folder_access.h"

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <vector>

namespace Meterix::Platform {

bool IsFolderWritable(const std::string& Folder) {
  if (Folder.empty()) return false;
  std::string Prefix = std::string(program_invocation_short_name).substr(0, 3);
  if (Prefix.empty()) Prefix = "tmp";
  const std::string Pattern = Folder + (Folder.back() == '/' ? "" : "/") + Prefix + "XXXXXX.tmp";
  std::vector<char> Name(Pattern.begin(), Pattern.end());
  Name.push_back('\0');
  // The 4 is the length of ".tmp". The six X before it are replaced inside Name, which then holds
  // the path to unlink.
  const int Fd = mkostemps(Name.data(), 4, O_CLOEXEC);
  if (Fd < 0) return false;
  close(Fd);
  unlink(Name.data());
  return true;
}

}  // namespace Meterix::Platform
