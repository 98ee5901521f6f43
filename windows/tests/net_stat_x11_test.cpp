// The connection monitor as a person meets it on a real X server, under
// openbox with a tint2 panel, driven from outside by xdotool: the keyboard
// reaches the list and its menu, Copy Row and Copy All are read back off
// the X clipboard by xclip, the lookups reach an xdg-open stand-in with
// their exact arguments, ten thousand rows scroll to their end, hostile
// names show as harmless text, and the IP database comes over https from
// nginx with the test authority, after which the screen shows the flag.
// And a real download: curl in one network namespace from nginx in
// another, counted by the per-application helper, listed with its name,
// process id and a rate that agrees with curl's own.
// What the screen shows is judged from grabs of it (tesseract reads the
// text where the text matters); the grabs stay in the artifact folder.
//
// ctest runs this program under xvfb-run on a 1280 x 1024 screen.
#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QProcess>
#include <QScreen>
#include <QTimer>
#include <QWindow>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <set>
#include <sstream>

#include "core/settings/language.h"
#include "core/settings/settings.h"
#include "core/storage/meterix_db.h"
#include "kinlet/net/tls/tls_policy.h"
#include "platform/os/tests/fake_program.h"
#include "shell/gui_dispatcher_qt.h"
#include "shell/process_lookup.h"
#include "shell/vellum_string_tree.h"
#include "tests/support/file_manager_bus.h"
#include "tests/support/nginx_config.h"
#include "tests/support/peer_process.h"
#include "tests/support/temp_data_folder.h"
#include "tests/support/tint2_panel.h"
#include "tests/support/tls_test_server.h"
#include "tests/support/x11_desktop.h"
#include "tests/support/x11_test_main.h"
#include "tests/support/x11_tools.h"
#include "traffic/platform_net_stat.h"
#include "traffic/platform_process_collector.h"
#include "traffic/process_track.h"
#include "tests/support/netns_lab.h"
#include "windows/geo_location_cache.h"
#include "windows/net_stat_window.h"
#include "windows/tests/net_stat_feed.h"

namespace Meterix::Testing {
namespace {

using namespace std::chrono_literals;

const std::string Bad = "\xEF\xBF\xBD";  // U+FFFD

class NetStatX11 : public TempDataFolderTest {
 protected:
  void SetUp() override {
    if (const char* Why = XvfbSkipReason()) GTEST_SKIP() << Why;
    ASSERT_EQ(MissingProgram({"/usr/bin/openbox", "/usr/bin/tint2", "/usr/bin/xdotool", "/usr/bin/xclip",
                              "/usr/bin/tesseract"}),
              "")
        << "scripts/install-deps installs openbox, tint2, xdotool, xclip and tesseract-ocr";
    Language().SetLanguage("English");
    // As the program does at start: the download reports through it.
    static TQtGuiDispatcher Dispatcher;
    SetGuiDispatcher(&Dispatcher);
    ASSERT_FALSE(Database().IsFallback());
    Settings().TrackMode = 0;
    ASSERT_TRUE(UseSharedOpenbox(true, 20s));
    WriteFile(DataFolder.File("tint2rc"), Tint2Config("bottom center horizontal", false));
    Panel = StartTint2(DataFolder.File("tint2rc"), DataFolder.File("tint2.log"));
    Feed = std::make_shared<TFeed>();
  }
  void TearDown() override {
    if (Window) Window->close();
    Window.reset();
    Collector.reset();
    Lab.reset();
    ProcessTracker().Clear();
    Panel.reset();
    Settings().Hidden().WebSearchUrl = std::string();
    Settings().Hidden().GeoDatabaseUrl = std::string();
    FreeDatabase();
  }

  // The window over the fed rows, shown, active and drawn with its first
  // read in the list.
  void Open(size_t Rows, const std::string& GeoFolder = {}) {
    Window = std::make_unique<TfmNetStat>(std::make_unique<TFedTable>(Feed), GeoFolder);
    Window->setAttribute(Qt::WA_DeleteOnClose, false);
    Window->show();
    ASSERT_TRUE(WaitUntil(
        [&] { return Window->windowHandle() && Window->windowHandle()->isExposed() && Window->isActiveWindow(); },
        60s));
    ASSERT_TRUE(WaitUntil([&] { return Window->RowCount() == Rows; }, 60s)) << Window->RowCount() << " rows";
    ASSERT_TRUE(WaitUntil([&] { return Window->FindBox().hasFocus(); }));
    SyncWithX();
  }

  static void XDoTool(std::vector<std::string> Args) {
    Args.insert(Args.begin(), "/usr/bin/xdotool");
    std::string Out;
    ASSERT_EQ(RunProgram(Args, &Out), 0) << Out;
    SyncWithX();
  }
  static void ClickAt(QPoint P) {
    XDoTool({"mousemove", "--sync", std::to_string(P.x()), std::to_string(P.y()), "click", "1"});
  }

  // Tab from the find box to the list, Home: the first row selected.
  void SelectFirstRowByKeyboard() {
    XDoTool({"key", "Tab"});
    ASSERT_TRUE(WaitUntil([&] { return Window->List().hasFocus(); }));
    XDoTool({"key", "Home"});
    ASSERT_TRUE(WaitUntil([&] { return Window->List().GetFirstSelected() == Window->List().GetFirst(); }));
  }

