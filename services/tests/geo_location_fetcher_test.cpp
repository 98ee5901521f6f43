// The IP database download against real servers on loopback: nginx over
// https with the test PKI's authority (a good database, a 404, garbage, a
// 300 MB sparse file, a slow body to cancel) and a Python server whose
// chunked body never ends.  After every case the data folder holds the
// previous database untouched (or the new one, after a good download) and
// nothing else, and nothing was written beside the program.
#include "services/geo_location_fetcher.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <set>
#include <string>

#include "core/system/gui_dispatcher.h"
#include "services/geo_location.h"
#include "services/tests/mmdb_files.h"
#include "tests/support/nginx_config.h"
#include "tests/support/peer_process.h"
#include "tests/support/temp_data_folder.h"
#include "tests/support/tls_test_server.h"
#include "tests/support/wait_for.h"

namespace Meterix {
namespace {

using Testing::TPeerOptions;
using Testing::TPeerProcess;

std::set<std::string> FolderNames(const std::string& Folder) {
  std::set<std::string> Names;
  if (DIR* D = opendir(Folder.c_str())) {
    while (const dirent* E = readdir(D))
      if (std::string(E->d_name) != "." && std::string(E->d_name) != "..") Names.insert(E->d_name);
    closedir(D);
  }
  return Names;
}

std::string ProgramFolder() {
  char Buf[4096];
  const ssize_t N = readlink("/proc/self/exe", Buf, sizeof Buf - 1);
  std::string Path(Buf, N > 0 ? size_t(N) : 0);
  return Path.substr(0, Path.rfind('/'));
}

class GeoLocationFetcherTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetGuiDispatcher(&Dispatcher);
    Policy = std::make_shared<Kinlet::TKinletTlsPolicy>();
    const_cast<Kinlet::TKinletTlsPolicy&>(*Policy).ExtraCaFile = Testing::TestPkiFile("root.pem");
    const std::string H = Site.Path() + "/html";
    mkdir(H.c_str(), 0755);
    mkdir((H + "/slow").c_str(), 0755);
    Testing::WriteRandomMmdb(H + "/geo.mmdb", {6, 28}, 300, 5);
    Testing::WriteRandomMmdb(H + "/slow/big.mmdb", {6, 32}, 20000, 6);
    std::string Garbage(100000, '\0');
    for (size_t I = 0; I < Garbage.size(); ++I) Garbage[I] = char(I * 7919 >> 3);
    Testing::WriteFile(H + "/garbage.mmdb", Garbage);
    // 300 MB that take no room: refused by its length before any byte.
    const int Fd = open((H + "/huge.mmdb").c_str(), O_CREAT | O_WRONLY, 0644);
    ASSERT_GE(Fd, 0);
    ASSERT_EQ(ftruncate(Fd, 300 * 1000 * 1000), 0);
    close(Fd);
    StartNginx();
    StartEndless();
  }
  void TearDown() override { SetGuiDispatcher(nullptr); }

  void StartNginx() {
    Port = Testing::FreeLoopbackPort();
    const std::string D = Site.Path();
    const std::string Config =
        "error_log " + D + "/error.log info;\n"
        "pid " + D + "/nginx.pid;\n"
        "events { worker_connections 64; }\n"
        "http {\n"
        "  access_log " + D + "/access.log;\n"
        + Testing::NginxTempPaths(D) +
        "  default_type application/octet-stream;\n"
        "  server {\n"
        "    listen 127.0.0.1:" + std::to_string(Port) + " ssl;\n"
        "    ssl_certificate " + Testing::TestPkiFile("rsa2048-chain.pem") + ";\n"
        "    ssl_certificate_key " + Testing::TestPkiFile("rsa2048.key") + ";\n"
        "    root " + D + "/html;\n"
        "    location /slow/ { limit_rate 256k; }\n"
        "  }\n"
        "}\n";
    Testing::WriteFile(D + "/nginx.conf", Config);
    TPeerOptions O;
    O.Args = Testing::NginxArgs(D);
    O.ReadyPort = Port;
    ASSERT_TRUE(Nginx.Start(O));
  }

  void StartEndless() {
    TPeerOptions O;
    O.Args = {"/usr/bin/python3", "-u", std::string(METERIX_SOURCE_DIR) + "/services/tests/endless_chunked_server.py",
              Testing::TestPkiFile("rsa2048-chain.pem"), Testing::TestPkiFile("rsa2048.key")};
    O.ReadyPattern = R"(port (\d+))";
    ASSERT_TRUE(Endless.Start(O));
    EndlessPort = uint16_t(std::stoi(Endless.ReadyGroups()[1]));
  }

  std::string Https(const std::string& Path, uint16_t On = 0) {
    return "https://127.0.0.1:" + std::to_string(On ? On : Port) + Path;
  }

