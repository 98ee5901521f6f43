// A file that replaces another only once it is complete: on real files in a
// private folder, the old file checked byte for byte after every failure,
// and the folder checked for leftovers.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <cerrno>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "core/formats/replacing_file_stream.h"
#include "core/formats/report_writer_json.h"
#include "tests/support/temp_data_folder.h"

namespace Meterix {
namespace {

namespace fs = std::filesystem;
using Testing::ReadFile;
using Testing::WriteFile;

// Names lists the whole folder, hidden files included, so a forgotten temporary file shows up in
// any comparison. It sorts because directory_iterator gives no fixed order.
class ReplacingFileStreamTest : public Testing::TempDataFolderTest {
 protected:
  std::vector<std::string> Names() const {
    std::vector<std::string> Out;
    for (const auto& E : fs::directory_iterator(DataFolder.Path())) Out.push_back(E.path().filename().string());
    std::sort(Out.begin(), Out.end());
    return Out;
  }
  // Follows links and keeps just the permission bits, without the file type.
  static mode_t Mode(const std::string& Path) {
    struct stat St;
    EXPECT_EQ(stat(Path.c_str(), &St), 0) << Path;
    return St.st_mode & 07777;
  }
};

TEST_F(ReplacingFileStreamTest, TheTargetChangesOnlyAtCommit) {
  const std::string Path = DataFolder.File("list.txt");
  WriteFile(Path, "old");
  // 0604 is not what a usual umask yields, so finding it after Commit shows that the mode was
  // taken from the old file.
  ASSERT_EQ(chmod(Path.c_str(), 0604), 0);
  {
    // The inner block destroys the stream before the folder is checked, so its cleanup is part of
    // the test.
    TReplacingFileStream S(Path);
    S.Write("new ", 4);
    S.Write("text", 4);
    EXPECT_EQ(S.Position(), 8);
    EXPECT_EQ(S.Size(), 8);
    // Written, not yet in place; the new file is hidden beside it.
    EXPECT_EQ(ReadFile(Path), "old");
    ASSERT_FALSE(S.TemporaryName().empty());
    EXPECT_EQ(fs::path(S.TemporaryName()).parent_path(), fs::path(DataFolder.Path()));
    // rfind with position 0 is a starts-with test: a dot, the target's name and another dot,
    // followed by a part the test leaves open.
    EXPECT_EQ(fs::path(S.TemporaryName()).filename().string().rfind(".list.txt.", 0), 0u) << S.TemporaryName();
    S.Commit();
    S.Commit();  // a second call does nothing
    EXPECT_TRUE(S.Committed());
  }
  EXPECT_EQ(ReadFile(Path), "new text");
  EXPECT_EQ(Mode(Path), 0604u) << "the replaced file keeps its mode";
  EXPECT_EQ(Names(), std::vector<std::string>{"list.txt"});
}

TEST_F(ReplacingFileStreamTest, WithoutCommitNothingChanges) {
  struct TCase {
    const char* What;
    bool OldExists;
    std::function<void(TReplacingFileStream&)> Work;
  };
  // In the third case the writer's destructor runs at the end of the lambda and can still complete
  // the document in the stream. The target must stay as it was even so, because nobody called
  // Commit.
  const TCase Cases[] = {
      {"dropped after writing", true, [](TReplacingFileStream& S) { S.Write("partial", 7); }},
      {"an exception while writing", true,
       [](TReplacingFileStream& S) {
         S.Write("par", 3);
         throw EStreamError("the producer failed");
       }},
      {"a writer left unclosed", true,
       [](TReplacingFileStream& S) {
         TJSONReportWriter W(S);
         W.BeginTable("t", "c");
       }},
      {"a new name", false, [](TReplacingFileStream& S) { S.Write("x", 1); }},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.What);
    const std::string Path = DataFolder.File("keep.json");
    if (C.OldExists) WriteFile(Path, "old bytes");
    // The stream lives inside the try block, so on the exception path too it is destroyed before
    // the old file and the folder are examined.
    try {
      TReplacingFileStream S(Path);
      C.Work(S);
    } catch (const EStreamError&) {
    }
    if (C.OldExists) {
      EXPECT_EQ(ReadFile(Path), "old bytes");
      EXPECT_EQ(Names(), std::vector<std::string>{"keep.json"});
      // The last case expects an empty folder, so each earlier round has to take its file away.
      fs::remove(Path);
    } else {
      EXPECT_TRUE(Names().empty());
    }
  }
}

TEST_F(ReplacingFileStreamTest, ANewFileGetsTheUsualModeAndALinkStaysALink) {
  // The umask belongs to the process, so the old one is put back below. With 022 a new file of
  // 0666 becomes 0644.
  const mode_t Old = umask(022);
  const std::string Path = DataFolder.File("fresh.csv");
  {
    TReplacingFileStream S(Path);
    S.Write("a;b\r\n", 5);
    S.Commit();
  }
  EXPECT_EQ(Mode(Path), 0644u);

  const std::string Real = DataFolder.File("real.csv"), Link = DataFolder.File("link.csv");
  WriteFile(Real, "old");
  fs::create_symlink(Real, Link);
  {
    TReplacingFileStream S(Link);
    // Without a fixed mode the stream resolves the link at once and replaces the file behind it,
    // which is why the link survives.
    EXPECT_EQ(S.TargetName(), fs::canonical(Real).string());
    S.Write("new", 3);
    S.Commit();
  }
  umask(Old);
  EXPECT_TRUE(fs::is_symlink(Link));
  EXPECT_EQ(ReadFile(Real), "new");
  EXPECT_EQ(Names(), (std::vector<std::string>{"fresh.csv", "link.csv", "real.csv"}));
}

// A fixed mode is the new file's exact mode whatever the umask and the old
// file, the writer owns the file, and the name itself is replaced: a link
// under it is not followed.
TEST_F(ReplacingFileStreamTest, AFixedModeIsExactAndReplacesTheNameItself) {
  struct TCase {
    const char* What;
    mode_t Mode, Mask;
    bool OldIsLink;
  };
  // The 077 rows would come out as 0600 if the mode were merely passed to open, where the umask
  // takes bits away.
  const TCase Cases[] = {
      {"private, no umask", 0600, 0, false},
      {"private over a link", 0600, 022, true},
      {"readable by all, strict umask", 0644, 077, false},
      {"readable by all over a link", 0644, 077, true},
  };
  const std::string Path = DataFolder.File("fixed"), Elsewhere = DataFolder.File("elsewhere");
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.What);
    WriteFile(Elsewhere, "not to be touched");
    ASSERT_EQ(chmod(Elsewhere.c_str(), 0666), 0);
    if (C.OldIsLink) {
      fs::create_symlink(Elsewhere, Path);
    } else {
      WriteFile(Path, "old");
      ASSERT_EQ(chmod(Path.c_str(), 0666), 0);
      // Only a privileged process may give a file away. When it can, the old file belongs to
      // another user, and the st_uid check below proves that the owner is not carried over.
      if (geteuid() == 0) {
        ASSERT_EQ(chown(Path.c_str(), 65534, 65534), 0);
      }
    }
    const mode_t Old = umask(C.Mask);
    {
      TReplacingFileStream S(Path, C.Mode);
      // Unlike the stream without a mode, this one keeps the name as given, even when a link
      // stands there.
      EXPECT_EQ(S.TargetName(), Path);
      S.Write("new", 3);
      // Checked while the strict or empty umask is still in force and before Commit, so the
      // temporary file itself must already have the final mode.
      EXPECT_EQ(Mode(S.TemporaryName()), C.Mode) << "before a byte reaches the disk";
      S.Commit();
    }
    umask(Old);
    struct stat St;
    // lstat looks at the name itself; stat would follow a surviving link and report a regular
    // file.
    ASSERT_EQ(lstat(Path.c_str(), &St), 0);
    EXPECT_TRUE(S_ISREG(St.st_mode));
    EXPECT_EQ(St.st_mode & 07777, C.Mode);
    EXPECT_EQ(St.st_uid, geteuid());
    EXPECT_EQ(ReadFile(Path), "new");
    EXPECT_EQ(ReadFile(Elsewhere), "not to be touched");
    EXPECT_EQ(Names(), (std::vector<std::string>{"elsewhere", "fixed"}));
    // The next round may create a link under this name, and create_symlink fails when the name is
    // taken.
    fs::remove(Path);
  }
}

// The constructor itself must refuse, before anything is written. The message starts with the full
// path and gives the system's reason, and OSError keeps the errno value for callers.
TEST_F(ReplacingFileStreamTest, RefusalsNameTheFile) {
  struct TCase {
    const char* What;
    std::string Path;
    const char* Reason;
    int OSError;
  };
  fs::create_directory(DataFolder.File("folder"));
  const TCase Cases[] = {
      {"a folder as target", DataFolder.File("folder"), "Is a directory", EISDIR},
      {"a missing folder", DataFolder.File("missing/list.txt"), "No such file or directory", ENOENT},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.What);
    try {
      TReplacingFileStream S(C.Path);
      ADD_FAILURE() << "accepted";
    } catch (const EStreamError& E) {
      const std::string Text = E.what();
      EXPECT_EQ(Text.rfind("Cannot create file \"" + C.Path + "\". ", 0), 0u) << Text;
      EXPECT_NE(Text.find(C.Reason), std::string::npos) << Text;
      EXPECT_EQ(E.OSError(), C.OSError);
    }
  }
  // Neither refusal leaves a temporary file, and the missing folder is not created on the way.
  EXPECT_EQ(Names(), std::vector<std::string>{"folder"});
}

}  // namespace
}  // namespace Meterix
