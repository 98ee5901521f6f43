#include "shell/net_filter.h"

#include "core/system/command_line.h"
#include "core/settings/language.h"

namespace Meterix {

std::string TNetFilter::Install() {
  return Language().Translate("Nothing needs to be installed: application monitoring is not available yet.");
}

std::string TNetFilter::Uninstall() {
  return Language().Translate("Nothing needs to be removed: application monitoring is not available yet.");
}

bool ProcessCommandLine(std::string& Message) {
  TNetFilter Filter;
  if (FindCmdLineSwitch("install")) {
    Message = Filter.Install();
    return false;
  }
  if (FindCmdLineSwitch("uninstall")) {
    Message = Filter.Uninstall();
    return false;
  }
  return true;
}

}  // namespace Meterix
