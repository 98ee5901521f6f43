// The user's autostart entry; see auto_start.h.
#include "core/system/auto_start.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <stdexcept>
#include <system_error>
#include <vector>

#include "core/system/version.h"
#include "core/formats/replacing_file_stream.h"
#include "core/formats/xml_json_unicode.h"
#include "platform/os/user_info.h"

namespace Meterix {

namespace {

constexpr const char* EntryBaseName = "meterix.desktop";

[[noreturn]] void RaiseOSError(int Code, const std::string& What) {
  throw std::system_error(Code, std::generic_category(), What);
}

// "" when the user has no home folder at all.
std::string ConfigHome() {
  // A relative value is to be ignored, as the desktop rules say.
  if (const char* X = getenv("XDG_CONFIG_HOME"); X && *X == '/') return X;
  const std::string Home = Platform::UserHomeFolder();
  return Home.empty() ? std::string() : Home + "/.config";
}

// Creates the folder and missing parents, new ones private to the user.
void MakeFolders(const std::string& Path) {
  for (size_t P = 1; P <= Path.size(); ++P) {
    if (P != Path.size() && Path[P] != '/') continue;
    const std::string Part = Path.substr(0, P);
    if (mkdir(Part.c_str(), 0700) != 0 && errno != EEXIST) RaiseOSError(errno, "Cannot create the folder " + Part);
  }
}

std::string RunningExecutable() {
  std::vector<char> Buf(4096);
  const ssize_t N = readlink("/proc/self/exe", Buf.data(), Buf.size());
  if (N <= 0 || size_t(N) >= Buf.size()) RaiseOSError(N < 0 ? errno : ENAMETOOLONG, "Cannot find the program file");
  return std::string(Buf.data(), size_t(N));
}

}  // namespace

TAutoStart::TAutoStart(std::string ProgramPath) : FProgramPath(std::move(ProgramPath)) {}

std::string TAutoStart::ProgramPath() const { return FProgramPath.empty() ? RunningExecutable() : FProgramPath; }

std::string TAutoStart::EntryFileName() {
  const std::string Base = ConfigHome();
  return Base.empty() ? std::string() : Base + "/autostart/" + EntryBaseName;
}

std::string TAutoStart::QuoteExecArgument(const std::string& Argument) {
  for (unsigned char C : Argument)
    if (C < 0x20 || C == 0x7F)
      throw std::invalid_argument("The program path cannot be written to the autostart entry: it holds a control character.");
  try {
    ValidateUtf8(Argument, false);
  } catch (const std::exception&) {
    throw std::invalid_argument("The program path cannot be written to the autostart entry: it is not valid UTF-8.");
  }
  // Two rules apply in turn.  Inside the double quotes of an argument, ",
  // `, $ and \ take a backslash, and % doubles because it starts field
  // codes; then the whole value is a string value, whose own escaping
  // doubles every backslash.  A literal backslash thus becomes four.
  std::string Quoted = "\"";
  for (char C : Argument) {
    if (C == '"' || C == '`' || C == '$') {
      Quoted += "\\\\";
      Quoted += C;
    } else if (C == '\\') {
      Quoted += "\\\\\\\\";
    } else if (C == '%') {
      Quoted += "%%";
    } else {
      Quoted += C;
    }
  }
  return Quoted + "\"";
}

std::string TAutoStart::EntryText(const std::string& ProgramPath) {
  return std::string("[Desktop Entry]\n") +
         "Type=Application\n"
         "Name=" + ProductName + "\n"
         "Comment=Network traffic meter\n"
         "Exec=" + QuoteExecArgument(ProgramPath) + " /auto\n"
         "Terminal=false\n";
}

bool TAutoStart::IsRegistered() const {
  const std::string FileName = EntryFileName();
  struct stat St;
  return !FileName.empty() && stat(FileName.c_str(), &St) == 0;
}

void TAutoStart::SetEnabled(bool Value) {
  if (Value != IsRegistered()) Register(Value);
}

void TAutoStart::Register(bool Value) {
  const std::string FileName = EntryFileName();
  if (FileName.empty()) {
    if (!Value) return;
    RaiseOSError(ENOENT, "The user has no home folder for the autostart entry");
  }
  if (!Value) {
    if (unlink(FileName.c_str()) != 0 && errno != ENOENT)
      RaiseOSError(errno, "Cannot remove the autostart entry " + FileName);
    return;
  }
  const std::string Text = EntryText(ProgramPath());
  MakeFolders(FileName.substr(0, FileName.find_last_of('/')));
  // Written whole to a new file and renamed over the old one, so a
  // desktop never reads half an entry.
  try {
    TReplacingFileStream Entry(FileName, 0644);
    Entry.Write(Text.data(), Text.size());
    Entry.Commit();
  } catch (const EStreamError& E) {
    RaiseOSError(E.OSError() ? E.OSError() : EIO, "Cannot write the autostart entry " + FileName);
  }
}

TAutoStart& AutoStart() {
  static TAutoStart Instance;
  return Instance;
}

}  // namespace Meterix
