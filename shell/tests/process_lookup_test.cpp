// The two lookups against real programs: a private session bus
// (dbus-daemon with a configuration of our own, so no file manager of this
// machine can be activated on it), a stand-in file manager on that bus that
// writes down every ShowItems call and decodes its URI with Python's own
// parser, and an xdg-open stand-in first on PATH that writes down what it
// was asked to open.
#include "shell/process_lookup.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/settings/language.h"
#include "core/settings/settings.h"
#include "tests/support/file_manager_bus.h"

namespace Meterix {
namespace {

namespace fs = std::filesystem;

// A file that doesn't exist yet reads as empty text, not as an error; WaitForLine relies on this
// while it polls for a log that nobody has written.
std::string ReadFile(const fs::path& File) {
  std::ifstream In(File);
  std::stringstream Text;
  Text << In.rdbuf();
  return Text.str();
}

// The newline ends a line and starts no further one: "a\n" gives one entry, not two, so the size
// is the number of calls logged.
std::vector<std::string> Lines(const std::string& Text) {
  std::vector<std::string> Out;
  std::istringstream In(Text);
  for (std::string Line; std::getline(In, Line);) Out.push_back(Line);
  return Out;
}

// An empty field between two tabs is kept, so "file\tP\t\tU" gives four fields with the third
// empty. An empty field after the last tab would be dropped.
std::vector<std::string> Fields(const std::string& Line) {
  std::vector<std::string> Out;
  std::istringstream In(Line);
  for (std::string Field; std::getline(In, Field, '\t');) Out.push_back(Field);
  return Out;
}

// Runs the event loop (the bus call's answer comes through it) until the
// file has a complete line, or 15 s pass.
bool WaitForLine(const fs::path& File) {
  QElapsedTimer T;
  T.start();
  while (T.elapsed() < 15000) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    const std::string Text = ReadFile(File);
    // The closing newline shows that the writer finished its line; half a line keeps the loop
    // going. The empty check must come first, since back() needs at least one character.
    if (!Text.empty() && Text.back() == '\n') return true;
    ::usleep(10000);
  }
  return false;
}

enum TFileManager { fmRunning, fmActivatable, fmRefusing, fmNone, fmNoBus };

// Each test gets its own folder, PATH entry and bus. PATH, language and settings belong to the
// whole process, so TearDown has to put them back for the next test.
class ProcessLookupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the final name over the X's, so this must be a writable array and not a
    // pointer to a literal.
    char Template[] = "/tmp/meterix-lookup-XXXXXX";
    ASSERT_NE(::mkdtemp(Template), nullptr);
    Root = Template;
    fs::create_directories(Root / "bin");
    // The xdg-open stand-in: one line per call, its arguments joined by tabs.
    const fs::path XdgOpen = Root / "bin" / "xdg-open";
    // The temporary stream closes at the end of this statement, so the script is complete before
    // anything runs it. It finds its log beside itself, and surrogateescape lets argument bytes
    // that aren't valid UTF-8 pass unchanged.
    std::ofstream(XdgOpen) << "#!/usr/bin/python3\n"
                              "import os, sys\n"
                              "with open(os.path.join(os.path.dirname(os.path.abspath(__file__)), 'xdg-open.log'),"
                              " 'a', encoding='utf-8', errors='surrogateescape') as out:\n"
                              "    out.write('\\t'.join(sys.argv[1:]) + '\\n')\n";
    fs::permissions(XdgOpen, fs::perms::owner_all);
    // The script creates this file on its first call, so a missing log means that xdg-open was not
    // run.
    XdgOpenLog = Root / "bin" / "xdg-open.log";
    // Kept for TearDown. The null check is needed because a std::string can't be built from a null
    // pointer.
    OldPath = std::getenv("PATH") ? std::getenv("PATH") : "";
    ::setenv("PATH", ((Root / "bin").string() + ":" + OldPath).c_str(), 1);
    Language().SetLanguage("English");
  }
  void TearDown() override {
    // The bus goes before the folder, because it was started with Root as its directory.
    Bus.Stop();
    ::setenv("PATH", OldPath.c_str(), 1);
    Settings().Hidden().WebSearchUrl = "";
    Language().SetLanguage("English");
    fs::remove_all(Root);
  }

  // A bus of our own; with Activatable, the stand-in is started by the bus
  // on the first call to its name, as desktops start their file manager.
  QDBusConnection StartBus(bool Activatable, const fs::path& Record) {
    // The connection returned here is not connected, so the caller's isConnected check fails and
    // prints the bus log.
    if (!Bus.StartBus(Root.string(), Activatable, Record.string())) return QDBusConnection(QString());
    // Qt keeps connections by name and would hand back the old one for a name already in use; the
    // counter gives each new bus a fresh name.
    static std::atomic<int> Serial{0};
    return QDBusConnection::connectToBus(QString::fromStdString(Bus.Address()),
                                         QStringLiteral("meterix-lookup-%1").arg(++Serial));
  }

  bool StartFileManager(const fs::path& Record, bool Refuse) { return Bus.StartFileManager(Record.string(), Refuse); }

  fs::path Root, XdgOpenLog;
  std::string OldPath;
  Testing::TFileManagerBus Bus;
};

