// The connection monitor against its promises: rows that live as long as
// their connections and keep their nodes, content-keyed rows (two
// connections with one 32-bit hash stay two), the texts of hostile names,
// rates from the tracker, the columns of the two modes, the find box over
// new rows, flags from a real IP database, and this process's own
// listening socket read from the kernel.
#include "windows/net_stat_window.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QTest>
#include <filesystem>
#include <mutex>
#include <set>

#include "core/settings/formatter.h"
#include "core/settings/language.h"
#include "core/settings/settings.h"
#include "core/storage/meterix_db.h"
#include "platform/ui/action_list.h"
#include "shell/gui_dispatcher_qt.h"
#include "shell/vellum_string_tree.h"
#include "shell/window_openers.h"
#include "kinlet/net/tls/tls_policy.h"
#include "services/tests/mmdb_files.h"
#include "tests/support/nginx_config.h"
#include "tests/support/peer_process.h"
#include "tests/support/temp_data_folder.h"
#include "tests/support/tls_test_server.h"
#include "tests/support/wait_for.h"
#include "tests/support/x11_tools.h"
#include "traffic/ip_addr_text.h"
#include "traffic/process_track.h"
#include "windows/geo_location_cache.h"
#include "windows/register_windows.h"
#include "windows/tests/net_stat_feed.h"

