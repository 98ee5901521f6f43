#include "tests/support/x11_tools.h"

#include <unistd.h>

#include <regex>
#include <sstream>
#include <thread>

#include "tests/support/temp_data_folder.h"

namespace Meterix::Testing {

std::string MissingProgram(const std::vector<std::string>& Programs) {
  for (const std::string& Program : Programs)
    if (access(Program.c_str(), X_OK) != 0) return Program;
  return {};
}

std::vector<long long> ParseXPropNumbers(const std::string& Out) {
  std::vector<long long> Result;
  size_t Eq = Out.find(" = ");
  if (Eq == std::string::npos) Eq = Out.find(" # ");
  if (Eq == std::string::npos) return Result;
  std::istringstream In(Out.substr(Eq + 3));
  for (std::string Item; std::getline(In, Item, ',');) {
    try {
      Result.push_back(std::stoll(Item, nullptr, 0));
    } catch (...) {
      return {};
    }
  }
  return Result;
}

std::string ToolOutput(const std::vector<std::string>& Args) {
  std::string Out;
  RunProgram(Args, &Out);
  return Out;
}

bool WindowManagerAnnounced() {
  std::string Out;
  return RunProgram({"/usr/bin/xprop", "-root", "_NET_SUPPORTING_WM_CHECK"}, &Out) == 0 &&
         Out.find("window id") != std::string::npos;
}

void ForgetWindowManager() { RunProgram({"/usr/bin/xprop", "-root", "-remove", "_NET_SUPPORTING_WM_CHECK"}); }

std::string FindVisibleWindow(const std::string& NamePattern) {
  std::istringstream Ids(ToolOutput({"/usr/bin/xdotool", "search", "--onlyvisible", "--name", NamePattern}));
  std::string Id;
  Ids >> Id;
  return Id;
}

TX11WindowFacts QueryX11Window(const std::string& Id, bool WithFamily) {
  TX11WindowFacts Facts;
  Facts.Found = RunProgram({"/usr/bin/xwininfo", "-id", Id}, &Facts.Raw) == 0;
  if (!Facts.Found) return Facts;
  std::smatch M;
  auto Number = [&](const char* Label, int& Value) {
    if (std::regex_search(Facts.Raw, M, std::regex(std::string(Label) + ":\\s+(-?[0-9]+)"))) Value = std::stoi(M[1]);
  };
  Number("Absolute upper-left X", Facts.X);
  Number("Absolute upper-left Y", Facts.Y);
  Number("Width", Facts.Width);
  Number("Height", Facts.Height);
  Facts.Viewable = Facts.Raw.find("Map State: IsViewable") != std::string::npos;
  // The family is another listing of xwininfo's.
  std::string Tree;
  if (WithFamily && RunProgram({"/usr/bin/xwininfo", "-children", "-id", Id}, &Tree) == 0) {
    if (std::regex_search(Tree, M, std::regex("Root window id: (0x[0-9a-f]+)")))
      Facts.Root = std::stoul(M[1], nullptr, 16);
    if (std::regex_search(Tree, M, std::regex("Parent window id: (0x[0-9a-f]+)")))
      Facts.Parent = std::stoul(M[1], nullptr, 16);
  }
  return Facts;
}

TX11WindowFacts QueryX11Window(unsigned long Id, bool WithFamily) {
  return QueryX11Window(std::to_string(Id), WithFamily);
}

}  // namespace Meterix::Testing
