// dialog_probe's adapters dialog as a user drives it: keys only, under
// openbox on a real X server.  The probe prints where the focus goes and
// when a named button turns on or off, so each key waits for the dialog,
// never for a time.
//  - Check boxes chosen with Down and Space, then OK: the choice is in the
//    database.
//  - An SNMPv3 router (authPriv, algorithms left on Auto) added from the
//    gateway the router selection proposes: snmpd runs in the router
//    namespace of the UPnP lab and the probe in the computer's.  Its
//    secrets land only in the 0600 file (no byte of them in the data
//    folder, the database, its journal or the probe's output), and the
//    program itself, started on that data folder in the computer's
//    namespace, stores for the router exactly the bytes the kernel counted
//    on the router's WAN link.
//  - A UPnP gateway picked by its address beside a clone of it: stored
//    with that address, and the only one the program asks for counters.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <chrono>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "core/settings/settings.h"
#include "core/storage/meterix_db.h"
#include "services/router_secrets.h"
#include "services/tests/config_home.h"
#include "services/tests/upnp_router_lab.h"
#include "tests/support/peer_process.h"
#include "tests/support/snmp_agent.h"
#include "tests/support/temp_data_folder.h"
#include "tests/support/tint2_panel.h"
#include "tests/support/x11_desktop.h"
#include "tests/support/x11_test_main.h"
#include "tests/support/x11_tools.h"

namespace Meterix::Testing {
namespace {

// What each step may take at most on a busy machine: the probe starts
// under the sanitizers, and a silent SNMP version costs its retries.
constexpr auto Limit = std::chrono::seconds(90);

std::string Artifact(const std::string& Name) {
  std::filesystem::create_directories(METERIX_ARTIFACT_DIR);
  return std::string(METERIX_ARTIFACT_DIR) + "/" + Name;
}

std::string Trimmed(std::string S) {
  while (!S.empty() && (S.back() == '\n' || S.back() == ' ')) S.pop_back();
  return S;
}

// The probe's output lines that start with Prefix, the prefix cut off.
std::vector<std::string> LinesOf(const TPeerProcess& Probe, const std::string& Prefix) {
  std::vector<std::string> Out;
  std::istringstream In(Probe.Log());
  for (std::string Line; std::getline(In, Line);)
    if (Line.rfind(Prefix, 0) == 0) Out.push_back(Line.substr(Prefix.size()));
  return Out;
}

// The UDP datagrams the namespace the calling thread is in has sent
// (/proc/net is the whole process's namespace; thread-self is this thread's).
uint64_t UdpDatagramsSent() {
  std::ifstream In("/proc/thread-self/net/snmp");
  std::string Names, Values;
  while (std::getline(In, Names) && std::getline(In, Values))
    if (Names.rfind("Udp: ", 0) == 0) {
      std::istringstream N(Names), V(Values);
      for (std::string Name, Value; N >> Name && V >> Value;)
        if (Name == "OutDatagrams") return std::stoull(Value);
    }
  ADD_FAILURE() << "no UDP counters in /proc/thread-self/net/snmp";
  return 0;
}

size_t LineCount(const std::string& File) {
  std::ifstream In(File);
  size_t N = 0;
  for (std::string Line; std::getline(In, Line);) ++N;
  return N;
}

class AdaptersProbeX11 : public TempDataFolderTest {
 protected:
  void SetUp() override {
    if (const char* Reason = XvfbSkipReason()) GTEST_SKIP() << Reason;
    if (const std::string Tool = MissingProgram({"/usr/bin/openbox", "/usr/bin/xdotool", "/usr/bin/import",
                                                 "/usr/bin/tesseract", "/usr/sbin/snmpd"});
        !Tool.empty())
      GTEST_SKIP() << Tool << " is not installed (scripts/install-deps brings it)";
    Home = std::make_unique<TConfigHome>(DataFolder.File("config"));
    ASSERT_TRUE(UseSharedOpenbox(true, std::chrono::seconds(20)));
    // The database as the program makes it, with the adapters it has seen.
    Settings().Load(Database());
    Settings().Save();
    FreeDatabase();
    Sqlite3(DataFolder.File("Meterix.db3"),
            "INSERT INTO ADAPTER (NAME, KIND, DESC, ACTIVE) VALUES ('lo', 0, 'Loopback', 1), "
            "('eth0', 0, 'Wired', 0), ('eth1', 0, 'Spare', 0)");
  }
  void TearDown() override { Home.reset(); }

