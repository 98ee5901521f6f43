// Registration of what per-application counting needs from the system.
// The collector that counts traffic per application is not built yet, so
// there is nothing to install or remove; both say so and succeed.
#pragma once

#include <string>

namespace Meterix {

class TNetFilter {
 public:
  // Each returns the text to show the user.
  std::string Install();
  std::string Uninstall();
};

// Handles the "install" and "uninstall" switches; false when one was given
// (the program then ends without a window).
bool ProcessCommandLine(std::string& Message);

}  // namespace Meterix
