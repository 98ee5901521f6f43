// The rules for paths named by the shared database, on real files and
// folders: modes, owners (we are root, so "another user" is nobody or an
// id without an entry), sticky folders, links, FIFOs.
#include "platform/os/trusted_path.h"

#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/os/tests/fake_program.h"
#include "tests/support/run_as_user.h"

namespace Meterix::Platform {
namespace {

using Testing::TScopedEnv;

constexpr uid_t Stranger = 54321;  // a user id nobody on the machine has

// Builds small trees of files, folders and links below Base, each with a chosen mode and owner. An
// ASSERT that fails in a helper ends only that helper, though the test still counts as failed.
class TrustedPath : public ::testing::Test {
 protected:
  void SetUp() override {
    // A skip in SetUp also keeps the test body from running, so the bodies can rely on being
    // allowed to call chown.
    if (!Testing::CanRunAsOtherUser()) GTEST_SKIP() << "needs root to give files to other users";
    char Buf[PATH_MAX];
    // Trusted results name the place where links lead. If the temporary folder were itself reached
    // through a link, expected paths built from the unresolved name would not match.
    ASSERT_NE(realpath(Temp.Path().c_str(), Buf), nullptr);
    Base = Buf;
  }
  std::string At(const std::string& Rel) const { return Base + "/" + Rel; }
  // The final mode comes from chmod in Own, because mkdir's mode is cut by the umask: with 022, a
  // wanted 0777 would become 0755.
  void Folder(const std::string& Rel, mode_t Mode, uid_t Owner = 0) const {
    ASSERT_EQ(mkdir(At(Rel).c_str(), 0700), 0) << Rel;
    Own(Rel, Mode, Owner);
  }
  void File(const std::string& Rel, mode_t Mode, uid_t Owner = 0, const std::string& Text = "x") const {
    Testing::WriteFile(At(Rel), Text);
    Own(Rel, Mode, Owner);
  }
  // The owner's number serves as the group id as well.
  void Own(const std::string& Rel, mode_t Mode, uid_t Owner) const {
    ASSERT_EQ(chown(At(Rel).c_str(), Owner, Owner), 0) << Rel;
    ASSERT_EQ(chmod(At(Rel).c_str(), Mode), 0) << Rel;  // after chown, which drops set-id bits
  }
  // Target is stored as written: a relative one is resolved from the link's own folder, and it
  // need not exist.
  void Link(const std::string& Rel, const std::string& Target) const {
    ASSERT_EQ(symlink(Target.c_str(), At(Rel).c_str()), 0) << Rel;
  }