namespace Meterix {
namespace {

using Testing::RunProgram;

using Testing::TFeed;
using Testing::TFedTable;
using Testing::Tcp;

// Drives the connection monitor with rows the test chooses and compares its list, cells, columns
// and menu with them. Make builds the window over a TFedTable that reads Feed and returns once the
// first read has been applied; a later change needs Feed->Set and then Wait, in that order, before
// the list is looked at. Settings, window openers and the process tracker belong to the whole
// process, so SetUp sets what the tests rely on and TearDown puts it back. The last two tests do
// without the feed: one reads the kernel's table, the other opens the window through its action.
class NetStatWindow : public Testing::TempDataFolderTest {
 protected:
  void SetUp() override {
    Language().SetLanguage("English");
    // As the program does at start, for the rest of the run: a download
    // that outlives its window still reports through it.
    static TQtGuiDispatcher Dispatcher;
    SetGuiDispatcher(&Dispatcher);
    Settings().TrackMode = 1;
    Settings().DisplayOrder = 1;
    // With one sample in the mean, the rates test can book bytes once and expect that figure back
    // unaveraged.
    Settings().Hidden().MeanSamples = 1;
    Feed = std::make_shared<TFeed>();
  }
  void TearDown() override {
    // Forms opened through an action close first, so none is still open while the openers, the
    // tracker and the database are cleared.
    CloseSingleForms();
    // An empty opener for each action undoes RegisterWindows, so a later test does not inherit the
    // openers.
    for (TMainAction A : AllMainActions) RegisterWindowOpener(A, {});
    ProcessTracker().Clear();
    Settings().TrackMode = 0;
    Settings().DisplayOrder = 1;
    Settings().Hidden().MeanSamples = 5;
    Settings().Hidden().GeoDatabaseUrl = std::string();
    FreeDatabase();
  }
  std::unique_ptr<TfmNetStat> Make(const std::string& GeoFolder = {}) {
    auto W = std::make_unique<TfmNetStat>(std::make_unique<TFedTable>(Feed), GeoFolder);
    // The unique_ptr owns the window; with WA_DeleteOnClose left on, a close would delete it a
    // second time.
    W->setAttribute(Qt::WA_DeleteOnClose, false);
    Wait(*W);
    return W;
  }
  // Waits for the next read to be applied (the first one started at creation).
  static void Wait(TfmNetStat& W) {
    // A count of 0 means the read started at creation is still to be applied, so it is simply
    // awaited. Otherwise a new read is requested: with a count of 3 the wait ends at 4.
    // ASSERT_TRUE needs a function returning void and leaves only this one, so after a timeout the
    // calling test goes on with the failure recorded.
    const uint64_t Before = W.RefreshCount();
    if (Before > 0) W.RefreshConnections();
    ASSERT_TRUE(QTest::qWaitFor([&] { return W.RefreshCount() > Before; }, 10000));
  }
  // Rows by the first three cells, in list order.
  static std::vector<std::string> Shown(TfmNetStat& W) {
    std::vector<std::string> Out;
    auto& L = W.List();
    for (auto N = L.GetFirst(); N; N = L.GetNext(N))
      if (!L.GetIsFiltered(N)) Out.push_back(W.RowOf(N)->CellText(ncApplication) + " " +
                                             W.RowOf(N)->CellText(ncRemoteAddress));
    return Out;
  }
  // Shared with the fed table, which reads it on the window's worker; the feed's own lock keeps
  // Set and a read apart.
  std::shared_ptr<TFeed> Feed;
};

TEST_F(NetStatWindow, CellTextsOfHostileAndNamelessRows) {
  struct TCase {
    const char* Why;
    TNetStatItem Item;
    int Column;
    std::string Expected;
  };
  // The UTF-8 form of U+FFFD, the replacement character. One stands in for each character or byte
  // that must not reach the screen.
  const std::string Bad = "\xEF\xBF\xBD";
  // The hex case: 1234 is 4 * 256 + 13 * 16 + 2, hence 0x4d2. In "ab\xC3\x28" the byte C3 opens a
  // two-byte sequence that 28 cannot continue, so C3 alone is replaced and 28 stays as "(". The
  // override U+202E would make "gnp.exe" read as "exe.png" on screen, which is why it is replaced,
  // while the right-to-left mark U+200F that Hebrew text uses is kept.
  const TCase Cases[] = {
      {"process id 0 is the system", Tcp(0, "", "/sbin/x", "1.2.3.4", 1, 2), ncApplication,
       Language().Translate("System")},
      {"an unnamed process shows its id in hex", Tcp(1234, "", "/x", "1.2.3.4", 1, 2), ncApplication,
       Language().Translate("Unknown") + " (0x4d2)"},
      {"a line break in a name", Tcp(7, "py\nthon", "/x", "1.2.3.4", 1, 2), ncApplication, "py" + Bad + "thon"},
      {"a tab and a DEL", Tcp(7, "a\tb\x7f", "/x", "1.2.3.4", 1, 2), ncApplication, "a" + Bad + "b" + Bad},
      {"bytes that are not UTF-8", Tcp(7, "ab\xC3\x28", "/x", "1.2.3.4", 1, 2), ncApplication,
       "ab" + Bad + "("},
      {"UTF-8 kept", Tcp(7, "café", "/x", "1.2.3.4", 1, 2), ncApplication, "café"},
      {"a right-to-left override", Tcp(7, "a\u202Egnp.exe", "/x", "1.2.3.4", 1, 2), ncApplication,
       "a" + Bad + "gnp.exe"},
      {"an isolate and its end", Tcp(7, "\u2067x\u2069", "/x", "1.2.3.4", 1, 2), ncApplication, Bad + "x" + Bad},
      {"marks and Hebrew kept", Tcp(7, "\u200F\u05D0\u2010", "/x", "1.2.3.4", 1, 2), ncApplication,
       "\u200F\u05D0\u2010"},
      {"remote end", Tcp(7, "a", "/x", "1.2.3.4", 1, 443), ncRemoteAddress, "1.2.3.4:443"},
      {"state", Tcp(7, "a", "/x", "1.2.3.4", 1, 443, NetStatListen), ncState, "LISTENING"},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Why);
    // The row is built straight from the item; cell texts need neither a window nor a read.
    EXPECT_EQ(TNetStatItemEx(C.Item).CellText(C.Column), C.Expected);
  }
}

TEST_F(NetStatWindow, RateTextsStartAtOneKilobytePerSecond) {
  // 1023 and 1024 sit on both sides of the limit: below it the cell is empty, from it on the arrow
  // and the rate appear. The number's own format is taken from Formatter, so this test does not
  // depend on it.
  const struct {
    uint64_t Rate;
    bool Shown;
  } Cases[] = {{0, false}, {1023, false}, {1024, true}, {5'000'000, true}};
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Rate);
    TNetStatItemEx Row(Tcp(7, "a", "/x", "1.2.3.4", 1, 2));
    Row.SetRates(C.Rate, C.Rate);
    EXPECT_EQ(Row.CellText(ncDownload), C.Shown ? "▼ " + Formatter().FormatRate(C.Rate) : "");
    EXPECT_EQ(Row.CellText(ncUpload), C.Shown ? "▲ " + Formatter().FormatRate(C.Rate) : "");
  }
}