  // Waits until the window named Pattern is shown and holds the X input
  // focus (keys go there, not only to the window manager's active window).
  std::string WaitForWindow(const std::string& Pattern) {
    std::string Window;
    EXPECT_TRUE(WaitUntil([&] { return !(Window = FindVisibleWindow(Pattern)).empty(); }, Limit))
        << Pattern << "\n" << Probe.Log();
    EXPECT_TRUE(WaitUntil([&] {
      return ToolOutput({"/usr/bin/xdotool", "getactivewindow"}).find(Window) == 0 &&
             ToolOutput({"/usr/bin/xdotool", "getwindowfocus"}).find(Window) == 0;
    }, Limit)) << Pattern;
    return Window;
  }
  static void Keys(const std::string& Keys) {
    std::vector<std::string> Args{"/usr/bin/xdotool", "key", "--delay", "50"};
    std::istringstream In(Keys);
    for (std::string K; In >> K;) Args.push_back(K);
    ToolOutput(Args);
  }
  static void Type(const std::string& Text) { ToolOutput({"/usr/bin/xdotool", "type", "--delay", "50", Text}); }
  std::string Focus() {
    const auto F = LinesOf(Probe, "focus ");
    return F.empty() ? std::string() : F.back();
  }
  // Presses Key until the control named Name has the focus, each press
  // waiting for the focus to move.
  bool PressUntilFocus(const std::string& Key, const std::string& Name, int MaxPresses = 12) {
    for (int I = 0; I < MaxPresses; ++I) {
      if (Focus() == Name) return true;
      const size_t Before = LinesOf(Probe, "focus ").size();
      Keys(Key);
      if (!WaitUntil([&] { return LinesOf(Probe, "focus ").size() > Before; }, Limit)) return false;
    }
    return Focus() == Name;
  }
  bool WaitForFocus(const std::string& Name) {
    return WaitUntil([&] { return Focus() == Name; }, Limit);
  }
  size_t Count(const std::string& Line) {
    size_t N = 0;
    for (const std::string& L : LinesOf(Probe, "")) N += L == Line;
    return N;
  }
  // Waits until Button was turned off more than Offs times and is on again:
  // the work it waited for has ended.
  bool WaitForWork(const std::string& Button, size_t Offs) {
    return WaitUntil([&] {
      const auto States = LinesOf(Probe, "button " + Button + " ");
      return Count("button " + Button + " off") > Offs && !States.empty() && States.back() == "on";
    }, Limit);
  }

  // The adapters window on the computer behind the router, its data folder
  // the test's, and its router button pressed: the router selection opens.
  void OpenRouterSelection(TUPnPRouterLab& Lab) {
    TPeerOptions O;
    O.Args = {DIALOG_PROBE, "adapters"};
    O.RunsToCompletion = true;
    O.Environment = {"METERIX_DATA_DIR=" + DataFolder.Path()};
    ASSERT_TRUE(Lab.Lan.Run([&] { return Probe.Start(O); }));
    WaitForWindow("^All Connections$");
    ASSERT_TRUE(WaitForFocus("clAdapters")) << Probe.Log();
    ASSERT_TRUE(PressUntilFocus("Tab", "btRouterMonitoring")) << Probe.Log();
    Keys("space");
  }

