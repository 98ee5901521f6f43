// `meterix -install` and `-uninstall` on a copy of the program and its
// helper in a folder of their own, laid out as in the build tree (helper
// beside the program) or as installed (program in bin/, helper in the
// libexec folder): the capabilities land on the helper only, exactly the
// four, a second install changes nothing, uninstalling takes them away, and
// a helper or folder others could change is refused with the documented
// message and exit code 1.  Needs root; skips otherwise.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/support/temp_data_folder.h"

namespace Meterix {
namespace {

namespace fs = std::filesystem;

enum class TLayout { BuildTree, Installed };

struct TProgramCopy {
  std::string Folder, Program, Helper;
  explicit TProgramCopy(TLayout Layout = TLayout::BuildTree) {
    char Template[] = "/tmp/meterix-install-XXXXXX";
    if (!::mkdtemp(Template)) throw std::runtime_error("mkdtemp");
    Folder = Template;
    ::chmod(Folder.c_str(), 0755);
    const bool Installed = Layout == TLayout::Installed;
    const std::string ProgramFolder = Installed ? Folder + "/" METERIX_INSTALL_BINDIR : Folder;
    const std::string HelperFolder = Installed ? Folder + "/" METERIX_INSTALL_HELPERDIR : Folder;
    for (const std::string& F : {ProgramFolder, HelperFolder}) {
      fs::create_directories(F);
      // Every folder on the way up must be root's and closed to others.
      for (fs::path P = F; P.string().size() > Folder.size(); P = P.parent_path()) ::chmod(P.c_str(), 0755);
    }
    Program = ProgramFolder + "/meterix";
    Helper = HelperFolder + "/meterix-collector";
    fs::copy_file(METERIX_PROGRAM, Program);
    fs::copy_file(METERIX_COLLECTOR_HELPER, Helper);
    ::chmod(Program.c_str(), 0755);
    ::chmod(Helper.c_str(), 0755);
  }
  ~TProgramCopy() { fs::remove_all(Folder); }

  // Runs the copy with one switch; its exit code, and its output in Text.
  int Run(const char* Switch, std::string& Text) {
    const std::string Log = Folder + "/stderr.txt";
    std::string Out;
    const int Rc = Testing::RunProgram({"/bin/sh", "-c", "exec \"$0\" \"$1\" 2>\"$2\"", Program, Switch, Log}, &Out);
    Text = Out + Testing::ReadFile(Log);
    return Rc;
  }
};

std::string GetCap(const std::string& Path) {
  std::string Out;
  Testing::RunProgram({"/usr/sbin/getcap", Path}, &Out);
  return Out;
}

struct stat Stat(const std::string& Path) {
  struct stat St {};
  ::stat(Path.c_str(), &St);
  return St;
}

#define REQUIRE_ROOT() \
  if (::geteuid() != 0) GTEST_SKIP() << "installing needs root"

class CollectorInstallLayout : public ::testing::TestWithParam<TLayout> {};

TEST_P(CollectorInstallLayout, GivesTheHelperExactlyItsFourCapabilitiesOnceAndTakesThemAway) {
  REQUIRE_ROOT();
  TProgramCopy Copy(GetParam());
  std::string Text;
  ASSERT_EQ(Copy.Run("-install", Text), 0) << Text;
  EXPECT_EQ(GetCap(Copy.Helper), Copy.Helper + " cap_dac_read_search,cap_net_admin,cap_sys_ptrace,cap_bpf=ep\n");
  EXPECT_EQ(GetCap(Copy.Program), "") << "the program itself must never hold capabilities";
  const struct stat Installed = Stat(Copy.Helper);
  EXPECT_EQ(Installed.st_mode & 07777, 0750u);
  EXPECT_EQ(Installed.st_uid, 0u);
  EXPECT_NE(Installed.st_gid, 0u);

  // Again: nothing on disk changes, not even the inode's change time.
  ::usleep(20000);
  ASSERT_EQ(Copy.Run("-install", Text), 0) << Text;
  const struct stat Again = Stat(Copy.Helper);
  EXPECT_EQ(Again.st_ctim.tv_sec, Installed.st_ctim.tv_sec);
  EXPECT_EQ(Again.st_ctim.tv_nsec, Installed.st_ctim.tv_nsec);

  ASSERT_EQ(Copy.Run("-uninstall", Text), 0) << Text;
  EXPECT_EQ(GetCap(Copy.Helper), "");
  const struct stat Removed = Stat(Copy.Helper);
  EXPECT_EQ(Removed.st_mode & 07777, 0755u);
  EXPECT_EQ(Removed.st_uid, 0u);
  EXPECT_EQ(Removed.st_gid, 0u);
}

INSTANTIATE_TEST_SUITE_P(Layouts, CollectorInstallLayout, ::testing::Values(TLayout::BuildTree, TLayout::Installed),
                         [](const ::testing::TestParamInfo<TLayout>& Info) {
                           return Info.param == TLayout::BuildTree ? "HelperBesideTheProgram" : "HelperInLibexec";
                         });

TEST(CollectorInstall, RefusesAHelperOthersCouldChange) {
  REQUIRE_ROOT();
  struct TCase {
    const char* What;
    void (*Spoil)(const TProgramCopy&);
  };
  const TCase Cases[] = {
      {"group-writable helper", [](const TProgramCopy& C) { ::chmod(C.Helper.c_str(), 0775); }},
      {"world-writable helper", [](const TProgramCopy& C) { ::chmod(C.Helper.c_str(), 0757); }},
      {"helper of another user", [](const TProgramCopy& C) { [[maybe_unused]] int R = ::chown(C.Helper.c_str(), 65534, 0); }},
      {"world-writable folder", [](const TProgramCopy& C) { ::chmod(fs::path(C.Helper).parent_path().c_str(), 0777); }},
      {"missing helper", [](const TProgramCopy& C) { ::unlink(C.Helper.c_str()); }},
  };
  for (const TLayout Layout : {TLayout::BuildTree, TLayout::Installed})
    for (const auto& C : Cases) {
      TProgramCopy Copy(Layout);
      C.Spoil(Copy);
      std::string Text;
      EXPECT_EQ(Copy.Run("-install", Text), 1) << C.What << ": " << Text;
      EXPECT_NE(Text.find("Install driver error: "), std::string::npos) << C.What << ": " << Text;
      if (::access(Copy.Helper.c_str(), F_OK) == 0) {
        EXPECT_EQ(GetCap(Copy.Helper), "") << C.What;
      }
      ::chmod(fs::path(Copy.Helper).parent_path().c_str(), 0755);
    }
}

}  // namespace
}  // namespace Meterix