  Testing::TTempDataFolder Temp;
  std::string Base;
};

struct TCase {
  std::string Path;  // below Base
  std::string Use;   // the path to use when trusted, below Base; "" when refused
  std::string Reason;
};

// Folds a result into one string, so that a single comparison covers the decision and the path or
// reason, and a mismatch prints both.
std::string Describe(const TTrustedPath& T) { return T.Trusted ? "use " + T.Path : "refused: " + T.Reason; }

// Each refused file or folder has a single flaw, so the expected reason shows which check caught
// it. The flaw may sit on the file, on its folder or on a folder further up.
TEST_F(TrustedPath, ProgramAndSoundFilesOnlyWhenNobodyElseCouldHaveChangedThem) {
  Folder("good", 0755);
  File("good/prog", 0755);
  File("good/groupw", 0775);
  // 0646 lets others write but not the group; groupw with 0775 is the reverse. Together they show
  // that both write bits are tested.
  File("good/worldw", 0646);
  File("good/theirs", 0755, Testing::NobodyUid);
  Folder("theirdir", 0755, Testing::NobodyUid);
  File("theirdir/f", 0644);
  Folder("groupdir", 0775);
  File("groupdir/f", 0644);
  // The sticky bit keeps users from renaming or removing entries that are not theirs, so root's
  // stickyup/inner cannot be swapped and is accepted. Anyone may still add files next to
  // stickydir/f, and a sticky folder that holds the file directly is refused.
  Folder("stickydir", 01777);
  File("stickydir/f", 0644);
  Folder("stickyup", 01777);
  Folder("stickyup/inner", 0755);
  File("stickyup/inner/f", 0644);
  // The same shape as stickyup without the sticky bit: anyone could rename inner and put another
  // folder in its place, so a good inner is not enough.
  Folder("openup", 0777);
  Folder("openup/inner", 0755);
  File("openup/inner/f", 0644);
  // Mode 0755 does not help here, because the owner of a folder can replace what it holds.
  Folder("theirup", 0755, Stranger);
  Folder("theirup/inner", 0755);
  File("theirup/inner/f", 0644);
  Link("good/link", "prog");
  Link("openup/link", "../good/prog");
  Link("good/badlink", "groupw");
  Link("good/dangling", "nowhere");

  const std::string B = Base + "/";
  const TCase Cases[] = {
      {"good/prog", "good/prog", ""},
      {"good/groupw", "", B + "good/groupw is writable by other users"},
      {"good/worldw", "", B + "good/worldw is writable by other users"},
      {"good/theirs", "", B + "good/theirs is owned by another user"},
      {"theirdir/f", "", "the folder " + B + "theirdir is owned by another user"},
      {"groupdir/f", "", "the folder " + B + "groupdir is writable by other users"},
      {"stickydir/f", "", "the folder " + B + "stickydir is writable by other users"},
      {"stickyup/inner/f", "stickyup/inner/f", ""},
      {"openup/inner/f", "", "the folder " + B + "openup is writable by other users"},
      {"theirup/inner/f", "", "the folder " + B + "theirup is owned by another user"},
      {"good/missing", "", B + "good/missing: No such file or directory"},
      {"good", "", B + "good is not a regular file"},
      // Links count by where they lead, and that place is what gets used.
      {"good/link", "good/prog", ""},
      {"openup/link", "good/prog", ""},
      {"good/./../good/prog", "good/prog", ""},
      {"good/badlink", "", B + "good/groupw is writable by other users"},
      {"good/dangling", "", B + "good/dangling: No such file or directory"},
  };
  for (const auto& C : Cases) {
    const TTrustedPath T = TrustedFile(At(C.Path));
    EXPECT_EQ(Describe(T), C.Use.empty() ? "refused: " + C.Reason : "use " + At(C.Use)) << C.Path;
  }
  // Kept out of the table because At("") would give Base and a slash, not an empty name.
  EXPECT_EQ(Describe(TrustedFile("")), "refused: no file is named");
}

TEST_F(TrustedPath, AnOrdinaryUserTrustsOwnFilesAndRootsOnly) {
  // The other user has to pass through Base to reach the files, so it needs search permission for
  // all.
  ASSERT_EQ(chmod(Base.c_str(), 0755), 0);
  Folder("mine", 0755, Testing::NobodyUid);
  File("mine/f", 0644, Testing::NobodyUid);
  // Owned by root inside the user's own folder: both owners are accepted when that user asks. For
  // root the same kind of folder is refused, as theirdir shows in the test above.
  File("mine/rootfile", 0644);
  Folder("other", 0755, Stranger);
  File("other/f", 0644);  // root's file, but in a stranger's folder
  File("mine/strangers", 0644, Stranger);
  // The lookups run as the other user and come back as one text, one line for each path, which is
  // compared outside the callback.
  const std::string Seen = Testing::RunAsUser(Testing::NobodyUid, Testing::NobodyGid, [this] {
    std::string Out;
    for (const char* Rel : {"mine/f", "mine/rootfile", "other/f", "mine/strangers"})
      Out += Describe(TrustedFile(At(Rel))) + "\n";
    return Out;
  });
  EXPECT_EQ(Seen, "use " + At("mine/f") + "\nuse " + At("mine/rootfile") + "\nrefused: the folder " + At("other") +
                      " is owned by another user\nrefused: " + At("mine/strangers") + " is owned by another user\n");
}

TEST_F(TrustedPath, ABareProgramNameIsCheckedWhereTheSearchPathFindsIt) {
  Folder("bin1", 0755);
  Folder("bin2", 0755);
  Folder("bin3", 0755);
  File("bin1/tool", 0644);  // not executable: the search passes over it
  File("bin2/tool", 0755);
  File("bin3/tool", 0775);  // found first, and not trustworthy
  {
    // The relative and the empty entry must not stop the search or be used. The slash after bin2
    // must not show up doubled in the resulting path.
    TScopedEnv Path("PATH", "relative/bin::" + At("bin1") + ":" + At("bin2/"));
    EXPECT_EQ(Describe(TrustedProgram("tool")), "use " + At("bin2/tool"));
    EXPECT_EQ(Describe(TrustedProgram("nosuch")), "refused: the program nosuch is not found on the search path");
  }
  {
    // The search ends at the first executable match. The good tool in bin2 does not make up for
    // the refused one in bin3.
    TScopedEnv Path("PATH", At("bin3") + ":" + At("bin2"));
    EXPECT_EQ(Describe(TrustedProgram("tool")), "refused: " + At("bin3/tool") + " is writable by other users");
    // A name with a slash is checked where it points, so bin3 coming first on PATH plays no part.
    EXPECT_EQ(Describe(TrustedProgram(At("bin2/tool"))), "use " + At("bin2/tool"));
  }
  EXPECT_EQ(Describe(TrustedProgram("")), "refused: no program is named");
}

TEST_F(TrustedPath, TheLogIsANewFileOrTheUsersOwnRegularFile) {
  Folder("logs", 0755);
  File("logs/own.log", 0644, 0, "before\n");
  File("logs/theirs.log", 0644, Testing::NobodyUid, "theirs\n");
  Link("logs/link.log", "own.log");
  // A plain open with creation would follow this link and make its target; the check near the end
  // shows that no such file appeared.
  Link("logs/dangling.log", "created-through-link.log");
  // Opening a FIFO for writing normally blocks until a reader comes, so an open that did not guard
  // against this would hang the test.
  ASSERT_EQ(mkfifo(At("logs/fifo.log").c_str(), 0600), 0);
  Folder("logs/folder.log", 0755);

  const TCase Cases[] = {
      {"logs/new.log", "logs/new.log", ""},
      {"logs/own.log", "logs/own.log", ""},
      {"logs/theirs.log", "", At("logs/theirs.log") + " is owned by another user"},
      {"logs/link.log", "", At("logs/link.log") + " is a link"},
      {"logs/dangling.log", "", At("logs/dangling.log") + " is a link"},
      {"logs/fifo.log", "", At("logs/fifo.log") + " is not a regular file"},
      {"logs/folder.log", "", At("logs/folder.log") + " is not a regular file"},
      {"nofolder/new.log", "", At("nofolder/new.log") + ": No such file or directory"},
  };
  for (const auto& C : Cases) {
    // The predicate, except that a missing folder only shows on opening.
    if (C.Path != "nofolder/new.log") {
      // For new.log this runs before the file exists: a missing file in an existing folder counts
      // as usable.
      EXPECT_EQ(Describe(TrustedLogFile(At(C.Path))), C.Use.empty() ? "refused: " + C.Reason : "use " + At(C.Use))
          << C.Path;
    }
    std::string Reason;
    const int Fd = OpenTrustedLogFile(At(C.Path), Reason);
    if (C.Use.empty()) {
      EXPECT_EQ(Fd, -1) << C.Path;
      EXPECT_EQ(Reason, C.Reason) << C.Path;
    } else {
      ASSERT_GE(Fd, 0) << C.Path << ": " << Reason;
      EXPECT_EQ(Reason, "");
      // Shows that the descriptor is open for writing; the contents are compared after the loop.
      EXPECT_EQ(write(Fd, "line\n", 5), 5);
      close(Fd);
    }
  }
  // The old line is still there, so opening neither truncates the log nor writes over its start.
  EXPECT_EQ(Testing::ReadFile(At("logs/own.log")), "before\nline\n");
  EXPECT_EQ(Testing::ReadFile(At("logs/new.log")), "line\n");
  struct stat St;
  ASSERT_EQ(stat(At("logs/new.log").c_str(), &St), 0);
  // A log created by the open is private to its owner, whereas own.log existed before with 0644.
  EXPECT_EQ(St.st_mode & 07777, 0600u);
  EXPECT_EQ(Testing::ReadFile(At("logs/theirs.log")), "theirs\n");
  EXPECT_FALSE(Testing::FileExists(At("logs/created-through-link.log")));
  std::string Reason;
  EXPECT_EQ(OpenTrustedLogFile("", Reason), -1);
  EXPECT_EQ(Reason, "no file is named");
}

}  // namespace
}  // namespace Meterix::Platform