  // The menu key opens the window's menu; the command is clicked where the
  // menu shows it.
  void RunMenuCommand(const std::string& Key) {
    XDoTool({"key", "Menu"});
    QMenu& Menu = Window->Popup();
    ASSERT_TRUE(WaitUntil([&] { return Menu.isVisible() && Menu.windowHandle() && Menu.windowHandle()->isExposed(); }))
        << "the menu key opened no menu";
    QAction* Wanted = nullptr;
    for (QAction* A : Menu.actions())
      if (A->text().toStdString() == Language().Translate(Key)) Wanted = A;
    ASSERT_NE(Wanted, nullptr) << Key << " is not in the menu";
    ASSERT_TRUE(Wanted->isEnabled()) << Key;
    ClickAt(Menu.mapToGlobal(Menu.actionGeometry(Wanted).center()));
    ASSERT_TRUE(WaitUntil([&] { return !Menu.isVisible(); })) << "the menu stayed open after " << Key;
  }

  // What another X client reads off the clipboard.
  static std::string ClipboardText() {
    QProcess Xclip;
    Xclip.start(QStringLiteral("/usr/bin/xclip"), {QStringLiteral("-selection"), QStringLiteral("clipboard"),
                                                  QStringLiteral("-o")});
    // The clipboard's owner is this program: it answers xclip from its
    // event loop, which runs while we wait.
    EXPECT_TRUE(WaitUntil([&] { return Xclip.state() == QProcess::NotRunning; }, 60s));
    EXPECT_EQ(Xclip.exitCode(), 0) << Xclip.readAllStandardError().toStdString();
    return Xclip.readAllStandardOutput().toStdString();
  }

