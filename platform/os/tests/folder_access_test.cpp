/*
 * Checks IsFolderWritable on a temporary folder, on /proc and on a folder whose mode denies
 * writing. Most tests also count the directory entries afterwards, because asking must leave
 * nothing behind.
 */
#include "platform/os/folder_access.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "tests/support/temp_data_folder.h"

namespace Meterix::Platform {
namespace {

using Testing::TempDataFolderTest;

// Hidden files count too, so a leftover with a leading dot would show. A folder that cannot be
// opened gives -1, which no expected count matches.
int EntryCount(const std::string& Folder) {
  int N = 0;
  DIR* D = opendir(Folder.c_str());
  if (!D) return -1;
  while (dirent* E = readdir(D))
    if (std::string(E->d_name) != "." && std::string(E->d_name) != "..") ++N;
  closedir(D);
  return N;
}

class FolderAccess : public TempDataFolderTest {};

TEST_F(FolderAccess, WritableFolderAnswersTrueAndKeepsNothing) {
  Testing::WriteFile(DataFolder.File("existing"), "keep");
  EXPECT_TRUE(IsFolderWritable(DataFolder.Path()));
  EXPECT_TRUE(IsFolderWritable(DataFolder.Path() + "/"));
  EXPECT_EQ(EntryCount(DataFolder.Path()), 1);
  EXPECT_EQ(Testing::ReadFile(DataFolder.File("existing")), "keep");
}

TEST_F(FolderAccess, MissingFolderOrFileAnswersFalse) {
  EXPECT_FALSE(IsFolderWritable(DataFolder.File("missing")));
  Testing::WriteFile(DataFolder.File("plain"), "x");
  EXPECT_FALSE(IsFolderWritable(DataFolder.File("plain")));
  EXPECT_FALSE(IsFolderWritable(""));
  // The one entry is "plain": asking about "missing" must not have created it.
  EXPECT_EQ(EntryCount(DataFolder.Path()), 1);
}

TEST_F(FolderAccess, FolderNobodyMayWriteAnswersFalse) {
  // /proc refuses new files even to root.
  EXPECT_FALSE(IsFolderWritable("/proc"));
  EXPECT_FALSE(IsFolderWritable("/proc/self"));
}

TEST_F(FolderAccess, ReadOnlyModeAnswersFalseForOrdinaryUsers) {
  if (geteuid() == 0) GTEST_SKIP() << "root writes to a mode-0500 folder; /proc covers root above";
  const std::string Folder = DataFolder.File("ro");
  // Mode 0500 keeps read and search permission, so EntryCount can still list the folder although
  // creating a file in it is denied.
  ASSERT_EQ(mkdir(Folder.c_str(), 0500), 0);
  EXPECT_FALSE(IsFolderWritable(Folder));
  EXPECT_EQ(EntryCount(Folder), 0);
}

}  // namespace
}  // namespace Meterix::Platform
