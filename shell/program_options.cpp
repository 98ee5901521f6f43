/*
 * Sorts the command line into words that end the program at once, words it knows and words it
 * refuses, and builds the texts printed for them. ProcessCommandLine acts on the ending words and
 * fills a message and an exit code. WithoutToolkitOptions strips the toolkit's words from a list,
 * so that the result can go to CheckArgumentsLeft, which stops at the first word IsSwitch does not
 * know. Both put UsageText, in the current language, into Message without its last line feed.
 */
#include "shell/program_options.h"

#include <cstdio>

#include "core/settings/language.h"
#include "core/system/command_line.h"
#include "core/system/version.h"
#include "shell/net_filter.h"

namespace Meterix {

namespace {

// The switches the program reads, written as FindCmdLineSwitch matches
// them: after "-" or "/".
const char* const Switches[] = {"auto", "nowidget", "install", "uninstall", "help", "version"};

bool IsSwitch(const std::string& Argument) {
  // These spellings need their own test: the loop below compares what follows a single leading
  // character, so "--help" would be compared as "-help" and fail.
  if (Argument == "--help" || Argument == "--version" || Argument == "-h") return true;
  // The size test comes first because compare(1, ...) throws on an empty string; it also refuses a
  // lone "-" or "/".
  if (Argument.size() < 2 || (Argument[0] != '-' && Argument[0] != '/')) return false;
  for (const char* Word : Switches)
    if (Argument.compare(1, std::string::npos, Word) == 0) return true;
  return false;
}

bool Asked(const char* Word) {
  // The second try looks for the word with a dash of its own, which is how "--help" reads once its
  // first dash is taken off.
  return FindCmdLineSwitch(Word) || FindCmdLineSwitch(std::string("-") + Word);
}

// Columns a terminal gives the text: East Asian wide letters take two.
size_t TerminalWidth(const std::string& Text) {
  size_t Width = 0;
  for (size_t I = 0; I < Text.size();) {
    const unsigned char Lead = Text[I];
    // A byte that cannot start a sequence counts as one letter of length 1, so the loop always
    // moves on.
    const int Length = Lead < 0x80 ? 1 : Lead >= 0xF0 ? 4 : Lead >= 0xE0 ? 3 : Lead >= 0xC0 ? 2 : 1;
    // The mask keeps the lead byte's payload bits, and each following byte adds six more. For E7
    // 94 A8 the value goes 7, 0x1D4, 0x7528, which lies in the second range and takes two columns.
    char32_t C = Length == 1 ? Lead : Lead & (0x3F >> (Length - 1));
    for (int K = 1; K < Length && I + K < Text.size(); ++K) C = (C << 6) | (Text[I + K] & 0x3F);
    const bool Wide = (C >= 0x1100 && C <= 0x115F) || (C >= 0x2E80 && C <= 0xA4CF) || (C >= 0xAC00 && C <= 0xD7A3) ||
                      (C >= 0xF900 && C <= 0xFAFF) || (C >= 0xFE30 && C <= 0xFE4F) || (C >= 0xFF00 && C <= 0xFF60) ||
                      (C >= 0xFFE0 && C <= 0xFFE6);
    Width += Wide ? 2 : 1;
    I += Length;
  }
  return Width;
}

std::string Format(const char* Key, const std::string& Value) {
  const std::string Pattern = Language().Translate(Key);
  // The first call only measures: "Unknown option: %s" with "-x" gives 18. A negative result, an
  // error, leaves the text empty.
  const int Size = std::snprintf(nullptr, 0, Pattern.c_str(), Value.c_str());
  std::string Text(Size > 0 ? Size : 0, '\0');
  std::snprintf(Text.data(), Text.size() + 1, Pattern.c_str(), Value.c_str());
  return Text;
}

// The toolkit's own options, as its documentation lists them for the
// application object and the X11 and Wayland platforms: those that take
// the next word as their value, and those that stand alone.  It reads each
// with one dash or two, and a few also as "-name=value".
const char* const ToolkitOptionsWithValue[] = {
    "platform", "platformpluginpath", "platformtheme", "plugin", "qwindowgeometry", "qwindowicon", "qwindowtitle",
    "session", "display", "geometry", "title", "icon", "name", "visual", "style", "stylesheet"};
const char* const ToolkitFlags[] = {"reverse", "testability", "nograb", "dograb", "sync", "widgetcount", "qdevel"};
const char* const ToolkitOptionsJoined[] = {"qmljsdebugger=", "style=", "stylesheet="};

// The option's name without its one or two dashes; empty for a word that
// is not an option.
std::string DashedName(const std::string& Argument) {
  if (Argument.rfind("--", 0) == 0) return Argument.substr(2);
  if (Argument.rfind("-", 0) == 0) return Argument.substr(1);
  return {};
}

}  // namespace

std::vector<std::string> WithoutToolkitOptions(const std::vector<std::string>& Arguments) {
  std::vector<std::string> Left;
  for (size_t I = 0; I < Arguments.size(); ++I) {
    const std::string Name = DashedName(Arguments[I]);
    bool Taken = false;
    // The value is skipped with its option, so "-platform xcb -auto" leaves only "-auto". As the
    // last word, such an option has no value to take and stays in the list.
    for (const char* Option : ToolkitOptionsWithValue)
      if (Name == Option && I + 1 < Arguments.size()) {
        ++I;
        Taken = true;
        break;
      }
    for (const char* Flag : ToolkitFlags) Taken = Taken || Name == Flag;
    for (const char* Joined : ToolkitOptionsJoined) Taken = Taken || Name.rfind(Joined, 0) == 0;
    if (!Taken) Left.push_back(Arguments[I]);
  }
  return Left;
}

std::string UsageText() {
  const auto T = [](const char* Key) { return Language().Translate(Key); };
  std::string Text = T("Usage:") + " meterix [-auto] [-nowidget]\n";
  // Lines the further forms up under the first "meterix": "Usage:" takes 6 columns, so with the
  // space after it the indent is 7. Counting bytes would misplace them in other languages.
  const std::string Indent(TerminalWidth(T("Usage:")) + 1, ' ');
  Text += Indent + "meterix -install | -uninstall\n";
  Text += Indent + "meterix --help | -h | --version\n\n";
  Text += "  -auto        " + T("Start as at log-in: the main window is built at idle input/output priority.") + "\n";
  Text += "  -nowidget    " + T("Do not show the taskbar widget in this session.") + "\n";
  Text += "  -install     " + T("Give the per-application counting helper its capabilities, then exit (as root).") + "\n";
  Text += "  -uninstall   " + T("Take the helper's capabilities away, then exit (as root).") + "\n";
  Text += "  --help, -h   " + T("Show this help, then exit.") + "\n";
  Text += "  --version    " + T("Show the version, then exit.") + "\n";
  Text += T("A switch may also be written with a slash instead of the dash (/auto).") + "\n\n";
  Text += T("Environment:") +
          " METERIX_DATA_DIR, XDG_DATA_HOME, XDG_CONFIG_HOME, HOME, LANGUAGE, LC_ALL, LC_MESSAGES, LANG,\n"
          "  http_proxy, https_proxy, no_proxy, GTK_THEME, DISPLAY, WAYLAND_DISPLAY, XDG_SESSION_TYPE\n";
  Text += T("The manual page meterix(1) says what each of them does.") + "\n";
  return Text;
}

std::string VersionBanner() {
  return std::string(ProductName) + " " + VersionText + "\nCopyright 2026 " + CompanyName + "\n" +
         Language().Translate("Free software under the GNU General Public License, version 3 or later.");
}

bool ProcessCommandLine(std::string& Message, int& ExitCode) {
  ExitCode = 0;
  // The order decides when several words are given: help wins over version, then install, then
  // uninstall. The filter object is created only after the first two are ruled out.
  if (Asked("help") || FindCmdLineSwitch("h")) {
    Message = UsageText();
    Message.pop_back();  // the caller ends the line
    return false;
  }
  if (Asked("version")) {
    Message = VersionBanner();
    return false;
  }
  TNetFilter Filter;
  if (FindCmdLineSwitch("install")) {
    ExitCode = Filter.Install(Message);
    return false;
  }
  if (FindCmdLineSwitch("uninstall")) {
    ExitCode = Filter.Uninstall(Message);
    return false;
  }
  return true;
}

bool CheckArgumentsLeft(const std::vector<std::string>& Arguments, std::string& Message) {
  for (const auto& Argument : Arguments) {
    if (IsSwitch(Argument)) continue;
    // Only the wording depends on this: "/tmp/a" is called an unknown option, while "file" or an
    // empty word is an unexpected argument.
    const bool Option = !Argument.empty() && (Argument[0] == '-' || Argument[0] == '/');
    Message = "meterix: " + Format(Option ? "Unknown option: %s" : "Unexpected argument: %s", Argument) + "\n" +
              UsageText();
    Message.pop_back();
    return false;
  }
  return true;
}

}  // namespace Meterix
