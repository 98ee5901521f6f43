// TOSUtil for a Linux desktop, over the small routines of platform/os.
//
// Data folders follow one rule.  METERIX_DATA_DIR, when set, names the
// final folder: GetDataFolder returns it whatever the words, and so does
// GetCommonDataFolder.  Otherwise GetDataFolder("Larkfield", "Meterix")
// is /var/lib/Larkfield/Meterix when an administrator prepared it and we
// may write there, else Larkfield/Meterix under the user's XDG data home.
// GetCommonDataFolder, asked without product words, cannot know of a
// prepared product folder, so it answers the XDG data home (created 0700
// when missing), the root below which a private product folder lies.
#pragma once

#include "core/system/os_util.h"

namespace Meterix {

class TPlatformOSUtil : public TOSUtil {
 public:
  bool IsDarkTheme() override;
  bool IsAdmin() override;
  std::string GetUserName() override;
  std::string GetComputerName() override;
  std::string GetCommonDataFolder() override;
  TPoint GetSmallIconSize() override;
  int GetFirstDayOfWeek() override;
  bool IsFolderWritable(const std::string& Folder) override;
  std::string ExpandEnvironment(const std::string& Text) override;
  bool OpenDocument(const std::string& FileOrUrl) override;
  bool PlaySoundFile(const std::string& FileName) override;
  std::string GetDataFolder(const std::string& Company, const std::string& Product) override;
};

}  // namespace Meterix