  std::unique_ptr<TConfigHome> Home;
  TPeerProcess Probe;
};

TEST_F(AdaptersProbeX11, CheckBoxesChosenByKeysAreStoredAfterOk) {
  TPeerOptions O;
  O.Args = {DIALOG_PROBE, "adapters"};
  O.RunsToCompletion = true;
  ASSERT_TRUE(Probe.Start(O));
  const std::string Dialog = WaitForWindow("^All Connections$");
  ASSERT_TRUE(WaitForFocus("clAdapters")) << Probe.Log();
  // The first row is lo (on): off.  The second, eth0 (off): on.  eth1 stays.
  Keys("Home space Down space");
  RunProgram({"/usr/bin/import", "-window", Trimmed(Dialog), Artifact("adapters_probe_choice.png")});
  ASSERT_TRUE(PressUntilFocus("Tab", "btOK")) << Probe.Log();
  Keys("space");
  ASSERT_EQ(Probe.Wait(90000), 0) << Probe.Log();
  EXPECT_EQ(Sqlite3(DataFolder.File("Meterix.db3"), "SELECT NAME, ACTIVE FROM ADAPTER WHERE KIND = 0 ORDER BY ID"),
            "lo|0\neth0|1\neth1|0\n");
  const auto Printed = LinesOf(Probe, "adapter ");
  EXPECT_NE(std::find(Printed.begin(), Printed.end(), "1 eth0 Wired"), Printed.end()) << Probe.Log();
}

TEST_F(AdaptersProbeX11, AnSnmpV3RouterAddedByKeysKeepsItsSecretsInThePrivateFileAndCounts) {
  METERIX_REQUIRE_NETNS();
  TUPnPRouterLab Lab;  // the computer (Lan) behind the router at 10.77.0.1, whose wan0 leads to the ISP
  Kinlet::Testing::TSnmpdAgent Agent;
  Agent.Address = "10.77.0.1";
  Agent.Ipv6 = false;
  Agent.Port = 161;  // where the program asks a router: the namespace is the router's own
  ASSERT_TRUE(Lab.Router.Run([&] { return Agent.Start(); })) << Agent.Peer.Log();
  const char* const Secrets[] = {"authpass123", "privpass123"};

  // The agent's scratch folder named itself the data folder when it was made.
  ASSERT_NO_FATAL_FAILURE(OpenRouterSelection(Lab));

  // The router selection proposes the gateway and asks it at once with the
  // default community, which this router refuses by silence; then the
  // discovery wait.  Its Settings button comes back when both are over.
  WaitForWindow("^Router$");
  ASSERT_TRUE(WaitForWork("btSettings", 0)) << Probe.Log();
  ASSERT_TRUE(PressUntilFocus("Tab", "btSettings")) << Probe.Log();
  Keys("space");

  // SNMPv3: Ctrl+Tab twice brings its page and the focus to its first field.
  WaitForWindow("^SNMP settings$");
  ASSERT_TRUE(WaitForFocus("leCommunityV1")) << Probe.Log();
  Keys("ctrl+Tab");
  ASSERT_TRUE(WaitForFocus("leCommunityV2")) << Probe.Log();
  Keys("ctrl+Tab");
  ASSERT_TRUE(WaitForFocus("cmbAuthPriv")) << Probe.Log();
  Keys("End");  // authPriv
  ASSERT_TRUE(PressUntilFocus("Tab", "leUserName")) << Probe.Log();
  Type("a3p2");  // SHA-256 and AES, which the dialog finds by itself
  ASSERT_TRUE(PressUntilFocus("Tab", "leAuthPass")) << Probe.Log();
  Type(Secrets[0]);
  ASSERT_TRUE(PressUntilFocus("Tab", "lePrivPass")) << Probe.Log();
  Type(Secrets[1]);
  // OK detects the algorithms off the GUI thread, then the router selection
  // asks the router's interfaces with them.
  const size_t Offs = Count("button btSettings off");
  Keys("Return");
  ASSERT_TRUE(WaitForWork("btSettings", Offs)) << Probe.Log();
  EXPECT_EQ(LinesOf(Probe, "box ").size(), 0u) << Probe.Log();
  ASSERT_TRUE(PressUntilFocus("Tab", "cmbSNMPWanIf")) << Probe.Log();
  Keys("w");  // wan0, the router's link to the ISP
  ASSERT_TRUE(PressUntilFocus("Tab", "btOK")) << Probe.Log();
  Keys("space");

  // The new row, checked and selected, as the user sees it.
  const std::string Dialog = WaitForWindow("^All Connections$");
  SyncWithX();
  const std::string Png = Artifact("adapters_probe_snmp_router.png");
  EXPECT_EQ(RunProgram({"/usr/bin/import", "-window", Trimmed(Dialog), "-resize", "300%", Png}), 0);
  std::string Read;
  RunProgram({"/usr/bin/tesseract", Png, "stdout"}, &Read);
  // tesseract may take the interface's last digit for a letter.
  EXPECT_NE(Read.find("wan"), std::string::npos) << "not read in " << Png << ": " << Read;
  ASSERT_TRUE(PressUntilFocus("Tab", "btOK")) << Probe.Log();
  Keys("space");
  ASSERT_EQ(Probe.Wait(90000), 0) << Probe.Log();

  const std::string Db = DataFolder.File("Meterix.db3");
  const std::string Row = Sqlite3(Db, "SELECT NAME FROM ADAPTER WHERE KIND = 1");
  ASSERT_NE(Row.find("\"target\":\"10.77.0.1\""), std::string::npos) << "the proposed gateway: " << Row;
  ASSERT_NE(Row.find("\"wanifname\":\"wan0\""), std::string::npos) << Row;
  const std::string Config = Trimmed(Row);
  EXPECT_EQ(Sqlite3(Db, "SELECT DESC, ACTIVE FROM ADAPTER WHERE KIND = 1"), "10.77.0.1 wan0|1\n");

  // The secrets: in the 0600 file only.
  TRouterSecret S;
  ASSERT_TRUE(GetRouterSecret(Config, S));
  EXPECT_EQ(S.AuthPass, Secrets[0]);
  EXPECT_EQ(S.PrivPass, Secrets[1]);
  struct stat St {};
  ASSERT_EQ(stat(RouterSecretsFile().c_str(), &St), 0);
  EXPECT_EQ(St.st_mode & 0777, 0600u);
  for (const auto& Entry : std::filesystem::recursive_directory_iterator(DataFolder.Path())) {
    if (!Entry.is_regular_file() || Entry.path() == RouterSecretsFile()) continue;
    const std::string Bytes = ReadFile(Entry.path().string());
    for (const char* Secret : Secrets)
      EXPECT_EQ(Bytes.find(Secret), std::string::npos) << Secret << " in " << Entry.path();
  }
  for (const char* Secret : Secrets) EXPECT_EQ(Probe.Log().find(Secret), std::string::npos) << Secret;

  // The program on the same data folder, in the computer's namespace: it
  // counts the router from its stored row, with the secrets from the file.
  // The traffic log gets a line at every tick, so the test keeps pace with
  // the program's ticks.  Nothing crosses wan0 but what the test sends.
  const std::string TrafficLog = DataFolder.File("traffic.log");
  Sqlite3(Db, "INSERT OR REPLACE INTO CONFIG VALUES ('GraphDataFile', '" + TrafficLog + "')");
  const TProcNetDev Before = Lab.Wan();
  const uint64_t AnswersBefore = Lab.Router.Run([] { return UdpDatagramsSent(); });
  TPeerProcess Program;
  TPeerOptions P;
  P.Args = {METERIX_PROGRAM};
  P.RunsToCompletion = true;
  P.Environment = {"METERIX_DATA_DIR=" + DataFolder.Path()};
  ASSERT_TRUE(Lab.Lan.Run([&] { return Program.Start(P); }));
  // Once it counts the router, snmpd answers it at every tick; before, the
  // first answers may still be the walk that finds wan0.  Traffic sent
  // before the program's first reading would be missed.
  int TicksAnswered = 0;
  uint64_t Answers = AnswersBefore;
  size_t Ticks = 0;
  ASSERT_TRUE(WaitUntil([&] {
    const size_t Now = LineCount(TrafficLog);
    if (Now == Ticks) return false;
    Ticks = Now;
    const uint64_t Sent = Lab.Router.Run([] { return UdpDatagramsSent(); });
    TicksAnswered = Sent > Answers ? TicksAnswered + 1 : 0;
    Answers = Sent;
    return TicksAnswered >= 3;
  }, Limit)) << "snmpd answered " << Answers - AnswersBefore << " times in " << Ticks << " ticks\n" << Program.Log();

  const uint16_t Port = 40123;
  const int Receiver = UdpSocket(Lab.Isp, "198.51.100.1", Port, false);
  const int Sender = UdpSocket(Lab.Router, "198.51.100.1", Port, true);
  constexpr uint64_t Volume = 20u * 1000 * 1000;
  const std::vector<char> Datagram(1400, 'x');
  for (uint64_t Sent = 0; Sent < Volume; Sent += Datagram.size())
    ASSERT_EQ(::send(Sender, Datagram.data(), Datagram.size(), 0), ssize_t(Datagram.size()));
  const TProcNetDev After = Lab.Wan();
  ASSERT_GE(After.TxBytes - Before.TxBytes, Volume);
  const std::string Expected =
      std::to_string(After.RxBytes - Before.RxBytes) + "|" + std::to_string(After.TxBytes - Before.TxBytes) + "\n";
  // snmpd refreshes its counters every few seconds and the program saves
  // once a minute: the stored figure settles on the kernel's.
  const std::string Stored =
      "SELECT COALESCE(SUM(DATA_IN), 0), COALESCE(SUM(DATA_OUT), 0) FROM USAGE JOIN ADAPTER A ON A.ID = ADAPTER_ID "
      "WHERE A.KIND = 1";
  std::string Usage;
  EXPECT_TRUE(WaitUntil([&] {
    // Looked at once a tick.
    const size_t Now = LineCount(TrafficLog);
    if (Now == Ticks) return false;
    Ticks = Now;
    return (Usage = Sqlite3(Db, Stored)) == Expected;
  }, std::chrono::minutes(3)))
      << "stored " << Usage << "the kernel counted " << Expected << Program.Log();
  ::kill(Program.Pid(), SIGTERM);
  EXPECT_EQ(Program.Wait(60000), 0) << Program.Log();
  EXPECT_EQ(Sqlite3(Db, Stored), Expected) << "after the program ended";
  EXPECT_EQ(Lab.Wan().TxBytes, After.TxBytes) << "wan0 carried more than the test sent";
  ::close(Receiver);
  ::close(Sender);
}

// A UPnP gateway picked by keys beside a clone of it on the LAN
// (services/tests/upnp_lab_hostile.py, which answers every search first
// with the gateway's description moved to 10.77.0.3), under openbox with a
// tint2 panel.  The gateway list shows the two claimants apart by their
// addresses; the one picked (miniupnpd at 10.77.0.1) is stored with its
// address, and the program itself, started on that data folder, asks
// miniupnpd for the counters and the clone for nothing.
TEST_F(AdaptersProbeX11, AUPnPGatewayPickedByItsAddressBesideACloneIsTheOneRead) {
  METERIX_REQUIRE_NETNS();
  if (const std::string Tool = MissingProgram({"/usr/sbin/miniupnpd", "/usr/bin/tint2"}); !Tool.empty())
    GTEST_SKIP() << Tool << " is not installed (scripts/install-deps brings it)";
  WriteFile(DataFolder.File("tint2rc"), Tint2Config("bottom center horizontal", false));
  const auto Panel = StartTint2(DataFolder.File("tint2rc"), DataFolder.File("tint2.log"));
  TUPnPRouterLab Lab;
  TGatewayDaemon Gateway;
  ASSERT_TRUE(Gateway.Start(Lab.Router, GatewayUuid, "lan0"));
  TPeerProcess Clone;
  TPeerOptions C;
  C.Args = {"/usr/bin/python3", METERIX_SOURCE_DIR "/services/tests/upnp_lab_hostile.py", "clone", GatewayUuid,
            "10.77.0.1", "10.77.0.3"};
  C.ReadyPattern = "READY";
  ASSERT_TRUE(Lab.Hostile.Run([&] { return Clone.Start(C); }));

  ASSERT_NO_FATAL_FAILURE(OpenRouterSelection(Lab));
  // The discovery wait and the SNMP question to the proposed gateway (no
  // agent there) are over when Settings comes back.
  const std::string Router = WaitForWindow("^Router$");
  ASSERT_TRUE(WaitForWork("btSettings", 0)) << Probe.Log();
  ASSERT_TRUE(WaitForFocus("rbSNMP")) << Probe.Log();
  Keys("Down");  // the next radio button, UPnP, checked as the focus moves
  ASSERT_TRUE(WaitForFocus("rbUPnP")) << Probe.Log();
  ASSERT_TRUE(PressUntilFocus("Tab", "cmbUPnPTarget")) << Probe.Log();
  // The list open, as the user sees it.
  const size_t Moves = LinesOf(Probe, "focus ").size();
  Keys("alt+Down");
  ASSERT_TRUE(WaitUntil([&] { return LinesOf(Probe, "focus ").size() > Moves; }, Limit)) << Probe.Log();
  SyncWithX();
  const std::string Png = Artifact("adapters_probe_upnp_clone.png");
  EXPECT_EQ(RunProgram({"/usr/bin/import", "-window", "root", Png}), 0);
  const std::string Zoomed = Artifact("adapters_probe_upnp_clone_ocr.png");
  RunProgram({"/usr/bin/import", "-window", "root", "-resize", "300%", Zoomed});
  std::string Read;
  RunProgram({"/usr/bin/tesseract", Zoomed, "stdout"}, &Read);
  for (const char* Entry : {"Gateway (10.77.0.1)", "Gateway (10.77.0.3)"})
    EXPECT_NE(Read.find(Entry), std::string::npos) << Entry << " not read in " << Png << ": " << Read;
  // The first entry, highlighted, is the gateway's address (the table's
  // order): taken with Return, the list closes on it.
  Keys("Return");
  ASSERT_TRUE(WaitForFocus("cmbUPnPTarget")) << Probe.Log();
  RunProgram({"/usr/bin/import", "-window", Trimmed(Router), Artifact("adapters_probe_upnp_picked.png")});
  ASSERT_TRUE(PressUntilFocus("Tab", "btOK")) << Probe.Log();
  Keys("space");
  WaitForWindow("^All Connections$");
  ASSERT_TRUE(PressUntilFocus("Tab", "btOK")) << Probe.Log();
  Keys("space");
  ASSERT_EQ(Probe.Wait(90000), 0) << Probe.Log();

  const std::string Db = DataFolder.File("Meterix.db3");
  const std::string Expected = std::string(R"({"udn":")") + WanUdn(GatewayUuid) +
                               R"(","name":"Lab Gateway","host":"10.77.0.1"})";
  ASSERT_EQ(Sqlite3(Db, "SELECT NAME, DESC, ACTIVE FROM ADAPTER WHERE KIND = 2"),
            Expected + "|Lab Gateway WANCommonIFC1|1\n");