TEST_F(ProcessLookupTest, OpenFileLocationAsksTheFileManagerElseOpensTheFolder) {
  // A folder and file name with everything a URI must escape.
  const fs::path Folder = Root / "My Apps" / "ü #1 100% \"q\" a&b";
  fs::create_directories(Folder);
  const fs::path Program = Folder / "tool?x";
  std::ofstream(Program) << "binary";

  // The two flags are independent: a file manager that refuses has been asked, and the folder is
  // opened as well.
  struct TCase {
    const char* Label;
    TFileManager Manager;
    bool ShowItems;  // the file manager is asked
    bool Folder;     // xdg-open opens the folder
  };
  const TCase Cases[] = {
      {"running file manager", fmRunning, true, false},
      {"file manager started by the bus", fmActivatable, true, false},
      {"file manager that refuses", fmRefusing, true, true},
      {"no file manager on the bus", fmNone, false, true},
      {"no bus at all", fmNoBus, false, true},
  };
  int Round = 0;
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Label);
    // A new record for each round, so that a line from an earlier round can't satisfy the wait.
    // The xdg-open log has a fixed name and is removed instead.
    const fs::path Record = Root / ("shown-" + std::to_string(++Round) + ".log");
    fs::remove(XdgOpenLog);
    // QDBusConnection has no default constructor; the empty name gives an unconnected placeholder
    // to assign to.
    QDBusConnection Connection(QString{});
    if (C.Manager == fmNoBus) {
      Connection = QDBusConnection::connectToBus(QStringLiteral("unix:path=") + QString::fromStdString((Root / "no-bus").string()),
                                                 QStringLiteral("meterix-lookup-none"));
      ASSERT_FALSE(Connection.isConnected());
    } else {
      Connection = StartBus(C.Manager == fmActivatable, Record);
      ASSERT_TRUE(Connection.isConnected()) << Bus.BusLog();
      if (C.Manager == fmRunning || C.Manager == fmRefusing) {
        ASSERT_TRUE(StartFileManager(Record, C.Manager == fmRefusing));
      }
    }

    TProcessLookup Lookup(Connection);
    // True in all five cases, so the result doesn't tell which way was taken; only the two logs
    // do.
    EXPECT_TRUE(Lookup.OpenFileLocation(Program.string()));
    if (C.ShowItems) {
      ASSERT_TRUE(WaitForLine(Record)) << Bus.FileManagerLog();
      const auto Shown = Lines(ReadFile(Record));
      ASSERT_EQ(Shown.size(), 1u);
      const auto F = Fields(Shown[0]);
      ASSERT_EQ(F.size(), 4u) << Shown[0];
      EXPECT_EQ(F[0], "file");
      EXPECT_EQ(F[1], Program.string()) << "decoded by Python";
      EXPECT_EQ(F[2], "") << "no startup id";
      // rfind with position 0 can match only at the start, which makes this a prefix test. The
      // fourth field is the URI as sent, the second its decoded path.
      EXPECT_EQ(F[3].rfind("file:///tmp/", 0), 0u) << F[3];
      EXPECT_EQ(F[3].find_first_of(" #?\"&"), std::string::npos) << F[3];
    } else {
      EXPECT_FALSE(fs::exists(Record));
    }
    if (C.Folder) {
      ASSERT_TRUE(WaitForLine(XdgOpenLog));
      // The folder arrives as a plain path, not a URI, and as a single argument despite its
      // spaces.
      EXPECT_EQ(Lines(ReadFile(XdgOpenLog)), std::vector<std::string>{Folder.string()});
    } else {
      EXPECT_FALSE(fs::exists(XdgOpenLog)) << ReadFile(XdgOpenLog);
    }
    Bus.Stop();
  }
}

