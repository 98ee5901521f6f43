// Program descriptions from desktop entries laid out by the test: which
// entry names which executable, in which folder order, through links.
#include "platform/os/desktop_entry_index.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

namespace Meterix::Platform {
namespace {

namespace fs = std::filesystem;

// Builds a small tree for each test: two entry folders, user and system, and a bin folder of
// executables. Tests write their entries first and construct the index afterwards, passing the
// folders in order of precedence. The process id in the root's name keeps test processes running
// side by side out of each other's tree.
class DesktopEntries : public ::testing::Test {
 protected:
  void SetUp() override {
    Root = fs::temp_directory_path() / ("meterix-apps-" + std::to_string(::getpid()));
    // Clears what an earlier process with the same id may have left if it ended before TearDown.
    fs::remove_all(Root);
    fs::create_directories(Root / "user");
    fs::create_directories(Root / "system" / "vendor");
    fs::create_directories(Root / "bin");
    for (const char* Program : {"tool-1.2", "other", "with space"}) {
      std::ofstream(Root / "bin" / Program) << "#!/bin/sh\n";
      // A stream creates files without execute permission, so the bits are added separately.
      fs::permissions(Root / "bin" / Program, fs::perms::owner_all);
    }
    // The real file is tool-1.2 and tool is only a link to it; entries name the link while lookups
    // also use the real path.
    fs::create_symlink(Root / "bin" / "tool-1.2", Root / "bin" / "tool");
  }
  void TearDown() override { fs::remove_all(Root); }

  // The temporary stream closes at the end of the statement, so the text is on disk before an
  // index is built. The parent folder must already exist, since a failed open goes unnoticed here.
  void Entry(const fs::path& File, const std::string& Text) { std::ofstream(Root / File) << Text; }
  std::string Bin(const char* Name) { return (Root / "bin" / Name).string(); }

  fs::path Root;
};

TEST_F(DesktopEntries, NamesExecutablesByTryExecOrTheProgramWordOfExec) {
  // The same file name and program appear again under system, so this pair shows that the folder
  // listed first wins.
  Entry("user/tool.desktop", "[Desktop Entry]\nType=Application\nName=Tool of the User\nExec=" + Bin("tool") + " %U\n");
  Entry("system/tool.desktop", "[Desktop Entry]\nName=Tool of the System\nExec=" + Bin("tool") + "\n");
  // One entry covers several rules: it lies in a subfolder, has blanks around an equals sign and
  // ends a line with a carriage return. TryExec takes precedence over Exec, so /bin/false must not
  // be found, and the Name in the later group must not replace the first.
  Entry("system/vendor/other.desktop",
        "# a comment\n[Desktop Entry]\nName = Other Program\nTryExec=" + Bin("other") + "\nExec=/bin/false\r\n"
        "[Desktop Action New]\nName=Not this one\n");
  // The quotes keep the path with its blank together as one program word; the flag after it is not
  // part of the program.
  Entry("system/spaced.desktop", "[Desktop Entry]\nName=Spaced\nExec=\"" + Bin("with space") + "\" --flag\n");
  // This entry and the next two must add nothing: one is hidden, one has no Name and one lacks the
  // .desktop extension. Their programs are expected as not found below.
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
  // Copied into a string because setenv may invalidate the pointer getenv returned.
  const std::string OldPath = std::getenv("PATH") ? std::getenv("PATH") : "";
  ::setenv("PATH", ("/nonexistent:" + (Root / "bin").string()).c_str(), 1);
  // PATH is replaced only while the index is built; Find below runs under the old one. The search
  // has to pass the nonexistent first folder before it reaches the test's bin.
  const TDesktopEntryIndex Index({(Root / "system").string()});
  ::setenv("PATH", OldPath.c_str(), 1);
  std::string Name;
  EXPECT_TRUE(Index.Find(Bin("other"), Name));
  EXPECT_EQ(Name, "Bare");
}

}  // namespace
}  // namespace Meterix::Platform