  // The program on that data folder, in the computer's namespace: its own
  // discovery hears the clone first, and its adapter reads the gateway.
  auto Count = [](const std::string& Log, const std::string& What) {
    size_t N = 0;
    for (size_t At = Log.find(What); At != std::string::npos; At = Log.find(What, At + 1)) ++N;
    return N;
  };
  TPeerProcess Program;
  TPeerOptions P;
  P.Args = {METERIX_PROGRAM};
  P.RunsToCompletion = true;
  P.Environment = {"METERIX_DATA_DIR=" + DataFolder.Path()};
  const size_t Replies = Count(Clone.Log(), "REPLY");
  ASSERT_TRUE(Lab.Lan.Run([&] { return Program.Start(P); }));
  EXPECT_TRUE(WaitUntil([&] {
    return Count(Clone.Log(), "REPLY") > Replies && Count(Gateway.Log(), "POST /ctl/CmnIfCfg") >= 12;
  }, Limit)) << Program.Log() << Gateway.Log() << Clone.Log();
  ::kill(Program.Pid(), SIGTERM);
  EXPECT_EQ(Program.Wait(60000), 0) << Program.Log();
  EXPECT_EQ(Count(Clone.Log(), "POST"), 0u) << "the clone was asked for counters\n" << Clone.Log();
  std::printf("the program: %zu counter requests to miniupnpd, %zu to the clone, which answered %zu searches\n",
              Count(Gateway.Log(), "POST /ctl/CmnIfCfg"), Count(Clone.Log(), "POST"), Count(Clone.Log(), "REPLY"));
}

}  // namespace
}  // namespace Meterix::Testing
