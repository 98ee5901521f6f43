#include "platform/os/trusted_path.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace Meterix::Platform {

namespace {

bool OwnedByUserOrRoot(const struct stat& St) { return St.st_uid == geteuid() || St.st_uid == 0; }
bool WritableByOthers(const struct stat& St) { return (St.st_mode & (S_IWGRP | S_IWOTH)) != 0; }

TTrustedPath Refuse(std::string Reason) { return {false, {}, std::move(Reason)}; }

std::string Why(const std::string& What, int Error) { return What + ": " + std::strerror(Error); }

// The rule for a file whose path holds no link any more.
TTrustedPath CheckResolved(const std::string& Real) {
  struct stat St;
  if (lstat(Real.c_str(), &St) != 0) return Refuse(Why(Real, errno));
  if (!S_ISREG(St.st_mode)) return Refuse(Real + " is not a regular file");
  if (!OwnedByUserOrRoot(St)) return Refuse(Real + " is owned by another user");
  if (WritableByOthers(St)) return Refuse(Real + " is writable by other users");
  std::string Folder = Real;
  for (bool Own = true; Folder != "/"; Own = false) {
    const size_t Slash = Folder.find_last_of('/');
    Folder = Slash == 0 ? "/" : Folder.substr(0, Slash);
    if (lstat(Folder.c_str(), &St) != 0) return Refuse(Why(Folder, errno));
    if (!OwnedByUserOrRoot(St)) return Refuse("the folder " + Folder + " is owned by another user");
    if (WritableByOthers(St) && (Own || (St.st_mode & S_ISVTX) == 0))
      return Refuse("the folder " + Folder + " is writable by other users");
  }
  return {true, Real, {}};
}

// The file execvp would start for a bare name, or "" when there is none.
// Empty and relative entries of PATH are passed over: they would make the
// current folder's content decide.
std::string SearchPath(const std::string& Name) {
  const char* Env = getenv("PATH");
  const std::string List = Env ? Env : "/usr/local/bin:/usr/bin:/bin";
  size_t Start = 0;
  for (;;) {
    const size_t End = List.find(':', Start);
    const std::string Dir = List.substr(Start, End == std::string::npos ? std::string::npos : End - Start);
    if (!Dir.empty() && Dir[0] == '/') {
      const std::string Candidate = Dir + (Dir.back() == '/' ? "" : "/") + Name;
      struct stat St;
      if (stat(Candidate.c_str(), &St) == 0 && S_ISREG(St.st_mode) && access(Candidate.c_str(), X_OK) == 0)
        return Candidate;
    }
    if (End == std::string::npos) return {};
    Start = End + 1;
  }
}

std::string CheckOpenLog(const struct stat& St, const std::string& FileName) {
  if (!S_ISREG(St.st_mode)) return FileName + " is not a regular file";
  if (St.st_uid != geteuid()) return FileName + " is owned by another user";
  return {};
}

}  // namespace

TTrustedPath TrustedFile(const std::string& FileName) {
  if (FileName.empty()) return Refuse("no file is named");
  char Buf[PATH_MAX];
  if (!realpath(FileName.c_str(), Buf)) return Refuse(Why(FileName, errno));
  return CheckResolved(Buf);
}

TTrustedPath TrustedProgram(const std::string& NameOrPath) {
  if (NameOrPath.empty()) return Refuse("no program is named");
  if (NameOrPath.find('/') != std::string::npos) return TrustedFile(NameOrPath);
  const std::string Found = SearchPath(NameOrPath);
  if (Found.empty()) return Refuse("the program " + NameOrPath + " is not found on the search path");
  return TrustedFile(Found);
}

TTrustedPath TrustedLogFile(const std::string& FileName) {
  if (FileName.empty()) return Refuse("no file is named");
  struct stat St;
  if (lstat(FileName.c_str(), &St) != 0) {
    if (errno == ENOENT) return {true, FileName, {}};
    return Refuse(Why(FileName, errno));
  }
  if (S_ISLNK(St.st_mode)) return Refuse(FileName + " is a link");
  if (std::string Reason = CheckOpenLog(St, FileName); !Reason.empty()) return Refuse(std::move(Reason));
  return {true, FileName, {}};
}

int OpenTrustedLogFile(const std::string& FileName, std::string& Reason) {
  Reason.clear();
  if (FileName.empty()) {
    Reason = "no file is named";
    return -1;
  }
  for (int Attempt = 0; Attempt < 3; ++Attempt) {
    // A new file is ours by construction.
    const int Fd = open(FileName.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (Fd >= 0) return Fd;
    if (errno != EEXIST) {
      Reason = Why(FileName, errno);
      return -1;
    }
    // An existing one is first looked at without being opened: opening a
    // device or a FIFO named by someone else may already do harm or hang.
    const int Handle = open(FileName.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (Handle < 0) {
      if (errno == ENOENT) continue;  // removed meanwhile: create it
      Reason = Why(FileName, errno);
      return -1;
    }
    struct stat St;
    if (fstat(Handle, &St) != 0) Reason = Why(FileName, errno);
    else if (S_ISLNK(St.st_mode)) Reason = FileName + " is a link";
    else Reason = CheckOpenLog(St, FileName);
    int Out = -1;
    if (Reason.empty()) {
      // Reopened through the handle, so it is the very file just checked.
      const std::string Self = "/proc/self/fd/" + std::to_string(Handle);
      Out = open(Self.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
      if (Out < 0) Reason = Why(FileName, errno);
    }
    close(Handle);
    return Out;
  }
  Reason = FileName + " keeps being replaced";
  return -1;
}

bool PathFitsFileSystem(const std::string& Path) {
  if (Path.empty() || Path[0] != '/' || Path.size() >= PATH_MAX) return false;
  // The limit of names is the file system's: asked of the deepest folder
  // that exists, the one the missing names would be made in.
  long NameMax = NAME_MAX;
  std::string Existing = "/";
  size_t Start = 1;
  bool Exists = true;
  while (Start <= Path.size()) {
    size_t End = Path.find('/', Start);
    if (End == std::string::npos) End = Path.size();
    const size_t Length = End - Start;
    if (Length > 0) {
      if (Exists) {
        const long Max = pathconf(Existing.c_str(), _PC_NAME_MAX);
        if (Max > 0) NameMax = Max;
      }
      if (static_cast<long>(Length) > NameMax) return false;
      if (Exists) {
        const std::string Next = (Existing == "/" ? "/" : Existing + "/") + Path.substr(Start, Length);
        struct stat St {};
        if (stat(Next.c_str(), &St) == 0 && S_ISDIR(St.st_mode)) Existing = Next;
        else Exists = false;
      }
    }
    Start = End + 1;
  }
  return true;
}

}  // namespace Meterix::Platform