  // The screen as the X server holds it, kept for a person.
  QImage Grab(const std::string& Name) {
    SyncWithX();
    const QImage Shot = QGuiApplication::primaryScreen()->grabWindow(0).toImage().convertToFormat(QImage::Format_RGB32);
    std::filesystem::create_directories(METERIX_ARTIFACT_DIR);
    EXPECT_TRUE(Shot.save(QString::fromStdString(Artifact(Name + ".png"))));
    return Shot;
  }
  std::string Artifact(const std::string& File) const {
    return std::string(METERIX_ARTIFACT_DIR) + "/net_stat_x11_" + File;
  }
  // The list's visible part of the screen, three times enlarged, as
  // tesseract reads it: one string per line.
  std::vector<std::string> ReadList(const QImage& Screen, const std::string& Name) {
    const QWidget* Viewport = Window->List().viewport();
    return ReadArea(Screen, QRect(Viewport->mapToGlobal(QPoint(0, 0)), Viewport->size()), Name + "_list");
  }
  std::vector<std::string> ReadArea(const QImage& Screen, const QRect& Area, const std::string& Name) {
    const QImage Part = Screen.copy(Area).scaled(Area.size() * 3, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    const std::string Png = Artifact(Name + ".png");
    EXPECT_TRUE(Part.save(QString::fromStdString(Png)));
    std::string Text;
    // One thread: tesseract's own threads spin for minutes on a busy machine.
    RunProgram({"/usr/bin/env", "OMP_THREAD_LIMIT=1", "/usr/bin/tesseract", Png, "stdout", "--psm", "6"}, &Text);
    std::vector<std::string> Lines;
    std::istringstream In(Text);
    for (std::string Line; std::getline(In, Line);)
      if (!Line.empty()) Lines.push_back(Line);
    return Lines;
  }
  static bool AnyLineHas(const std::vector<std::string>& Lines, const std::string& Part) {
    for (const std::string& L : Lines)
      if (L.find(Part) != std::string::npos) return true;
    return false;
  }
  static std::string Joined(const std::vector<std::string>& Lines) {
    std::string All;
    for (const std::string& L : Lines) All += L + "\n";
    return All;
  }

  std::unique_ptr<TDesktopProgram> Panel;
  std::shared_ptr<TFeed> Feed;
  // The namespaces and the helper outlive the window that reads them.
  std::unique_ptr<TVethLab> Lab;
  std::unique_ptr<TPlatformProcessCollector> Collector;
  std::unique_ptr<TfmNetStat> Window;
};

// Names a hostile program could take: markup, a line break, a
// right-to-left override that would turn the rest of a copied line around.
std::vector<TNetStatItem> HostileRows() {
  return {Tcp(301, "alpha", "/usr/bin/alpha", "198.51.100.2", 40001, 80),
          Tcp(302, "<b>bravo</b>", "/opt/<b>bravo</b>", "198.51.100.3", 40002, 443),
          Tcp(303, "py\nthon", "/opt/py\nthon", "198.51.100.4", 40003, 8080),
          Tcp(304, "\u202Eexe.txt", "/opt/\u202Eexe.txt", "198.51.100.5", 40004, 25)};
}

TEST_F(NetStatX11, CopyRowAndCopyAllReachTheClipboardOneLinePerRow) {
  Feed->Set(HostileRows());
  Open(4);

  // On the screen the markup is text, and the line break does not split
  // its row: the name's two halves are on one line with its address.  Read
  // before a row is selected, as the highlight hides a row from tesseract.
  const std::vector<std::string> Lines = ReadList(Grab("hostile"), "hostile");
  EXPECT_TRUE(AnyLineHas(Lines, "<b>bravo</b>")) << Joined(Lines);
  bool BrokenNameOnItsRow = false;
  for (const std::string& L : Lines)
    BrokenNameOnItsRow |= L.find("py") != std::string::npos && L.find("thon") != std::string::npos &&
                          L.find("198.51.100.4") != std::string::npos;
  EXPECT_TRUE(BrokenNameOnItsRow) << Joined(Lines);

  SelectFirstRowByKeyboard();
  // By name, ASCII case ignored: '<' before letters, the override's
  // bytes after them.
  RunMenuCommand("Copy Row");
  EXPECT_EQ(ClipboardText(), "<b>bravo</b>\tTCP\t10.0.0.5:40002\t198.51.100.3:443\tESTABLISHED");
  RunMenuCommand("Copy All");
  EXPECT_EQ(ClipboardText(),
            "<b>bravo</b>\tTCP\t10.0.0.5:40002\t198.51.100.3:443\tESTABLISHED\n"
            "alpha\tTCP\t10.0.0.5:40001\t198.51.100.2:80\tESTABLISHED\n"
            "py" + Bad + "thon\tTCP\t10.0.0.5:40003\t198.51.100.4:8080\tESTABLISHED\n" +
                Bad + "exe.txt\tTCP\t10.0.0.5:40004\t198.51.100.5:25\tESTABLISHED");
}

TEST_F(NetStatX11, TheLookupsHandXdgOpenTheirExactArguments) {
  const std::string Bin = DataFolder.File("bin");
  std::filesystem::create_directories(Bin);
  WriteFakeProgram(Bin, "xdg-open");
  TScopedEnv Path("PATH", Bin + ":" + std::string(getenv("PATH") ? getenv("PATH") : "/usr/bin:/bin"));
  Settings().Hidden().WebSearchUrl = std::string("https://search.example.test/");
  // A lookup with no session bus: the folder goes to xdg-open, as on a
  // desktop without a file manager on the bus.
  TProcessLookup NoBus{QDBusConnection(QStringLiteral("meterix-net-stat-no-bus"))};
  Feed->Set({Tcp(401, "py thon&x", "/opt/odd dir/py thon&x", "198.51.100.2", 40011, 443)});
  Open(1);
  Window->SetLookup(&NoBus);
  SelectFirstRowByKeyboard();

  const struct {
    const char* Command;
    std::string Argument;
  } Cases[] = {{"Search the Web", "https://search.example.test/search?q=py%20thon%26x"},
               {"Open File Location", "/opt/odd dir"}};
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Command);
    std::filesystem::remove(Bin + "/xdg-open.args");
    RunMenuCommand(C.Command);
    EXPECT_EQ(RecordedArgs(Bin, "xdg-open"), std::vector<std::string>{C.Argument});
  }
}

TEST_F(NetStatX11, OpenFileLocationReachesTheFileManagerOnTheSessionBus) {
  if (const std::string Tool = MissingProgram({"/usr/bin/dbus-daemon", "/usr/bin/python3"}); !Tool.empty())
    GTEST_SKIP() << Tool << " is not installed (scripts/install-deps brings it)";
  // A program whose folder and name hold what a URI must escape.
  const std::string Folder = DataFolder.File("odd dir #1 100%");
  std::filesystem::create_directories(Folder);
  const std::string Program = Folder + "/py thon&x";
  WriteFile(Program, "binary");
  // xdg-open first on PATH: a folder handed to it would show here.
  const std::string Bin = DataFolder.File("bin");
  std::filesystem::create_directories(Bin);
  WriteFakeProgram(Bin, "xdg-open");
  TScopedEnv Path("PATH", Bin + ":" + std::string(getenv("PATH") ? getenv("PATH") : "/usr/bin:/bin"));

  TFileManagerBus Bus;
  const std::string Record = DataFolder.File("shown.log");
  ASSERT_TRUE(Bus.StartBus(DataFolder.File("")));
  ASSERT_TRUE(Bus.StartFileManager(Record));
  TProcessLookup OnBus{QDBusConnection::connectToBus(QString::fromStdString(Bus.Address()),
                                                     QStringLiteral("meterix-net-stat-file-manager"))};
  Feed->Set({Tcp(402, "py thon&x", Program, "198.51.100.2", 40012, 443)});
  Open(1);
  Window->SetLookup(&OnBus);
  SelectFirstRowByKeyboard();
  RunMenuCommand("Open File Location");

  // The stand-in's line: the URI decoded by Python is the program itself.
  ASSERT_TRUE(WaitUntil([&] {
    const std::string Text = ReadFile(Record);
    return !Text.empty() && Text.back() == '\n';
  })) << Bus.FileManagerLog();
  std::vector<std::string> Fields;
  std::string Shown = ReadFile(Record);
  Shown.pop_back();
  std::istringstream Line(Shown);
  for (std::string F; std::getline(Line, F, '\t');) Fields.push_back(F);
  ASSERT_EQ(Fields.size(), 4u) << ReadFile(Record);
  EXPECT_EQ(Fields[0], "file");
  EXPECT_EQ(Fields[1], Program);
  EXPECT_EQ(Fields[3].find_first_of(" #&"), std::string::npos) << Fields[3];
  EXPECT_FALSE(std::filesystem::exists(Bin + "/xdg-open.args")) << "xdg-open ran though the file manager answered";
}

TEST_F(NetStatX11, TenThousandRowsScrollToTheirEndAndHostileNamesStayText) {
  std::vector<TNetStatItem> Rows;
  for (int I = 0; I < 10000; ++I) {
    char Name[16];
    std::snprintf(Name, sizeof Name, "host%05d", I);
    const std::string Remote = "198.51.100." + std::to_string(1 + I % 250);
    Rows.push_back(Tcp(uint32_t(1000 + I), Name, std::string("/usr/bin/") + Name, Remote.c_str(),
                       uint16_t(20000 + I), 443));
  }
  // A 4,000-byte path and name, sorted after the rest ('x' > 'h').
  const std::string Long = "x" + std::string(3999, 'y');
  Rows.push_back(Tcp(99, Long, "/" + Long, "198.51.100.9", 19999, 80));
  for (const TNetStatItem& H : HostileRows()) Rows.push_back(H);
  Feed->Set(Rows);
  Open(Rows.size());

  const std::vector<std::string> Top = ReadList(Grab("rows_top"), "rows_top");
  EXPECT_TRUE(AnyLineHas(Top, "<b>bravo</b>")) << Joined(Top);
  EXPECT_TRUE(AnyLineHas(Top, "host00000")) << Joined(Top);

  SelectFirstRowByKeyboard();
  XDoTool({"key", "End"});
  Vellum::PVellumNode Last = Window->List().GetLast();
  ASSERT_TRUE(WaitUntil([&] { return Window->List().GetFirstSelected() == Last; }));
  ASSERT_TRUE(WaitUntil([&] {
    const Vellum::TRect R = Window->List().GetDisplayRect(Last, -1, false);
    return R.Bottom > 0 && R.Bottom <= Window->List().viewport()->height();
  })) << "End did not scroll the last row into view";
  const std::vector<std::string> End = ReadList(Grab("rows_end"), "rows_end");
  EXPECT_TRUE(AnyLineHas(End, "host09999")) << Joined(End);
  EXPECT_FALSE(AnyLineHas(End, "host00000")) << Joined(End);
  // The 4,000-byte name cut short in its cell, its row's other cells in
  // their places (the last row, selected, is hidden from tesseract by the
  // highlight).
  bool LongRow = false;
  for (const std::string& L : End)
    LongRow |= L.find("xyyy") != std::string::npos && L.find("...") != std::string::npos &&
               L.find("198.51.100.9:80") != std::string::npos;
  EXPECT_TRUE(LongRow) << Joined(End);
}

// Pixels of the German flag's red in a rectangle of the screen.
int RedPixels(const QImage& Screen, const QRect& Area) {
  int Count = 0;
  for (int Y = Area.top(); Y <= Area.bottom(); ++Y)
    for (int X = Area.left(); X <= Area.right(); ++X) {
      const QColor C = Screen.pixelColor(X, Y);
      Count += C.red() > 180 && C.green() < 60 && C.blue() < 60;
    }
  return Count;
}

// nginx over https with the test authority, serving a database that puts
// 198.51.100.0/24 in Germany at /geo.mmdb and a megabyte trickled out at
// 8 KB/s at /slow/geo.mmdb; the process's TLS policy trusts the authority
// for as long as the site lives.
class TGeoSite {
 public:
  bool Start() {
    const std::string D = FSite.Path();
    std::filesystem::create_directories(D + "/html/slow");
    const std::string Spec = R"({"ip_version":6,"record_size":28,"alias":1,"remove_reserved_networks":0,)"
                             R"("types":{"__record":"map","country":"map"},"networks":[)"
                             R"(["198.51.100.0/24",{"country":{"iso_code":"DE"}}]]})";
    std::string Out;
    EXPECT_EQ(RunProgram({"perl", std::string(METERIX_SOURCE_DIR) + "/tests/support/mmdb_writer.pl",
                          D + "/html/geo.mmdb"}, &Out, Spec), 0) << Out;
    WriteFile(D + "/html/slow/geo.mmdb", std::string(1 << 20, 'x'));
    FPort = FreeLoopbackPort();
    WriteFile(D + "/nginx.conf",
              "error_log " + D + "/error.log info;\npid " + D + "/nginx.pid;\n"
              "events { worker_connections 64; }\nhttp {\n  access_log " + D + "/access.log;\n" +
                  NginxTempPaths(D) +
                  "  default_type application/octet-stream;\n  server {\n"
                  "    listen 127.0.0.1:" + std::to_string(FPort) + " ssl;\n"
                  "    ssl_certificate " + TestPkiFile("rsa2048-chain.pem") + ";\n"
                  "    ssl_certificate_key " + TestPkiFile("rsa2048.key") + ";\n"
                  "    root " + D + "/html;\n"
                  // Small records: the first bytes of the trickle arrive at once.
                  "    ssl_buffer_size 1k;\n"
                  "    location /slow/ { limit_rate 8k; }\n  }\n}\n");
    TPeerOptions O;
    O.Args = NginxArgs(D);
    O.ReadyPort = FPort;
    if (!FNginx.Start(O)) return false;
    auto Policy = std::make_shared<Kinlet::TKinletTlsPolicy>();
    Policy->ExtraCaFile = TestPkiFile("root.pem");
    FOldPolicy = Kinlet::TKinletTlsPolicy::Current();
    Kinlet::TKinletTlsPolicy::Install(Policy);
    FInstalled = true;
    return true;
  }
  ~TGeoSite() {
    if (FInstalled) Kinlet::TKinletTlsPolicy::Install(FOldPolicy);
  }
  std::string Url(const std::string& Path) const { return "https://127.0.0.1:" + std::to_string(FPort) + Path; }
  std::string AccessLog() const { return ReadFile(FSite.Path() + "/access.log"); }

