// The places that replace a whole file of their own (the mail password
// file, a database backup, the autostart entry) each promise the new file's
// mode and owner, and that a write which fails leaves the old file as it
// was, no temporary file beside it, and an error of the caller's own kind.
// Checked per caller on real file systems: a private folder, a small tmpfs
// filled to the last page (the bytes cannot be written) and a tmpfs made
// read-only (no new file can be made).
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <regex>
#include <string>
#include <system_error>
#include <vector>

#include "core/settings/secret_file.h"
#include "core/storage/sqlite_db.h"
#include "core/system/auto_start.h"
#include "tests/support/run_as_user.h"
#include "tests/support/temp_data_folder.h"
#include "tests/support/tmpfs_mount.h"

namespace Meterix {
namespace {

namespace fs = std::filesystem;
using Testing::ReadFile;
using Testing::WriteFile;

// A database with a few rows, the source of the backups.
class TSourceDB : public TSQLiteDBEx {
 public:
  explicit TSourceDB(const std::string& FileName) : TSQLiteDBEx(FileName) {
    Initialize();
    TGuard G(*this);
    Exec("INSERT INTO T (NAME) VALUES ('one'), ('two'), ('three')");
  }

 protected:
  void InitDatabase() override {
    TGuard G(*this);
    Exec("CREATE TABLE IF NOT EXISTS T (ID INTEGER PRIMARY KEY, NAME TEXT)");
  }
};

struct TCaller {
  const char* What;
  mode_t Mode;
  // The file the caller replaces when its folder is Folder.
  std::function<std::string(const std::string& Folder)> FileIn;
  // What the replaced file holds, read as the caller's own readers do, and
  // what it must hold after Write.
  std::function<std::string(const std::string& File)> Read;
  std::string Expected;
  // Replaces it; the text of the caller's own kind of error when that was
  // raised (any other exception goes through and fails the test).
  std::function<std::optional<std::string>(const std::string& Folder)> Write;
};

class ReplacedFiles : public Testing::TempDataFolderTest {
 protected:
  void SetUp() override {
    if (const char* Old = getenv("XDG_CONFIG_HOME")) OldConfigHome = Old;
    OldMask = umask(022);
    Source = std::make_unique<TSourceDB>(DataFolder.File("source.db3"));
  }
  void TearDown() override {
    Source.reset();
    umask(OldMask);
    if (OldConfigHome)
      setenv("XDG_CONFIG_HOME", OldConfigHome->c_str(), 1);
    else
      unsetenv("XDG_CONFIG_HOME");
  }

  std::vector<TCaller> Callers() {
    return {
        {"the mail password file", 0600, [](const std::string& Folder) { return Folder + "/mail-password"; },
         [](const std::string& File) { return ReadSecretFile(File); }, "hunter2",
         [](const std::string& Folder) -> std::optional<std::string> {
           try {
             WriteSecretFile(Folder + "/mail-password", "hunter2");
           } catch (const std::runtime_error& E) {
             return E.what();
           }
           return std::nullopt;
         }},
        {"a database backup", 0600, [](const std::string& Folder) { return Folder + "/backup.db3"; },
         [](const std::string& File) { return Testing::Sqlite3(File, "SELECT group_concat(NAME) FROM T"); },
         "one,two,three\n",
         [this](const std::string& Folder) -> std::optional<std::string> {
           try {
             TSQLiteDBEx::TGuard G(*Source);
             Source->BackupTo(Folder + "/backup.db3", false);
           } catch (const ESQLiteException& E) {
             return E.what();
           }
           return std::nullopt;
         }},
        {"the autostart entry", 0644,
         [](const std::string& Folder) { return Folder + "/autostart/meterix.desktop"; },
         [](const std::string& File) { return ReadFile(File); }, TAutoStart::EntryText("/usr/bin/meterix"),
         [](const std::string& Folder) -> std::optional<std::string> {
           setenv("XDG_CONFIG_HOME", Folder.c_str(), 1);
           try {
             TAutoStart("/usr/bin/meterix").Register(true);
           } catch (const std::system_error& E) {
             // The code is what callers act on; it must be the system's.
             return std::string(E.what()) + " [" + std::strerror(E.code().value()) + "]";
           }
           return std::nullopt;
         }},
    };
  }

  static std::vector<std::string> Names(const std::string& Folder) {
    std::vector<std::string> Out;
    for (const auto& E : fs::directory_iterator(Folder)) Out.push_back(E.path().filename().string());
    std::sort(Out.begin(), Out.end());
    return Out;
  }