TEST_F(NetStatWindow, RowsFollowTheTableAndKeepTheirNodes) {
  Feed->Set({Tcp(11, "curl", "/usr/bin/curl", "198.51.100.2", 40001, 80),
             Tcp(12, "wget", "/usr/bin/wget", "198.51.100.3", 40002, 80),
             Tcp(13, "ssh", "/usr/bin/ssh", "198.51.100.4", 40003, 22, NetStatTimeWait)});
  auto W = Make();
  EXPECT_EQ(W->RowCount(), 2u) << "TIME_WAIT is not listed";
  auto& L = W->List();
  // Names are unique in this feed, so they can serve as keys. The node addresses are kept just for
  // comparison and are not dereferenced after the next read.
  std::map<std::string, void*> Nodes;
  for (auto N = L.GetFirst(); N; N = L.GetNext(N)) Nodes[W->RowOf(N)->ModuleName] = N;

  // One listed connection goes and one comes, so the count is 2 before and after. The count alone
  // would not show the change, hence the checks by name.
  Feed->Set({Tcp(12, "wget", "/usr/bin/wget", "198.51.100.3", 40002, 80),
             Tcp(14, "nc", "/usr/bin/nc", "198.51.100.5", 40004, 9)});
  Wait(*W);
  std::map<std::string, void*> After;
  for (auto N = L.GetFirst(); N; N = L.GetNext(N)) After[W->RowOf(N)->ModuleName] = N;
  EXPECT_EQ(After.count("curl"), 0u) << "a closed connection's row goes";
  EXPECT_EQ(After.count("nc"), 1u) << "a new connection gets a row";
  EXPECT_EQ(After["wget"], Nodes["wget"]) << "a kept connection keeps its node";
  EXPECT_EQ(W->RowCount(), 2u);
}

TEST_F(NetStatWindow, ConnectionsWhoseHashesCollideStayTwoRows) {
  // Equal-length names with one CRC-32: the rows' 32-bit hashes are equal too.
  const TNetStatItem A = Tcp(20, "plumless", "/opt/plumless", "198.51.100.2", 40010, 80);
  const TNetStatItem B = Tcp(20, "buckeroo", "/opt/buckeroo", "198.51.100.2", 40010, 80);
  // The two asserts hold the test's premise: equal hashes but unequal items. If the hash function
  // changed, the rest would pass without testing a collision.
  ASSERT_EQ(A.GetHashCode(), B.GetHashCode());
  ASSERT_FALSE(A.Equals(B));
  Feed->Set({A, B});
  auto W = Make();
  std::vector<std::string> Rows = Shown(*W);
  // Sorted because the order of the two rows is not what is tested here.
  std::sort(Rows.begin(), Rows.end());
  EXPECT_EQ(Rows, (std::vector<std::string>{"buckeroo 198.51.100.2:80", "plumless 198.51.100.2:80"}));
  // A lookup by hash alone could take either row for the closed one; the one left must be
  // buckeroo.
  Feed->Set({B});
  Wait(*W);
  EXPECT_EQ(Shown(*W), std::vector<std::string>{"buckeroo 198.51.100.2:80"}) << "the right one of the two goes";
}

