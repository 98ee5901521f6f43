/*
 * Reads, writes and removes small private files and finds the folder they belong in. Failures
 * reach the caller as std::runtime_error through Fail, which words them from errno, so a branch
 * without a fitting system error sets errno first.
 */
#include "core/settings/secret_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "core/formats/replacing_file_stream.h"
#include "core/system/version.h"
#include "platform/os/user_info.h"

namespace Meterix {

namespace {

[[noreturn]] void Fail(const std::string& What, const std::string& FileName) {
  throw std::runtime_error(What + " " + FileName + ": " + std::strerror(errno));
}

// Creates each level in turn: "/a/b" makes "/a", then "/a/b". Starting at 1 skips the root slash.
// Folders that exist are kept, with the mode they have.
void MakeFolders(const std::string& Path) {
  for (size_t P = 1; P <= Path.size(); ++P) {
    if (P != Path.size() && Path[P] != '/') continue;
    const std::string Part = Path.substr(0, P);
    if (mkdir(Part.c_str(), 0700) != 0 && errno != EEXIST) Fail("Cannot create", Part);
  }
}

}  // namespace

std::string UserConfigFolder() {
  const char* X = getenv("XDG_CONFIG_HOME");
  // Relative values are to be ignored, as the desktop rules say.
  if (X && *X == '/') return std::string(X) + "/" + CompanyName + "/" + ProductName;
  const std::string Home = Platform::UserHomeFolder();
  // Without a home the folder would be made at the filesystem's root.
  if (Home.empty()) throw std::runtime_error("The user has no home folder for the program's secret files");
  return Home + "/.config/" + CompanyName + "/" + ProductName;
}

std::string ReadSecretFile(const std::string& FileName) {
  const int Fd = open(FileName.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (Fd < 0) {
    if (errno == ENOENT) return {};
    Fail("Cannot read", FileName);
  }
  struct stat St;
  // Examines the opened descriptor, not the name, so the check holds for the very file that is
  // read. Any group or other bit refuses it: 0640 & 077 leaves 040.
  if (fstat(Fd, &St) != 0 || !S_ISREG(St.st_mode) || (St.st_mode & 077) != 0 || St.st_uid != geteuid()) {
    close(Fd);
    errno = EPERM;
    Fail("Refusing a secret file that is not private:", FileName);
  }
  std::string Out;
  char Buf[4096];
  for (;;) {
    const ssize_t N = read(Fd, Buf, sizeof Buf);
    // A signal interrupted the read before any data came; try again.
    if (N < 0 && errno == EINTR) continue;
    if (N < 0) {
      close(Fd);
      Fail("Cannot read", FileName);
    }
    if (N == 0) break;
    Out.append(Buf, static_cast<size_t>(N));
    // Exactly 65536 bytes still pass; one more raises.
    if (Out.size() > 65536) {
      close(Fd);
      errno = EFBIG;
      Fail("Cannot read", FileName);
    }
  }
  close(Fd);
  return Out;
}

void WriteSecretFile(const std::string& FileName, const std::string& Value) {
  if (Value.empty()) {
    // A file already missing is the wanted state, not a failure.
    if (unlink(FileName.c_str()) != 0 && errno != ENOENT) Fail("Cannot remove", FileName);
    return;
  }
  const size_t Slash = FileName.find_last_of('/');
  // A bare name or one directly under the root needs no folder made.
  if (Slash != std::string::npos && Slash > 0) MakeFolders(FileName.substr(0, Slash));
  try {
    TReplacingFileStream File(FileName, 0600);
    File.Write(Value.data(), Value.size());
    File.Commit();
  } catch (const EStreamError& E) {
    // The stream may carry no system error; EIO then gives Fail something to report.
    errno = E.OSError() ? E.OSError() : EIO;
    Fail("Cannot write", FileName);
  }
}

}  // namespace Meterix
