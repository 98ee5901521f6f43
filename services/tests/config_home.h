// Points XDG_CONFIG_HOME into a test's own folder, so the per-user secret
// files a test writes never reach the real home; restored at the end.
#pragma once

#include <sys/stat.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace Meterix::Testing {

class TConfigHome {
 public:
  explicit TConfigHome(const std::string& Folder) : FFolder(Folder) {
    if (const char* Old = getenv("XDG_CONFIG_HOME")) FOld = Old;
    mkdir(Folder.c_str(), 0700);
    setenv("XDG_CONFIG_HOME", Folder.c_str(), 1);
  }
  ~TConfigHome() {
    if (FOld) setenv("XDG_CONFIG_HOME", FOld->c_str(), 1);
    else unsetenv("XDG_CONFIG_HOME");
  }
  TConfigHome(const TConfigHome&) = delete;
  TConfigHome& operator=(const TConfigHome&) = delete;
  const std::string& Folder() const { return FFolder; }

 private:
  std::string FFolder;
  std::optional<std::string> FOld;
};

}  // namespace Meterix::Testing
