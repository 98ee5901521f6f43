/*
 * Joins product folders below the common data folder and holds the one platform instance behind
 * OSUtilities().
 */
#include "core/system/os_util.h"

#include <memory>

#include "core/system/platform_os_util.h"

namespace Meterix {

std::string TOSUtil::GetDataFolder(const std::string& Company, const std::string& Product) {
  std::string Folder = GetCommonDataFolder();
  for (const std::string* Word : {&Company, &Product}) {
    if (Word->empty()) continue;
    // A slash is added only when missing: "/data/" with "A" and "B" gives "/data/A/B".
    if (Folder.empty() || Folder.back() != '/') Folder += '/';
    Folder += *Word;
  }
  return Folder;
}

TOSUtil& OSUtilities() {
  static const std::unique_ptr<TOSUtil> Instance = std::make_unique<TPlatformOSUtil>();
  return *Instance;
}

}  // namespace Meterix
