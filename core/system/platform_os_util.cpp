/*
 * Answers each question by handing it to a routine of platform/os, or to DisplayMetrics() for the
 * icon size, and keeps no state between calls. Two answers get extra work here: the common data
 * folder depends on METERIX_DATA_DIR, and the first weekday is checked for range.
 */
#include "core/system/platform_os_util.h"

#include <cstdlib>

#include "platform/os/data_folder.h"
#include "platform/os/desktop_actions.h"
#include "platform/os/desktop_theme.h"
#include "platform/os/environment.h"
#include "platform/os/folder_access.h"
#include "platform/os/locale_info.h"
#include "platform/os/user_info.h"

namespace Meterix {

bool TPlatformOSUtil::IsDarkTheme() { return Platform::DesktopPrefersDarkTheme(); }
bool TPlatformOSUtil::IsAdmin() { return Platform::IsEffectiveRoot(); }
std::string TPlatformOSUtil::GetUserName() { return Platform::EffectiveUserName(); }
std::string TPlatformOSUtil::GetComputerName() { return Platform::HostName(); }

std::string TPlatformOSUtil::GetCommonDataFolder() {
  // A variable that is set but empty counts as unset. When it holds text, the lookup goes through
  // ProductDataFolder, as in GetDataFolder, so both follow one rule for the fixed folder.
  if (const char* Fixed = getenv("METERIX_DATA_DIR"); Fixed && *Fixed) return Platform::ProductDataFolder("", "");
  return Platform::UserDataHome();
}

TPoint TPlatformOSUtil::GetSmallIconSize() { return DisplayMetrics().SmallIconSize(); }

int TPlatformOSUtil::GetFirstDayOfWeek() {
  const int Day = Platform::FirstDayOfWeek();
  // Anything outside 1..7, such as 0, becomes Monday.
  return Day >= 1 && Day <= 7 ? Day : 1;
}

bool TPlatformOSUtil::IsFolderWritable(const std::string& Folder) { return Platform::IsFolderWritable(Folder); }

std::string TPlatformOSUtil::ExpandEnvironment(const std::string& Text) {
  return Platform::ExpandEnvironmentText(Text);
}

bool TPlatformOSUtil::OpenDocument(const std::string& FileOrUrl) { return Platform::OpenDocument(FileOrUrl); }
bool TPlatformOSUtil::PlaySoundFile(const std::string& FileName) { return Platform::PlaySoundFile(FileName); }

std::string TPlatformOSUtil::GetDataFolder(const std::string& Company, const std::string& Product) {
  return Platform::ProductDataFolder(Company, Product);
}

}  // namespace Meterix
