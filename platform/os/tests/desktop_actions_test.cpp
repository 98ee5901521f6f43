#include "platform/os/desktop_actions.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "platform/os/tests/fake_program.h"

namespace Meterix::Platform {
namespace {

using Testing::RecordedArgs;
using Testing::TScopedEnv;
using Testing::TTempDataFolder;
using Testing::WriteFakeProgram;
using Args = std::vector<std::string>;

// Fake programs live in Bin, which is the whole PATH: a real player or
// opener on the machine can never answer in their place.
class DesktopActions : public ::testing::Test {
 protected:
  TTempDataFolder Temp;
  std::string Bin = Temp.Path() + "/bin";
  TScopedEnv Path{"PATH", Bin};
  void SetUp() override { ASSERT_EQ(mkdir(Bin.c_str(), 0700), 0); }
};

// Names a shell would split, substitute or chain.
const char* const HostileName = "my song; rm -rf ~ $(x) `id` 'q\" *.wav";

TEST_F(DesktopActions, OpenDocumentPassesTheTextAsOneArgumentAndReapsTheChild) {
  WriteFakeProgram(Bin, "xdg-open");
  const std::string File = Temp.File(HostileName);
  Testing::WriteFile(File, "doc");
  EXPECT_TRUE(OpenDocument(File));
  EXPECT_EQ(RecordedArgs(Bin, "xdg-open"), Args{File});
  EXPECT_EQ(Testing::ZombiesAfterReaping(), 0);
}

TEST_F(DesktopActions, OpenDocumentHandsOverAddressesUnchanged) {
  WriteFakeProgram(Bin, "xdg-open");
  const std::string Url = "https://example.org/search?q=a b&x=$(id)";
  EXPECT_TRUE(OpenDocument(Url));
  EXPECT_EQ(RecordedArgs(Bin, "xdg-open"), Args{Url});
}

TEST_F(DesktopActions, OpenDocumentNeverPassesAnOption) {
  WriteFakeProgram(Bin, "xdg-open");
  EXPECT_FALSE(OpenDocument("--manual"));
  EXPECT_FALSE(OpenDocument(""));
  EXPECT_FALSE(RecordedArgs(Bin, "xdg-open", std::chrono::milliseconds(300)));

  // An existing relative path of that shape is opened as a path.
  char* Old = get_current_dir_name();
  ASSERT_EQ(chdir(Temp.Path().c_str()), 0);
  Testing::WriteFile(Temp.File("-notes.txt"), "x");
  EXPECT_TRUE(OpenDocument("-notes.txt"));
  EXPECT_EQ(chdir(Old), 0);
  free(Old);
  EXPECT_EQ(RecordedArgs(Bin, "xdg-open"), Args{"./-notes.txt"});
}

TEST_F(DesktopActions, OpenDocumentFailsWithoutAnOpener) {
  EXPECT_FALSE(OpenDocument("https://example.org/"));
}

TEST_F(DesktopActions, PlaySoundFileUsesPaplayFirst) {
  WriteFakeProgram(Bin, "paplay");
  WriteFakeProgram(Bin, "aplay");
  const std::string File = Temp.File(HostileName);
  Testing::WriteFile(File, "RIFF");
  EXPECT_TRUE(PlaySoundFile(File));
  EXPECT_EQ(RecordedArgs(Bin, "paplay"), Args{File});
  EXPECT_EQ(Testing::ZombiesAfterReaping(), 0);
  EXPECT_FALSE(Testing::FileExists(Bin + "/aplay.args"));
}

TEST_F(DesktopActions, PlaySoundFileFallsBackToAplay) {
  const std::string File = Temp.File("ding.wav");
  Testing::WriteFile(File, "RIFF");

  // paplay present but failing (no sound server).
  WriteFakeProgram(Bin, "paplay", "", 1);
  WriteFakeProgram(Bin, "aplay");
  EXPECT_TRUE(PlaySoundFile(File));
  EXPECT_EQ(RecordedArgs(Bin, "paplay"), Args{File});
  EXPECT_EQ(RecordedArgs(Bin, "aplay"), Args{File});
  EXPECT_EQ(Testing::ZombiesAfterReaping(), 0);

  // paplay not installed at all.
  unlink((Bin + "/paplay").c_str());
  unlink((Bin + "/aplay.args").c_str());
  EXPECT_TRUE(PlaySoundFile(File));
  EXPECT_EQ(RecordedArgs(Bin, "aplay"), Args{File});

  unlink((Bin + "/aplay").c_str());
  EXPECT_FALSE(PlaySoundFile(File));
}

TEST_F(DesktopActions, PlaySoundFileWantsAnExistingRegularFile) {
  WriteFakeProgram(Bin, "paplay");
  EXPECT_FALSE(PlaySoundFile(Temp.File("missing.wav")));
  EXPECT_FALSE(PlaySoundFile(Temp.Path()));
  EXPECT_FALSE(PlaySoundFile("/dev/null"));
  EXPECT_FALSE(PlaySoundFile(""));
  EXPECT_FALSE(RecordedArgs(Bin, "paplay", std::chrono::milliseconds(300)));
}

// The manual through the desktop's man: handler: the real man finds the
// page in a folder of our own (MANPATH), stand-ins answer for the
// desktop's handler query and opener.  Without the page, without a
// handler, or for a name that is no page word, nothing is started.
TEST_F(DesktopActions, OpenManualPageUsesTheManHandlerOnlyWhenPageAndHandlerExist) {
  ASSERT_EQ(access("/usr/bin/man", X_OK), 0) << "man-db is one of the packages the tests need";
  ASSERT_EQ(symlink("/usr/bin/man", (Bin + "/man").c_str()), 0);
  const std::string Pages = Temp.Path() + "/man";
  ASSERT_EQ(mkdir(Pages.c_str(), 0700), 0);
  ASSERT_EQ(mkdir((Pages + "/man1").c_str(), 0700), 0);
  Testing::WriteFile(Pages + "/man1/meterix.1", ".TH METERIX 1\n.SH NAME\nmeterix \\- a network meter\n");
  TScopedEnv ManPath{"MANPATH", Pages};
  const auto Reset = [&] {
    for (const char* F : {"/xdg-open", "/xdg-open.args", "/xdg-mime", "/xdg-mime.args"}) unlink((Bin + F).c_str());
  };
  struct TCase {
    const char* Why;
    const char* Name;
    bool Handler, Query;
    bool Opened;
  } const Cases[] = {
      {"page and handler", "meterix", true, true, true},
      {"no program for man: addresses", "meterix", false, true, false},
      {"no handler query at all", "meterix", false, false, false},
      {"no such page", "meterix-missing", true, true, false},
      {"an option for a name", "-k", true, true, false},
      {"a name a shell would split", "meterix;id", true, true, false},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Why);
    Reset();
    WriteFakeProgram(Bin, "xdg-open");
    if (C.Query) WriteFakeProgram(Bin, "xdg-mime", C.Handler ? "help-browser.desktop" : "");
    EXPECT_EQ(OpenManualPage(C.Name, "1"), C.Opened);
    if (C.Opened) {
      EXPECT_EQ(RecordedArgs(Bin, "xdg-open"), Args{"man:meterix(1)"});
      EXPECT_EQ(RecordedArgs(Bin, "xdg-mime"), (Args{"query", "default", "x-scheme-handler/man"}));
    } else {
      EXPECT_FALSE(RecordedArgs(Bin, "xdg-open", std::chrono::milliseconds(300)));
    }
  }
  EXPECT_EQ(Testing::ZombiesAfterReaping(), 0);
}

}  // namespace
}  // namespace Meterix::Platform
