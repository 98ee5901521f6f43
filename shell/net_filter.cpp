/*
 * Turns the outcome of granting or removing the helper's capabilities into an exit code and a
 * translated message. Both switches act on the path settled in the constructor, and a non-zero
 * error goes through ErrorText.
 */
#include "shell/net_filter.h"

#include <cstdio>
#include <cstring>

#include "core/settings/language.h"
#include "platform/os/helper_capabilities.h"
#include "traffic/platform_process_collector.h"

namespace Meterix {

namespace {

// Format is translated before snprintf reads it, so a translation must keep the single %d. The
// head is cut at 127 bytes; the system's text and Why are appended whole.
std::string ErrorText(const char* Format, int Error, const std::string& Why) {
  char Head[128];
  std::snprintf(Head, sizeof Head, Language().Translate(Format).c_str(), Error);
  return std::string(Head) + " (" + std::strerror(Error) + "): " + Why;
}

}  // namespace

TNetFilter::TNetFilter(std::string HelperPath)
    : FHelperPath(HelperPath.empty() ? TPlatformProcessCollector::DefaultHelperPath() : std::move(HelperPath)) {}

int TNetFilter::Install(std::string& Message) {
  std::string Why;
  if (const int Error = Platform::InstallHelperCapabilities(FHelperPath, Why)) {
    Message = ErrorText("Install driver error: %d", Error, Why);
    return 1;
  }
  Message = Language().Translate("Application monitoring is installed for the members of the group meterix.");
  return 0;
}

int TNetFilter::Uninstall(std::string& Message) {
  std::string Why;
  if (const int Error = Platform::UninstallHelperCapabilities(FHelperPath, Why)) {
    Message = ErrorText("Uninstall driver error: %d", Error, Why);
    return 1;
  }
  Message = Language().Translate("Application monitoring is removed.");
  return 0;
}

}  // namespace Meterix