 private:
  TTempDataFolder FSite;
  TPeerProcess FNginx;
  uint16_t FPort = 0;
  std::shared_ptr<const Kinlet::TKinletTlsPolicy> FOldPolicy;
  bool FInstalled = false;
};

bool GeoToolsMissing(std::string& Why) {
  Why = MissingProgram({"/usr/sbin/nginx", "/usr/bin/perl"});
  if (!Why.empty()) Why += " is not installed (scripts/install-deps brings it)";
  return !Why.empty();
}

TEST_F(NetStatX11, TheDatabaseComesOverHttpsAndTheFlagsShowWithoutReopening) {
  if (std::string Why; GeoToolsMissing(Why)) GTEST_SKIP() << Why;
  TGeoSite Site;
  ASSERT_TRUE(Site.Start());

  TTempDataFolder Geo;
  Settings().Hidden().GeoDatabaseUrl = Site.Url("/geo.mmdb");
  Feed->Set({Tcp(501, "curl", "/usr/bin/curl", "198.51.100.2", 40021, 443),
             Tcp(502, "lan", "/usr/bin/lan", "10.1.2.3", 40022, 80)});
  Open(2, Geo.Path());
  ASSERT_FALSE(Window->GeoLink().isHidden());
  ASSERT_EQ(Window->GeoLink().text().toStdString(),
            Language().Translate("Download IP address database and enable geolocation"));

  // The remote address cells of the public and the private row.
  auto RemoteCell = [&](const std::string& Name) {
    auto& L = Window->List();
    for (auto N = L.GetFirst(); N; N = L.GetNext(N))
      if (Window->RowOf(N)->ModuleName == Name) {
        const Vellum::TRect R = L.GetDisplayRect(N, ncRemoteAddress, false);
        return QRect(L.viewport()->mapToGlobal(QPoint(R.Left, R.Top)),
                     QSize(int(R.Right - R.Left), int(R.Bottom - R.Top)));
      }
    return QRect();
  };
  const QImage Before = Grab("flags_before");
  EXPECT_EQ(RedPixels(Before, RemoteCell("curl")), 0) << "a flag before there is a database";

  QLabel& Link = Window->GeoLink();
  ClickAt(Link.mapToGlobal(Link.rect().center()));
  ASSERT_TRUE(WaitUntil([&] { return Window->Downloading() || Window->GeoCache().Available(); }, 30s))
      << "the click started no download";
  ASSERT_TRUE(WaitUntil([&] { return !Window->Downloading(); }, 120s));
  ASSERT_TRUE(Window->GeoCache().Available()) << Window->GeoLink().text().toStdString();
  EXPECT_TRUE(Window->GeoLink().isHidden());
  EXPECT_NE(Site.AccessLog().find("GET /geo.mmdb"), std::string::npos) << "nginx served no database";

  // The same window, not reopened: the public remote shows the flag.
  ASSERT_TRUE(WaitUntil([&] {
    SyncWithX();
    return RedPixels(QGuiApplication::primaryScreen()->grabWindow(0).toImage(), RemoteCell("curl")) > 8;
  }, 30s)) << "no flag on the public remote";
  const QImage After = Grab("flags_after");
  EXPECT_GT(RedPixels(After, RemoteCell("curl")), 8);
  EXPECT_EQ(RedPixels(After, RemoteCell("lan")), 0) << "a flag on a private remote";
}

TEST_F(NetStatX11, AFailedDownloadShowsItsReasonInPlaceOfTheLink) {
  if (std::string Why; GeoToolsMissing(Why)) GTEST_SKIP() << Why;
  TGeoSite Site;
  ASSERT_TRUE(Site.Start());
  TTempDataFolder Geo;
  Settings().Hidden().GeoDatabaseUrl = Site.Url("/missing.mmdb");
  Feed->Set({Tcp(511, "curl", "/usr/bin/curl", "198.51.100.2", 40031, 443)});
  Open(1, Geo.Path());

  QLabel& Link = Window->GeoLink();
  ClickAt(Link.mapToGlobal(Link.rect().center()));
  ASSERT_TRUE(WaitUntil([&] { return Window->Downloading(); }, 30s)) << "the click started no download";
  ASSERT_TRUE(WaitUntil([&] { return !Window->Downloading(); }, 120s));
  EXPECT_NE(Site.AccessLog().find("\"GET /missing.mmdb HTTP/1.1\" 404"), std::string::npos) << Site.AccessLog();
  EXPECT_FALSE(Window->GeoCache().Available());
  ASSERT_FALSE(Link.isHidden()) << "the failure was not shown";
  EXPECT_EQ(Link.text().toStdString(), "HTTP GET " + Site.Url("/missing.mmdb") + ": 404 Not Found");
  // On the screen, where the link was.
  const std::vector<std::string> Lines =
      ReadArea(Grab("download_404"), QRect(Link.mapToGlobal(QPoint(0, 0)), Link.size()), "download_404_label");
  EXPECT_TRUE(AnyLineHas(Lines, "404 Not Found")) << Joined(Lines);
  EXPECT_TRUE(std::filesystem::is_empty(Geo.Path())) << "a file was left in the data folder";
}

TEST_F(NetStatX11, ClosingTheWindowMidDownloadLeavesNoFileAndTheProgramRunsOn) {
  if (std::string Why; GeoToolsMissing(Why)) GTEST_SKIP() << Why;
  TGeoSite Site;
  ASSERT_TRUE(Site.Start());
  TTempDataFolder Geo;
  Settings().Hidden().GeoDatabaseUrl = Site.Url("/slow/geo.mmdb");
  Feed->Set({Tcp(521, "curl", "/usr/bin/curl", "198.51.100.2", 40041, 443)});
  Open(1, Geo.Path());

  QLabel& Link = Window->GeoLink();
  ClickAt(Link.mapToGlobal(Link.rect().center()));
  // The body flows: the window counts it and the partial file exists.
  const std::string Counting = Language().Translate("Download") + ": ";
  ASSERT_TRUE(WaitUntil([&] { return Link.text().toStdString().rfind(Counting, 0) == 0; }, 60s))
      << Link.text().toStdString();
  ASSERT_FALSE(std::filesystem::is_empty(Geo.Path())) << "no partial file while the body flows";

  // Closed as a person closes it, the window frees itself.
  Window->setAttribute(Qt::WA_DeleteOnClose, true);
  QPointer<TfmNetStat> Closing(Window.release());
  XDoTool({"key", "alt+F4"});
  ASSERT_TRUE(WaitUntil([&] { return Closing.isNull(); })) << "alt+F4 did not free the window";

  // The download stops: nginx ends its request short of the megabyte, and
  // the partial file goes.
  ASSERT_TRUE(WaitUntil([&] { return Site.AccessLog().find("GET /slow/geo.mmdb") != std::string::npos; }))
      << "the download went on after the window closed";
  EXPECT_EQ(Site.AccessLog().find(" 1048576 "), std::string::npos) << Site.AccessLog();
  ASSERT_TRUE(WaitUntil([&] { return std::filesystem::is_empty(Geo.Path()); }))
      << "a partial file stayed in the data folder";

  // The program runs on: a new window reads and shows its rows.
  Feed->Set({Tcp(522, "after", "/usr/bin/after", "198.51.100.3", 40042, 443)});
  Open(1, Geo.Path());
  EXPECT_EQ(Window->RowOf(Window->List().GetFirst())->ModuleName, "after");
  EXPECT_TRUE(std::filesystem::is_empty(Geo.Path()));
}

// The kernel's table of one namespace, read where the window's worker reads
// any table: the platform table itself, asked inside the namespace.
class TNamespaceTable : public TNetStat {
 public:
  explicit TNamespaceTable(TNetns& Ns) : FNs(Ns), FInner(std::make_unique<TPlatformNetStat>()) {}