TEST_F(NetStatWindow, RatesComeFromTheTrackerAndTheLatestActiveMatchWins) {
  const TNetStatItem Row = Tcp(31, "up", "/usr/bin/up", "198.51.100.2", 40020, 80);
  // Enters a connection in the tracker under its guard, which is released when the lambda returns,
  // before the window reads the rates. The first call creates the process entry and the second
  // finds it, so both connections hang under process id 31 with the same two ends and different
  // ids.
  auto Book = [&](uint64_t Id, uint64_t Activity, uint64_t In, uint64_t Out) {
    TProcessTrack::TGuard G(ProcessTracker());
    auto& P = G.Processes()[Row.PID];
    if (!P) {
      P = std::make_unique<TProcessItem>();
      P->PID = Row.PID;
      P->ExePath = Row.ModulePath;
    }
    auto C = std::make_unique<TConnectionItem>(
        nullptr, TConnectionInfo{Row.LocalAddr, Row.RemoteAddr, Row.LocalPort, Row.RemotePort, 6});
    C->UpdateCounters(0, 0);
    C->AddBytes(In, Out);
    uint64_t X, Y;
    C->Shift(X, Y);
    // Set after the counters and the shift, so the given activity is the value that stands when
    // the window compares the two.
    C->LastActivity = Activity;
    P->Connections[Id] = std::move(C);
  };
  // The first connection has the larger download and the second the larger upload. Sums would give
  // 370,000 and 402,000, and taking the larger of each would give 300,000 down; 70,000 and 400,000
  // together can come only from the second connection.
  Book(1, 5, 300'000, 2'000);
  Book(2, 9, 70'000, 400'000);  // the same ends, active later
  Feed->Set({Row});
  auto W = Make();
  auto& L = W->List();
  ASSERT_NE(L.GetFirst(), nullptr);
  const TNetStatItemEx* R = W->RowOf(L.GetFirst());
  EXPECT_EQ(R->RecvRate, 70'000u);
  EXPECT_EQ(R->SentRate, 400'000u);
  EXPECT_EQ(R->CellText(ncDownload), "▼ " + Formatter().FormatRate(70'000));
}

TEST_F(NetStatWindow, RateColumnsOnlyInApplicationModeAndInTheDisplayOrder) {
  // Mode 0 hides both rate columns and mode 1 shows them. Display order 1 puts upload before
  // download, order 0 the reverse; the order is checked in mode 0 as well, where the columns are
  // hidden.
  const struct {
    uint8_t TrackMode, DisplayOrder;
    bool RatesShown, DownloadFirst;
  } Cases[] = {{0, 1, false, false}, {1, 1, true, false}, {1, 0, true, true}};
  for (const auto& C : Cases) {
    SCOPED_TRACE(testing::Message() << int(C.TrackMode) << "/" << int(C.DisplayOrder));
    Settings().TrackMode = C.TrackMode;
    Settings().DisplayOrder = C.DisplayOrder;
    // A new window for each case, made after the settings are in place.
    auto W = Make();
    auto& Columns = W->List().Header().Columns();
    EXPECT_EQ(Columns[ncUpload].Visible(), C.RatesShown);
    EXPECT_EQ(Columns[ncDownload].Visible(), C.RatesShown);
    // Column ids such as ncDownload stay fixed; Position is the place on screen, so the order has
    // to be read from there.
    EXPECT_EQ(Columns[ncDownload].Position() < Columns[ncUpload].Position(), C.DownloadFirst);
    EXPECT_EQ(Columns[ncApplication].Text(), Language().Translate("Application"));
  }
}

// In adapter mode the rate columns are hidden; the header once stopped
// where the State column ends (about 740 pixels) and left the rest of the
// row blank, because the column that takes the rest was a hidden one.
TEST_F(NetStatWindow, TheHeaderFillsTheRowInBothModes) {
  for (uint8_t Mode : {0, 1}) {
    SCOPED_TRACE(int(Mode));
    Settings().TrackMode = Mode;
    auto W = Make();
    // The columns get their final widths once the window is shown and its pending events have run.
    W->show();
    QCoreApplication::processEvents();
    auto& Header = W->List().Header();
    // The right edge of the rightmost visible column. Taking the largest left plus width makes the
    // order of the columns irrelevant.
    int64_t Right = 0;
    for (Vellum::TColumnIndex C : Header.Columns().GetVisibleColumns())
      Right = std::max<int64_t>(Right, int64_t(Header.Columns()[C].GetLeft()) + Header.Columns()[C].Width());
    // In a list no wider than about 740 pixels the blank part would not appear, so the width is
    // checked before the edge.
    EXPECT_GT(W->List().ClientWidth(), 800);
    EXPECT_EQ(Right, W->List().ClientWidth());
  }
}

// A right-click selects the row under the pointer, as in the usage lists,
// so the menu's commands apply to that row without a left-click first.
TEST_F(NetStatWindow, ARightClickSelectsTheRowUnderThePointer) {
  Feed->Set({Tcp(41, "curl", "/usr/bin/curl", "198.51.100.2", 40030, 80),
             Tcp(42, "wget", "/usr/bin/wget", "198.51.100.3", 40031, 80)});
  auto W = Make();
  W->show();
  QCoreApplication::processEvents();
  auto& L = W->List();
  for (auto N = L.GetFirst(); N; N = L.GetNext(N)) {
    const Vellum::TRect R = L.GetDisplayRect(N);
    ASSERT_GT(R.Width(), 0);
    // The press lands 40 pixels in from the row's left edge and halfway down. From the second row
    // on, it must also drop the row selected before, which the count of 1 confirms.
    L.MouseDown(Vellum::mbRight, {}, {R.Left + 40, (R.Top + R.Bottom) / 2});
    EXPECT_EQ(L.GetFirstSelected(), N) << W->RowOf(N)->CellText(ncApplication);
    EXPECT_EQ(L.SelectedCount(), 1u);
    for (QAction* A : W->Popup().actions()) {
      if (A->isSeparator()) continue;
      // The menu is not opened here, so the command's state is brought up to date by hand before
      // it is read.
      if (auto* Command = qobject_cast<Platform::TAction*>(A)) Command->Update();
      if (A->text().toStdString() == Language().Translate("Properties")) {
        EXPECT_TRUE(A->isEnabled());
      }
    }
  }
}

TEST_F(NetStatWindow, TheFindBoxFiltersAtOnceAndNewRowsToo) {
  Feed->Set({Tcp(41, "curl", "/usr/bin/curl", "198.51.100.2", 40030, 80),
             Tcp(42, "wget", "/usr/bin/wget", "198.51.100.3", 40031, 80)});
  auto W = Make();
  // No events are processed between this call and the check, so the filter has to be applied
  // inside setText.
  W->FindBox().setText("CURL");
  EXPECT_EQ(Shown(*W), std::vector<std::string>{"curl 198.51.100.2:80"}) << "at once, case ignored";
  // Of the two rows added, one matches the text and one does not: the filter must let 43 in and
  // hide 44, with nobody typing again.
  Feed->Set({Tcp(41, "curl", "/usr/bin/curl", "198.51.100.2", 40030, 80),
             Tcp(42, "wget", "/usr/bin/wget", "198.51.100.3", 40031, 80),
             Tcp(43, "curl", "/usr/bin/curl", "198.51.100.9", 40032, 443),
             Tcp(44, "nc", "/usr/bin/nc", "198.51.100.4", 40033, 9)});
  Wait(*W);
  std::vector<std::string> Rows = Shown(*W);
  std::sort(Rows.begin(), Rows.end());
  EXPECT_EQ(Rows, (std::vector<std::string>{"curl 198.51.100.2:80", "curl 198.51.100.9:443"}));
  W->FindBox().clear();
  EXPECT_EQ(Shown(*W).size(), 4u);
}

TEST_F(NetStatWindow, FlagsOnPublicRemotesFromTheDatabaseAndTheLinkWithout) {
  const std::string Spec = R"({"ip_version":6,"record_size":28,"alias":1,"remove_reserved_networks":0,)"
                           R"("types":{"__record":"map","country":"map"},"networks":[)"
                           R"(["198.51.100.0/24",{"country":{"iso_code":"DE"}}],)"
                           R"(["10.0.0.0/8",{"country":{"iso_code":"FR"}}]]})";
  std::string Out;
  ASSERT_EQ(RunProgram({"perl", std::string(METERIX_SOURCE_DIR) + "/tests/support/mmdb_writer.pl",
                        DataFolder.File("geo.mmdb")}, &Out, Spec), 0) << Out;
  Feed->Set({Tcp(51, "curl", "/usr/bin/curl", "198.51.100.2", 40040, 80),
             Tcp(52, "lan", "/usr/bin/lan", "10.1.2.3", 40041, 80)});
  auto W = Make(DataFolder.Path());
  ASSERT_TRUE(W->GeoCache().Available());
  EXPECT_TRUE(W->GeoLink().isHidden()) << "no link while the database is there";
  auto& L = W->List();
  std::map<std::string, int> Flags;
  for (auto N = L.GetFirst(); N; N = L.GetNext(N)) {
    bool Ghosted = false;
    int32_t Index = -1;
    Vellum::TVellumImageList* List = nullptr;
    L.OnGetImageIndexEx(&L, N, Vellum::ikNormal, ncRemoteAddress, Ghosted, Index, List);
    // -2 marks a row whose handler did not choose the flag images. It differs from -1, the
    // starting Index, which would mean the images were chosen without a picture.
    Flags[W->RowOf(N)->ModuleName] = List == TVellumStringTree::AsTreeImages(&W->GeoCache()) ? Index : -2;
  }
  EXPECT_EQ(Flags["curl"], W->GeoCache().GetImageIndex("198.51.100.2"));
  // Needed beside the equality above, which would also hold if both sides were -1.
  EXPECT_GE(Flags["curl"], 0) << "a flag on the public remote";
  EXPECT_EQ(Flags["lan"], -2) << "no flag for a private remote";

  Testing::TTempDataFolder Empty;
  const struct {
    const char* Url;
    const char* Text;
  } Links[] = {{"", "The IP database download is not configured"},
               {"https://127.0.0.1:1/geo.mmdb", "Download IP address database and enable geolocation"}};
  for (const auto& C : Links) {
    SCOPED_TRACE(C.Url);
    Settings().Hidden().GeoDatabaseUrl = std::string(C.Url);
    // The folder holds no database, so the link shows; a new window is made for each address after
    // it has been set.
    auto Bare = Make(Empty.Path());
    EXPECT_FALSE(Bare->GeoLink().isHidden());
    EXPECT_EQ(Bare->GeoLink().text().toStdString(), Language().Translate(C.Text));
  }
}

TEST_F(NetStatWindow, ADownloadThatFailsShowsItsText) {
  Testing::TTempDataFolder Empty;
  // Nothing is expected to listen on port 1 of the loopback address, so the download fails without
  // leaving the machine.
  Settings().Hidden().GeoDatabaseUrl = std::string("https://127.0.0.1:1/geo.mmdb");
  auto W = Make(Empty.Path());
  W->StartDownload();
  ASSERT_TRUE(W->Downloading());
  ASSERT_TRUE(QTest::qWaitFor([&] { return !W->Downloading(); }, 30000));
  EXPECT_FALSE(W->GeoLink().isHidden());
  // The wording of the failure is left open. It must just be neither the offer shown before the
  // download nor a bare ellipsis.
  EXPECT_NE(W->GeoLink().text().toStdString(),
            Language().Translate("Download IP address database and enable geolocation"));
  EXPECT_NE(W->GeoLink().text(), QStringLiteral("..."));
}

// The threads of this process by id.
std::set<std::string> ThreadIds() {
  // Linux keeps one directory per thread under /proc/self/task, named by the thread's id.
  std::set<std::string> Ids;
  for (const auto& E : std::filesystem::directory_iterator("/proc/self/task")) Ids.insert(E.path().filename());
  return Ids;
}

// Names of the folder's direct entries; as sets, two snapshots compare without regard to the order
// of listing.
std::set<std::string> FolderNames(const std::string& Folder) {
  std::set<std::string> Names;
  for (const auto& E : std::filesystem::directory_iterator(Folder)) Names.insert(E.path().filename());
  return Names;
}

// A window closed while its database arrives (nginx over https, slowed
// down): once the download's thread has ended, what it queued for the
// window runs with no window left to take it, and the folder holds neither
// a database nor the partial file.
TEST_F(NetStatWindow, AWindowClosedMidDownloadLeavesNoFileAndSurvivesItsEnd) {
  if (const std::string Tool = Testing::MissingProgram({"/usr/sbin/nginx", "/usr/bin/perl"}); !Tool.empty())
    GTEST_SKIP() << Tool << " is not installed (scripts/install-deps brings it)";
  Testing::TTempDataFolder Site;
  const std::string D = Site.Path();
  std::filesystem::create_directories(D + "/html/slow");
  Testing::WriteRandomMmdb(D + "/html/slow/geo.mmdb", {6, 32}, 20000, 6);
  const uint16_t Port = Testing::FreeLoopbackPort();
  // limit_rate holds each response to 32 KB a second, so the transfer is still running when the
  // window is closed.
  Testing::WriteFile(D + "/nginx.conf",
                     "error_log " + D + "/error.log info;\npid " + D + "/nginx.pid;\n"
                     "events { worker_connections 64; }\nhttp {\n  access_log " + D + "/access.log;\n" +
                         Testing::NginxTempPaths(D) +
                         "  default_type application/octet-stream;\n  server {\n"
                         "    listen 127.0.0.1:" + std::to_string(Port) + " ssl;\n"
                         "    ssl_certificate " + Testing::TestPkiFile("rsa2048-chain.pem") + ";\n"
                         "    ssl_certificate_key " + Testing::TestPkiFile("rsa2048.key") + ";\n"
                         "    root " + D + "/html;\n    location /slow/ { limit_rate 32k; }\n  }\n}\n");
  Testing::TPeerProcess Nginx;
  Testing::TPeerOptions O;
  O.Args = Testing::NginxArgs(D);
  O.ReadyPort = Port;
  ASSERT_TRUE(Nginx.Start(O));
  auto Policy = std::make_shared<Kinlet::TKinletTlsPolicy>();
  // The test server's certificate chains to this test root, which the system does not know;
  // without it the handshake would fail and no bytes would arrive.
  Policy->ExtraCaFile = Testing::TestPkiFile("root.pem");
  const auto OldPolicy = Kinlet::TKinletTlsPolicy::Current();
  Kinlet::TKinletTlsPolicy::Install(Policy);
  // The policy is shared by the whole process. A destructor puts the old one back even when an
  // ASSERT leaves the test early.
  struct TRestore {
    std::shared_ptr<const Kinlet::TKinletTlsPolicy> Policy;
    ~TRestore() { Kinlet::TKinletTlsPolicy::Install(Policy); }
  } Restore{OldPolicy};

  Testing::TTempDataFolder Empty;
  Settings().Hidden().GeoDatabaseUrl = "https://127.0.0.1:" + std::to_string(Port) + "/slow/geo.mmdb";
  auto Closed = Make(Empty.Path());
  // Taken before the download starts, so whatever the window itself put in the folder does not
  // count as a leftover.
  const std::set<std::string> Before = FolderNames(Empty.Path());
  // Taken after Make, which has waited for a first read: the window's table worker already exists
  // and is not mistaken for the download's thread.
  const std::set<std::string> Earlier = ThreadIds();
  Closed->StartDownload();
  std::set<std::string> Started;
  for (const std::string& Id : ThreadIds())
    if (!Earlier.count(Id)) Started.insert(Id);
  // With an empty set the later wait for the threads' end would succeed at once and prove nothing.
  ASSERT_FALSE(Started.empty()) << "no download thread";
  // Bytes have arrived: the download is under way.
  ASSERT_TRUE(QTest::qWaitFor([&] { return Closed->Downloading() && Closed->GeoLink().text().contains(QLatin1Char(':')); }, 30000))
      << Closed->GeoLink().text().toStdString();
  Closed.reset();
  // Its download is cancelled; its last act is to queue its end for the
  // window, which is gone by then.
  ASSERT_TRUE(Testing::WaitFor([&] {
    // A thread's entry under /proc disappears when it has ended, so the wait is over once no
    // started id is left.
    for (const std::string& Id : Started)
      if (Testing::FileExists("/proc/self/task/" + Id)) return false;
    return true;
  })) << "the download thread did not end";
  // Runs what the download queued. The window is already destroyed, so a call that still reached
  // it would go to freed memory.
  QCoreApplication::processEvents();
  EXPECT_EQ(FolderNames(Empty.Path()), Before);
}

TEST_F(NetStatWindow, ListsThisProcesssListeningSocketFromTheKernel) {
  const int S = socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(S, 0);
  sockaddr_in A{};
  A.sin_family = AF_INET;
  // The zeroed address means every interface and port 0, for which the kernel picks a free port;
  // getsockname reads that port back below.
  ASSERT_EQ(bind(S, reinterpret_cast<sockaddr*>(&A), sizeof A), 0);
  ASSERT_EQ(listen(S, 1), 0);
  socklen_t Len = sizeof A;
  getsockname(S, reinterpret_cast<sockaddr*>(&A), &Len);
  const std::string Local = "0.0.0.0:" + std::to_string(ntohs(A.sin_port));

  // Without a table argument the window reads the kernel's connections and not the feed. It lives
  // on the stack, so closing must not delete it.
  TfmNetStat W;
  W.setAttribute(Qt::WA_DeleteOnClose, false);
  bool Found = false;
  ASSERT_TRUE(QTest::qWaitFor([&] {
    auto& L = W.List();
    // The loop stops at the first match; going on would let a later row overwrite Found with
    // false.
    for (auto N = L.GetFirst(); N && !Found; N = L.GetNext(N)) {
      const TNetStatItemEx* R = W.RowOf(N);
      Found = R->CellText(ncLocalAddress) == Local && R->PID == uint32_t(getpid()) &&
              R->CellText(ncProtocol) == "TCP" && R->State == NetStatListen;
    }
    return Found;
  }, 10000));
  close(S);
}

TEST_F(NetStatWindow, TheNetstatActionOpensItWithTheFindBoxFocusedAndItsMenu) {
  RegisterWindows();
  ASSERT_TRUE(HasWindowOpener(TMainAction::Netstat));
  // A QPointer turns null when its widget is deleted, which the end of the test relies on.
  QPointer<QWidget> W = ShowSingleForm(TMainAction::Netstat);
  auto* Monitor = qobject_cast<TfmNetStat*>(W.data());
  ASSERT_NE(Monitor, nullptr);
  EXPECT_EQ(Monitor->windowTitle().toStdString(), Language().Translate("Netstat"));
  EXPECT_EQ(Monitor->size(), QSize(TfmNetStat::FormWidth, TfmNetStat::FormHeight));
  EXPECT_EQ(Monitor->FindBox().placeholderText().toStdString(), Language().Translate("Find..."));
  std::vector<std::string> Menu;
  for (QAction* A : Monitor->Popup().actions())
    if (!A->isSeparator()) Menu.push_back(A->text().toStdString());
  // Guards the begin() + 3 below. Entries after the first three are not compared, so the menu may
  // grow at its end.
  ASSERT_GE(Menu.size(), 3u);
  EXPECT_EQ(std::vector<std::string>(Menu.begin(), Menu.begin() + 3),
            (std::vector<std::string>{Language().Translate("Properties"), Language().Translate("Open File Location"),
                                      Language().Translate("Search the Web")}));
  W->close();
  // close only schedules the deletion. Sending the deferred deletes by hand carries it out here,
  // without a return to an outer event loop.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(W.isNull());
}

}  // namespace
}  // namespace Meterix