namespace Meterix::Platform {
namespace {

// Name, Icon and Comment of the entry an executable leads to, found by its
// own path first and by its file name otherwise: launcher scripts, links
// on PATH and programs outside our PATH.
TEST_F(DesktopEntries, LooksUpTheWholeEntryByPathThenByFileName) {
  fs::create_directories(Root / "lib" / "tool");
  fs::create_directories(Root / "elsewhere");
  // lib/tool/tool and the two files under elsewhere are separate files, not links, so they share
  // no more than a file name with an entry's program.
  for (const char* Program : {"lib/tool/tool", "elsewhere/other", "elsewhere/viewer", "bin/env-run"}) {
    std::ofstream(Root / Program) << "#!/bin/sh\n";
    fs::permissions(Root / Program, fs::perms::owner_all);
  }
  // The launcher on PATH is a script named like the binary it starts.
  Entry("user/tool.desktop", "[Desktop Entry]\nName=Tool\nIcon=tool-icon\nComment=Does tool things\nExec=" +
                                 Bin("tool") + " %F\n");
  Entry("system/other.desktop",
        "[Desktop Entry]\nName=Other\nIcon=/opt/icons/other.png\nExec=" + Bin("other") + "\n");
  // A program that is not installed where the entry says.
  Entry("system/viewer.desktop", "[Desktop Entry]\nName=Viewer\nIcon=viewer\nExec=/nonexistent/bin/viewer %u\n");
  // The program word here is the one after env and its assignments, including the quoted
  // assignment that contains a blank. /usr/bin/env itself must therefore lead to no entry, or
  // every program started this way would get this name.
  Entry("system/env.desktop", "[Desktop Entry]\nName=With Variables\nIcon=env-run\nExec=env A=1 \"B=x y\" " +
                                  Bin("env-run") + " --now\n");
  // Competes for the file name tool. The user folder comes first, so lib/tool/tool must still lead
  // to Tool and not to this entry.
  Entry("system/zz-second-tool.desktop", "[Desktop Entry]\nName=Second Tool\nExec=/nonexistent/tool\n");

  const TDesktopEntryIndex Index({(Root / "user").string(), (Root / "system").string()});
  struct TCase {
    std::string Executable;
    const char* Name;  // nullptr: no entry
    const char* Icon;
    const char* Comment;
  };
  // A file name has to match in full: tool-1.3 resembles tool-1.2 and tool but equals neither, so
  // it finds nothing. An empty path finds nothing either.
  const TCase Cases[] = {
      {Bin("tool-1.2"), "Tool", "tool-icon", "Does tool things"},
      {(Root / "lib" / "tool" / "tool").string(), "Tool", "tool-icon", "Does tool things"},  // via the link's name
      {(Root / "elsewhere" / "other").string(), "Other", "/opt/icons/other.png", ""},
      {Bin("other"), "Other", "/opt/icons/other.png", ""},
      {(Root / "elsewhere" / "viewer").string(), "Viewer", "viewer", ""},
      {Bin("env-run"), "With Variables", "env-run", ""},
      {"/usr/bin/env", nullptr, "", ""},
      {(Root / "elsewhere" / "tool-1.3").string(), nullptr, "", ""},
      {"", nullptr, "", ""},
  };
  for (const auto& C : Cases) {
    const TDesktopEntry* E = Index.Lookup(C.Executable);
    if (!C.Name) {
      EXPECT_EQ(E, nullptr) << C.Executable << " found " << (E ? E->Name : "");
      continue;
    }
    ASSERT_NE(E, nullptr) << C.Executable;
    EXPECT_EQ(E->Name, C.Name) << C.Executable;
    EXPECT_EQ(E->Icon, C.Icon) << C.Executable;
    EXPECT_EQ(E->Comment, C.Comment) << C.Executable;
    // File holds the full path of the entry: from Root/user/tool.desktop one step up gives
    // Root/user and the second gives Root.
    EXPECT_EQ(fs::path(E->File).parent_path().parent_path(), Root) << C.Executable;
    std::string Name;
    // Find has to agree with Lookup, including for programs reached only by file name.
    EXPECT_TRUE(Index.Find(C.Executable, Name));
    EXPECT_EQ(Name, C.Name);
  }
}

TEST(DesktopEntryFolders, FollowTheXdgVariablesMostImportantFirst) {
  struct TCase {
    const char* DataHome;
    const char* DataDirs;
    const char* Home;
    std::vector<std::string> Folders;
  };
  // A set XDG_DATA_HOME replaces the folder under HOME. An empty element, as in /a::/b, is
  // dropped, and a variable that is set but empty counts as unset, so the last row yields the
  // defaults throughout.
  const TCase Cases[] = {
      {"/h/data", "/a:/b", "/home/u", {"/h/data", "/a", "/b"}},
      {nullptr, "/a::/b", "/home/u", {"/home/u/.local/share", "/a", "/b"}},
      {"/h/data", nullptr, "/home/u", {"/h/data", "/usr/local/share", "/usr/share"}},
      {"", "", "/home/u", {"/home/u/.local/share", "/usr/local/share", "/usr/share"}},
  };
  // Records whether the variable was set apart from its value, because unset and empty must be
  // restored differently.
  auto Keep = [](const char* Name) {
    const char* V = std::getenv(Name);
    return std::pair<bool, std::string>(V != nullptr, V ? V : "");
  };
  const auto OldHome = Keep("XDG_DATA_HOME"), OldDirs = Keep("XDG_DATA_DIRS"), OldUser = Keep("HOME");
  auto Set = [](const char* Name, const char* Value) {
    if (Value) ::setenv(Name, Value, 1);
    else ::unsetenv(Name);
  };
  for (const auto& C : Cases) {
    Set("XDG_DATA_HOME", C.DataHome);
    Set("XDG_DATA_DIRS", C.DataDirs);
    Set("HOME", C.Home);
    EXPECT_EQ(TDesktopEntryIndex::DataFolders(), C.Folders);
    std::vector<std::string> Applications;
    for (const auto& F : C.Folders) Applications.push_back(F + "/applications");
    EXPECT_EQ(TDesktopEntryIndex::DefaultFolders(), Applications);
  }
  // The checks in the loop are non-fatal, so a failing case still gets here and later tests see
  // the original environment.
  Set("XDG_DATA_HOME", OldHome.first ? OldHome.second.c_str() : nullptr);
  Set("XDG_DATA_DIRS", OldDirs.first ? OldDirs.second.c_str() : nullptr);
  Set("HOME", OldUser.first ? OldUser.second.c_str() : nullptr);
}

}  // namespace
}  // namespace Meterix::Platform