TEST_F(ProcessLookupTest, OpenFileLocationIgnoresPathsThatAreNotAbsolute) {
  TProcessLookup Lookup(QDBusConnection(QString{}));
  for (const char* Path : {"", "relative/tool", "-rf"}) EXPECT_FALSE(Lookup.OpenFileLocation(Path)) << Path;
  // Runs pending events before the log is checked, so that a start put off to the event loop has a
  // chance to show.
  for (int I = 0; I < 20; ++I) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  EXPECT_FALSE(fs::exists(XdgOpenLog));
}

TEST_F(ProcessLookupTest, SearchPageEncodesTheNameAndRefusesOtherAddresses) {
  struct TCase {
    const char* Address;
    const char* Name;
    const char* Page;  // nullptr: refused
  };
  const TCase Cases[] = {
      {"https://search.example.org", "a b&c", "https://search.example.org/search?q=a%20b%26c"},
      {" https://search.example.org/ ", "Grüße", "https://search.example.org/search?q=Gr%C3%BC%C3%9Fe"},
      {"http://127.0.0.1:8080//", "x=1#top", "http://127.0.0.1:8080/search?q=x%3D1%23top"},
      {"https://search.example.org", "", "https://search.example.org/search?q="},
      {"", "tool", nullptr},
      {"  / ", "tool", nullptr},
      {"file:///etc", "passwd", nullptr},
      {"javascript:alert(1)//", "x", nullptr},
      {"-https://search.example.org", "x", nullptr},
      {"search.example.org", "x", nullptr},
  };
  for (const auto& C : Cases) {
    if (C.Page) {
      EXPECT_EQ(TProcessLookup::SearchPage(C.Address, C.Name), C.Page) << C.Address;
    } else {
      EXPECT_THROW(TProcessLookup::SearchPage(C.Address, C.Name), EProcessLookupError) << C.Address;
    }
  }
}

TEST_F(ProcessLookupTest, SearchWebOpensTheSetAddressInTheBrowser) {
  TProcessLookup Lookup(QDBusConnection(QString{}));
  Settings().Hidden().WebSearchUrl = "https://search.example.org/";
  Lookup.SearchWeb("a b&c");
  ASSERT_TRUE(WaitForLine(XdgOpenLog));
  EXPECT_EQ(Lines(ReadFile(XdgOpenLog)), std::vector<std::string>{"https://search.example.org/search?q=a%20b%26c"});
}

TEST_F(ProcessLookupTest, SearchWebWithoutAnAddressSaysSoInTheUsersLanguage) {
  TProcessLookup Lookup(QDBusConnection(QString{}));
  Settings().Hidden().WebSearchUrl = "";
  for (const char* Lang : {"English", "German"}) {
    Language().SetLanguage(Lang);
    try {
      Lookup.SearchWeb("tool");
      // Reached only if SearchWeb returns without throwing.
      ADD_FAILURE() << "no error without an address";
    } catch (const EProcessLookupError& E) {
      // Both sides go through the same lookup, so this alone would also pass if the German text
      // were missing; the inequality below rules that out.
      EXPECT_EQ(E.what(), Language().Translate("No web search address is set: enter one as \"Web search address\" in the Hidden Settings (Ctrl+O in the Settings window)."));
      if (std::string(Lang) == "English") {
        EXPECT_NE(std::string(E.what()).find("\"Web search address\" in the Hidden Settings"), std::string::npos)
            << "says where to set it";
      }
      if (std::string(Lang) == "German") {
        EXPECT_NE(std::string(E.what()), "No web search address is set: enter one as \"Web search address\" in the Hidden Settings (Ctrl+O in the Settings window).");
      }
    }
  }
  // Nothing was started: the error comes before any program.
  EXPECT_FALSE(fs::exists(XdgOpenLog));
}

}  // namespace
}  // namespace Meterix
