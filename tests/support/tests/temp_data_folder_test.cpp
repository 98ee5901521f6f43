// The data folder a test leaves is removed even where the test made it
// read-only, and removing it changes nothing outside it: tests plant links
// to files elsewhere (/dev/null among them), and a mode set through such a
// link would break the machine for every other user.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "tests/support/temp_data_folder.h"

namespace Meterix::Testing {
namespace {

mode_t ModeOf(const std::string& Path) {
  struct stat St {};
  return stat(Path.c_str(), &St) == 0 ? St.st_mode & 07777 : 0;
}

TEST(TempDataFolder, RemovesReadOnlyFoldersAndLeavesWhatLinksPointToAlone) {
  char Outside[] = "/tmp/meterix-outside-XXXXXX";
  ASSERT_NE(mkdtemp(Outside), nullptr);
  const std::string Target = std::string(Outside) + "/target";
  std::ofstream(Target) << "x";
  ASSERT_EQ(chmod(Target.c_str(), 0644), 0);
  ASSERT_EQ(chmod(Outside, 0755), 0);
  std::string Folder;
  {
    TTempDataFolder Data;
    Folder = Data.Path();
    ASSERT_EQ(symlink(Target.c_str(), Data.File("link").c_str()), 0);
    ASSERT_EQ(symlink(Outside, Data.File("folder-link").c_str()), 0);
    const std::string Locked = Data.File("locked");
    ASSERT_EQ(mkdir(Locked.c_str(), 0700), 0);
    std::ofstream(Locked + "/inside") << "y";
    ASSERT_EQ(chmod(Locked.c_str(), 0500), 0);
  }
  EXPECT_FALSE(std::filesystem::exists(Folder));
  EXPECT_EQ(ModeOf(Target), mode_t(0644));
  EXPECT_EQ(ModeOf(Outside), mode_t(0755));
  std::filesystem::remove_all(Outside);
}

}  // namespace
}  // namespace Meterix::Testing
