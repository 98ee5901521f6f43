// Program descriptions from desktop entries laid out by the test: which
// entry names which executable, in which folder order, through links.
#include "platform/os/desktop_entry_index.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace Meterix::Platform {
namespace {

namespace fs = std::filesystem;

class DesktopEntries : public ::testing::Test {
 protected:
  void SetUp() override {
    Root = fs::temp_directory_path() / ("meterix-apps-" + std::to_string(::getpid()));
    fs::remove_all(Root);
    fs::create_directories(Root / "user");
    fs::create_directories(Root / "system" / "vendor");
    fs::create_directories(Root / "bin");
    for (const char* Program : {"tool-1.2", "other", "with space"}) {
      std::ofstream(Root / "bin" / Program) << "#!/bin/sh\n";
      fs::permissions(Root / "bin" / Program, fs::perms::owner_all);
    }
    fs::create_symlink(Root / "bin" / "tool-1.2", Root / "bin" / "tool");
  }
  void TearDown() override { fs::remove_all(Root); }

  void Entry(const fs::path& File, const std::string& Text) { std::ofstream(Root / File) << Text; }
  std::string Bin(const char* Name) { return (Root / "bin" / Name).string(); }

  fs::path Root;
};

TEST_F(DesktopEntries, NamesExecutablesByTryExecOrTheProgramWordOfExec) {
  Entry("user/tool.desktop", "[Desktop Entry]\nType=Application\nName=Tool of the User\nExec=" + Bin("tool") + " %U\n");
  Entry("system/tool.desktop", "[Desktop Entry]\nName=Tool of the System\nExec=" + Bin("tool") + "\n");
  Entry("system/vendor/other.desktop",
        "# a comment\n[Desktop Entry]\nName = Other Program\nTryExec=" + Bin("other") + "\nExec=/bin/false\r\n"
        "[Desktop Action New]\nName=Not this one\n");
  Entry("system/spaced.desktop", "[Desktop Entry]\nName=Spaced\nExec=\"" + Bin("with space") + "\" --flag\n");
  Entry("system/hidden.desktop", "[Desktop Entry]\nName=Hidden\nHidden=true\nExec=/bin/sh\n");
  Entry("system/nameless.desktop", "[Desktop Entry]\nExec=/bin/true\n");
  Entry("system/not-an-entry.txt", "[Desktop Entry]\nName=Text\nExec=/bin/cat\n");

  const TDesktopEntryIndex Index({(Root / "user").string(), (Root / "system").string()});
  struct TCase {
    std::string Executable;
    bool Found;
    const char* Name;
  };
  const TCase Cases[] = {
      {Bin("tool-1.2"), true, "Tool of the User"},  // through the link, the first folder first
      {Bin("tool"), true, "Tool of the User"},
      {Bin("other"), true, "Other Program"},
      {Bin("with space"), true, "Spaced"},
      {"/bin/sh", false, ""},
      {"/bin/true", false, ""},
      {"/bin/cat", false, ""},
      {"/bin/false", false, ""},
      {"/nonexistent/program", false, ""},
  };
  for (const auto& C : Cases) {
    std::string Name;
    EXPECT_EQ(Index.Find(C.Executable, Name), C.Found) << C.Executable;
    if (C.Found) {
      EXPECT_EQ(Name, C.Name) << C.Executable;
    }
  }
}

TEST_F(DesktopEntries, AProgramWordWithoutAFolderIsLookedUpOnPath) {
  Entry("system/bare.desktop", "[Desktop Entry]\nName=Bare\nExec=other --x\n");
  const std::string OldPath = std::getenv("PATH") ? std::getenv("PATH") : "";
  ::setenv("PATH", ("/nonexistent:" + (Root / "bin").string()).c_str(), 1);
  const TDesktopEntryIndex Index({(Root / "system").string()});
  ::setenv("PATH", OldPath.c_str(), 1);
  std::string Name;
  EXPECT_TRUE(Index.Find(Bin("other"), Name));
  EXPECT_EQ(Name, "Bare");
}

}  // namespace
}  // namespace Meterix::Platform
