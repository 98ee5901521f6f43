/*
 * Checks the object returned by OSUtilities() against the real machine and against conditions the
 * tests set up themselves. Expected values come from the id and uname tools, a pinned locale, a
 * substitute display provider, changed environment variables and fake programs on PATH. Locale and
 * display provider outlive a single test, so a test that changes one resets it before it ends;
 * environment changes are held by objects local to the test.
 */
#include "core/system/os_util.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "core/system/display_metrics.h"
#include "platform/os/locale_info.h"
#include "platform/os/tests/fake_program.h"

namespace Meterix {
namespace {

using Testing::RecordedArgs;
using Testing::RunProgram;
using Testing::TScopedEnv;
using Testing::TTempDataFolder;

// Without a newline, find gives npos and the whole text is returned; "root\n" becomes "root".
std::string FirstLine(const std::string& Text) { return Text.substr(0, Text.find('\n')); }

// The mask drops the file type bits, so a folder with st_mode 040700 gives 0700. A failed stat
// gives 0, which makes a missing folder fail the comparison with 0700.
mode_t ModeOf(const std::string& Path) {
  struct stat St;
  return stat(Path.c_str(), &St) == 0 ? St.st_mode & 07777 : 0;
}

TEST(OSUtil, AccessorHandsOutOneLinuxInstance) {
  TOSUtil& A = OSUtilities();
  EXPECT_EQ(&A, &OSUtilities());
}

TEST(OSUtil, UserComputerAndRightsMatchTheSystemTools) {
  std::string Out;
  ASSERT_EQ(RunProgram({"id", "-un"}, &Out), 0);
  EXPECT_EQ(OSUtilities().GetUserName(), FirstLine(Out));
  ASSERT_EQ(RunProgram({"id", "-u"}, &Out), 0);
  EXPECT_EQ(OSUtilities().IsAdmin(), FirstLine(Out) == "0");
  ASSERT_EQ(RunProgram({"uname", "-n"}, &Out), 0);
  EXPECT_EQ(OSUtilities().GetComputerName(), FirstLine(Out));
  EXPECT_FALSE(OSUtilities().GetComputerName().empty());
}

TEST(OSUtil, FirstDayOfWeekFollowsTheUserLocale) {
  // Days count from Monday as 1 to Sunday as 7.
  struct Case {
    const char* Locale;
    int Day;
  } Cases[] = {{"de_DE.UTF-8", 1}, {"en_US.UTF-8", 7}};
  for (const auto& C : Cases) {
    Platform::SetUserLocaleName(C.Locale);
    EXPECT_EQ(OSUtilities().GetFirstDayOfWeek(), C.Day) << C.Locale;
  }
  // EXPECT_EQ does not leave the test on a mismatch, so this reset is reached even then.
  Platform::SetUserLocaleName("");
}

TEST(OSUtil, SmallIconSizeComesFromTheDisplayProvider) {
  EXPECT_EQ(OSUtilities().GetSmallIconSize(), (TPoint{16, 16}));
  EXPECT_EQ(DisplayMetrics().ScreenDpi(), 96);

  struct THighDpi : TDisplayMetrics {
    int ScreenDpi() const override { return 144; }
    // Width and height differ so that swapped coordinates would show.
    TPoint SmallIconSize() const override { return {24, 20}; }
  } HighDpi;
  SetDisplayMetrics(&HighDpi);
  EXPECT_EQ(OSUtilities().GetSmallIconSize(), (TPoint{24, 20}));
  EXPECT_EQ(DisplayMetrics().ScreenDpi(), 144);
  // HighDpi is a local object, so the provider must be reset before it goes out of scope.
  SetDisplayMetrics(nullptr);
  EXPECT_EQ(OSUtilities().GetSmallIconSize(), (TPoint{16, 16}));
}

TEST(OSUtil, DataFolderFixedByTheEnvironment) {
  TTempDataFolder Temp;  // points METERIX_DATA_DIR at a fresh folder
  const std::string Final = Temp.Path() + "/final";
  TScopedEnv Fixed("METERIX_DATA_DIR", Final);
  EXPECT_EQ(OSUtilities().GetDataFolder("Larkfield", "Meterix"), Final);
  // The test never creates Final itself, so this also proves that GetDataFolder made it, open to
  // its owner only.
  EXPECT_EQ(ModeOf(Final), 0700u);
  EXPECT_EQ(OSUtilities().GetCommonDataFolder(), Final);
}

TEST(OSUtil, DataFolderUnderTheXdgDataHome) {
  TTempDataFolder Temp;
  // Temp has set this variable, and a folder fixed that way would hide the XDG path under test.
  TScopedEnv Fixed("METERIX_DATA_DIR", std::nullopt);
  TScopedEnv Xdg("XDG_DATA_HOME", Temp.Path() + "/share");
  EXPECT_EQ(OSUtilities().GetCommonDataFolder(), Temp.Path() + "/share");
  const std::string Folder = OSUtilities().GetDataFolder("Larkfield", "Meterix");
  // Unless an administrator prepared the shared folder on this machine.
  if (Folder != "/var/lib/Larkfield/Meterix") {
    EXPECT_EQ(Folder, Temp.Path() + "/share/Larkfield/Meterix");
    EXPECT_EQ(ModeOf(Folder), 0700u);
    // The intermediate folder must be as private as the last one.
    EXPECT_EQ(ModeOf(Temp.Path() + "/share/Larkfield"), 0700u);
  }
}

TEST(OSUtil, FolderTestAndExpansionReachThePlatform) {
  TTempDataFolder Temp;
  EXPECT_TRUE(OSUtilities().IsFolderWritable(Temp.Path()));
  EXPECT_FALSE(OSUtilities().IsFolderWritable(Temp.File("missing")));
  TScopedEnv Var("MTX_TEST_DIR", Temp.Path());
  EXPECT_EQ(OSUtilities().ExpandEnvironment("%MTX_TEST_DIR%/a $MTX_TEST_DIR"), Temp.Path() + "/a " + Temp.Path());
  EXPECT_EQ(OSUtilities().ExpandEnvironment("no references"), "no references");
}

TEST(OSUtil, DocumentsAndSoundsGoToTheDesktopPrograms) {
  TTempDataFolder Temp;
  const std::string Bin = Temp.Path() + "/bin";
  ASSERT_EQ(mkdir(Bin.c_str(), 0700), 0);
  // With Bin as the only entry, a lookup through PATH finds the fakes and not the desktop's real
  // programs.
  TScopedEnv Path("PATH", Bin);
  TScopedEnv Theme("GTK_THEME", std::nullopt);
  Testing::WriteFakeProgram(Bin, "xdg-open");
  Testing::WriteFakeProgram(Bin, "paplay");
  Testing::WriteFakeProgram(Bin, "gsettings", "'prefer-dark'");
  // A shell would split this name at the blank and the semicolon and expand $(x). The single
  // recorded argument below shows that it arrives unchanged.
  const std::string Sound = Temp.File("a b;$(x).wav");
  Testing::WriteFile(Sound, "RIFF");

  EXPECT_TRUE(OSUtilities().OpenDocument(Sound));
  EXPECT_EQ(RecordedArgs(Bin, "xdg-open"), std::vector<std::string>{Sound});
  EXPECT_TRUE(OSUtilities().PlaySoundFile(Sound));
  EXPECT_EQ(RecordedArgs(Bin, "paplay"), std::vector<std::string>{Sound});
  EXPECT_TRUE(OSUtilities().IsDarkTheme());
  EXPECT_EQ(Testing::ZombiesAfterReaping(), 0);
}

}  // namespace
}  // namespace Meterix
