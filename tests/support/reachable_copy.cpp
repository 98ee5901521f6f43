/*
 * Keeps a folder of file copies for the lifetime of one object.
 */
#include "tests/support/reachable_copy.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <stdexcept>
#include <system_error>

namespace Meterix::Testing {

namespace fs = std::filesystem;

TReachableCopies::TReachableCopies() {
  // TMPDIR is not consulted, since it could itself lie below a private folder.
  char Template[] = "/tmp/meterix-reachable-XXXXXX";
  if (!::mkdtemp(Template)) throw std::runtime_error("cannot make a folder under /tmp");
  FFolder = Template;
  // mkdtemp makes it 0700: the other user must enter it.
  ::chmod(FFolder.c_str(), 0755);
}

TReachableCopies::~TReachableCopies() {
  std::error_code Ignored;
  fs::remove_all(FFolder, Ignored);
}

std::string TReachableCopies::Add(const std::string& File, const std::string& Name) {
  // Without Name, /a/tool and /b/tool both become "tool", and the later copy replaces the earlier
  // one.
  const std::string Path = FFolder + "/" + (Name.empty() ? fs::path(File).filename().string() : Name);
  fs::copy_file(File, Path, fs::copy_options::overwrite_existing);
  ::chmod(Path.c_str(), 0755);
  return Path;
}

}  // namespace Meterix::Testing
