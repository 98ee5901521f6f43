// Router credentials leave the shared database for the user's own file.
#include "services/router_secrets.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>

#include "core/storage/meterix_db.h"
#include "services/snmp_device.h"
#include "services/tests/config_home.h"
#include "tests/support/run_as_user.h"
#include "tests/support/temp_data_folder.h"
#include "tests/support/wait_for.h"
#include "traffic/adapter_item.h"
#include "traffic/adapter_list.h"

namespace Meterix {
namespace {

// Runs each test with its own data folder and its own configuration home, so the credentials file
// a test finds is one it made itself.
class RouterSecrets : public Testing::TempDataFolderTest {
 protected:
  // Depends on DataFolder, which is ready here because a base class is constructed before the
  // members of the derived one.
  Testing::TConfigHome Home{DataFolder.File("config")};
  static mode_t ModeOf(const std::string& Path) {
    // A failed stat reads as mode 0, which none of the checks expects, so a missing file fails
    // them too. The mask 07777 drops the file type and keeps the permission bits.
    struct stat St {};
    return stat(Path.c_str(), &St) == 0 ? St.st_mode & 07777 : 0;
  }
};

TEST_F(RouterSecrets, PutGetAndRemoveKeepOneEntryPerAdapterInAPrivateFile) {
  TRouterSecret S;
  EXPECT_FALSE(GetRouterSecret("a", S)) << "no file yet";
  // The quote and the backslash have to be escaped in the file. The next put reads the file first
  // and throws if it does not parse, so a bad escape shows up there.
  PutRouterSecret("a", {"", "auth \"1\"", "priv\\2"});
  PutRouterSecret("b", {"public", "", ""});
  PutRouterSecret("a", {"", "auth3", "priv4"});  // replaces
  EXPECT_EQ(ModeOf(RouterSecretsFile()), 0600u);
  ASSERT_TRUE(GetRouterSecret("a", S));
  EXPECT_EQ(S.AuthPass, "auth3");
  EXPECT_EQ(S.PrivPass, "priv4");
  EXPECT_EQ(S.Community, "");
  ASSERT_TRUE(GetRouterSecret("b", S));
  EXPECT_EQ(S.Community, "public");
  // b stands first although a was stored first: replacing a drops its old entry and appends the
  // new one. Empty fields are not written at all and read back as empty strings.
  EXPECT_EQ(Testing::ReadFile(RouterSecretsFile()),
            R"({"b":{"community":"public"},"a":{"authpass":"auth3","privpass":"priv4"}})");
  RemoveRouterSecret("b");
  EXPECT_FALSE(GetRouterSecret("b", S));
  RemoveRouterSecret("a");
  EXPECT_FALSE(Testing::FileExists(RouterSecretsFile())) << "nothing left, no file";
}

TEST_F(RouterSecrets, AFileOthersCanReadIsNeitherUsedNorOverwritten) {
  PutRouterSecret("a", {"public", "", ""});
  const std::string Before = Testing::ReadFile(RouterSecretsFile());
  // The content stays valid, so the extra read bits alone must cause the three refusals below.
  ASSERT_EQ(chmod(RouterSecretsFile().c_str(), 0644), 0);
  TRouterSecret S;
  EXPECT_THROW(GetRouterSecret("a", S), std::runtime_error);
  EXPECT_THROW(PutRouterSecret("b", {"x", "", ""}), std::runtime_error);
  EXPECT_THROW(RemoveRouterSecret("a"), std::runtime_error);
  EXPECT_EQ(Testing::ReadFile(RouterSecretsFile()), Before);
  // A refused call leaves the mode as it found it, just as it leaves the content.
  EXPECT_EQ(ModeOf(RouterSecretsFile()), 0644u);

  // A device whose credentials are there fails with the reason, told once.
  TSNMPDevice Device;
  // LoadConfig does not pass on the exception that GetRouterSecret throws for this file. It keeps
  // the reason as a notice, which TakeNotice hands out and clears.
  Device.LoadConfig(R"({"wanifname":"wan0","target":"192.0.2.1","version":2})");
  const std::string Notice = Device.TakeNotice();
  EXPECT_NE(Notice.find("router-secrets"), std::string::npos) << Notice;
  EXPECT_EQ(Device.TakeNotice(), "") << "told once";
}

TEST_F(RouterSecrets, ADamagedFileIsRefused) {
  PutRouterSecret("made", {"x", "", ""});  // the folders
  Testing::WriteFile(RouterSecretsFile(), "{\"a\":");
  // With mode 0600 the permission check has nothing to object to, so the throws below come from
  // the cut-off JSON.
  ASSERT_EQ(chmod(RouterSecretsFile().c_str(), 0600), 0);
  TRouterSecret S;
  EXPECT_THROW(GetRouterSecret("a", S), std::runtime_error);
  // Storing must not start a new file over one it cannot parse, since that would lose whatever
  // entries are still in it.
  EXPECT_THROW(PutRouterSecret("a", S), std::runtime_error);
  EXPECT_EQ(Testing::ReadFile(RouterSecretsFile()), "{\"a\":");
}

// The whole way: a v3 router stored with its passphrases in the adapter's
// name, the list loading its rows, a second start, and this user without
// stored credentials.
TEST_F(RouterSecrets, StoredCredentialsMoveOutOfTheDatabaseAtTheNextStart) {
  RegisterSnmpDevice();
  const std::string Old =
      R"({"wanifname":"wan0","target":"192.0.2.1","version":3,"username":"meter","authpass":"Auth-Secret-7731",)"
      R"("privpass":"Priv-Secret-9924","authpriv":2,"authtype":2,"privtype":6})";
  // Old without its two passphrases, the other keys in the same order. The exact text matters
  // because the credentials are filed under the name, and the lookup further down uses this one.
  const std::string New =
      R"({"wanifname":"wan0","target":"192.0.2.1","version":3,"username":"meter","authpriv":2,"authtype":2,"privtype":6})";
  const std::string File = DataFolder.File("Meterix.db3");
  {
    // The block closes the database before the file is read as plain bytes below.
    auto Db = TMeterixDB::Open(File);
    TSQLiteDBEx::TGuard G(*Db);
    Db->Exec("INSERT INTO ADAPTER (NAME, KIND, DESC, ACTIVE) VALUES ('" + Old + "', 1, 'Router', 0)");
  }
  // Without this check the search after the two starts could pass merely because the passphrases
  // were never readable in the file.
  ASSERT_NE(Testing::ReadFile(File).find("Auth-Secret-7731"), std::string::npos) << "the fixture holds them";
  // The first start moves the passphrases. The second meets a name that is already stripped and
  // must leave both the row and the stored credentials as they are.
  for (int Start = 0; Start < 2; ++Start) {
    auto Db = TMeterixDB::Open(File);
    TAdapterList List(nullptr);
    List.Load(*Db);
    ASSERT_TRUE(List.HasKind(akSNMPRouter));
    EXPECT_EQ(Testing::Sqlite3(File, "SELECT NAME FROM ADAPTER WHERE KIND = 1"), New + "\n") << Start;
  }
  // SQLite may leave old text in the freed space of a page after an update, where no SELECT shows
  // it, so the whole file is searched.
  const std::string Bytes = Testing::ReadFile(File);
  for (const char* Secret : {"Auth-Secret-7731", "Priv-Secret-9924"}) {
    EXPECT_EQ(Bytes.find(Secret), std::string::npos) << Secret << " is still in the database file";
    EXPECT_NE(Testing::ReadFile(RouterSecretsFile()).find(Secret), std::string::npos) << Secret;
  }
  EXPECT_EQ(ModeOf(RouterSecretsFile()), 0600u);

  // The device finds them under the new name.
  TSNMPDevice Device;
  // New holds no passphrase, so the AuthPass checked below can only have come from the credentials
  // file.
  Device.LoadConfig(New);
  EXPECT_EQ(Device.TakeNotice(), "");
  EXPECT_EQ(Device.Config().CommInfo.AuthPass, "Auth-Secret-7731");
  EXPECT_EQ(Device.SaveConfig(), New);

  // Another user (here: another configuration folder) has none.
  Testing::TConfigHome Other(DataFolder.File("other"));
  TSNMPDevice Theirs;
  Theirs.LoadConfig(New);
  // Credentials that are missing are told through the same notice as a file that cannot be used,
  // here naming the target and the interface.
  EXPECT_NE(Theirs.TakeNotice().find("192.0.2.1 wan0"), std::string::npos);
  EXPECT_EQ(Theirs.SaveConfig(), New) << "nothing to rename";
}

// Another user's instance reads the same shared row but has no credentials
// of its own: its device fails every poll with the reason (the badge), and
// the user is told once.
TEST_F(RouterSecrets, AnotherUsersInstanceHasNoCredentialsAndSaysSo) {
  if (!Testing::CanRunAsOtherUser()) GTEST_SKIP() << "taking another user's ids needs root";
  const std::string Name = R"({"wanifname":"wan0","target":"192.0.2.1","version":2})";
  PutRouterSecret(Name, {"c0mm", "", ""});  // this user's
  char Template[] = "/tmp/meterix-other-user-XXXXXX";
  // mkdtemp writes the final name into the array, which is why it is not a string constant. The
  // folder it makes is open to its owner alone, so it has to be handed to the other user.
  ASSERT_NE(mkdtemp(Template), nullptr);
  const std::string Theirs = Template;
  ASSERT_EQ(chown(Theirs.c_str(), Testing::NobodyUid, Testing::NobodyGid), 0);
  // The findings come back as one string, joined by "|": first notice, second notice, last error,
  // state. The second is empty when the notice was told once, hence the "||" in the expected text.
  const std::string Seen = Testing::RunAsUser(Testing::NobodyUid, Testing::NobodyGid, [&] {
    setenv("XDG_CONFIG_HOME", Theirs.c_str(), 1);
    TSNMPDevice::TOptions Options;
    Options.CycleMs = 5;
    Testing::TChangeSignal Passes;  // outlives the device that notifies it
    TSNMPDevice Device(Options);
    Device.OnPass = [&Passes] { Passes.Notify(); };
    Device.LoadConfig(Name);
    const std::string Notice = Device.TakeNotice();
    const std::string Again = Device.TakeNotice();
    Device.Start();
    // The result of the wait is not checked here: after a timeout the string ends in "not failed"
    // and the comparison below reports it.
    Passes.WaitFor([&] { return Device.Failed.load(); });
    return Notice + "|" + Again + "|" + Device.LastError() + "|" + (Device.Failed ? "failed" : "not failed");
  });
  std::filesystem::remove_all(Theirs);
  const std::string Text = "No SNMP credentials are stored for this user (192.0.2.1 wan0).";
  EXPECT_EQ(Seen, Text + "||" + Text + "|failed");
  TRouterSecret Mine;
  ASSERT_TRUE(GetRouterSecret(Name, Mine));
  EXPECT_EQ(Mine.Community, "c0mm") << "this user's file is untouched";
}

// When the file cannot take them, the name keeps them: nothing is lost.
TEST_F(RouterSecrets, CredentialsTheFileCannotTakeStayInTheName) {
  const std::string Old = R"({"wanifname":"wan0","target":"192.0.2.1","version":2,"community":"c0mm"})";
  PutRouterSecret("made", {"x", "", ""});  // the folders
  // An empty object is valid content, so only the mode set next keeps the credentials from being
  // stored.
  Testing::WriteFile(RouterSecretsFile(), "{}");
  ASSERT_EQ(chmod(RouterSecretsFile().c_str(), 0644), 0);
  // The name comes back unchanged because the put failed. Stripping it anyway would throw away the
  // only copy of the community.
  EXPECT_EQ(MendSnmpRowName(Old), Old);
  TSNMPDevice Device;
  Device.LoadConfig(Old);
  // SaveConfig has to keep the community here, while after a successful move it returns the
  // stripped name.
  EXPECT_EQ(Device.SaveConfig(), Old);
  EXPECT_FALSE(Device.TakeNotice().empty());
  EXPECT_EQ(Device.Config().CommInfo.Community, "c0mm") << "the device still reads the router";
}

}  // namespace
}  // namespace Meterix
