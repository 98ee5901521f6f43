// The layers of the program as built, checked on the source tree: every
// library, and every library's tests, includes only its own headers and
// those of the layers below it (tests also the shared fixtures),
// and the libraries that stand in for no windowing facility (with their
// tests) never include a Qt header.  The build's include paths refuse most
// upward includes already; this test names the rule and catches the rest
// (an include that happens to resolve through a dependency's dependency).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace Meterix {
namespace {

namespace fs = std::filesystem;

struct TLayer {
  const char* Folder;
  std::set<std::string> Below;  // folders it may include besides its own
  bool Qt;
};

// Bottom to top.  A folder named in Below stands for itself and every
// room inside it ("core" is all four of the core's rooms); Below is not
// transitive, so a row lists everything it may reach.  The Qt adapters of the
// core's interfaces (GUI dispatcher, display metrics, hot-key grabber) live
// in shell/, above the core; the colour value both the core and the bitmap
// speak lives in platform/os.  The rooms of one library point one way too:
// a backward include inside core/ or kinlet/net/ fails here even though the
// build, which gives a library all of its own folder, would take it.
const std::vector<TLayer>& Layers() {
  static const std::vector<TLayer> L = {
      {"platform/os", {}, false},
      {"platform/net", {}, false},
      {"platform/net/bpf", {"platform/net"}, false},
      {"kinlet/crypto", {}, false},
      {"kinlet/net/socket", {"kinlet/crypto"}, false},
      {"kinlet/net/tls", {"kinlet/net/socket", "kinlet/crypto"}, false},
      {"kinlet/net/http", {"kinlet/net/tls", "kinlet/net/socket", "kinlet/crypto"}, false},
      {"kinlet/net/smtp", {"kinlet/net/http", "kinlet/net/tls", "kinlet/net/socket", "kinlet/crypto"}, false},
      {"kinlet/net/snmp", {"kinlet/net/socket", "kinlet/crypto"}, false},
      // Holds only the tests of its rooms; listed so they stay free of Qt.
      {"kinlet/net",
       {"kinlet/net/socket", "kinlet/net/tls", "kinlet/net/http", "kinlet/net/smtp", "kinlet/net/snmp", "kinlet/crypto"},
       false},
      {"platform/graphics", {"platform/os"}, true},
      {"platform/ui", {"platform/os"}, true},
      {"core/formats", {"platform/os", "kinlet/crypto"}, false},
      {"core/system", {"core/formats", "platform/os", "kinlet/crypto"}, false},
      {"core/storage", {"core/system", "core/formats", "platform/os", "kinlet/crypto"}, false},
      {"core/settings", {"core/storage", "core/system", "core/formats", "platform/os", "kinlet/crypto"}, false},
      // Holds the tests of its rooms besides them.
      {"core",
       {"core/formats", "core/system", "core/storage", "core/settings", "platform/os", "kinlet/crypto"},
       false},
      {"transfer", {"kinlet/net", "kinlet/crypto", "core", "platform/os"}, false},
      {"vellum/core", {"core", "platform/os"}, false},
      {"vellum/qt", {"vellum/core", "core", "platform/os", "platform/graphics", "platform/ui"}, true},
      // The tests of both vellum libraries.
      {"vellum/tests", {"vellum/qt", "vellum/core", "core", "platform/os", "platform/graphics", "platform/ui"}, true},
      {"traffic", {"core", "platform/os", "platform/net", "kinlet/crypto", "transfer", "kinlet/net"}, false},
      {"shell",
       {"traffic", "core", "platform/os", "platform/net", "platform/ui", "platform/graphics", "kinlet/crypto",
        "transfer", "kinlet/net", "vellum/qt", "vellum/core"},
       true},
      {"services", {"traffic", "core", "transfer", "kinlet", "platform/os", "platform/net"}, false},
      {"windows", {"shell", "services", "vellum", "traffic", "core", "transfer", "kinlet", "platform"}, true},
  };
  return L;
}

bool StartsWith(const std::string& Text, const std::string& Prefix) { return Text.rfind(Prefix, 0) == 0; }

bool InFolder(const std::string& Path, const std::string& Folder) { return StartsWith(Path, Folder + "/"); }

struct TInclude {
  std::string File;  // relative to the source root
  int Line;
  std::string Target;
  bool Angle;
};

std::vector<TInclude> IncludesUnder(const fs::path& Root, const std::string& Folder) {
  static const std::regex Directive(R"(^\s*#\s*include\s*([<"])([^>"]+)[>"])");
  std::vector<TInclude> Out;
  for (const auto& Entry : fs::recursive_directory_iterator(Root / Folder)) {
    if (!Entry.is_regular_file()) continue;
    const std::string Ext = Entry.path().extension().string();
    if (Ext != ".h" && Ext != ".cpp") continue;
    const std::string Rel = fs::relative(Entry.path(), Root).string();
    std::ifstream In(Entry.path());
    std::string Text;
    int Number = 0;
    while (std::getline(In, Text)) {
      ++Number;
      std::smatch M;
      if (std::regex_search(Text, M, Directive)) Out.push_back({Rel, Number, M[2].str(), M[1].str() == "<"});
    }
  }
  return Out;
}