  // Runs one download to its end; CancelAfter >= 0 stops it once that
  // many bytes have arrived, as the monitor's Cancel button would.
  void Run(TGeoLocationFetcher& F, int64_t CancelAfter = -1) {
    bool Finished = false;
    F.TlsPolicy = Policy;
    F.OnProgress = [&](int32_t Received) {
      Progress = Received;
      if (CancelAfter >= 0 && Received >= CancelAfter) F.Terminate();
    };
    F.OnFinished = [&] { Finished = true; };
    F.Start();
    while (!Finished) {
      Dispatcher.WaitForCall(1000);
      Dispatcher.Drain();
    }
    F.WaitFor();
  }

  // Site first: the last folder made is the one METERIX_DATA_DIR names.
  Testing::TTempDataFolder Site;
  Testing::TTempDataFolder Data;
  TManualDispatcher Dispatcher;
  std::shared_ptr<const Kinlet::TKinletTlsPolicy> Policy;
  TPeerProcess Nginx, Endless;
  uint16_t Port = 0, EndlessPort = 0;
  int32_t Progress = 0;
};

TEST_F(GeoLocationFetcherTest, ReplacesTheDatabaseOnlyWithACheckedFile) {
  const std::string Target = Data.File(TGeoLocationFetcher::FileName);
  const std::string Served = Testing::ReadFile(Site.Path() + "/html/geo.mmdb");
  // An http listener of our own: the http URL must not even connect.
  uint16_t PlainPort = 0;
  const int Plain = Testing::ListeningLoopbackSocket(PlainPort, SOCK_NONBLOCK);
  ASSERT_GE(Plain, 0);
  const std::string PlainUrl = "http://127.0.0.1:" + std::to_string(PlainPort) + "/geo.mmdb";

  struct TCase {
    const char* Name;
    std::string Url;
    int64_t CancelAfter;
    std::string Error;  // "" after success or cancel
    bool Done;
  };
  const std::string TooLarge = "The IP database is larger than 256 MiB";
  const TCase Cases[] = {
      {"unset", "", -1, "The IP database download is not configured", false},
      {"http", PlainUrl, -1, "The IP database can only be downloaded over https", false},
      {"404", Https("/missing.mmdb"), -1, "HTTP GET " + Https("/missing.mmdb") + ": 404 Not Found", false},
      {"404 with a password", "https://user:secret@127.0.0.1:" + std::to_string(Port) + "/missing.mmdb", -1,
       "HTTP GET https://***@127.0.0.1:" + std::to_string(Port) + "/missing.mmdb: 404 Not Found", false},
      {"garbage", Https("/garbage.mmdb"), -1, "The downloaded file is not a valid IP database: Cannot find metadata",
       false},
      {"over the cap by its length", Https("/huge.mmdb"), -1, TooLarge, false},
      {"over the cap by an endless body", Https("/endless.mmdb", EndlessPort), -1, TooLarge, false},
      {"cancelled", Https("/slow/big.mmdb"), 64 * 1024, "", false},
      {"good", Https("/geo.mmdb"), -1, "", true},
  };
  for (const auto& C : Cases) {
    Testing::WriteRandomMmdb(Target, {4, 24}, 10, 1);
    const std::string Before = Testing::ReadFile(Target);
    {
      TGeoLocation Open(Data.Path());  // a cache open during the download
      ASSERT_TRUE(Open.Available());
      TGeoLocationFetcher F(Data.Path(), C.Url);
      Run(F, C.CancelAfter);
      EXPECT_EQ(F.ErrorText(), C.Error) << C.Name;
      EXPECT_EQ(F.Done(), C.Done) << C.Name;
      EXPECT_EQ(F.Cancelled(), C.CancelAfter >= 0) << C.Name;
      EXPECT_TRUE(Open.Available()) << C.Name;
      EXPECT_NO_THROW(Open.Reader()->Verify()) << C.Name << ": the open file must stay the old one";
    }
    EXPECT_TRUE(Testing::ReadFile(Target) == (C.Done ? Served : Before)) << C.Name << ": the database in place";
    EXPECT_EQ(FolderNames(Data.Path()), std::set<std::string>{TGeoLocationFetcher::FileName}) << C.Name;
    for (const auto& N : FolderNames(ProgramFolder()))
      EXPECT_EQ(N.find(".mmdb"), std::string::npos) << C.Name << ": " << N << " beside the program";
  }
  EXPECT_LT(accept(Plain, nullptr, nullptr), 0) << "the http URL reached the server";
  close(Plain);
  struct stat St;
  ASSERT_EQ(stat(Target.c_str(), &St), 0);
  EXPECT_EQ(St.st_mode & 0777, 0600u);
}

