#include "core/storage/damaged_file.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <system_error>

namespace Meterix {

namespace {

bool Exists(const std::string& Path) {
  struct stat St;
  return lstat(Path.c_str(), &St) == 0;
}

// A rename that never replaces: where the file system cannot promise that,
// a hard link, which fails on an existing name, then the old name removed.
int RenameNoReplace(const std::string& From, const std::string& To) {
  if (renameat2(AT_FDCWD, From.c_str(), AT_FDCWD, To.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return errno;
  if (link(From.c_str(), To.c_str()) != 0) return errno;
  if (unlink(From.c_str()) != 0) {
    const int Code = errno;
    unlink(To.c_str());
    return Code;
  }
  return 0;
}

}  // namespace

std::string DamagedFileName(const std::string& FileName) {
  const std::time_t Now = std::time(nullptr);
  std::tm Local{};
  localtime_r(&Now, &Local);
  char Stamp[32];
  std::strftime(Stamp, sizeof Stamp, "%Y%m%d-%H%M%S", &Local);
  const std::string Base = FileName + ".damaged-" + Stamp;
  std::string Name = Base;
  for (int N = 2; Exists(Name) || Exists(Name + "-journal"); ++N) Name = Base + "-" + std::to_string(N);
  return Name;
}

std::string MoveDamagedAside(const std::string& FileName) {
  for (;;) {
    const std::string Kept = DamagedFileName(FileName);
    const int Code = RenameNoReplace(FileName, Kept);
    // Another instance took the same name in the same second: the next one.
    if (Code == EEXIST) continue;
    if (Code != 0) throw std::system_error(Code, std::generic_category(), FileName + " cannot be moved to " + Kept);
    // A journal left beside the file belongs to it: it stays with it, and
    // a fresh file put in its old place must not be "rolled back" from it.
    const std::string Journal = FileName + "-journal";
    if (Exists(Journal)) RenameNoReplace(Journal, Kept + "-journal");
    return Kept;
  }
}

void PutInPlace(const std::string& From, const std::string& To) {
  if (const int Code = RenameNoReplace(From, To); Code != 0)
    throw std::system_error(Code, std::generic_category(), From + " cannot be moved to " + To);
}

}  // namespace Meterix
