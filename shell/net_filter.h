// The "install" and "uninstall" switches: giving and taking the
// capabilities of the per-application counting helper (meterix-collector,
// beside this program).  The program itself never holds capabilities;
// see platform/os/helper_capabilities.h.
#pragma once

#include <string>

namespace Meterix {

class TNetFilter {
 public:
  // HelperPath empty: the helper beside this program.
  explicit TNetFilter(std::string HelperPath = {});
  // Each returns the exit code (0, or 1 on failure) and sets the text to
  // show: on failure "Install driver error: %d" (or "Uninstall ...") with
  // the errno value, the system's text and what failed.
  int Install(std::string& Message);
  int Uninstall(std::string& Message);

 private:
  std::string FHelperPath;
};

}  // namespace Meterix