// A server that stops sending in the middle of the body: a cancel must end
// the download at once, not when the receive time-out (30 s) or the
// server's stall (20 s) runs out.  The server tells which came first: the
// client leaving, or the end of its stall.
TEST_F(GeoLocationFetcherTest, ACancelDuringAStalledBodyEndsTheDownloadAtOnce) {
  TPeerProcess Stalling;
  TPeerOptions O;
  O.Args = {"/usr/bin/python3", "-u", std::string(METERIX_SOURCE_DIR) + "/services/tests/stalling_body_server.py",
            Testing::TestPkiFile("rsa2048-chain.pem"), Testing::TestPkiFile("rsa2048.key"), "20"};
  O.ReadyPattern = R"(port (\d+))";
  ASSERT_TRUE(Stalling.Start(O));
  const uint16_t StallPort = uint16_t(std::stoi(Stalling.ReadyGroups()[1]));
  const std::string Target = Data.File(TGeoLocationFetcher::FileName);
  Testing::WriteRandomMmdb(Target, {4, 24}, 10, 1);
  const std::string Before = Testing::ReadFile(Target);

  TGeoLocationFetcher F(Data.Path(), Https("/stall.mmdb", StallPort));
  ASSERT_EQ(F.TimeoutMs, 30000);
  // Cancelled once all the server sent before its stall has arrived: the
  // download is then waiting for more.
  Run(F, 64 * 1024);
  EXPECT_TRUE(F.Cancelled());
  EXPECT_EQ(F.ErrorText(), "");
  EXPECT_FALSE(F.Done());
  std::string Ended;
  ASSERT_TRUE(Testing::WaitFor([&] {
    const std::string Log = Stalling.Log();
    for (const char* Line : {"client left", "stall over"})
      if (Log.find(Line) != std::string::npos) Ended = Line;
    return !Ended.empty();
  })) << Stalling.Log();
  EXPECT_EQ(Ended, "client left") << "the download ended only after the server's stall";
  EXPECT_TRUE(Testing::ReadFile(Target) == Before);
  EXPECT_EQ(FolderNames(Data.Path()), std::set<std::string>{TGeoLocationFetcher::FileName});
}

TEST_F(GeoLocationFetcherTest, ReportsProgressAndTheNewDatabaseIsUsedByTheNextCache) {
  TGeoLocationFetcher F(Data.Path(), Https("/slow/big.mmdb"));
  Run(F);
  ASSERT_TRUE(F.Done()) << F.ErrorText();
  const std::string Served = Testing::ReadFile(Site.Path() + "/html/slow/big.mmdb");
  EXPECT_EQ(F.Received(), int32_t(Served.size()));
  EXPECT_EQ(Progress, int32_t(Served.size()));
  TGeoLocation Geo(Data.Path());
  ASSERT_TRUE(Geo.Available()) << Geo.Error();
  EXPECT_EQ(Geo.Reader()->RecordSize(), 32);
}

TEST_F(GeoLocationFetcherTest, TheProbeDownloadsWithTheFolderDatabasesOptions) {
  const std::string Target = Data.File(TGeoLocationFetcher::FileName);
  std::string Out;
  // Unset; the run also makes the folder's database.
  EXPECT_EQ(Testing::RunProgram({GEO_PROBE, "download"}, &Out), 1);
  EXPECT_EQ(Out, "The IP database download is not configured\n");
  const std::string Db = Data.File("Meterix.db3");
  Testing::Sqlite3(Db, "INSERT OR REPLACE INTO CONFIG VALUES ('GeoDatabaseUrl', '" + Https("/slow/big.mmdb") + "')");
  // The test authority is not trusted until the options name it.
  EXPECT_EQ(Testing::RunProgram({GEO_PROBE, "download"}, &Out), 1);
  EXPECT_FALSE(Testing::FileExists(Target));
  Testing::Sqlite3(Db, "INSERT OR REPLACE INTO CONFIG VALUES ('TlsCaFile', '" + Testing::TestPkiFile("root.pem") + "')");
  EXPECT_EQ(Testing::RunProgram({GEO_PROBE, "download", "--cancel-after", "65536"}, &Out), 2);
  EXPECT_EQ(Out, "cancelled\n");
  EXPECT_FALSE(Testing::FileExists(Target));
  Testing::Sqlite3(Db, "INSERT OR REPLACE INTO CONFIG VALUES ('GeoDatabaseUrl', '" + Https("/geo.mmdb") + "')");
  EXPECT_EQ(Testing::RunProgram({GEO_PROBE, "download"}, &Out), 0);
  const std::string Served = Testing::ReadFile(Site.Path() + "/html/geo.mmdb");
  EXPECT_EQ(Out, "done " + std::to_string(Served.size()) + "\n");
  EXPECT_TRUE(Testing::ReadFile(Target) == Served);
}

}  // namespace
}  // namespace Meterix