 protected:
  void Fill() override {
    FInner->StateMask = StateMask;
    FInner->HideUnnamed = HideUnnamed;
    FNs.Run([&] { FInner->Refresh(); });
    for (const auto& I : FInner->Items())
      AddEntry(I->LocalAddr, I->RemoteAddr, I->LocalPort, I->RemotePort, I->Protocol, I->State, I->PID, I->ModuleName,
               I->ModulePath);
  }

 private:
  TNetns& FNs;
  std::unique_ptr<TPlatformNetStat> FInner;
};

TEST_F(NetStatX11, WithTenThousandChurningConnectionsAClickAnswersBeforeTheNextRefresh) {
  METERIX_REQUIRE_NETNS();
  Lab = std::make_unique<TVethLab>();
  const std::string Churn = std::string(METERIX_SOURCE_DIR) + "/windows/tests/connection_churn.py";
  TPeerProcess Server, Client;
  TPeerOptions ServerOptions;
  ServerOptions.Args = {"/usr/bin/python3", "-u", Churn, "serve", TVethLab::AddrB, "9000"};
  ServerOptions.ReadyPattern = "ready";
  ASSERT_TRUE(Lab->B.Run([&] { return Server.Start(ServerOptions); }));
  // Ten thousand held, two hundred replaced every second.
  TPeerOptions ClientOptions;
  ClientOptions.Args = {"/usr/bin/python3", "-u", Churn, "churn", TVethLab::AddrB, "9000", "10000", "20"};
  ClientOptions.ReadyPattern = "ready";
  ClientOptions.StartTimeoutMs = 120000;
  ASSERT_TRUE(Lab->A.Run([&] { return Client.Start(ClientOptions); }));

  Window = std::make_unique<TfmNetStat>(std::make_unique<TNamespaceTable>(Lab->A));
  Window->setAttribute(Qt::WA_DeleteOnClose, false);
  Window->show();
  ASSERT_TRUE(WaitUntil(
      [&] { return Window->windowHandle() && Window->windowHandle()->isExposed() && Window->isActiveWindow(); },
      60s));
  auto ClientPorts = [&] {
    std::set<uint16_t> Ports;
    auto& L = Window->List();
    for (auto N = L.GetFirst(); N; N = L.GetNext(N))
      if (const TNetStatItemEx* R = Window->RowOf(N); R && R->PID == uint32_t(Client.Pid())) Ports.insert(R->LocalPort);
    return Ports;
  };
  ASSERT_TRUE(WaitUntil([&] { return ClientPorts().size() >= 9900; }, 120s)) << ClientPorts().size() << " rows";
  // The set changes from one refresh to the next.
  const std::set<uint16_t> Before = ClientPorts();
  const uint64_t Next = Window->RefreshCount() + 1;
  ASSERT_TRUE(WaitUntil([&] { return Window->RefreshCount() >= Next; }, 60s));
  const std::set<uint16_t> After = ClientPorts();
  EXPECT_NE(Before, After) << "the connections did not change between two refreshes";
  EXPECT_GE(After.size(), 9900u);

  // Rows near the top, the middle and the bottom of the list's view.
  TVellumStringTree& L = Window->List();
  const int Shown = L.viewport()->height() / int(L.DefaultNodeHeight());
  for (const int Index : {0, Shown / 2, Shown - 2}) {
    SCOPED_TRACE(Index);
    // The click goes out just after a refresh's rows were applied: it must
    // be answered before the next one's arrive.
    const uint64_t Landed = Window->RefreshCount() + 1;
    ASSERT_TRUE(WaitUntil([&] { return Window->RefreshCount() >= Landed; }, 60s));
    const uint64_t Clicked = Window->RefreshCount();
    Vellum::PVellumNode Under = L.GetFirst();
    for (int I = 0; I < Index && Under; ++I) Under = L.GetNext(Under);
    ASSERT_NE(Under, nullptr);
    const Vellum::TRect R = L.GetDisplayRect(Under, ncLocalAddress, false);
    const QPoint At = L.viewport()->mapToGlobal(QPoint(int(R.Left + R.Right) / 2, int(R.Top + R.Bottom) / 2));
    ASSERT_TRUE(L.viewport()->rect().contains(L.viewport()->mapFromGlobal(At))) << "the row is out of view";
    const Vellum::PVellumNode Earlier = L.GetFirstSelected();
    ASSERT_NE(Earlier, Under) << "the row was selected before its click";
    QProcess Click;
    Click.start(QStringLiteral("/usr/bin/xdotool"), {QStringLiteral("mousemove"), QString::number(At.x()),
                                                      QString::number(At.y()), QStringLiteral("click"),
                                                      QStringLiteral("1")});
    uint64_t Answered = 0;
    Vellum::PVellumNode Selected = nullptr;
    ASSERT_TRUE(WaitUntil([&] {
      Selected = L.GetFirstSelected();
      Answered = Window->RefreshCount();
      return Selected && Selected != Earlier;
    }, 60s)) << "the click selected nothing";
    EXPECT_EQ(Answered, Clicked) << "the click was answered only after " << Answered - Clicked << " more refreshes";
    if (Answered == Clicked) {
      EXPECT_EQ(Selected, Under) << "the click selected another row than the one under it";
    }
    ASSERT_TRUE(WaitUntil([&] { return Click.state() == QProcess::NotRunning; }));
    EXPECT_EQ(Click.exitCode(), 0);
    // The answer lasts: while its connection stays open, the next refresh
    // leaves the row selected.
    const uint16_t Port = Window->RowOf(Selected)->LocalPort;
    const uint64_t Following = Window->RefreshCount() + 1;
    ASSERT_TRUE(WaitUntil([&] { return Window->RefreshCount() >= Following; }, 60s));
    if (ClientPorts().count(Port)) {
      const TNetStatItemEx* Still = Window->RowOf(L.GetFirstSelected());
      EXPECT_TRUE(Still && Still->LocalPort == Port) << "the next refresh dropped the selection";
    }
  }
}

TEST_F(NetStatX11, ARealDownloadShowsWithCurlsNameAndItsRate) {
  METERIX_REQUIRE_NETNS();
  if (::geteuid() != 0) GTEST_SKIP() << "the counting helper links BPF programs: needs root here";
  if (const std::string Tool = MissingProgram({"/usr/sbin/nginx", "/usr/bin/curl"}); !Tool.empty())
    GTEST_SKIP() << Tool << " is not installed (scripts/install-deps brings it)";
  Lab = std::make_unique<TVethLab>();
  // Documentation addresses, which the helper counts (private ends it
  // does not), beside the lab's own.
  Lab->A.Ip({"addr", "add", "198.51.100.1/24", "dev", TVethLab::LinkA});
  Lab->B.Ip({"addr", "add", "198.51.100.2/24", "dev", TVethLab::LinkB});
  Lab->A.Ip({"neigh", "replace", "198.51.100.2", "lladdr", TVethLab::MacB, "dev", TVethLab::LinkA});
  Lab->B.Ip({"neigh", "replace", "198.51.100.1", "lladdr", TVethLab::MacA, "dev", TVethLab::LinkB});

  TTempDataFolder Site;
  const std::string D = Site.Path();
  ::chmod(D.c_str(), 0755);
  std::filesystem::create_directories(D + "/html/fast");
  std::filesystem::create_directories(D + "/html/slow");
  // Sparse: the page cache hands out zeros.  Half a minute of the fast
  // one, long enough for the rate to settle on a busy machine.
  for (const auto& [File, Size] : {std::pair{"/html/fast/big.bin", 12u << 20}, std::pair{"/html/slow/big.bin", 4u << 20}}) {
    WriteFile(D + File, "");
    std::filesystem::resize_file(D + File, Size);
  }
  WriteFile(D + "/nginx.conf", "error_log " + D + "/error.log info;\npid " + D + "/nginx.pid;\n"
                               "events { worker_connections 16; }\nhttp {\n  access_log off;\n" +
                                   NginxTempPaths(D) +
                                   "  default_type application/octet-stream;\n  server {\n"
                                   "    listen 198.51.100.2:8080;\n    root " + D + "/html;\n"
                                   "    location /fast/ { limit_rate 400k; }\n"
                                   "    location /slow/ { limit_rate 100k; }\n  }\n}\n");
  TPeerProcess Nginx;
  TPeerOptions NginxOptions;
  NginxOptions.Args = NginxArgs(D);
  NginxOptions.ReadyHost = "198.51.100.2";
  NginxOptions.ReadyPort = 8080;
  ASSERT_TRUE(Lab->B.Run([&] { return Nginx.Start(NginxOptions); }));

  TPlatformProcessCollector::TOptions O;
  O.HelperPath = METERIX_COLLECTOR_HELPER;
  try {
    Collector = Lab->A.Run([&] { return std::make_unique<TPlatformProcessCollector>(O); });
  } catch (const std::exception& E) {
    GTEST_SKIP() << "the counting helper cannot count here: " << E.what();
  }
  Settings().TrackMode = 1;
  // The monitor's tick: the helper's counts booked once a second.
  std::string CollectError;
  QTimer Tick;
  Tick.setInterval(1000);
  QObject::connect(&Tick, &QTimer::timeout, [&] {
    try {
      Lab->A.Run([&] { Collector->Collect(); });
    } catch (const std::exception& E) {
      CollectError = E.what();
    }
    // And the second's shift of every connection's history, as the
    // applications' device does after each collection.
    TProcessTrack::TGuard Guard(ProcessTracker());
    for (auto& [PID, Process] : Guard.Processes())
      for (auto& [Id, Connection] : Process->Connections) {
        uint64_t In = 0, Out = 0;
        Connection->Shift(In, Out);
      }
  });
  Tick.start();

  const std::string CurlPath = std::filesystem::canonical("/usr/bin/curl").string();
  auto StartCurl = [&](TPeerProcess& Curl, const char* Path) {
    TPeerOptions C;
    C.Args = {CurlPath, "-sS", "-o", "/dev/null", "-w", "%{speed_download}\n",
              std::string("http://198.51.100.2:8080") + Path};
    C.RunsToCompletion = true;
    return Lab->A.Run([&] { return Curl.Start(C); });
  };
  TPeerProcess Fast, Slow;
  ASSERT_TRUE(StartCurl(Fast, "/fast/big.bin"));
  ASSERT_TRUE(StartCurl(Slow, "/slow/big.bin"));

  Window = std::make_unique<TfmNetStat>(std::make_unique<TNamespaceTable>(Lab->A));
  Window->setAttribute(Qt::WA_DeleteOnClose, false);
  Window->show();
  ASSERT_TRUE(WaitUntil([&] { return Window->windowHandle() && Window->windowHandle()->isExposed(); }, 60s));
  // The row of a curl by its process id.
  auto RowOfPid = [&](pid_t Pid) -> std::pair<Vellum::PVellumNode, TNetStatItemEx*> {
    auto& L = Window->List();
    for (auto N = L.GetFirst(); N; N = L.GetNext(N))
      if (TNetStatItemEx* R = Window->RowOf(N); R && R->PID == uint32_t(Pid)) return {N, R};
    return {nullptr, nullptr};
  };
  // Both rows listed, each with curl's name, its own process id and the
  // server's end; the fast one's rate settled over several readings.
  ASSERT_TRUE(WaitUntil([&] { return RowOfPid(Fast.Pid()).first && RowOfPid(Slow.Pid()).first; }, 60s))
      << CollectError;
  for (pid_t Pid : {Fast.Pid(), Slow.Pid()}) {
    const TNetStatItemEx* R = RowOfPid(Pid).second;
    EXPECT_EQ(R->CellText(ncApplication), "curl");
    EXPECT_EQ(R->CellText(ncRemoteAddress), "198.51.100.2:8080");
    EXPECT_EQ(R->CellText(ncState), "ESTABLISHED");
  }
  const Vellum::PVellumNode FastNode = RowOfPid(Fast.Pid()).first;
  ASSERT_TRUE(WaitUntil([&] {
    const TNetStatItemEx* R = RowOfPid(Fast.Pid()).second;
    return !R || R->RecvRate > 0;
  }, 60s)) << CollectError;
  ASSERT_NE(RowOfPid(Fast.Pid()).second, nullptr) << "the download ended before it showed a rate";
  const uint64_t Settled = Window->RefreshCount() + 6;
  ASSERT_TRUE(WaitUntil([&] { return Window->RefreshCount() >= Settled; }, 60s));
  ASSERT_NE(RowOfPid(Fast.Pid()).second, nullptr) << "the download ended before its rate settled";
  const uint64_t Shown = RowOfPid(Fast.Pid()).second->RecvRate;
  const std::string ShownText = RowOfPid(Fast.Pid()).second->CellText(ncDownload);
  EXPECT_FALSE(ShownText.empty());
  const std::vector<std::string> Lines = ReadList(Grab("download"), "download");
  bool CurlWithRate = false;
  for (const std::string& L : Lines)
    CurlWithRate |= L.find("curl") != std::string::npos &&
                    (L.find("bit") != std::string::npos || L.find("B/s") != std::string::npos);
  EXPECT_TRUE(CurlWithRate) << "no curl row with its rate on the screen:\n" << Joined(Lines);

  // A killed curl's row goes within two reads; the other row keeps its node.
  ::kill(Slow.Pid(), SIGKILL);
  const uint64_t Killed = Window->RefreshCount();
  const pid_t SlowPid = Slow.Pid();
  ASSERT_TRUE(WaitUntil([&] { return RowOfPid(SlowPid).first == nullptr; }, 60s));
  EXPECT_LE(Window->RefreshCount() - Killed, 2u);
  EXPECT_EQ(RowOfPid(Fast.Pid()).first, FastNode) << "the running download's row was made anew";

  // curl's own average over its whole download.
  ASSERT_EQ(Fast.Wait(120000), 0) << Fast.Log();
  const double CurlRate = std::stod(Fast.Log());
  EXPECT_NEAR(double(Shown), CurlRate, CurlRate * 0.2) << "shown " << ShownText << ", curl said " << Fast.Log();
  Tick.stop();
}

}  // namespace
}  // namespace Meterix::Testing