  // Takes every free page of the file system that holds Folder.
  static void Fill(const std::string& Folder) {
    const int Fd = open((Folder + "/filler").c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    ASSERT_GE(Fd, 0) << strerror(errno);
    const std::string Page(4096, 'x');
    ssize_t N = 0;
    do N = write(Fd, Page.data(), Page.size());
    while (N > 0);
    const int Error = errno;
    close(Fd);
    ASSERT_EQ(Error, ENOSPC) << strerror(Error);
    struct statvfs Fs;
    ASSERT_EQ(statvfs(Folder.c_str(), &Fs), 0);
    ASSERT_EQ(Fs.f_bavail, 0u);
  }

  static void PlaceOld(const std::string& File, const std::string& Bytes) {
    fs::create_directories(fs::path(File).parent_path());
    WriteFile(File, Bytes);
  }

  std::unique_ptr<TSourceDB> Source;
  std::optional<std::string> OldConfigHome;
  mode_t OldMask = 022;
};

// The new file has the caller's mode whatever the umask and whatever the old
// file had, belongs to the user who wrote it, and nothing else is left.
TEST_F(ReplacedFiles, TheNewFileHasTheCallersModeAndOwner) {
  for (const TCaller& C : Callers()) {
    for (const mode_t Mask : {mode_t(0), mode_t(022), mode_t(077)}) {
      for (const bool OldForeign : {false, true}) {
        char Octal[8];
        std::snprintf(Octal, sizeof Octal, "%04o", unsigned(Mask));
        SCOPED_TRACE(std::string(C.What) + ", umask " + Octal +
                     (OldForeign ? ", old file 0666 of another user" : ", no old file"));
        const std::string Folder = DataFolder.File("out");
        fs::create_directory(Folder);
        const std::string File = C.FileIn(Folder);
        if (OldForeign) {
          if (!Testing::CanRunAsOtherUser()) continue;
          PlaceOld(File, "old bytes");
          ASSERT_EQ(chown(File.c_str(), Testing::NobodyUid, Testing::NobodyGid), 0);
          ASSERT_EQ(chmod(File.c_str(), 0666), 0);
        }
        umask(Mask);
        const std::optional<std::string> Error = C.Write(Folder);
        umask(022);
        ASSERT_FALSE(Error) << *Error;
        struct stat St;
        ASSERT_EQ(lstat(File.c_str(), &St), 0);
        EXPECT_TRUE(S_ISREG(St.st_mode));
        EXPECT_EQ(St.st_mode & 07777, C.Mode);
        EXPECT_EQ(St.st_uid, geteuid());
        EXPECT_EQ(Names(fs::path(File).parent_path()), std::vector<std::string>{fs::path(File).filename()});
        EXPECT_EQ(C.Read(File), C.Expected);
        fs::remove_all(Folder);
      }
    }
  }
}

// A link standing under the name is replaced by the new file; the file it
// points to is never written through it.
TEST_F(ReplacedFiles, ALinkUnderTheNameIsReplacedNotWrittenThrough) {
  for (const TCaller& C : Callers()) {
    SCOPED_TRACE(C.What);
    const std::string Folder = DataFolder.File("out");
    const std::string Elsewhere = DataFolder.File("elsewhere");
    fs::create_directory(Folder);
    WriteFile(Elsewhere, "someone else's file");
    const std::string File = C.FileIn(Folder);
    fs::create_directories(fs::path(File).parent_path());
    fs::create_symlink(Elsewhere, File);
    const std::optional<std::string> Error = C.Write(Folder);
    ASSERT_FALSE(Error) << *Error;
    EXPECT_FALSE(fs::is_symlink(File));
    EXPECT_TRUE(fs::is_regular_file(File));
    EXPECT_EQ(C.Read(File), C.Expected);
    EXPECT_EQ(ReadFile(Elsewhere), "someone else's file");
    EXPECT_EQ(Names(fs::path(File).parent_path()), std::vector<std::string>{fs::path(File).filename()});
    fs::remove_all(Folder);
    fs::remove(Elsewhere);
  }
}

// Failures where the bytes cannot be written (a full file system) and where
// no new file can be made (a read-only one): the caller reports it in its
// own kind of error, the old file keeps its bytes and mode, and no
// temporary file is left.  Once the way is clear the same write succeeds,
// so the failure was the file system's.
TEST_F(ReplacedFiles, AFailedWriteLeavesTheOldFileAndNoTemporary) {
  struct TFailure {
    const char* What;
    const char* Reason;
    std::function<void(Testing::TTmpfsMount& Mount)> Break, Mend;
  };
  const TFailure Failures[] = {
      // SQLite says it in its own words.
      {"a full file system", "No space left on device|database (or disk )?is full",
       [](Testing::TTmpfsMount& Mount) { Fill(Mount.Path()); },
       [](Testing::TTmpfsMount& Mount) { fs::remove(Mount.File("filler")); }},
      {"a read-only file system", "Read-only file system",
       [](Testing::TTmpfsMount& Mount) { ASSERT_TRUE(Mount.Remount(true)) << Mount.Error(); },
       [](Testing::TTmpfsMount& Mount) { ASSERT_TRUE(Mount.Remount(false)) << Mount.Error(); }},
  };
  int Round = 0;
  for (const TFailure& F : Failures) {
    for (const TCaller& C : Callers()) {
      SCOPED_TRACE(std::string(C.What) + " on " + F.What);
      // A tmpfs of a few pages at a new folder under the test's own.
      Testing::TTmpfsMount Small(DataFolder.File("small" + std::to_string(Round++)), "64k", 0700);
      if (!Small.Mounted()) GTEST_SKIP() << "cannot mount a tmpfs here: " << Small.Error();
      const std::string& Mount = Small.Path();
      const std::string File = C.FileIn(Mount);
      PlaceOld(File, "the old bytes");
      ASSERT_EQ(chmod(File.c_str(), C.Mode), 0);
      F.Break(Small);

      const std::optional<std::string> Error = C.Write(Mount);
      ASSERT_TRUE(Error) << "the write succeeded";
      EXPECT_TRUE(std::regex_search(*Error, std::regex(F.Reason))) << *Error;
      EXPECT_EQ(ReadFile(File), "the old bytes");
      struct stat St;
      ASSERT_EQ(stat(File.c_str(), &St), 0);
      EXPECT_EQ(St.st_mode & 07777, C.Mode);
      std::vector<std::string> Left = Names(fs::path(File).parent_path());
      Left.erase(std::remove(Left.begin(), Left.end(), "filler"), Left.end());
      EXPECT_EQ(Left, std::vector<std::string>{fs::path(File).filename()});

      F.Mend(Small);
      const std::optional<std::string> Again = C.Write(Mount);
      ASSERT_FALSE(Again) << *Again;
      EXPECT_EQ(C.Read(File), C.Expected);
    }
  }
}

}  // namespace
}  // namespace Meterix