// The layer a path belongs to: the one with the longest folder that holds
// it, so a room inside a library's folder is judged by its own row.  Null
// for paths outside every layer.
const TLayer* OwnerOf(const std::string& Path) {
  const TLayer* Owner = nullptr;
  for (const TLayer& L : Layers())
    if (InFolder(Path, L.Folder) && (!Owner || std::string(L.Folder).size() > std::string(Owner->Folder).size())) Owner = &L;
  return Owner;
}

bool IsTestFile(const std::string& Rel) { return Rel.find("/tests/") != std::string::npos; }

bool IsQtHeader(const std::string& Target) {
  return std::regex_search(Target, std::regex(R"(^(Q[A-Z]|Qt[A-Za-z]*/|qt))"));
}

TEST(Layers, NoLibraryIncludesALayerAboveIt) {
  const fs::path Root = METERIX_SOURCE_DIR;
  std::vector<std::string> Faults;
  for (const TLayer& L : Layers()) {
    for (const TInclude& I : IncludesUnder(Root, L.Folder)) {
      if (I.Angle || OwnerOf(I.File) != &L) continue;
      const TLayer* Target = OwnerOf(I.Target);
      bool Allowed = Target == &L;
      // A test may also take the shared fixtures; the test folders of the
      // floors it may use are inside those floors' folders.
      Allowed = Allowed || (IsTestFile(I.File) && InFolder(I.Target, "tests/support"));
      for (const std::string& B : L.Below)
        Allowed = Allowed || (Target && (Target->Folder == B || InFolder(Target->Folder, B)));
      // A header beside the file, named without a folder.
      Allowed = Allowed || I.Target.find('/') == std::string::npos;
      if (!Allowed) Faults.push_back(I.File + ":" + std::to_string(I.Line) + " includes " + I.Target);
    }
  }
  EXPECT_TRUE(Faults.empty()) << [&] {
    std::string All;
    for (const auto& F : Faults) All += F + "\n";
    return All;
  }();
}

TEST(Layers, LibrariesWithoutQtAndTheirTestsNeverIncludeQt) {
  const fs::path Root = METERIX_SOURCE_DIR;
  std::vector<std::string> Faults;
  for (const TLayer& L : Layers()) {
    if (L.Qt) continue;
    for (const TInclude& I : IncludesUnder(Root, L.Folder))
      if (I.Angle && IsQtHeader(I.Target)) Faults.push_back(I.File + ":" + std::to_string(I.Line) + " includes <" +
                                                            I.Target + ">");
  }
  EXPECT_TRUE(Faults.empty()) << [&] {
    std::string All;
    for (const auto& F : Faults) All += F + "\n";
    return All;
  }();
}

TEST(Layers, TheRuleSeesTheTree) {
  // A walk that found nothing would pass the checks above for any tree.
  const fs::path Root = METERIX_SOURCE_DIR;
  for (const TLayer& L : Layers()) EXPECT_FALSE(IncludesUnder(Root, L.Folder).empty()) << L.Folder;
  EXPECT_TRUE(IsQtHeader("QImage"));
  EXPECT_TRUE(IsQtHeader("QtCore/qglobal.h"));
  EXPECT_FALSE(IsQtHeader("queue"));
}

}  // namespace
}  // namespace Meterix
