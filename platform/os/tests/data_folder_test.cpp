/*
 * Checks which folder ProductDataFolder picks, and with what mode, by steering the environment
 * variables and the shared base it is given. The fixture starts with METERIX_DATA_DIR and
 * XDG_DATA_HOME unset and HOME inside a temporary folder; a test then sets a variable through a
 * scoped guard or prepares the shared folder, calls the function and inspects the disk with ModeOf
 * and IsFolder.
 */
#include "platform/os/data_folder.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "platform/os/tests/fake_program.h"

namespace Meterix::Platform {
namespace {

using Testing::TScopedEnv;
using Testing::TTempDataFolder;

// Gives 0 for a path that cannot be read, so a missing folder fails a comparison with 0700. The
// mask keeps the set-group-ID bit, which the 02770 check depends on.
mode_t ModeOf(const std::string& Path) {
  struct stat St;
  if (stat(Path.c_str(), &St) != 0) return 0;
  return St.st_mode & 07777;
}

bool IsFolder(const std::string& Path) {
  struct stat St;
  return stat(Path.c_str(), &St) == 0 && S_ISDIR(St.st_mode);
}

// Each case starts from a private folder with every variable of the rule
// cleared; the shared base is a folder of the test, never the system's.
class DataFolder : public ::testing::Test {
 protected:
  TTempDataFolder Temp;  // sets METERIX_DATA_DIR; cleared below
  // Must stay below Temp: members are built in order, so this clears what Temp has just set, and
  // Home and SystemBase need its path.
  TScopedEnv Fixed{"METERIX_DATA_DIR", std::nullopt};
  TScopedEnv Xdg{"XDG_DATA_HOME", std::nullopt};
  TScopedEnv Home{"HOME", Temp.Path() + "/home"};
  std::string SystemBase = Temp.Path() + "/varlib";
};

TEST_F(DataFolder, FixedFolderIsReturnedAsIsAndCreatedPrivate) {
  const std::string Final = Temp.Path() + "/portable/data";
  TScopedEnv Set("METERIX_DATA_DIR", Final);
  ASSERT_TRUE(CreatePrivateFolders(SystemBase + "/Larkfield/Meterix"));  // even a prepared folder yields
  EXPECT_EQ(ProductDataFolder("Larkfield", "Meterix", SystemBase), Final);
  EXPECT_TRUE(IsFolder(Final));
  EXPECT_EQ(ModeOf(Final), 0700u);
  EXPECT_EQ(ModeOf(Temp.Path() + "/portable"), 0700u);
  // With the fixed folder set, empty names change nothing, because no product levels are appended
  // to it.
  EXPECT_EQ(ProductDataFolder("", "", SystemBase), Final);
}

TEST_F(DataFolder, XdgDataHomeHoldsAPrivateProductFolder) {
  const std::string XdgHome = Temp.Path() + "/xdg";
  TScopedEnv Set("XDG_DATA_HOME", XdgHome);
  // With mask 0 a new folder gets exactly the mode asked for, so creation that leaned on the usual
  // mask would show up as wider than 0700. The mask belongs to the whole process, hence the
  // restore right after the call.
  const mode_t OldMask = umask(0);  // a lax umask must not widen the folders
  const std::string Folder = ProductDataFolder("Larkfield", "Meterix", SystemBase);
  umask(OldMask);
  EXPECT_EQ(Folder, XdgHome + "/Larkfield/Meterix");
  for (const std::string& P : {XdgHome, XdgHome + "/Larkfield", Folder}) EXPECT_EQ(ModeOf(P), 0700u) << P;
  EXPECT_EQ(UserDataHome(), XdgHome);
}

TEST_F(DataFolder, HomeFallbackWhenXdgDataHomeIsUnsetOrRelative) {
  const std::string Expected = Temp.Path() + "/home/.local/share/Larkfield/Meterix";
  EXPECT_EQ(ProductDataFolder("Larkfield", "Meterix", SystemBase), Expected);
  EXPECT_TRUE(IsFolder(Expected));
  TScopedEnv Relative("XDG_DATA_HOME", "relative/share");
  EXPECT_EQ(ProductDataFolder("Larkfield", "Meterix", SystemBase), Expected);
  // An empty first name drops its level altogether, leaving no doubled slash.
  EXPECT_EQ(ProductDataFolder("", "Meterix", SystemBase), Temp.Path() + "/home/.local/share/Meterix");
}

TEST_F(DataFolder, PreparedSharedFolderIsUsedOnlyWhenItExists) {
  const std::string Shared = SystemBase + "/Larkfield/Meterix";
  const std::string Private = Temp.Path() + "/home/.local/share/Larkfield/Meterix";
  EXPECT_EQ(ProductDataFolder("Larkfield", "Meterix", SystemBase), Private);
  EXPECT_FALSE(IsFolder(SystemBase)) << "the shared folder is never created by us";

  ASSERT_TRUE(CreatePrivateFolders(Shared));
  chmod(Shared.c_str(), 02770);  // an administrator's group folder keeps its mode
  // The shared folder wins even though the first call already settled on the private one.
  EXPECT_EQ(ProductDataFolder("Larkfield", "Meterix", SystemBase), Shared);
  EXPECT_EQ(ModeOf(Shared), 02770u);
}

TEST_F(DataFolder, ReadOnlySharedFolderIsPassedOver) {
  if (geteuid() == 0) GTEST_SKIP() << "root may write to any folder whatever its mode";
  const std::string Shared = SystemBase + "/Larkfield/Meterix";
  ASSERT_TRUE(CreatePrivateFolders(Shared));
  // Mode 0500 still allows listing and entering, so the folder exists and is readable; only the
  // missing write permission rules it out.
  chmod(Shared.c_str(), 0500);
  EXPECT_EQ(ProductDataFolder("Larkfield", "Meterix", SystemBase),
            Temp.Path() + "/home/.local/share/Larkfield/Meterix");
}

TEST_F(DataFolder, CreatePrivateFoldersReportsWhatItCouldNotMake) {
  const std::string File = Temp.Path() + "/file";
  Testing::WriteFile(File, "x");
  // A regular file cannot be a parent folder, so this fails for root as well and needs no skip.
  EXPECT_FALSE(CreatePrivateFolders(File + "/below"));
  EXPECT_FALSE(CreatePrivateFolders(""));
  EXPECT_TRUE(CreatePrivateFolders(Temp.Path()));  // existing folder: nothing to do
  EXPECT_EQ(ModeOf(Temp.Path()), 0700u);
}

}  // namespace
}  // namespace Meterix::Platform
